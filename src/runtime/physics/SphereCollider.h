#pragma once
#include "runtime/physics/Collider.h"

namespace rt {

// A sphere; non-uniform scale takes the largest axis.
class SphereCollider : public Collider {
  public:
    float radius = 0.5f;

  protected:
    Vector3 ShapeDimensions(Vector3 lossyScale) const override;
    std::unique_ptr<btCollisionShape> CreateShape(Vector3 dims) const override;
};

}  // namespace rt
