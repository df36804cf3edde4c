#pragma once
#include <string>

#include "runtime/ui/Widget.h"

namespace rt {

class Label : public Widget {
  public:
    std::string text;
    float fontSize = 32.0f;  // canvas units
    Color color = Color::White();
    TextAlign align = TextAlign::Center;
    bool topAligned = false;  // multi-line panels grow downwards from their top edge
    bool clip = false;        // cut the text to the label's rectangle

    void Draw(UiPainter& painter) override;
};

}  // namespace rt
