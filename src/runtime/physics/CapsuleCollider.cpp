#include "runtime/physics/CapsuleCollider.h"

#include <algorithm>

#include "runtime/physics/BulletMath.h"

namespace rt {

Vector3 CapsuleCollider::ShapeDimensions(Vector3 lossyScale) const {
    const Vector3 s = glm::abs(lossyScale);
    const float r = std::max(radius * std::max(s.x, s.z), 1e-4f);
    const float h = std::max(height * s.y, 0.0f);
    return Vector3(r, h, 0.0f);
}

std::unique_ptr<btCollisionShape> CapsuleCollider::CreateShape(Vector3 dims) const {
    // Bullet measures the straight segment between the two cap centers.
    return std::make_unique<btCapsuleShape>(dims.x, std::max(dims.y - 2.0f * dims.x, 0.0f));
}

}  // namespace rt
