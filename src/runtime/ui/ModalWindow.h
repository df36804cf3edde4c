#pragma once
#include <functional>
#include <vector>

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

// A scene's controls for keys the game itself leaves free, for a screen whose arrows, Enter and
// pad buttons belong to the game: Tab and Shift+Tab (or the pad's `stepButton`, or Backspace)
// walk the focus through `members` in order, skipping any that cannot be used; Enter (or
// `pressButton`) presses the focused member; Escape first lets go of a focused member, else
// runs `onEscape`. Every other key reaches the game, a member focused or not, and so do
// Backspace and `stepButton`.
class FocusRing : public Component {
  public:
    std::vector<Ref<Widget>> members;
    std::function<void()> onEscape;
    int stepButton = -1;
    int pressButton = -1;

    void Awake() override;
    void OnDestroy() override;
};

}  // namespace rt
