#include "runtime/ui/Button.h"

#include "runtime/scene/Engine.h"
#include "runtime/ui/UiSystem.h"

namespace rt {

void Button::Draw(UiPainter& painter) {
    const Rect r = ScreenRect();
    // Not interactable, it keeps its own look and the UI dims the whole of it.
    const Color fill = pressed_ ? pressedColor : normalColor;
    const float k = CanvasScale();
    painter.FillRect(r, fill, rounding * k);
    if (outline.a > 0) painter.StrokeRect(r, outline, 2.0f * k, rounding * k);
}

void Button::OnPointerDown(const PointerEventInfo&) { pressed_ = interactable; }
void Button::OnPointerUp(const PointerEventInfo&) { pressed_ = false; }

void Button::OnPointerClick(const PointerEventInfo&) { OnSubmit(); }

bool Button::OnSubmit() {
    if (!interactable || !onClick) return false;
    auto callback = onClick;  // the handler may replace onClick while it runs
    engine().ui().NotePress();
    callback();
    return true;
}

}  // namespace rt
