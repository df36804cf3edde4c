#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "game/fighter/FighterCommand.h"
#include "runtime/core/MathTypes.h"
#include "runtime/scene/Routine.h"
#include "runtime/ui/Image.h"

class GameRuleCtrl;

// The on-screen movement stick in the lower-left corner, and the one place the gamepad is read.
// This component is the knob itself: the widget that the finger presses and that moves under
// it. Each physics step it follows the finger that holds the stick, then reads the pad, and
// turns both into commands for the local player's fighter.
class TouchPad : public rt::Image {
  public:
    static constexpr float kDefaultDragRadius = 60.0f;

    float _dragRadius = kDefaultDragRadius;
    // Codes of a common pad (A, B, X, Y = 0..3): punches on the upper face buttons, kicks on
    // the lower ones, under the same fingers as the attack pad's left and right.
    int BT_L_Punch = 332;
    int BT_R_Punch = 333;
    int BT_L_Kick = 330;
    int BT_R_Kick = 331;
    int BT_LB = 334;
    int BT_RB = 335;
    int BT_LT = 336;
    int BT_RT = 337;
    int BT_Back = 338;
    int BT_Start = 339;

    TouchPad();

    void Start() override;
    void FixedUpdate() override;
    void Update() override;

    virtual void ButtonDown();
    virtual void ButtonUp();
    void HandleTouchInput();
    virtual void HandleInput(rt::Vector3 point);
    static int Num2Key(int value);
    rt::Routine StopMove();

    // The command of a trigger action index (the stored "AL" and "AL2"); none outside 0..11.
    static std::optional<FighterCommand> TriggerCommand(int index);
    // Issues row `index` of the trigger action table to the player fighter.
    static void RunTriggerAction(GameRuleCtrl& rule, int index);

    void OnPointerDown(const rt::PointerEventInfo& e) override;
    void OnPointerUp(const rt::PointerEventInfo& e) override;

    int touchIndex() const { return _touchIndex; }
    bool pressed() const { return _pressed; }
    rt::Vector3 center() const { return _center; }
    rt::Vector3 knobPosition() const { return _knobPosition; }

  protected:
    // The part of the screen the controls lay out in, in whole pixels: its width and height
    // (the W and H of the layout rules) and its bottom-left corner. The whole screen on a
    // desktop; less what system bars and cut-outs cover on a phone.
    struct LayoutArea {
        int w = 0, h = 0;
        rt::Vector2 origin{0.0f};
    };
    LayoutArea Area();
    // Sizes and places this control's background and knob for the current screen.
    virtual void LayOutControl();
    // A screen that changed size (a resized window, a turned phone) lays the control out
    // again and moves its rest point with it.
    void FollowScreen();
    // Places a widget's centre at `position` pixels (origin bottom-left) with `side` pixels a side.
    static void PlaceWidget(rt::Widget& widget, rt::Vector3 position, float side);
    // Sizes and places the background and the knob under "TouchControl".
    void LayOut(const char* background, const char* knob, rt::Vector3 position);
    // Records the knob's rest point once it has been laid out.
    void RecordCenter();
    // Steps 1 to 3 of the knob mechanics: moves the knob towards `point` and returns its
    // displacement in radius units.
    rt::Vector2 MoveKnob(rt::Vector3 point);
    // Whether a touch that begins at `p` takes hold of this control.
    virtual bool Claims(rt::Vector2 p) const;
    // Claims and releases by the touches' phases; moves the knob too when `drive`.
    void TrackTouches(bool drive);
    // True the first time it is asked in a frame. A frame that runs no physics step still has
    // its touch phases and presses seen, from the per-frame step, so none is lost between steps.
    bool SeeFrame();
    // True while a modal dialog is open, dropping the presses seen meanwhile.
    bool BehindModal();

    rt::Widget* _knob = nullptr;
    int _touchIndex = -1;
    rt::Vector3 _center{0.0f};
    bool _pressed = false;

  private:
    void HandleGamepad();
    bool WentDown(int code) const;
    uint32_t FramePresses() const;

    rt::Vector3 _knobPosition{0.0f};
    // The screen the control was last laid out for: width, height and the four insets.
    std::array<float, 6> _laidOutFor{};
    uint64_t _seenFrame = 0;    // the last frame whose presses and touch phases were seen
    uint32_t _pendingDown = 0;  // presses of frames that ran no physics step, one bit a button
    uint32_t _stepDown = 0;     // presses this physics step acts on
};
