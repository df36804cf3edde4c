/*
 * Turns a widget's canvas units into screen pixels and decides whether it draws dimmed. The
 * screen's safe area sets one scale, and that scale sizes text, offsets and rectangles alike. A
 * rectangle is resolved recursively through the nearest ancestor widget, and nothing is cached
 * between calls.
 */
#include "runtime/ui/Widget.h"

#include <algorithm>
#include <cmath>

#include "runtime/scene/Engine.h"

namespace rt {

Rect Widget::SafeRect(const Screen& s) {
    const float width = static_cast<float>(std::max(s.width, 0));
    const float height = static_cast<float>(std::max(s.height, 0));
    const SafeAreaInsets& in = s.safeArea;
    // Insets that do not fit (or are not numbers) leave at least a point of screen.
    const auto inset = [](float v, float room) {
        // NaN fails both comparisons inside clamp and would pass straight through, so it is caught
        // first.
        return std::isfinite(v) ? std::clamp(v, 0.0f, room) : 0.0f;
    };
    // Right gets only the room left has not taken, so the width below cannot go negative; bottom
    // and top work the same way.
    const float left = inset(in.left, width), right = inset(in.right, width - left);
    const float bottom = inset(in.bottom, height), top = inset(in.top, height - bottom);
    return Rect{left, bottom, width - left - right, height - bottom - top};
}

float Widget::CanvasScale(const Screen& s) {
    const Rect safe = SafeRect(s);
    // The tighter axis wins: a 1440 x 1080 safe area gives min(0.75, 1) = 0.75.
    const float k = std::min(safe.w / kReferenceWidth, safe.h / kReferenceHeight);
    return k > 0.0f ? k : 1.0f / kReferenceHeight;  // an empty screen still divides safely
}

float Widget::CanvasScale() const {
    return CanvasScale(const_cast<Widget*>(this)->engine().screen());
}

bool Widget::Dimmed() const {
    if (!Interactable()) return true;
    for (const Transform* p = transform().parent(); p; p = p->parent()) {
        for (const auto& c : p->gameObject().components()) {
            const auto* w = dynamic_cast<const Widget*>(c.get());
            // A disabled ancestor widget does not dim what is inside it.
            if (w && w->enabled() && !w->Interactable()) return true;
        }
    }
    return false;
}

float Widget::TextPixels(float canvasUnits) const {
    return std::max(canvasUnits * CanvasScale(), kMinTextPixels);
}

Rect Widget::ScreenRect() const {
    const Screen& s = const_cast<Widget*>(this)->engine().screen();
    Rect parentRect{0.0f, 0.0f, static_cast<float>(s.width), static_cast<float>(s.height)};
    if (safeArea) {
        parentRect = SafeRect(s);
    } else if (!fullScreen) {
        // Stops at the nearest widget, whose own call already accounts for those above it.
        for (Transform* p = transform().parent(); p; p = p->parent()) {
            if (auto* w = p->gameObject().GetComponent<Widget>()) {
                parentRect = w->ScreenRect();
                break;
            }
        }
    }
    if (stretch) return parentRect;
    const float k = CanvasScale();
    const float w = size.x * k, h = size.y * k;
    // With a parent 960 wide at x 0, k 0.5, anchor 0.5 and offset 10, ax is 485; size 100 and
    // pivot 0.5 then put the left edge at 460.
    const float ax = parentRect.x + anchor.x * parentRect.w + offset.x * k;
    const float ay = parentRect.y + anchor.y * parentRect.h + offset.y * k;
    return Rect{ax - pivot.x * w, ay - pivot.y * h, w, h};
}

}  // namespace rt
