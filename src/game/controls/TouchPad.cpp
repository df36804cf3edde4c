/*
 * Turns the movement stick and the gamepad into FighterCommand values handed to GameRuleCtrl
 * through Issue. FixedUpdate does the driving: it collects button presses, moves the knob with the
 * claiming touch, then reads the pad. Update covers frames that ran no physics step, keeping their
 * presses in _pendingDown and following claims without steering. Both first call FollowScreen, so
 * that the rest point _center fits the present screen, and both stop behind a modal dialog.
 * Presses on the widget itself arrive through ButtonDown and ButtonUp, which set the _pressed flag
 * that MoveKnob obeys.
 */
#include "game/controls/TouchPad.h"

#include <iterator>
#include <optional>
#include <sstream>

#include "game/fighter/FighterCommand.h"
#include "game/lobby/ButtonCode.h"
#include "game/lobby/PrefKeys.h"
#include "game/match/GameRuleCtrl.h"
#include "runtime/core/Log.h"
#include "runtime/input/AxisSmoother.h"
#include "runtime/input/Input.h"
#include "runtime/scene/Engine.h"
#include "runtime/storage/PreferenceStore.h"
#include "runtime/ui/UiSystem.h"

namespace {

// Stream formatting drops trailing zeros: 0.5 gives "0.5", where std::to_string would give
// "0.500000".
std::string FloatText(float value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

}  // namespace

TouchPad::TouchPad() {
    raycastTarget = true;
    circle = true;
    anchor = {0.0f, 0.0f};
    pivot = {0.5f, 0.5f};
}

void TouchPad::PlaceWidget(rt::Widget& widget, rt::Vector3 position, float side) {
    // Widgets are laid out in canvas units from their parent's corner; positions here are
    // screen pixels.
    const float k = widget.CanvasScale();
    // The nearest ancestor that is a widget supplies the corner; with none, the screen's own
    // corner (0, 0) stands.
    rt::Vector2 origin{0.0f};
    for (rt::Transform* p = widget.transform().parent(); p; p = p->parent()) {
        if (auto* parent = p->gameObject().GetComponent<rt::Widget>()) {
            const rt::Rect r = parent->ScreenRect();
            origin = {r.x, r.y};
            break;
        }
    }
    widget.anchor = {0.0f, 0.0f};
    widget.pivot = {0.5f, 0.5f};
    // With scale 2, a parent corner at (100, 0) and a position of (300, 200), the offset is (100,
    // 100); a side of 90 pixels becomes 45 units.
    widget.offset = {(position.x - origin.x) / k, (position.y - origin.y) / k};
    widget.size = {side / k, side / k};
}

TouchPad::LayoutArea TouchPad::Area() {
    const rt::Rect safe = rt::Widget::SafeRect(engine().screen());
    return LayoutArea{static_cast<int>(safe.w), static_cast<int>(safe.h), {safe.x, safe.y}};
}

void TouchPad::LayOutControl() {
    const LayoutArea a = Area();
    // The rest point lies a fifth of the safe area's height in from its corner, along both axes:
    // 216 pixels at a height of 1080.
    LayOut(
        "TouchBackground", "TouchPad",
        {a.origin.x + static_cast<float>(a.h / 5), a.origin.y + static_cast<float>(a.h / 5), 0.0f});
}

void TouchPad::FollowScreen() {
    const rt::Screen& s = engine().screen();
    const std::array<float, 6> now{static_cast<float>(s.width),
                                   static_cast<float>(s.height),
                                   s.safeArea.left,
                                   s.safeArea.right,
                                   s.safeArea.top,
                                   s.safeArea.bottom};
    // _laidOutFor starts as all zeros, so the first call with a real screen size always lays out.
    // After that the work is skipped until one of the six values differs.
    if (now == _laidOutFor) return;
    _laidOutFor = now;
    // The layout must come first: it writes _knobPosition, which RecordCenter then copies into
    // _center.
    LayOutControl();
    RecordCenter();
}

void TouchPad::LayOut(const char* background, const char* knob, rt::Vector3 position) {
    // Sizes use integer steps of the full screen height, not the safe area's: at 1080 the
    // background is 216 pixels a side and the knob 180 - 90 = 90.
    const int h = engine().screen().height;
    rt::GameObject* canvas = scene().Find("TouchControl");
    if (!canvas) return;
    if (rt::Transform* bg = canvas->transform().Find(background)) {
        if (auto* w = bg->gameObject().GetComponent<rt::Widget>())
            PlaceWidget(*w, position, static_cast<float>(h / 5));
    }
    if (rt::Transform* k = canvas->transform().Find(knob)) {
        if (auto* w = k->gameObject().GetComponent<rt::Widget>()) {
            PlaceWidget(*w, position, static_cast<float>(h / 6 - h / 12));
            // The rest point is taken over only when the widget found is this component, so laying
            // out another knob leaves it alone.
            if (w == this) _knobPosition = position;
        }
    }
}

void TouchPad::RecordCenter() {
    _knob = this;
    _center = _knobPosition;
}

void TouchPad::Start() {
    const int w = engine().screen().width;
    const int h = engine().screen().height;
    // The widget's present centre serves as the rest point if LayOut does not find this knob under
    // the canvas.
    _knobPosition = {ScreenRect().Center(), 0.0f};
    FollowScreen();
    const rt::PreferenceStore& prefs = engine().prefs();
    // The stored choices replace the header's 336 and 337, and are read just once, here.
    BT_LT = buttoncode::Map(prefs.GetInt(prefkeys::BT_LT), buttoncode::kDefaultLT);
    BT_RT = buttoncode::Map(prefs.GetInt(prefkeys::BT_RT), buttoncode::kDefaultRT);
    RecordCenter();
    rt::Log::Info("W=" + std::to_string(w) + " H=" + std::to_string(h));
}

// A value outside kFirst..kLast becomes kFirst, so the result is always a code within that range.
int TouchPad::Num2Key(int value) {
    return value >= buttoncode::kFirst && value <= buttoncode::kLast ? value : buttoncode::kFirst;
}

bool TouchPad::SeeFrame() {
    const uint64_t frame = engine().time().frameCount;
    // FixedUpdate and Update share _seenFrame: whichever asks first in a frame gets true, and
    // later calls get false, so a press is not collected twice.
    if (frame == _seenFrame) return false;
    _seenFrame = frame;
    return true;
}

uint32_t TouchPad::FramePresses() const {
    const rt::Input& in = const_cast<TouchPad*>(this)->engine().input();
    uint32_t bits = 0;
    for (int n = 0; n < rt::Input::kGamepadButtons; ++n) {
        // Bit n stands for the code kFirstGamepadCode + n, the same numbering that WentDown
        // decodes.
        if (in.GetButtonDown(rt::Input::kFirstGamepadCode + n)) bits |= 1u << n;
    }
    return bits;
}

bool TouchPad::WentDown(int code) const {
    const int n = code - rt::Input::kFirstGamepadCode;
    // The range test must precede the shift: a binding outside the pad's codes reads as not
    // pressed instead of shifting by an invalid amount.
    return n >= 0 && n < rt::Input::kGamepadButtons && (_stepDown >> n) & 1u;
}

bool TouchPad::BehindModal() {
    // An open dialog takes all input: nothing reaches the fighter behind it, and presses made
    // meanwhile are not kept for later.
    if (!engine().ui().ModalOpen()) return false;
    _pendingDown = 0;
    _stepDown = 0;
    return true;
}

void TouchPad::FixedUpdate() {
    FollowScreen();
    if (BehindModal()) return;
    if (SeeFrame()) {
        // A press seen by Update in frame 10, which had no physics step, waits in _pendingDown and
        // is acted on by the first step of frame 11.
        _stepDown = _pendingDown | FramePresses();
        _pendingDown = 0;
    } else {
        _stepDown = 0;  // a later step of the same frame: its presses are spent
    }
    HandleTouchInput();
    HandleGamepad();
}

void TouchPad::Update() {
    FollowScreen();
    // BehindModal is asked first, so a frame spent behind a dialog is not marked as seen.
    if (BehindModal() || !SeeFrame()) return;
    // Bits accumulate over several frames without a step; repeated presses of one button merge
    // into one.
    _pendingDown |= FramePresses();
    TrackTouches(false);
}

void TouchPad::OnPointerDown(const rt::PointerEventInfo&) { ButtonDown(); }
void TouchPad::OnPointerUp(const rt::PointerEventInfo&) { ButtonUp(); }

void TouchPad::ButtonDown() {
    rt::Log::Info("ButtonDown");
    _pressed = true;
}

void TouchPad::ButtonUp() {
    rt::Log::Info("ButtonUP");
    // The flag must drop before HandleInput: MoveKnob then snaps the knob to _center and returns
    // zero, so no Steer goes out.
    _pressed = false;
    HandleInput(_center);
    GameRuleCtrl* rule = GameRuleCtrl::GetI();
    if (rule && rule->CoPlayer) StartRoutine(StopMove());
}

// Height does not matter: with the centre at x = 216 and a radius of 60, a touch at x = 276 or
// less takes the stick.
bool TouchPad::Claims(rt::Vector2 p) const { return p.x <= _center.x + _dragRadius; }

void TouchPad::TrackTouches(bool drive) {
    const std::vector<rt::Touch>& touches = engine().input().touches();
    // The claim is by place in the list, not by finger, and a cancelled touch keeps it.
    int i = 0;
    for (const rt::Touch& t : touches) {
        // Places count from 1, and -1 in _touchIndex means that no touch holds the stick.
        ++i;
        switch (t.phase) {
            case rt::TouchPhase::Began:
                if (Claims(t.position)) _touchIndex = i;
                break;
            case rt::TouchPhase::Moved:
            case rt::TouchPhase::Stationary:
                if (drive && i == _touchIndex) HandleInput({t.position.x, t.position.y, 0.0f});
                break;
            case rt::TouchPhase::Ended:
                if (i == _touchIndex) _touchIndex = -1;
                break;
            case rt::TouchPhase::Canceled:
                break;
        }
    }
}

void TouchPad::HandleTouchInput() { TrackTouches(true); }

rt::Vector2 TouchPad::MoveKnob(rt::Vector3 point) {
    if (_pressed) {
        const rt::Vector3 d = point - _center;
        // Comparing squares also keeps normalize away from a zero vector, since d = 0 never
        // exceeds the radius. With radius 60, a finger 100 pixels to the right leaves the knob at
        // 60 and yields (1, 0); at 30 pixels it yields (0.5, 0).
        if (glm::dot(d, d) > _dragRadius * _dragRadius)
            point = _center + glm::normalize(d) * _dragRadius;
    } else {
        point = _center;
    }
    _knobPosition = point;
    // The size is turned back from canvas units into pixels because PlaceWidget divides by the
    // scale again; the knob keeps its size.
    if (_knob) PlaceWidget(*_knob, point, _knob->size.x * _knob->CanvasScale());
    return {(_knobPosition.x - _center.x) / _dragRadius,
            (_knobPosition.y - _center.y) / _dragRadius};
}

void TouchPad::HandleInput(rt::Vector3 point) {
    const rt::Vector2 v = MoveKnob(point);
    // A centred stick sends nothing; stopping the fighter is left to StopMove.
    if (v.x == 0.0f && v.y == 0.0f) return;
    if (GameRuleCtrl* rule = GameRuleCtrl::GetI())
        rule->Issue(FighterCommand::Steer, {v.x, 0.0f, v.y});
}

rt::Routine TouchPad::StopMove() {
    co_await rt::NextFrame();
    // The controller is looked up again after the wait, as it may have gone in the meantime.
    if (GameRuleCtrl* rule = GameRuleCtrl::GetI()) rule->Issue(FighterCommand::Halt);
}

std::optional<FighterCommand> TouchPad::TriggerCommand(int index) {
    // The order of the trigger action table the lobby's settings pick from.
    static constexpr FighterCommand kTable[] = {
        FighterCommand::LeftPunch,  FighterCommand::RightPunch, FighterCommand::BackPunch,
        FighterCommand::JumpPunch,  FighterCommand::LeftKick,   FighterCommand::RightKick,
        FighterCommand::BackKick,   FighterCommand::JumpKick,   FighterCommand::Jump,
        FighterCommand::EnergyWind, FighterCommand::Defence,    FighterCommand::WalkAt,
    };
    // Twelve rows: 11 gives WalkAt, while -1 or 12 gives no command and RunTriggerAction then does
    // nothing.
    if (index < 0 || index >= static_cast<int>(std::size(kTable))) return std::nullopt;
    return kTable[index];
}

void TouchPad::RunTriggerAction(GameRuleCtrl& rule, int index) {
    if (const auto command = TriggerCommand(index)) rule.Issue(*command);
}

void TouchPad::HandleGamepad() {
    rt::Input& in = engine().input();
    GameRuleCtrl* rule = GameRuleCtrl::GetI();
    if (!rule) return;
    // The tests below run in order of priority and at most one command is issued per step. Start
    // comes before the CoPlayer check, so it can restart a finished bout even without a fighter.
    if (WentDown(BT_Start)) {
        rule->ChatMsg("Left Trigger " + FloatText(in.GetAxisRaw("Left Trigger")));
        rule->ChatMsg("Right Trigger " + FloatText(in.GetAxisRaw("Right Trigger")));
        if (rule->gameOver) rule->Restart();
        return;
    }
    if (WentDown(BT_Back)) return;
    if (!rule->CoPlayer) return;
    auto issue = [rule](FighterCommand command) { rule->Issue(command); };
    // Exact comparisons: the shoulder combinations want the stick pushed all the way.
    const float h = rt::AxisSmoother::GetAxis(in, "Horizontal");
    const float v = rt::AxisSmoother::GetAxis(in, "Vertical");
    // A held shoulder button takes over the pad, so plain blows and steering stay off even if no
    // combination matches. RB wins over LB, and vertical over horizontal. GetButton reads a held
    // state, so a stick kept at its limit repeats the command each step.
    if (in.GetButton(BT_RB)) {
        if (v == 1.0f) {
            issue(FighterCommand::FaceOpponent);
        } else if (v == -1.0f) {
            issue(FighterCommand::WalkAt);
        } else if (h == 1.0f) {
            issue(FighterCommand::TurnRight);
        } else if (h == -1.0f) {
            issue(FighterCommand::TurnLeft);
        }
        return;
    }
    if (in.GetButton(BT_LB)) {
        if (v == 1.0f) {
            issue(FighterCommand::Jump);
        } else if (v == -1.0f) {
            issue(FighterCommand::WalkAt);
        } else if (h == 1.0f) {
            issue(FighterCommand::EnergyWind);
        } else if (h == -1.0f) {
            issue(FighterCommand::Defence);
        } else if (WentDown(BT_L_Punch)) {
            issue(FighterCommand::JumpPunch);
        } else if (WentDown(BT_R_Punch)) {
            issue(FighterCommand::JumpKick);
        } else if (WentDown(BT_L_Kick)) {
            issue(FighterCommand::BackPunch);
        } else if (WentDown(BT_R_Kick)) {
            issue(FighterCommand::BackKick);
        }
        return;
    }
    // A button press outranks the stick: in the step where a blow is issued, no Steer follows from
    // the pad.
    if (WentDown(BT_LT)) {
        RunTriggerAction(*rule, rule->m_AL);
    } else if (WentDown(BT_RT)) {
        RunTriggerAction(*rule, rule->m_AL2);
    } else if (WentDown(BT_L_Punch)) {
        issue(FighterCommand::LeftPunch);
    } else if (WentDown(BT_R_Punch)) {
        issue(FighterCommand::RightPunch);
    } else if (WentDown(BT_L_Kick)) {
        issue(FighterCommand::LeftKick);
    } else if (WentDown(BT_R_Kick)) {
        issue(FighterCommand::RightKick);
    } else if (h != 0.0f || v != 0.0f) {
        rule->Issue(FighterCommand::Steer, {h, 0.0f, v});
    }
}
