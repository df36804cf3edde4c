/*
 * Drives a fighter's pose from the Animator's bool parameters, with a timer in place of real
 * clips. Each Update first ends a move whose time is up, then scans the table for a raised
 * parameter, then writes the resulting state name and body pose. The order matters, because a move
 * that ends can be followed by another in the same frame.
 */
#include "game/scenes/PlaceholderMotion.h"

#include <array>

#include "game/fighter/CharaAnimation.h"
#include "runtime/scene/Engine.h"

namespace {
// The index in kMoves plus one is what playing_ holds, so 0 means that no move is running.
struct MoveState {
    const char* parameter;
    int action;
    float seconds;
};
// Checked in order: a fall or a hit interrupts whatever else is raised.
constexpr std::array<MoveState, 16> kMoves{{
    {"StandToDown", CharaAnimation::stand2down, 0.6f},
    {"DownToStand", CharaAnimation::down2stand, 0.5f},
    {"down", CharaAnimation::down_idle, 0.5f},
    {"Damage2", CharaAnimation::damage02, 0.5f},
    {"Damage1", CharaAnimation::damage01, 0.35f},
    {"Punch1", CharaAnimation::attack_punch01, 0.35f},
    {"Punch2", CharaAnimation::attack_punch02, 0.5f},
    {"Punch3", CharaAnimation::attack_punch03, 0.6f},
    {"Punch4", CharaAnimation::attack_punch04, 0.6f},
    {"Punch5", CharaAnimation::attack_punch05, 0.4f},
    {"Kick1", CharaAnimation::attack_kick01, 0.5f},
    {"Kick2", CharaAnimation::attack_kick02, 0.6f},
    {"Kick3", CharaAnimation::attack_kick03, 0.45f},
    {"Jump", CharaAnimation::jump, 0.6f},
    {"JumpPunch", CharaAnimation::jump_punch, 0.7f},
    {"JumpKick", CharaAnimation::jump_kick, 0.7f},
}};
}  // namespace

void PlaceholderMotion::Update() {
    auto* anim = GetComponent<rt::Animator>();
    if (!anim) return;
    const float dt = engine().time().deltaTime;
    if (playing_ != 0) {
        remaining_ -= dt;
        if (remaining_ <= 0.0f) {
            // The flag is lowered before the scan below, which would otherwise start the same move
            // again at once.
            anim->SetBool(kMoves[static_cast<size_t>(playing_ - 1)].parameter, false);
            const int ended = kMoves[static_cast<size_t>(playing_ - 1)].action;
            playing_ = 0;
            if (ended == CharaAnimation::stand2down) lying_ = true;
            if (ended == CharaAnimation::down2stand) lying_ = false;
        }
    }
    for (size_t i = 0; i < kMoves.size(); ++i) {
        // Only entries ahead of the running move can interrupt it. During Punch1 (index 5),
        // Damage1 (index 4) cuts in, while Punch2 (index 6) waits for the end and starts then if
        // still raised.
        if (static_cast<int>(i + 1) == playing_) break;
        if (anim->GetBool(kMoves[i].parameter)) {
            if (playing_ != 0) anim->SetBool(kMoves[static_cast<size_t>(playing_ - 1)].parameter, false);
            playing_ = static_cast<int>(i + 1);
            remaining_ = kMoves[i].seconds;
            break;
        }
    }
    int action = playing_ != 0 ? kMoves[static_cast<size_t>(playing_ - 1)].action
                               : (lying_ ? static_cast<int>(CharaAnimation::down_idle)
                                         : static_cast<int>(CharaAnimation::attack_idle));
    anim->SetCurrentStateName(CharaAnimation::StateName(action));
    if (body) {
        // lying_ stays true until the rise has run its full time, so the body is upright only
        // after DownToStand ends.
        const bool down = lying_ || action == CharaAnimation::stand2down;
        body->SetLocalRotation(down ? glm::angleAxis(glm::radians(-85.0f), rt::kRight) : rt::IdentityRotation());
        body->SetLocalPosition(down ? rt::Vector3(0.0f, 0.25f, 0.0f) : rt::Vector3(0.0f));
    }
}
