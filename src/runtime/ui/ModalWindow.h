#pragma once
#include <functional>

#include "runtime/scene/GameObject.h"
#include "runtime/ui/Widget.h"

namespace rt {

// Marks an object as a modal window: while it is active it takes all keyboard and pad input.
// The focus moves into it (to `defaultFocus`, else its first focusable widget) and back out
// when it closes; Escape, or the pad's B, runs `onCancel`. What lies behind it must
// not act on keys or pad while it is open (UiSystem::ModalOpen says so).
class ModalWindow : public Component {
  public:
    std::function<void()> onCancel;
    Ref<Widget> defaultFocus;

    // The UI keeps a list of them, so that no frame has to search the scene for one.
    void Awake() override;
    void OnDestroy() override;
};

// Marks a scene as a menu: the arrows, Tab and the pad's d-pad or stick move the focus between
// its widgets, and Enter or the pad's A presses the focused one. The first move focuses
// `firstFocus`, else the first focusable widget.
class MenuNavigation : public Component {
  public:
    Ref<Widget> firstFocus;

    void Awake() override;
    void OnDestroy() override;
};

}  // namespace rt
