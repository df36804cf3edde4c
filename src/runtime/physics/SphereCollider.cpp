/*
 * Turns the radius and world scale into a Bullet sphere, with x alone carrying the scaled radius
 * between the two methods.
 */
#include "runtime/physics/SphereCollider.h"

#include <algorithm>

#include "runtime/physics/BulletMath.h"

namespace rt {

Vector3 SphereCollider::ShapeDimensions(Vector3 lossyScale) const {
    const Vector3 s = glm::abs(lossyScale);
    // Radius 0.5 at scale (1, -3, 2) gives 1.5; the floor keeps a zero scale from giving a zero
    // radius.
    return Vector3(std::max(radius * std::max({s.x, s.y, s.z}), 1e-4f), 0.0f, 0.0f);
}

std::unique_ptr<btCollisionShape> SphereCollider::CreateShape(Vector3 dims) const {
    return std::make_unique<btSphereShape>(dims.x);
}

}  // namespace rt
