#pragma once
#include "runtime/scene/Component.h"

// An arena wall: removes the energy winds that strike it.
class WallCtrl : public rt::Component {
  public:
    void OnTriggerEnter(rt::Collider& other) override;
    void OnCollisionEnter(const rt::Collision& collision) override;
};
