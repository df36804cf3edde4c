#pragma once
#include "runtime/scene/Component.h"

class EnemyCtrl;

// A large volume around the computer opponent that makes the player fighter its target.
class SearchArea : public rt::Component {
  public:
    void Start() override;
    void OnTriggerStay(rt::Collider& other) override;

  private:
    EnemyCtrl* enemyCtrl = nullptr;
};
