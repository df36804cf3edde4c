#pragma once
#include <functional>

#include "runtime/scene/Component.h"
#include "runtime/ui/UiTypes.h"

namespace rt {

struct PointerEventInfo {
    int pointerId = -1;
    Vector2 position{0.0f};
    Vector2 pressPosition{0.0f};
};

// A user-interface element placed on a reference canvas of 1920 x 1080 units that scales with
// the screen's height. Its rectangle is `size` units, with its `pivot` at `offset` units from
// the `anchor` point of its parent element (or of the screen). Widgets draw in hierarchy
// order, so later ones are on top and receive the pointer first.
class Widget : public Component {
public:
    static constexpr float kReferenceWidth = 1920.0f;
    static constexpr float kReferenceHeight = 1080.0f;

    Vector2 anchor{0.5f, 0.5f};
    Vector2 pivot{0.5f, 0.5f};
    Vector2 offset{0.0f, 0.0f};
    Vector2 size{100.0f, 40.0f};
    bool stretch = false;  // fill the parent's rectangle instead of using anchor and size
    bool raycastTarget = false;

    Rect ScreenRect() const;
    float CanvasScale() const;

    virtual void Draw(UiPainter& /*painter*/) {}
    virtual void OnPointerDown(const PointerEventInfo& /*e*/) {}
    virtual void OnPointerUp(const PointerEventInfo& /*e*/) {}
    virtual void OnPointerClick(const PointerEventInfo& /*e*/) {}
    virtual void OnDrag(const PointerEventInfo& /*e*/) {}
    // Text input while this widget has the focus.
    virtual void OnText(const std::string& /*typed*/) {}
    virtual void OnKey(std::string_view /*key*/) {}
    virtual void OnFocusChanged(bool /*focused*/) {}
    virtual bool Focusable() const { return false; }
};

}  // namespace rt
