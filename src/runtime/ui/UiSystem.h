#pragma once
#include <string>
#include <vector>

#include "runtime/scene/GameObject.h"
#include "runtime/ui/Widget.h"

namespace rt {

class Engine;
class InterfaceSounds;
class ModalWindow;
class MenuNavigation;
class FocusRing;

// Runs the retained widgets. In the input phase (ProcessKeys) the keyboard and the pad reach
// the focus: typed text and editing keys go to a focused field, Escape backs out (leaves the
// field, closes an open list, cancels a modal window), and in menus and modal windows the
// arrows, Tab, the d-pad and the stick move the focus while Enter or A presses it. Whatever
// the UI answers is consumed, so the game behind never sees it. In the GUI pass
// (ProcessInput) the frame's pointer events go to the widget under the pointer; then all
// widgets draw when there is a painter, and the keyboard focus is outlined. The
// immediate-mode GUI of OnGUI draws through the same painter.
class UiSystem {
  public:
    // The pad's buttons the menus use (a common pad's A, B and d-pad). In a modal window only
    // A and B answer; every other button stays free for what the window asks for.
    static constexpr int kPadSubmit = 330;
    static constexpr int kPadCancel = 331;
    static constexpr int kPadUp = 342, kPadDown = 343, kPadLeft = 344, kPadRight = 345;
    // Off the focused widget's row or column, the focus moves only to a widget within this
    // slope of the arrow's direction (across / along; 0.75 is about 37 degrees).
    static constexpr float kMoveCone = 0.75f;
    // How far the pad's stick must be pushed to move the focus one step.
    static constexpr float kStickStep = 0.5f;

    // How a widget that is not interactable is drawn: its colours halfway to grey, darker,
    // and fainter.
    static constexpr float kDimGreying = 0.5f;
    static constexpr float kDimDarkening = 0.55f;
    static constexpr float kDimFading = 0.6f;
    static Color Dim(Color c);

    explicit UiSystem(Engine& engine) : engine_(&engine) {}

    void ProcessKeys();
    void ProcessInput();
    void Draw();

    // Where the active controls are: every widget the pointer, the keyboard or the pad can
    // use, bar layers that cover the whole screen (a modal window's shade, an open list).
    std::vector<Rect> ControlRects() const;

    // Topmost active widget that takes the pointer at this point, or null.
    Widget* HitTest(Vector2 screenPoint) const;
    bool IsPointerOverWidget(Vector2 screenPoint) const { return HitTest(screenPoint) != nullptr; }

    // `shown` outlines it: the keyboard or the pad put it there.
    void SetFocus(Widget* w, bool shown = false);
    Widget* focus() const { return focus_.get(); }
    bool focusShown() const { return focus_ && focusShown_; }
    // A modal window is open: keys and pad belong to it alone.
    bool ModalOpen() const;
    // The keyboard is the UI's this frame (a field has the focus, a menu or a modal window is
    // up), so keys must not press the pad's buttons or push its stick.
    bool TakesKeys() const;

    // The scene's interface sounds, heard when a control acts and when a modal window opens.
    void SetSounds(InterfaceSounds* sounds);
    InterfaceSounds* sounds() const;
    // A control says it acted on a press (a click, Enter, the pad's A).
    void NotePress();

    void SetPainter(UiPainter* p) { painter_ = p; }
    UiPainter* painter() const { return painter_; }

    // Modal windows and menus announce themselves, so a frame never searches the scene for them.
    void Register(ModalWindow* modal);
    void Unregister(ModalWindow* modal);
    void Register(MenuNavigation* menu);
    void Unregister(MenuNavigation* menu);
    void Register(FocusRing* ring);
    void Unregister(FocusRing* ring);

  private:
    std::vector<Widget*> ActiveWidgets() const;
    // The active modal window latest in the scene's order, or null.
    ModalWindow* TopModal() const;
    bool InMenu() const;
    // The active focus ring latest in the scene's order, or null.
    FocusRing* ActiveRing() const;
    void RingKeys(FocusRing& ring);
    // The widgets the focus may move to now: inside the open modal window, else all.
    std::vector<Widget*> Candidates(bool textOnly) const;
    Widget* FirstFocus() const;
    void TrackModal();
    bool Back();
    void Tab(int step, bool textOnly);
    void Move(Vector2 direction);
    // This frame's step of the pad's stick as a direction, on the frame it crosses kStickStep.
    Vector2 StickStep();

    struct Press {
        int pointerId;
        Ref<Widget> widget;
        Vector2 pressPosition;
    };

    Engine* engine_;
    UiPainter* painter_ = nullptr;
    std::vector<Press> presses_;
    Ref<Widget> focus_;
    bool focusShown_ = false;
    std::vector<Ref<ModalWindow>> modals_;
    std::vector<Ref<MenuNavigation>> menus_;
    std::vector<Ref<FocusRing>> rings_;
    Ref<InterfaceSounds> sounds_;
    Ref<ModalWindow> modal_;
    Ref<Widget> focusBehindModal_;
    bool focusBehindShown_ = false;
    bool navigating_ = false;
    Vector2 lastStick_{0.0f};
};

}  // namespace rt
