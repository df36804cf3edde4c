#pragma once
#include <memory>
#include <string>

#include "runtime/core/MathTypes.h"

namespace rt {

struct ImageFile;

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    static constexpr Color White() { return {1, 1, 1, 1}; }
    static constexpr Color Black() { return {0, 0, 0, 1}; }
    static constexpr Color Clear() { return {0, 0, 0, 0}; }
};

// A rectangle in screen pixels, origin bottom-left (the pointer's coordinates).
struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    bool Contains(Vector2 p) const { return p.x >= x && p.x <= x + w && p.y >= y && p.y <= y + h; }
    Vector2 Center() const { return {x + w * 0.5f, y + h * 0.5f}; }
};

enum class TextAlign { Left, Center, Right };

// What widgets and the immediate-mode GUI draw with. A windowed run supplies one backed by
// Dear ImGui; a headless run has none and skips drawing, never the logic.
class UiPainter {
  public:
    virtual ~UiPainter() = default;
    virtual void FillRect(const Rect& r, Color c, float rounding = 0.0f) = 0;
    virtual void StrokeRect(const Rect& r, Color c, float thickness, float rounding = 0.0f) = 0;
    virtual void Text(const Rect& r, const std::string& text, float pixelSize, Color c,
                      TextAlign align, bool vCenter = true) = 0;
    virtual void Texture(const Rect& r, const std::string& textureName, Color tint) = 0;
    // Pixels decoded at run time rather than a named asset. A painter that draws on the GPU keeps
    // the picture's texture only while the picture itself lives; one without a GPU draws nothing.
    virtual void Picture(const Rect& /*r*/, const std::shared_ptr<const ImageFile>& /*picture*/,
                         Color /*tint*/) {}
    virtual void Circle(Vector2 center, float radius, Color c, bool filled) = 0;
    // The width in pixels of one line of text at this size. A painter without a font guesses
    // from the character count.
    virtual float TextWidth(const std::string& text, float pixelSize);
    // Later drawing is cut to the rectangle (and to any outer one) until the matching PopClip.
    virtual void PushClip(const Rect& /*r*/) {}
    virtual void PopClip() {}
    // Drawing goes above everything else, widgets included, until switched back.
    virtual void SetTopLayer(bool /*top*/) {}
};

}  // namespace rt
