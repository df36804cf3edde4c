#pragma once
#include <memory>
#include <string>

#include "runtime/core/ImageFile.h"
#include "runtime/ui/Widget.h"

namespace rt {

// A flat colour, a texture or decoded pixels, optionally with rounded corners and an outline.
class Image : public Widget {
  public:
    Color color = Color::White();
    std::string texture;  // empty: flat colour
    // Drawn in place of `texture` when set and not empty; tinted by `color`.
    std::shared_ptr<const ImageFile> picture;
    float rounding = 0.0f;
    Color outline = Color::Clear();
    bool circle = false;

    void Draw(UiPainter& painter) override;
};

}  // namespace rt
