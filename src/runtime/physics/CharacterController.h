#pragma once
#include "runtime/physics/Collider.h"

namespace rt {

// Bits of what the last CharacterController::Move ran into.
enum CollisionFlags : unsigned {
    kCollidedNone = 0u,
    kCollidedSides = 1u << 0,
    kCollidedAbove = 1u << 1,
    kCollidedBelow = 1u << 2,
};

// A fighter's body: an upright capsule that moves only where Move takes it, stopping at and
// sliding along the solid colliders of other bodies. It is a solid collider itself, so other
// controllers are blocked by it and triggers see it; it never pushes rigid bodies. `isTrigger`
// is ignored, and so are the object's rotation and scale: the capsule is always vertical and
// sized by `radius` and `height` (full length, caps included), `center` offsets it in world axes.
class CharacterController : public Collider {
  public:
    static constexpr int kMaxSlides = 3;

    float radius = 0.3f;
    float height = 1.8f;
    // Kept between the capsule and what it stops at, so the next sweep does not start touching.
    float skinWidth = 0.01f;

    CharacterController();
    ~CharacterController() override;

    // Moves the object by `displacement` as far as the world lets it, sliding the rest along
    // what it hits (at most kMaxSlides times). Returns CollisionFlags bits. Does nothing on a
    // disabled controller or an inactive object.
    unsigned Move(Vector3 displacement);

    // The last Move had its downward motion stopped by a surface facing up (normal.y > 0.5).
    bool isGrounded() const { return grounded_; }
    // The last Move's actual displacement over the step it ran in (the fixed step inside the
    // fixed phase, the frame otherwise).
    Vector3 velocity() const { return velocity_; }
    unsigned collisionFlags() const { return flags_; }

  protected:
    Vector3 ShapeDimensions(Vector3 lossyScale) const override;
    std::unique_ptr<btCollisionShape> CreateShape(Vector3 dims) const override;
    bool KeepsUpright() const override { return true; }

  private:
    Vector3 velocity_{0.0f};
    unsigned flags_ = kCollidedNone;
    bool grounded_ = false;
};

}  // namespace rt
