/*
 * Turns pointer positions and focus steps into a whole number within the range, and draws it as a
 * track, a knob and a written value. Pointer and keys both end in SetValue, which clamps and
 * notifies. Draw and SetFrom share Track, so what is painted matches what the pointer hits.
 */
#include "runtime/ui/Slider.h"

#include <algorithm>
#include <cmath>

#include "runtime/scene/Engine.h"
#include "runtime/ui/UiSystem.h"

namespace rt {

void Slider::SetValue(int v, bool notify) {
    // The inner max keeps the clamp's bounds in order when maxValue lies below minValue; the value
    // then settles on minValue.
    v = std::clamp(v, minValue, std::max(minValue, maxValue));
    if (v == value_) return;
    value_ = v;
    if (notify && onValueChanged) {
        auto callback = onValueChanged;  // the handler may replace onValueChanged while it runs
        callback();
    }
}

Rect Slider::Track() const {
    const Rect r = ScreenRect();
    const float k = CanvasScale();
    const float knob = r.h * 0.5f;
    // Half the height is left free at either end so the knob stays inside the widget at both
    // extremes, and the written value gets its own strip at the right.
    const float w = std::max(0.0f, r.w - valueWidth * k - 2.0f * knob);
    return Rect{r.x + knob, r.y + r.h * 0.4f, w, r.h * 0.2f};
}

void Slider::Draw(UiPainter& painter) {
    const Rect r = ScreenRect();
    const float k = CanvasScale();
    const Rect track = Track();
    // At least 1, so that an empty range does not divide by zero.
    const float span = static_cast<float>(std::max(1, maxValue - minValue));
    const float t = static_cast<float>(value_ - minValue) / span;
    painter.FillRect(track, trackColor, track.h * 0.5f);
    painter.FillRect(Rect{track.x, track.y, track.w * t, track.h}, fillColor, track.h * 0.5f);
    painter.Circle(Vector2(track.x + track.w * t, r.y + r.h * 0.5f), r.h * 0.3f, knobColor, true);
    const Rect text{r.x + r.w - valueWidth * k, r.y, valueWidth * k, r.h};
    painter.Text(text, std::to_string(value_) + suffix, TextPixels(fontSize), textColor,
                 TextAlign::Right);
}

void Slider::SetFrom(Vector2 position) {
    if (!interactable) return;
    const Rect track = Track();
    if (track.w <= 0.0f) return;
    const float t = std::clamp((position.x - track.x) / track.w, 0.0f, 1.0f);
    const float raw = static_cast<float>(minValue) + t * static_cast<float>(maxValue - minValue);
    const int s = std::max(1, step);
    // Steps are counted from minValue, not from zero. From 0 to 100 in steps of 5, a press at 0.43
    // of the track gives 43, then 43 / 5 = 8.6, rounded to 9, hence 45.
    SetValue(minValue + static_cast<int>(std::lround((raw - static_cast<float>(minValue)) /
                                                     static_cast<float>(s))) *
                            s);
}

void Slider::OnPointerDown(const PointerEventInfo& e) { SetFrom(e.position); }
void Slider::OnDrag(const PointerEventInfo& e) { SetFrom(e.position); }

// Also true when the value is already at its limit, so the focus stays on the slider instead of
// moving to a neighbour.
bool Slider::OnSlide(int direction) {
    if (!interactable) return false;
    SetValue(value_ + (direction > 0 ? 1 : -1) * std::max(1, step));
    return true;
}

}  // namespace rt
