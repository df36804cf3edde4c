#pragma once
#include <functional>
#include <string>

#include "runtime/ui/Widget.h"

namespace rt {

// A value along a track, from `minValue` to `maxValue` in steps of `step`, with the value
// written at its right end. The pointer sets it where it presses and as it drags; with the
// focus, Left and Right (the pad's d-pad or stick too) move it one step.
class Slider : public Widget {
  public:
    Slider() { raycastTarget = true; }

    int minValue = 0;
    int maxValue = 100;
    int step = 5;
    bool interactable = true;
    std::function<void()> onValueChanged;
    // Written after the value ("%" gives "80%").
    std::string suffix;
    float fontSize = 28.0f;     // canvas units
    float valueWidth = 110.0f;  // canvas units kept at the right for the value
    Color trackColor{0.05f, 0.05f, 0.08f, 0.85f};
    Color fillColor{0.45f, 0.75f, 0.95f, 1.0f};
    Color knobColor{1.0f, 0.85f, 0.3f, 1.0f};
    Color textColor = Color::White();

    int value() const { return value_; }
    // Clamps to the range; the handler hears of it only when the value changes and `notify`
    // is set, so code that mirrors a stored setting into the slider can do so silently.
    void SetValue(int v, bool notify = true);

    void Draw(UiPainter& painter) override;
    void OnPointerDown(const PointerEventInfo& e) override;
    void OnDrag(const PointerEventInfo& e) override;
    bool Interactable() const override { return interactable; }
    bool Focusable() const override { return interactable; }
    bool OnSlide(int direction) override;

  private:
    Rect Track() const;
    void SetFrom(Vector2 position);
    int value_ = 0;
};

}  // namespace rt
