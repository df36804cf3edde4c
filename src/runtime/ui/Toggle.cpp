/*
 * Draws a box with an optional check and label, and flips its state on a click or a submit. Both
 * ways lead through OnSubmit, so the interactable test and the press sound apply alike, while code
 * calling SetIsOn directly makes no sound.
 */
#include "runtime/ui/Toggle.h"

#include <algorithm>

#include "runtime/scene/Engine.h"
#include "runtime/ui/UiSystem.h"

namespace rt {

void Toggle::SetIsOn(bool v, bool notify) {
    if (isOn == v) return;
    isOn = v;
    if (notify && onValueChanged) {
        auto callback = onValueChanged;  // the handler may replace onValueChanged while it runs
        callback();
    }
}

void Toggle::Draw(UiPainter& painter) {
    const Rect r = ScreenRect();
    const float k = CanvasScale();
    const float side = std::min(r.h, r.w) * 0.8f;
    const Rect box{r.x, r.y + (r.h - side) * 0.5f, side, side};
    painter.FillRect(box, boxColor, 6.0f * k);
    painter.StrokeRect(box, pressed_ ? checkColor : outline, 2.0f * k, 6.0f * k);
    if (isOn) {
        // In a widget 50 high and at least as wide, the box is 40, the inset 8.8 and the check 40
        // - 17.6 = 22.4.
        const float inset = side * 0.22f;
        const Rect check{box.x + inset, box.y + inset, side - 2 * inset, side - 2 * inset};
        painter.FillRect(check, checkColor, 3.0f * k);
    }
    const float gap = 12.0f * k;
    const Rect label{box.x + side + gap, r.y, std::max(0.0f, r.w - side - gap), r.h};
    if (!text.empty()) painter.Text(label, text, TextPixels(fontSize), textColor, TextAlign::Left);
}

// The highlight starts only on a switch that can be used, but the release clears it in any case,
// so disabling the switch during a press leaves no mark behind.
void Toggle::OnPointerDown(const PointerEventInfo&) { pressed_ = interactable; }
void Toggle::OnPointerUp(const PointerEventInfo&) { pressed_ = false; }

void Toggle::OnPointerClick(const PointerEventInfo&) { OnSubmit(); }

bool Toggle::OnSubmit() {
    if (!interactable) return false;
    engine().ui().NotePress();
    SetIsOn(!isOn, true);
    return true;
}

}  // namespace rt
