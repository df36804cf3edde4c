/*
 * Repeats the controllers' block and standing tests as each message arrives, so the counts depend
 * on the fighter's action at that moment.
 */
#include "game/fighter/CombatTally.h"

#include "game/fighter/AttackPower.h"
#include "game/fighter/CharaAnimation.h"

void CombatTally::Damage(const AttackArea::AttackInfo& info) {
    const int p = info.attackPower;
    auto* anim = GetComponent<CharaAnimation>();
    if (anim && anim->action == CharaAnimation::attack_punch02 && PowerBlockable(p)) {
        ++blocks;
        return;
    }
    // Powers outside 1..8 are dropped, which keeps the index inside the nine slots.
    if (p >= 1 && p <= 8) ++hitsByPower[static_cast<size_t>(p)];
}

void CombatTally::DamageWind() {
    auto* anim = GetComponent<CharaAnimation>();
    if (!anim || anim->action <= CharaAnimation::damage02) ++winds;
}

const rt::MessageTable& CombatTally::Messages() const {
    static const rt::MessageTable table{
        rt::On<&CombatTally::Damage>("Damage"),
        rt::On<&CombatTally::DamageWind>("DamageWind"),
    };
    return table;
}
