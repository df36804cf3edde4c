#include "runtime/render/SkinnedBody.h"

#include <algorithm>

#include "runtime/render/Renderer.h"
#include "runtime/scene/GameObject.h"

namespace rt {
namespace {

float Flat(Vector3 p, Vector3 axis) { return glm::length(Vector2(p.x - axis.x, p.z - axis.z)); }

float PartReach(const MeshRenderer& part, Vector3 axis) {
    const glm::mat4 model = Renderer::ModelMatrix(part);
    auto at = [&](Vector3 local) { return Vector3(model * glm::vec4(local, 1.0f)); };
    float reach = 0.0f;
    switch (part.shape) {
        case MeshShape::Box:
        case MeshShape::Plane:
            // A box's farthest point is one of its corners; a plane is a flat box.
            for (int i = 0; i < 8; ++i) {
                const Vector3 corner((i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f,
                                     (i & 4) ? 0.5f : -0.5f);
                reach = std::max(reach, Flat(at(part.shape == MeshShape::Plane
                                                    ? Vector3(corner.x, 0.0f, corner.z)
                                                    : corner),
                                             axis));
            }
            break;
        case MeshShape::Sphere:
            // The model matrix scales the unit sphere to the part's diameter.
            reach = Flat(at(Vector3(0.0f)), axis) + 0.5f * glm::length(Vector3(model[0]));
            break;
        case MeshShape::Capsule: {
            // The model matrix carries no size for a capsule: its mesh is built at its size.
            const float r = 0.5f * std::abs(part.size.x);
            const float spine = std::max(0.5f * std::abs(part.size.y) - r, 0.0f);
            reach = std::max(Flat(at({0.0f, spine, 0.0f}), axis),
                             Flat(at({0.0f, -spine, 0.0f}), axis)) +
                    r;
            break;
        }
    }
    return reach;
}

}  // namespace

float SkinnedBody::HorizontalReach(Vector3 axis) const {
    float reach = 0.0f;
    for (const MeshRenderer* p : parts) {
        if (p && p->enabled() && p->visible) reach = std::max(reach, PartReach(*p, axis));
    }
    return reach;
}

}  // namespace rt
