#pragma once
#include "runtime/physics/Collider.h"

namespace rt {

// A capsule along the object's local y axis. `height` is the full length, caps included; a
// height below twice the radius gives a sphere.
class CapsuleCollider : public Collider {
  public:
    float radius = 0.5f;
    float height = 2.0f;

  protected:
    Vector3 ShapeDimensions(Vector3 lossyScale) const override;
    std::unique_ptr<btCollisionShape> CreateShape(Vector3 dims) const override;
};

}  // namespace rt
