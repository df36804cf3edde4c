#pragma once
#include <string>

#include "runtime/ui/Widget.h"

namespace rt {

// A flat colour or a texture, optionally with rounded corners and an outline.
class Image : public Widget {
public:
    Color color = Color::White();
    std::string texture;  // empty: flat colour
    float rounding = 0.0f;
    Color outline = Color::Clear();
    bool circle = false;

    void Draw(UiPainter& painter) override;
};

}  // namespace rt
