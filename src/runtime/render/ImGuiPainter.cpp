#include "runtime/render/ImGuiPainter.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "runtime/core/Log.h"
#include "runtime/render/TextureCache.h"

namespace rt {
namespace {

uint32_t Channel(float v) {
    return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

ImVec2 Snap(ImVec2 p) { return {std::floor(p.x + 0.5f), std::floor(p.y + 0.5f)}; }

// Latin-1 plus the punctuation and arrows menus tend to use (dashes, quotes, bullet, ellipsis).
const ImWchar kGlyphRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0x2190, 0x2193, 0x25B2, 0x25BC, 0};

}  // namespace

void ImGuiPainter::BeginFrame(ImDrawList* list, ImFont* font, float screenHeight) {
    list_ = list;
    font_ = font;
    screenHeight_ = screenHeight;
}

void ImGuiPainter::ToImGui(const Rect& r, float screenHeight, ImVec2& min, ImVec2& max) {
    min = ImVec2(r.x, screenHeight - (r.y + r.h));
    max = ImVec2(r.x + r.w, screenHeight - r.y);
}

ImU32 ImGuiPainter::ToImColor(Color c) {
    return IM_COL32(Channel(c.r), Channel(c.g), Channel(c.b), Channel(c.a));
}

ImVec2 ImGuiPainter::LinePosition(const Rect& r, float screenHeight, float lineWidth,
                                  float lineHeight, int index, int lineCount, TextAlign align,
                                  bool vCenter) {
    const float top = screenHeight - (r.y + r.h);
    const float blockHeight = static_cast<float>(lineCount) * lineHeight;
    const float y =
        (vCenter ? top + (r.h - blockHeight) * 0.5f : top) + static_cast<float>(index) * lineHeight;
    float x = r.x;
    if (align == TextAlign::Center) x += (r.w - lineWidth) * 0.5f;
    if (align == TextAlign::Right) x += r.w - lineWidth;
    return {x, y};
}

void ImGuiPainter::FillRect(const Rect& r, Color c, float rounding) {
    if (!list_ || c.a <= 0.0f) return;
    ImVec2 min, max;
    ToImGui(r, screenHeight_, min, max);
    list_->AddRectFilled(min, max, ToImColor(c), std::max(rounding, 0.0f));
}

void ImGuiPainter::StrokeRect(const Rect& r, Color c, float thickness, float rounding) {
    if (!list_ || c.a <= 0.0f || thickness <= 0.0f) return;
    ImVec2 min, max;
    ToImGui(r, screenHeight_, min, max);
    // ImGui centres the stroke on the path; inset it so the outline stays inside the rectangle.
    const float inset = thickness * 0.5f;
    min = ImVec2(min.x + inset, min.y + inset);
    max = ImVec2(max.x - inset, max.y - inset);
    list_->AddRect(min, max, ToImColor(c), std::max(rounding - inset, 0.0f), 0, thickness);
}

void ImGuiPainter::Text(const Rect& r, const std::string& text, float pixelSize, Color c,
                        TextAlign align, bool vCenter) {
    if (!list_ || text.empty() || pixelSize <= 0.0f || c.a <= 0.0f) return;
    ImFont* font = font_ ? font_ : ImGui::GetFont();
    const int lineCount = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    const ImU32 color = ToImColor(c);
    const std::string_view all(text);
    size_t start = 0;
    for (int line = 0; line < lineCount; ++line) {
        size_t end = all.find('\n', start);
        if (end == std::string_view::npos) end = all.size();
        const char* begin = text.data() + start;
        const char* stop = text.data() + end;
        if (begin != stop) {
            const float width = font->CalcTextSizeA(pixelSize, FLT_MAX, 0.0f, begin, stop).x;
            const ImVec2 pos =
                LinePosition(r, screenHeight_, width, pixelSize, line, lineCount, align, vCenter);
            list_->AddText(font, pixelSize, Snap(pos), color, begin, stop);
        }
        start = end + 1;
    }
}

void ImGuiPainter::Texture(const Rect& r, const std::string& textureName, Color tint) {
    if (!list_) return;
    ImVec2 min, max;
    ToImGui(r, screenHeight_, min, max);
    const uint32_t tex = textures_ ? textures_->Get(textureName).texture : 0;
    if (tex) {
        list_->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex)), min, max,
                        ImVec2(0, 0), ImVec2(1, 1), ToImColor(tint));
    } else if (tint.a > 0.0f) {
        list_->AddRectFilled(min, max, ToImColor(tint));
    }
}

void ImGuiPainter::Circle(Vector2 center, float radius, Color c, bool filled) {
    if (!list_ || radius <= 0.0f || c.a <= 0.0f) return;
    const ImVec2 p = ToImGui(center, screenHeight_);
    if (filled) {
        list_->AddCircleFilled(p, radius, ToImColor(c));
    } else {
        list_->AddCircle(p, radius, ToImColor(c), 0, std::max(2.0f, radius * 0.06f));
    }
}

std::string ImGuiPainter::DefaultFontPath() {
    return std::string(ZK_ASSET_DIR) + "/fonts/DejaVuSans.ttf";
}

ImFont* ImGuiPainter::LoadFont(ImFontAtlas& atlas, const std::string& ttfPath, float pixelSize) {
    // ImGui asserts on a missing file instead of failing, so look before asking it.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(ttfPath, ec)) {
        Log::Notice("the UI font is missing: " + ttfPath);
        return nullptr;
    }
    ImFontConfig config;
    // Oversampling buys nothing at this size and would triple the atlas.
    config.OversampleH = 1;
    config.OversampleV = 1;
    config.PixelSnapH = false;
    // Room around each glyph so the smaller mip levels do not bleed neighbours into it.
    atlas.TexGlyphPadding = 4;
    // The baked thick-line texture would be blurred by the mipmaps; let ImGui tessellate lines.
    atlas.Flags |= ImFontAtlasFlags_NoBakedLines;
    ImFont* font = atlas.AddFontFromFileTTF(ttfPath.c_str(), pixelSize, &config, kGlyphRanges);
    if (!font) Log::Notice("the UI font cannot be read: " + ttfPath);
    return font;
}

void ImGuiPainter::SmoothFontTexture(ImTextureID texture) {
    const auto tex = static_cast<GLuint>(reinterpret_cast<intptr_t>(texture));
    if (!tex) return;
    glBindTexture(GL_TEXTURE_2D, tex);
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace rt
