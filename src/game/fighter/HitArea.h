#pragma once
#include "game/fighter/AttackArea.h"
#include "runtime/scene/Component.h"

// A hit volume on a bone of a fighter: forwards received blows to the fighter's root, and turns
// a touching energy wind on the head into a wind hit. In a networked match a hit counts only
// where it strikes a copy, so every hit is booked exactly once.
class HitArea : public rt::Component {
  public:
    void Damage(const AttackArea::AttackInfo& info);
    void OnTriggerEnter(rt::Collider& other) override;
    const rt::MessageTable& Messages() const override;

    // Hands a blow that struck `volume` to its fighter's root under the same booking rule, for
    // volumes that carry no HitArea of their own (the fighter's body capsule).
    static void Forward(rt::GameObject& volume, const AttackArea::AttackInfo& info);

  private:
    static bool Networked(const rt::GameObject& volume);
    static bool RootIsMine(const rt::GameObject& volume);
};
