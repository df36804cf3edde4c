#pragma once
#include <functional>

#include "runtime/ui/Widget.h"

namespace rt {

// A pressable area. Its text, if any, is a Label among its children. A click is a press and a
// release over the button, by the same pointer, while it is interactable.
class Button : public Widget {
  public:
    Button() { raycastTarget = true; }

    bool interactable = true;
    std::function<void()> onClick;
    Color normalColor{0.12f, 0.14f, 0.20f, 0.85f};
    Color pressedColor{0.30f, 0.36f, 0.50f, 0.95f};
    Color outline{0.85f, 0.85f, 0.90f, 0.9f};
    float rounding = 12.0f;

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
