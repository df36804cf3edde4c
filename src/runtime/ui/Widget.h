#pragma once
#include <functional>
#include <string_view>

#include "runtime/scene/Component.h"
#include "runtime/ui/UiTypes.h"

namespace rt {

struct Screen;

struct PointerEventInfo {
    int pointerId = -1;
    Vector2 position{0.0f};
    Vector2 pressPosition{0.0f};
};

// A user-interface element placed on a reference canvas of 1920 x 1080 units. The canvas
// scales so that the whole reference fits in the screen's safe area whatever its shape: at
// 16:9 one unit is height / 1080 pixels, on a squarer screen (4:3) the width decides and the
// canvas gains height, on a wider one (21:9) it gains width. What is anchored to an edge
// follows that edge; what is anchored to the centre stays inside the 1920 x 1080 middle.
// Its rectangle is `size` units, with its `pivot` at `offset` units from the `anchor` point
// of its parent element (or of the screen). Widgets draw in hierarchy order, so later ones
// are on top and receive the pointer first. Rectangles are worked out from the screen on
// every call, so a resized screen lays the widgets out again with nothing to redo.
class Widget : public Component {
  public:
    static constexpr float kReferenceWidth = 1920.0f;
    static constexpr float kReferenceHeight = 1080.0f;

    Vector2 anchor{0.5f, 0.5f};
    Vector2 pivot{0.5f, 0.5f};
    Vector2 offset{0.0f, 0.0f};
    Vector2 size{100.0f, 40.0f};
    bool stretch = false;  // fill the parent's rectangle instead of using anchor and size
    // Lay out in the screen's safe area (the canvas roots), or over the whole screen (a modal
    // window's shade), instead of in the parent's rectangle.
    bool safeArea = false;
    bool fullScreen = false;
    bool raycastTarget = false;

    // Text smaller than this many pixels cannot be read on a small window or screen, whatever
    // the canvas's scale makes of it.
    static constexpr float kMinTextPixels = 12.0f;

    Rect ScreenRect() const;
    // A text size in canvas units as pixels on this screen, never below kMinTextPixels.
    float TextPixels(float canvasUnits) const;
    float CanvasScale() const;
    // Pixels per canvas unit for this screen, and the part of it no system bar or cut-out covers.
    static float CanvasScale(const Screen& screen);
    static Rect SafeRect(const Screen& screen);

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
    // Whether the player can use it now. One that cannot is drawn dimmed, with everything
    // drawn inside it (its label), and ignores presses.
    virtual bool Interactable() const { return true; }
    // Drawn dimmed: this widget, or a control it is part of, is not interactable.
    bool Dimmed() const;
    // Whether the keyboard and the pad can move the focus here.
    virtual bool Focusable() const { return false; }
    // Whether typed text and editing keys go here while it has the focus.
    virtual bool TakesText() const { return false; }
    // Enter or the pad's A on the focused widget: what a click would do. True when it acted.
    virtual bool OnSubmit() { return false; }
    // Up (-1) or down (+1) while the widget holds the focus; true when it used the move
    // itself (an open list), so the focus stays.
    virtual bool OnNavigate(int /*step*/) { return false; }
    // Left (-1) or right (+1) while the widget holds the focus; true when it used the move
    // itself (a slider's value), so the focus stays.
    virtual bool OnSlide(int /*step*/) { return false; }
    // While true, every key pressed goes to OnCapturedKey and nothing else hears it: a key
    // being bound must reach the binding, Escape and the arrows included.
    virtual bool CapturesKeys() const { return false; }
    virtual void OnCapturedKey(std::string_view /*key*/) {}
    // Escape or the pad's B while the widget holds the focus; true when it used it (closed a list).
    virtual bool OnCancel() { return false; }
};

}  // namespace rt
