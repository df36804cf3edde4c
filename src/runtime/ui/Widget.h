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
    // An editing key (held keys repeat) while this widget has the focus; true when it acted.
    virtual bool OnKey(std::string_view /*key*/) { return false; }
    virtual void OnFocusChanged(bool /*focused*/) {}
    // Whether the keyboard and the pad can move the focus here.
    virtual bool Focusable() const { return false; }
    // Whether typed text and editing keys go here while it has the focus.
    virtual bool TakesText() const { return false; }
    // Enter or the pad's A on the focused widget: what a click would do. True when it acted.
    virtual bool OnSubmit() { return false; }
    // Up (-1) or down (+1) while the widget holds the focus; true when it used the move
    // itself (an open list), so the focus stays.
    virtual bool OnNavigate(int /*step*/) { return false; }
    // Escape or the pad's B while the widget holds the focus; true when it used it (closed a list).
    virtual bool OnCancel() { return false; }
};

}  // namespace rt
