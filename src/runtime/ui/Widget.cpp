/*
 * Turns a widget's anchor, pivot, offset and size into a screen rectangle, resolving the nearest
 * ancestor widget's rectangle recursively.
 */
#include "runtime/ui/Widget.h"

#include "runtime/scene/Engine.h"

namespace rt {

float Widget::CanvasScale() const {
    const Screen& s = const_cast<Widget*>(this)->engine().screen();
    return static_cast<float>(s.height) / kReferenceHeight;
}

Rect Widget::ScreenRect() const {
    const Screen& s = const_cast<Widget*>(this)->engine().screen();
    Rect parentRect{0.0f, 0.0f, static_cast<float>(s.width), static_cast<float>(s.height)};
    for (Transform* p = transform().parent(); p; p = p->parent()) {
        if (auto* w = p->gameObject().GetComponent<Widget>()) {
            parentRect = w->ScreenRect();
            break;
        }
    }
    if (stretch) return parentRect;
    const float k = CanvasScale();
    const float w = size.x * k, h = size.y * k;
    const float ax = parentRect.x + anchor.x * parentRect.w + offset.x * k;
    const float ay = parentRect.y + anchor.y * parentRect.h + offset.y * k;
    // With default fields and no ancestor widget on a 1920 x 1080 screen, ax is 960 and ay is 540,
    // so this gives {910, 520, 100, 40}.
    return Rect{ax - pivot.x * w, ay - pivot.y * h, w, h};
}

}  // namespace rt
