#pragma once
#include <array>

#include "game/fighter/AttackArea.h"
#include "runtime/scene/Component.h"

// Counts what a fighter received: blows by attack power (blocked ones apart), and winds that
// struck while it stood. Headless reports read it.
class CombatTally : public rt::Component {
  public:
    std::array<int, 9> hitsByPower{};  // index = attack power 1..8
    int winds = 0;
    int blocks = 0;

    void Damage(const AttackArea::AttackInfo& info);
    void DamageWind();
    const rt::MessageTable& Messages() const override;
};
