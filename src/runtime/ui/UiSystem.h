#pragma once
#include <string>
#include <vector>

#include "runtime/scene/GameObject.h"
#include "runtime/ui/Widget.h"

namespace rt {

class Engine;

// Runs the retained widgets in the GUI pass: hands the frame's pointer events to the widget
// under the pointer, routes typed text to the focused field, and draws them all when there is
// a painter. The immediate-mode GUI of OnGUI draws through the same painter.
class UiSystem {
public:
    explicit UiSystem(Engine& engine) : engine_(&engine) {}

    void ProcessInput();
    void Draw();

    // Topmost active widget that takes the pointer at this point, or null.
    Widget* HitTest(Vector2 screenPoint) const;
    bool IsPointerOverWidget(Vector2 screenPoint) const { return HitTest(screenPoint) != nullptr; }

    void SetFocus(Widget* w);
    Widget* focus() const { return focus_.get(); }

    void SetPainter(UiPainter* p) { painter_ = p; }
    UiPainter* painter() const { return painter_; }

private:
    std::vector<Widget*> ActiveWidgets() const;

    struct Press {
        int pointerId;
        Ref<Widget> widget;
        Vector2 pressPosition;
    };

    Engine* engine_;
    UiPainter* painter_ = nullptr;
    std::vector<Press> presses_;
    Ref<Widget> focus_;
};

}  // namespace rt
