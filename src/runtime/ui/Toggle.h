#pragma once
#include <functional>
#include <string>

#include "runtime/ui/Widget.h"

namespace rt {

// An on/off switch drawn as a box, checked when on, with its text beside it. A click (a press
// and a release over it by the same pointer) flips it while it is interactable.
class Toggle : public Widget {
  public:
    Toggle() { raycastTarget = true; }

    bool isOn = false;
    std::string text;
    bool interactable = true;
    std::function<void()> onValueChanged;
    float fontSize = 28.0f;  // canvas units
    Color boxColor{0.05f, 0.05f, 0.08f, 0.85f};
    Color checkColor{1.0f, 0.85f, 0.3f, 1.0f};
    Color outline{0.85f, 0.85f, 0.90f, 0.9f};
    Color textColor = Color::White();

    // Sets the state; the handler hears of it only when the state changes and `notify` is set,
    // so code that mirrors a stored setting into the switch can do so silently.
    void SetIsOn(bool v, bool notify = true);
    bool pressed() const { return pressed_; }

    void Draw(UiPainter& painter) override;
    void OnPointerDown(const PointerEventInfo& e) override;
    void OnPointerUp(const PointerEventInfo& e) override;
    void OnPointerClick(const PointerEventInfo& e) override;
    bool Interactable() const override { return interactable; }
    bool Focusable() const override { return interactable; }
    bool OnSubmit() override;

  private:
    bool pressed_ = false;
};

}  // namespace rt
