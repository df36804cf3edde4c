#pragma once
#include <imgui.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/ui/UiTypes.h"

namespace rt {

class TextureCache;

// Paints the widgets and the HUD into a Dear ImGui draw list. Our rectangles have their
// origin bottom-left, ImGui's top-left; every call flips y with the screen height given for
// the frame. Outside a frame (no draw list) the calls do nothing.
class ImGuiPainter : public UiPainter {
  public:
    // The UI font is rasterised once at this size and scaled to whatever size is asked for.
    static constexpr float kFontBaseSize = 64.0f;

    explicit ImGuiPainter(TextureCache* textures = nullptr) : textures_(textures) {}
    ImGuiPainter(const ImGuiPainter&) = delete;
    ImGuiPainter& operator=(const ImGuiPainter&) = delete;
    ~ImGuiPainter() override;

    // Between ImGui::NewFrame and ImGui::Render. A null font draws with ImGui's default one.
    // `top` is the list SetTopLayer(true) draws into, above everything on `list`.
    void BeginFrame(ImDrawList* list, ImFont* font, float screenHeight, ImDrawList* top = nullptr);
    void EndFrame();

    void FillRect(const Rect& r, Color c, float rounding = 0.0f) override;
    void StrokeRect(const Rect& r, Color c, float thickness, float rounding = 0.0f) override;
    void Text(const Rect& r, const std::string& text, float pixelSize, Color c, TextAlign align,
              bool vCenter = true) override;
    void Texture(const Rect& r, const std::string& textureName, Color tint) override;
    void Picture(const Rect& r, const std::shared_ptr<const ImageFile>& picture,
                 Color tint) override;
    // Frees the textures of every picture, alive or not (before the GL context goes).
    void ReleasePictures();
    // How many picture textures are held now.
    size_t pictureTextures() const { return pictures_.size(); }
    void Circle(Vector2 center, float radius, Color c, bool filled) override;
    float TextWidth(const std::string& text, float pixelSize) override;
    void PushClip(const Rect& r) override;
    void PopClip() override;
    void SetTopLayer(bool top) override;

    static ImVec2 ToImGui(Vector2 p, float screenHeight) { return {p.x, screenHeight - p.y}; }
    // The rectangle's top-left and bottom-right corners in ImGui's coordinates.
    static void ToImGui(const Rect& r, float screenHeight, ImVec2& min, ImVec2& max);
    static ImU32 ToImColor(Color c);
    // Top-left corner, in ImGui's coordinates, of line `index` of a `lineCount`-line text laid
    // out in `r`: aligned horizontally by `align`, centred vertically or hung from the top.
    static ImVec2 LinePosition(const Rect& r, float screenHeight, float lineWidth, float lineHeight,
                               int index, int lineCount, TextAlign align, bool vCenter);

    // Adds the UI font to the atlas (before the atlas is built). Null when the file is missing.
    static ImFont* LoadFont(ImFontAtlas& atlas, const std::string& ttfPath,
                            float pixelSize = kFontBaseSize);
    static std::string DefaultFontPath();
    // Replaces the built atlas's texture (the one at atlas.TexID) with a one-channel copy and
    // its mipmaps, so text drawn far below the base size stays smooth. The levels are
    // computed here rather than by the driver, which on a software renderer takes far longer.
    static void SmoothFontTexture(ImFontAtlas& atlas);

    struct MipLevel {
        int width = 0, height = 0;
        std::vector<uint8_t> pixels;
    };
    // The levels below a one-channel image, each the 2x2 box average (rounded) of the one
    // above, down to 1x1. An odd edge repeats its last row or column.
    static std::vector<MipLevel> MipChain(const uint8_t* pixels, int width, int height);

  private:
    ImDrawList* list_ = nullptr;  // where drawing goes now: one of the two below
    ImDrawList* background_ = nullptr;
    ImDrawList* top_ = nullptr;
    ImFont* font_ = nullptr;
    float screenHeight_ = 0.0f;
    TextureCache* textures_;
    // Textures of pictures, keyed by the picture; an entry whose picture has gone is freed at
    // the next BeginFrame, so a screen that drops its pictures drops their textures too.
    struct PictureTexture {
        std::weak_ptr<const ImageFile> owner;
        uint32_t texture = 0;
    };
    std::map<const ImageFile*, PictureTexture> pictures_;
    void FreeGonePictures();
};

}  // namespace rt
