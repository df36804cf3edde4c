#include "runtime/physics/BoxCollider.h"

#include <algorithm>

#include "runtime/physics/BulletMath.h"

namespace rt {

Vector3 BoxCollider::ShapeDimensions(Vector3 lossyScale) const {
    return glm::max(glm::abs(size * lossyScale), Vector3(1e-4f));
}

std::unique_ptr<btCollisionShape> BoxCollider::CreateShape(Vector3 dims) const {
    const Vector3 half = dims * 0.5f;
    auto box = std::make_unique<btBoxShape>(ToBt(half));
    // Bullet keeps the margin inside the half extents; a thin box needs a thinner margin or
    // its inner box turns inside out.
    const float smallest = std::min({half.x, half.y, half.z});
    box->setMargin(std::min(box->getMargin(), smallest * 0.5f));
    return box;
}

}  // namespace rt
