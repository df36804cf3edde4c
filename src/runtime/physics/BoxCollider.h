#pragma once
#include "runtime/physics/Collider.h"

namespace rt {

// An oriented box, `size` being its full extents along the object's local axes.
class BoxCollider : public Collider {
  public:
    Vector3 size{1.0f};

  protected:
    Vector3 ShapeDimensions(Vector3 lossyScale) const override;
    std::unique_ptr<btCollisionShape> CreateShape(Vector3 dims) const override;
};

}  // namespace rt
