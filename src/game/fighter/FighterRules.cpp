/*
 * Holds the rules for booking damage, refilling pools and choosing hit reactions. The functions
 * keep no state of their own: they change the status, animation and timer the caller passes in,
 * and ask MatchView about hints and the end of the bout.
 */
#include "game/fighter/FighterRules.h"

#include "game/fighter/AttackPower.h"
#include "game/fighter/CharaAnimation.h"
#include "game/fighter/CharacterStatus.h"
#include "game/fighter/MatchView.h"

namespace fighterrules {
namespace {
constexpr int kPoolCap = 100;
constexpr int kRightPunchDrain = 4;

Booking TakeHP(CharacterStatus& status, int damage) {
    status.HP -= damage;
    if (status.HP > 0) return Booking::Hurt;
    status.HP = 0;
    return Booking::KnockedOut;
}
}  // namespace

MantalDrain PlayerMantalDrain() {
    return {static_cast<int>(AttackPower::RightPunch), kRightPunchDrain};
}

MantalDrain ComputerMantalDrain() {
    const int power = static_cast<int>(AttackPower::LeftPunch);
    return {power, PowerToDamage(power)};
}

Booking BookBlow(CharacterStatus& status, int attackPower, MantalDrain drain) {
    // The drain's blow leaves HP alone, so it can't knock anyone out. With 1 `Mantal` left, a
    // drain of 2 ends at 0.
    if (attackPower == drain.attackPower) {
        status.Mantal -= drain.amount;
        if (status.Mantal <= 0) status.Mantal = 0;
        return Booking::Drained;
    }
    return TakeHP(status, PowerToDamage(attackPower));
}

Booking BookWind(CharacterStatus& status) { return TakeHP(status, kWindDamage); }

rt::Vector3 UnitTowards(const rt::Vector3& from, const rt::Vector3& to) {
    const rt::Vector3 d = to - from;
    const float len = glm::length(d);
    // The length check avoids dividing by zero when the points coincide.
    return len > 1e-6f ? d / len : rt::Vector3(0.0f);
}

void CombatHint(const std::string& line) {
    MatchView* match = MatchView::Get();
    if (match && match->HintsOn()) match->ChatMsg(line);
}

void RefillPools(CharacterStatus& status, double now, double& lastRegenTime) {
    MatchView* match = MatchView::Get();
    if (now - lastRegenTime < 1.0 || status.HP < 1 || (match && match->BoutOver())) return;
    // Restarts from `now`, so a late call gives one point and drops the surplus: after 4.0, a call
    // at 5.3 puts the next refill at 6.3.
    lastRegenTime = now;
    if (status.Mantal < kPoolCap) status.Mantal += 1;
    if (status.Move < kPoolCap) status.Move += 1;
}

bool StartHitReaction(CharaAnimation& animation, int power, bool unknownReels) {
    if (power >= 1 && power <= 4) {
        animation.Damage1Start();
        return true;
    }
    if (power == 5 || power == 6) {
        animation.Damage2Start();
        return true;
    }
    // A fall returns false, so the caller plays no hit sound.
    if (power == 7 || power == 8) {
        animation.StandToDownStart();
    } else if (unknownReels) {
        animation.Damage1Start();
    }
    return false;
}

}  // namespace fighterrules
