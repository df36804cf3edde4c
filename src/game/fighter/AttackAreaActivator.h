#pragma once
#include <vector>

#include "runtime/scene/Component.h"

namespace rt {
class Collider;
}

// Opens and closes all of a fighter's attack volumes at the hit-window events.
class AttackAreaActivator : public rt::Component {
  public:
    void Start() override;
    void StartAttackHit();
    void EndAttackHit();
    const rt::MessageTable& Messages() const override;

  private:
    std::vector<rt::Collider*> attackColliders;
};
