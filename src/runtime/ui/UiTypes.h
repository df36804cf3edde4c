#pragma once
#include <memory>
#include <string>

#include "runtime/core/Color.h"
#include "runtime/core/MathTypes.h"
#include "runtime/core/Rect.h"

namespace rt {

struct ImageFile;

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
