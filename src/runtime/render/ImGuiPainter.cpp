/*
 * Draws the game's UI primitives (rectangles, text, textures, pictures, circles) into ImGui draw
 * lists, and prepares the font they use. Callers give rectangles with y counted upwards from the
 * bottom of the screen, and ToImGui flips them to ImGui's downward y. BeginFrame sets the lists,
 * the font and the screen height that the drawing calls share; outside BeginFrame and EndFrame
 * those calls draw nothing. Pictures are uploaded on first use and cached by address until their
 * owner is gone. LoadFont belongs before the atlas is uploaded, SmoothFontTexture after it, since
 * the latter needs the texture id.
 */
#include "runtime/render/ImGuiPainter.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "runtime/core/Assets.h"
#include "runtime/core/ImageFile.h"
#include "runtime/core/Log.h"
#include "runtime/core/TextFile.h"
#include "runtime/render/TextureCache.h"

namespace rt {
namespace {

// Clamping comes first so that a colour beyond 0..1 cannot spill into the neighbouring channels
// once packed. 0.5 gives 127.5, which rounds to 128.
uint32_t Channel(float v) {
    return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// Rounds to the nearest whole pixel, halves upwards (10.5 becomes 11), so glyphs start on a pixel
// boundary.
ImVec2 Snap(ImVec2 p) { return {std::floor(p.x + 0.5f), std::floor(p.y + 0.5f)}; }

// Latin-1 plus the punctuation and arrows menus tend to use (dashes, quotes, bullet, ellipsis).
const ImWchar kGlyphRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0x2190, 0x2193, 0x25B2, 0x25BC, 0};

}  // namespace

ImGuiPainter::~ImGuiPainter() { ReleasePictures(); }

// Deletes GL textures, so it needs the context that made them; the destructor calls it too.
void ImGuiPainter::ReleasePictures() {
    for (auto& [key, entry] : pictures_) {
        const GLuint tex = entry.texture;
        if (tex) glDeleteTextures(1, &tex);
    }
    pictures_.clear();
}

// The cache holds only weak references, so it never keeps a picture alive; an expired owner means
// the texture has no further use. erase returns the next entry, so the loop advances itself only
// when it keeps one.
void ImGuiPainter::FreeGonePictures() {
    for (auto it = pictures_.begin(); it != pictures_.end();) {
        if (!it->second.owner.expired()) {
            ++it;
            continue;
        }
        const GLuint tex = it->second.texture;
        if (tex) glDeleteTextures(1, &tex);
        it = pictures_.erase(it);
    }
}

void ImGuiPainter::BeginFrame(ImDrawList* list, ImFont* font, float screenHeight, ImDrawList* top) {
    // Runs before any drawing of this frame, so a texture deleted here cannot be one that the new
    // frame's commands refer to.
    FreeGonePictures();
    list_ = background_ = list;
    top_ = top;
    font_ = font;
    screenHeight_ = screenHeight;
}

// Clearing the lists makes later drawing calls return early instead of writing to lists of a
// finished frame.
void ImGuiPainter::EndFrame() { list_ = background_ = top_ = nullptr; }

// Falls back to the background list when the frame was begun without a top one. Each list has its
// own clip stack, so a clip pushed on one layer does not hold on the other, and PushClip and
// PopClip must pair up on the same layer.
void ImGuiPainter::SetTopLayer(bool top) { list_ = top && top_ ? top_ : background_; }

float ImGuiPainter::TextWidth(const std::string& text, float pixelSize) {
    // Without a frame the measuring is left to the base class.
    if (!list_) return UiPainter::TextWidth(text, pixelSize);
    ImFont* font = font_ ? font_ : ImGui::GetFont();
    return font->CalcTextSizeA(pixelSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

void ImGuiPainter::PushClip(const Rect& r) {
    if (!list_) return;
    ImVec2 min, max;
    ToImGui(r, screenHeight_, min, max);
    // The last argument intersects the new clip with the current one, so a nested clip can only
    // shrink the visible area.
    list_->PushClipRect(min, max, true);
}

void ImGuiPainter::PopClip() {
    if (list_) list_->PopClipRect();
}

// The rectangle's upper edge, y + h, becomes ImGui's min.y. On a 600 high screen, y 100 with h 50
// gives min.y 450 and max.y 500.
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
    // Works in ImGui's downward y. On a 600 high screen, a rectangle at y 100 with h 50 has its
    // top at 450; two centred lines of height 20 form a block of 40, so they start at 455 and 475.
    // Text taller than the rectangle gives a negative margin and sticks out equally above and
    // below.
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
    // With thickness 4 the path moves in by 2 on each side. The corner radius shrinks by the same
    // 2, so the outer edge keeps the radius asked for.
    min = ImVec2(min.x + inset, min.y + inset);
    max = ImVec2(max.x - inset, max.y - inset);
    list_->AddRect(min, max, ToImColor(c), std::max(rounding - inset, 0.0f), 0, thickness);
}

void ImGuiPainter::Text(const Rect& r, const std::string& text, float pixelSize, Color c,
                        TextAlign align, bool vCenter) {
    if (!list_ || text.empty() || pixelSize <= 0.0f || c.a <= 0.0f) return;
    ImFont* font = font_ ? font_ : ImGui::GetFont();
    // Each newline opens another line, even a trailing one, so "a\n" counts as two lines when the
    // block is centred.
    const int lineCount = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    const ImU32 color = ToImColor(c);
    const std::string_view all(text);
    size_t start = 0;
    for (int line = 0; line < lineCount; ++line) {
        size_t end = all.find('\n', start);
        if (end == std::string_view::npos) end = all.size();
        const char* begin = text.data() + start;
        const char* stop = text.data() + end;
        // An empty line draws nothing but still takes up its height, because the position comes
        // from the line index.
        if (begin != stop) {
            // Lines are measured one by one, so each is centred or right-aligned on its own width.
            const float width = font->CalcTextSizeA(pixelSize, FLT_MAX, 0.0f, begin, stop).x;
            const ImVec2 pos =
                LinePosition(r, screenHeight_, width, pixelSize, line, lineCount, align, vCenter);
            list_->AddText(font, pixelSize, Snap(pos), color, begin, stop);
        }
        // Skips the newline. After the last line this may point past the end, but the loop is over
        // by then.
        start = end + 1;
    }
}

void ImGuiPainter::Texture(const Rect& r, const std::string& textureName, Color tint) {
    if (!list_) return;
    ImVec2 min, max;
    ToImGui(r, screenHeight_, min, max);
    // With no cache or no texture of that name, the rectangle is filled with the tint instead.
    const uint32_t tex = textures_ ? textures_->Get(textureName).texture : 0;
    if (tex) {
        list_->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex)), min, max,
                        ImVec2(0, 0), ImVec2(1, 1), ToImColor(tint));
    } else if (tint.a > 0.0f) {
        list_->AddRectFilled(min, max, ToImColor(tint));
    }
}

void ImGuiPainter::Picture(const Rect& r, const std::shared_ptr<const ImageFile>& picture,
                           Color tint) {
    if (!list_ || !picture || picture->empty()) return;
    // Creates an empty entry on first sight of this address; texture 0 then triggers the upload
    // below.
    PictureTexture& entry = pictures_[picture.get()];
    // A picture that went away may leave its address to a new one: upload that one afresh.
    if (entry.texture && entry.owner.lock() != picture) {
        const GLuint old = entry.texture;
        glDeleteTextures(1, &old);
        entry.texture = 0;
    }
    if (!entry.texture) {
        GLuint tex = 0;
        GLint previous = 0;
        // The binding found here is put back after the upload, so code that relies on its own
        // bound texture is not disturbed.
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Tells GL that the rows are tightly packed.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, picture->width, picture->height, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, picture->rgba.data());
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
        entry.texture = tex;
        // Stored as a weak reference, which FreeGonePictures and the address check above test
        // later.
        entry.owner = picture;
    }
    ImVec2 min, max;
    ToImGui(r, screenHeight_, min, max);
    // Texture coordinate (0, 0) sits at the rectangle's top left, so the first row of the
    // picture's pixels appears at the top.
    list_->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(entry.texture)), min, max,
                    ImVec2(0, 0), ImVec2(1, 1), ToImColor(tint));
}

void ImGuiPainter::Circle(Vector2 center, float radius, Color c, bool filled) {
    if (!list_ || radius <= 0.0f || c.a <= 0.0f) return;
    const ImVec2 p = ToImGui(center, screenHeight_);
    if (filled) {
        list_->AddCircleFilled(p, radius, ToImColor(c));
    } else {
        // Segment count 0 lets ImGui choose one from the radius. The line grows with the circle
        // but never drops below 2 pixels: radius 20 gives 2, radius 50 gives 3.
        list_->AddCircle(p, radius, ToImColor(c), 0, std::max(2.0f, radius * 0.06f));
    }
}

std::string ImGuiPainter::DefaultFontPath() { return Assets::Path("fonts/DejaVuSans.ttf"); }

ImFont* ImGuiPainter::LoadFont(ImFontAtlas& atlas, const std::string& ttfPath, float pixelSize) {
    // Read through the runtime's reader, as every data file is (on a phone the font lies in
    // the app's package, not in a folder ImGui could open); ImGui would also assert on a
    // missing file instead of failing.
    std::string bytes;
    std::string error;
    const ReadStatus status = ReadFileWithin(ttfPath, bytes, error, ReadLimits{});
    // An empty file counts as unreadable even when reading it succeeded.
    if (status != ReadStatus::Ok || bytes.empty()) {
        Log::Notice(status == ReadStatus::Missing ? "the UI font is missing: " + ttfPath
                                                  : "the UI font cannot be read: " + ttfPath +
                                                        (error.empty() ? "" : " (" + error + ")"));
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
    // The atlas owns the copy and frees it with ImGui's allocator.
    void* data = IM_ALLOC(bytes.size());
    std::memcpy(data, bytes.data(), bytes.size());
    ImFont* font = atlas.AddFontFromMemoryTTF(data, static_cast<int>(bytes.size()), pixelSize,
                                              &config, kGlyphRanges);
    if (!font) Log::Notice("the UI font cannot be read: " + ttfPath);
    return font;
}

// Returns the levels below the full-size image, down to 1 x 1; the input itself is not included.
// An 8 x 2 image gives 4 x 1, 2 x 1 and 1 x 1. A 1 x 1 image, or one without pixels or size, gives
// an empty list.
std::vector<ImGuiPainter::MipLevel> ImGuiPainter::MipChain(const uint8_t* pixels, int width,
                                                           int height) {
    std::vector<MipLevel> levels;
    if (!pixels || width <= 0 || height <= 0) return levels;
    const uint8_t* src = pixels;
    int w = width, h = height;
    while (w > 1 || h > 1) {
        MipLevel next;
        // A side that has reached 1 stays there while the other keeps halving.
        next.width = std::max(w / 2, 1);
        next.height = std::max(h / 2, 1);
        next.pixels.resize(static_cast<size_t>(next.width) * static_cast<size_t>(next.height));
        for (int y = 0; y < next.height; ++y) {
            // The clamp repeats the only row when the height is 1. For odd sizes above 1 the last
            // row or column is left out: a width of 5 gives 2 pixels, taken from columns 0 to 3.
            const int y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
            const uint8_t* row0 = src + static_cast<size_t>(y0) * static_cast<size_t>(w);
            const uint8_t* row1 = src + static_cast<size_t>(y1) * static_cast<size_t>(w);
            uint8_t* out =
                next.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(next.width);
            for (int x = 0; x < next.width; ++x) {
                const int x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
                // The 2 rounds the average to nearest instead of down: 1, 1, 0 and 0 sum to 2, and
                // (2 + 2) / 4 gives 1, not 0.
                out[x] = static_cast<uint8_t>((row0[x0] + row0[x1] + row1[x0] + row1[x1] + 2) / 4);
            }
        }
        levels.push_back(std::move(next));
        // The next pass reads from the level just stored. The pointer is taken after push_back
        // because next has been moved from.
        src = levels.back().pixels.data();
        w = levels.back().width;
        h = levels.back().height;
    }
    return levels;
}

// Replaces the atlas texture's storage under the same GL name, so the id the atlas carries stays
// valid. It adds mipmaps, which keep text smooth when drawn smaller than it was baked.
void ImGuiPainter::SmoothFontTexture(ImFontAtlas& atlas) {
    const auto tex = static_cast<GLuint>(reinterpret_cast<intptr_t>(atlas.TexID));
    unsigned char* alpha = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsAlpha8(&alpha, &width, &height);
    if (!tex || !alpha) return;
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // White glyphs whose coverage is the alpha, as the RGBA atlas had them, from one channel.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, alpha);
    const std::vector<MipLevel> levels = MipChain(alpha, width, height);
    for (size_t i = 0; i < levels.size(); ++i) {
        // MipChain leaves out the full-size image, so its element 0 is GL level 1.
        glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i + 1), GL_R8, levels[i].width,
                     levels[i].height, 0, GL_RED, GL_UNSIGNED_BYTE, levels[i].pixels.data());
    }
    // The level range must match what was uploaded; with a mipmap filter, a missing level would
    // make the texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels.size()));
    // Sampling now yields (1, 1, 1, coverage), so a shader that multiplies by the vertex colour
    // tints the glyphs and fades their edges without knowing that the format changed.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_ONE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_ONE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_ONE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_RED);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
}

}  // namespace rt
