#pragma once
#include <memory>

#include "runtime/core/MathTypes.h"
#include "runtime/scene/Component.h"

class btCollisionShape;

namespace rt {

struct ColliderProxy;
class PhysicsWorld;

// A volume the physics world knows: solid colliders block character controllers and rigid
// bodies, triggers only report overlaps (OnTriggerEnter/Stay/Exit on the components of both
// objects). The physics step reads the fields below every step, so they may change at any
// time. Scale: the object's lossy world scale (the product of the local scales up the
// hierarchy) stretches the shape; rotated non-uniform scale is not sheared.
class Collider : public Component {
  public:
    bool isTrigger = false;
    Vector3 center{0.0f};  // offset of the shape from the object's origin, in local space

    Collider();
    ~Collider() override;

    // Joins the scene's physics world. Final: the world must know every collider.
    void Awake() final;

    // The nearest object, this one or an ancestor, with a CharacterController or Rigidbody;
    // this collider's own object when there is none (a static collider). Colliders of the
    // same body never report contacts with each other.
    GameObject& attachedBody() const;

    PhysicsWorld* world() const;

  protected:
    friend class PhysicsWorld;
    // Shape dimensions for a lossy world scale; the world rebuilds the shape when they change.
    virtual Vector3 ShapeDimensions(Vector3 lossyScale) const = 0;
    virtual std::unique_ptr<btCollisionShape> CreateShape(Vector3 dims) const = 0;
    // A shape that stays upright whatever the object's rotation (character capsules).
    virtual bool KeepsUpright() const { return false; }

  private:
    std::unique_ptr<ColliderProxy> proxy_;
};

}  // namespace rt
