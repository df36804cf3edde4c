#pragma once
#include <cstdint>

#include "game/fighter/AttackPower.h"
#include "runtime/scene/Component.h"

class CharacterStatus;

// An attack volume on a striking bone. While its fighter's hit window is open it hands a hit
// record to every touched volume whose bone fits the attack in progress.
class AttackArea : public rt::Component {
  public:
    struct AttackInfo {
        int32_t attackPower = 0;  // the attacker's Power at the instant of the hit
        rt::Transform* attacker = nullptr;
    };
    using AttackPower = ::AttackPower;

    void Start() override;
    AttackInfo GetAttackInfo() const;
    void OnTriggerEnter(rt::Collider& other) override;
    void OnAttack();
    void OnAttackTermination();

    // Whether a blow of `power` from the bone `own` may strike the bone `other`; the jump
    // kick's distance and the jump punch's airborne test are applied by the caller.
    static bool BonesMatch(int power, const std::string& own, const std::string& other);

  private:
    CharacterStatus* status = nullptr;
};
