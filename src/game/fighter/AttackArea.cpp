/*
 * Decides whether a touch between an attack volume and another collider counts as a blow, and
 * reports it to the fighter that was struck. OnAttack and OnAttackTermination switch the collider
 * on and off, and while it is on, contacts arrive in OnTriggerEnter. That method filters them by
 * the attacker's current Power, the bone pair and the extra conditions of the jump blows, then
 * passes on the record from GetAttackInfo. Start must have found the CharacterStatus on the root,
 * or every contact is dropped.
 */
#include "game/fighter/AttackArea.h"

#include <cstdio>
#include <string>

#include "game/fighter/CharaAnimation.h"
#include "game/fighter/CharacterStatus.h"
#include "game/fighter/HitArea.h"
#include "runtime/core/Log.h"
#include "runtime/physics/Collider.h"

namespace {
// The kick needs strictly more than this distance between the two volumes' positions: 0.71 lands,
// exactly 0.7 does not.
constexpr float kJumpKickMinDistance = 0.7f;

std::string Fixed(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.4f", v);
    return b;
}
}  // namespace

void AttackArea::Start() {
    status = transform().root().gameObject().GetComponent<CharacterStatus>();
}

// Power is read at the moment of the call, so a record keeps its value if the attack changes
// later. Without a status the power is 0.
AttackArea::AttackInfo AttackArea::GetAttackInfo() const {
    AttackInfo info;
    info.attackPower = status ? status->Power : 0;
    info.attacker = &const_cast<AttackArea*>(this)->transform().root();
    return info;
}

// Names must match exactly. For power 1, the left hand on "Bip001 Spine2" passes, while the right
// hand on the same bone fails.
bool AttackArea::BonesMatch(int power, const std::string& own, const std::string& other) {
    switch (power) {
        case 1:
            return own == "Bip001 L Hand" && other == "Bip001 Spine2";
        case 2:
            return own == "Bip001 R Hand" && other == "Bip001 Spine2";
        case 3:
            return own == "Bip001 L Foot" && other == "Bip001 Pelvis";
        case 4:
            return own == "Bip001 R Foot" && other == "Bip001 Pelvis";
        case 5:
            return own == "Bip001 L Hand" && other == "Bip001 Head";
        case 6:
            return own == "Bip001 L Foot" && other == "Bip001 Pelvis";
        case 7:
            // No bone test here; OnTriggerEnter limits the jump punch by the opponent's action
            // instead.
            return true;
        case 8:
            return own == "Bip001 L Foot" && other == "Bip001 Head";
        default:
            return false;
    }
}

void AttackArea::OnTriggerEnter(rt::Collider& other) {
    rt::GameObject& otherObject = other.gameObject();
    if (otherObject.tag() == "EnergyWind") {
        rt::Log::Info("AttackArea EnergyWind");
        return;
    }
    rt::GameObject& otherRoot = otherObject.transform().root().gameObject();
    auto* otherFighter = otherRoot.GetComponent<CharaAnimation>();
    if (!otherFighter || !status) return;
    const int p = status->Power;
    const std::string& own = gameObject().name();
    const std::string& hit = otherObject.name();
    rt::Log::Info("AttackArea " + own + " " + hit + " Power " + std::to_string(p) + " action " +
                  std::to_string(otherFighter->action));
    // Zero means no attack is in progress; the touch has been logged but goes no further.
    if (p == 0) return;
    if (!BonesMatch(p, own, hit)) return;
    if (p == static_cast<int>(AttackPower::JumpKick)) {
        const float d = glm::distance(transform().position(), otherObject.transform().position());
        rt::Log::Info("Distance1 " + Fixed(d));
        if (!(d > kJumpKickMinDistance)) {
            rt::Log::Info("Distance2 " + Fixed(d));
            return;
        }
    }
    const bool jumpPunch = p == static_cast<int>(AttackPower::JumpPunch);
    if (jumpPunch) {
        const int a = otherFighter->action;
        // Both ends count: the opponent's action must lie from jump to jump_kick, so a standing
        // fighter is not hit.
        if (a < CharaAnimation::jump || a > CharaAnimation::jump_kick) return;
    }
    const AttackInfo info = GetAttackInfo();
    // A jump punch may meet any volume, the body capsule on the root too. A message to the
    // root would reach the fighter's controller directly, past the rule that books each hit
    // once in a networked match; the capsule goes through that rule like a hit volume.
    if (&otherObject == &otherRoot) {
        HitArea::Forward(otherObject, info);
    } else {
        otherObject.SendMessage("Damage", info);
    }
    // Set only after all the filters, so a rejected touch leaves the previous target in place.
    status->lastAttackTarget = &otherRoot;
    // A landed jump punch ends its own window at once: one hit per jump.
    if (jumpPunch) transform().root().gameObject().SendMessage("EndAttackHit");
}

void AttackArea::OnAttack() {
    if (auto* c = GetComponent<rt::Collider>()) c->SetEnabled(true);
}

void AttackArea::OnAttackTermination() {
    if (auto* c = GetComponent<rt::Collider>()) c->SetEnabled(false);
}
