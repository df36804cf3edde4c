#include "runtime/physics/CharacterController.h"

#include <algorithm>

#include "runtime/core/Log.h"
#include "runtime/physics/BulletMath.h"
#include "runtime/physics/PhysicsWorld.h"
#include "runtime/physics/RaycastHit.h"
#include "runtime/scene/Engine.h"

namespace rt {

CharacterController::CharacterController() { center = Vector3(0.0f, 0.9f, 0.0f); }

CharacterController::~CharacterController() {
    // ~Collider unregisters after this; the body entry must go while the object
    // still knows it had one.
    if (PhysicsWorld* w = world()) w->RemoveBody(gameObject());
}

Vector3 CharacterController::ShapeDimensions(Vector3 /*lossyScale*/) const {
    const float r = std::max(radius, 1e-3f);
    return Vector3(r, std::max(height, 2.0f * r), 0.0f);
}

std::unique_ptr<btCollisionShape> CharacterController::CreateShape(Vector3 dims) const {
    return std::make_unique<btCapsuleShape>(dims.x, dims.y - 2.0f * dims.x);
}

unsigned CharacterController::Move(Vector3 displacement) {
    // A NaN or infinite step would be written to the transform and stay there for good.
    if (!IsFinite(displacement)) {
        Log::Warning("CharacterController.Move refused a non-finite displacement on " +
                     gameObject().name());
        return kCollidedNone;
    }
    flags_ = kCollidedNone;
    grounded_ = false;
    PhysicsWorld* w = world();
    if (!w || !isActiveAndEnabled()) {
        velocity_ = Vector3(0.0f);
        return flags_;
    }
    // Other controllers may have moved since the last step; sweep against where they are now.
    w->SyncForSweep();

    const Vector3 start = transform().position() + center;
    Vector3 pos = start;
    Vector3 remaining = displacement;
    for (int i = 0; i < kMaxSlides; ++i) {
        const float length = glm::length(remaining);
        if (length < 1e-6f) break;
        RaycastHit hit;
        if (!w->SweepController(*this, pos, remaining, &hit)) {
            pos += remaining;
            break;
        }
        const Vector3 dir = remaining / length;
        const float travel = std::max(hit.distance - skinWidth, 0.0f);
        pos += dir * travel;
        if (hit.normal.y > 0.5f) {
            flags_ |= kCollidedBelow;
            if (remaining.y < 0.0f) grounded_ = true;
        } else if (hit.normal.y < -0.5f) {
            flags_ |= kCollidedAbove;
        } else {
            flags_ |= kCollidedSides;
        }
        // Whatever was not travelled continues along the surface. On ground the downward
        // part is spent: it is gravity and the snap pressing the capsule onto the floor, and
        // sliding it along a slope would walk a standing body downhill.
        Vector3 left = remaining - dir * travel;
        if (hit.normal.y > 0.5f && left.y < 0.0f) left.y = 0.0f;
        remaining = left - hit.normal * glm::dot(left, hit.normal);
    }
    transform().SetPosition(pos - center);

    const Time& time = engine().time();
    const float dt = time.inFixedStep ? time.fixedDeltaTime : time.deltaTime;
    velocity_ = dt > 0.0f ? (pos - start) / dt : Vector3(0.0f);
    return flags_;
}

}  // namespace rt
