#include "game/controls/AttackPad.h"

#include <cstdlib>
#include <string>

#include "game/match/GameRuleCtrl.h"
#include "runtime/core/Log.h"
#include "runtime/scene/Engine.h"

void AttackPad::Start() {
    const int w = engine().screen().width;
    const int h = engine().screen().height;
    FollowScreen();
    rt::Log::Info("W2=" + std::to_string(w) + " H2=" + std::to_string(h));
}

void AttackPad::LayOutControl() {
    const LayoutArea a = Area();
    LayOut("AttackBackground", "AttackPad",
           {a.origin.x + static_cast<float>(a.w - a.h / 8),
            a.origin.y + static_cast<float>(a.h / 5), 0.0f});
}

void AttackPad::FixedUpdate() {
    FollowScreen();
    if (BehindModal()) return;
    SeeFrame();
    HandleTouchInput();
}

void AttackPad::Update() {
    FollowScreen();
    if (!BehindModal() && SeeFrame()) TrackTouches(false);
}

// Letting go only returns the knob: a walk begun from the centre goes on until it arrives.
void AttackPad::ButtonUp() {
    rt::Log::Info("ButtonUP");
    _pressed = false;
    HandleInput(_center);
}

// A touch that begins at or right of the knob's left reach. The stick takes those left of its
// own right reach, so a thumb on the stick never drives the pad and the other way round.
bool AttackPad::Claims(rt::Vector2 p) const { return p.x >= _center.x - _dragRadius; }

int AttackPad::Quantise(float v) { return static_cast<int>(v * 10.0f); }

AttackPad::Region AttackPad::RegionOf(int f, int g) {
    const int af = std::abs(f), ag = std::abs(g);
    if (af <= 2 && ag <= 2) return Walk;
    if (af <= 1 && g >= 9) return Jump;
    if (af <= 1 && g <= -9) return Defence;
    if (f <= -9 && ag <= 2) return LeftPunch;
    if (f >= 9 && ag <= 2) return RightPunch;
    if (f >= 2 && f <= 4 && g >= 7) return JumpKick;
    if (f >= -4 && f <= -2 && g >= 7) return JumpPunch;
    if (f >= -8 && f <= -5 && g >= 4) return BackPunch;
    if (f >= 5 && f <= 8 && g >= 4) return BackKick;
    if (f >= -8 && f <= -6 && g >= -7 && g <= -3) return LeftKick;
    if (f >= 6 && f <= 8 && g >= -7 && g <= -3) return RightKick;
    if (af == 5 && g == -8) return EnergyWind;
    return None;
}

std::optional<FighterCommand> AttackPad::CommandOf(Region region) {
    switch (region) {
        case Walk:
            return FighterCommand::WalkAt;
        case Jump:
            return FighterCommand::Jump;
        case Defence:
            return FighterCommand::Defence;
        case LeftPunch:
            return FighterCommand::LeftPunch;
        case RightPunch:
            return FighterCommand::RightPunch;
        case JumpKick:
            return FighterCommand::JumpKick;
        case JumpPunch:
            return FighterCommand::JumpPunch;
        case BackPunch:
            return FighterCommand::BackPunch;
        case BackKick:
            return FighterCommand::BackKick;
        case LeftKick:
            return FighterCommand::LeftKick;
        case RightKick:
            return FighterCommand::RightKick;
        case EnergyWind:
            return FighterCommand::EnergyWind;
        case None:
            break;
    }
    return std::nullopt;
}

void AttackPad::Request(GameRuleCtrl& rule, Region region) {
    if (const auto command = CommandOf(region)) rule.Issue(*command);
}

void AttackPad::HandleInput(rt::Vector3 point) {
    const rt::Vector2 v = MoveKnob(point);
    if (v.x == 0.0f && v.y == 0.0f) return;
    GameRuleCtrl* rule = GameRuleCtrl::GetI();
    if (!rule || !rule->CoPlayer) return;
    const int f = Quantise(v.x), g = Quantise(v.y);
    rt::Log::Info("x:" + std::to_string(f) + " y:" + std::to_string(g));
    // Holding the knob in a region asks again every step; the move set decides whether a
    // running move takes it.
    Request(*rule, RegionOf(f, g));
}
