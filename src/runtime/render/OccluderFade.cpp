/*
 * Steps the alpha of a primitive toward a faded or an opaque value, depending on whether a line of
 * sight runs through it. Start caches the MeshRenderer and its alpha; each LateUpdate then takes
 * the camera that Renderer would draw with and has AnyBlocked run Blocks for each watched height.
 * The alpha goes into the shared material when there is one, so everything drawn with that
 * material fades together.
 */
#include "runtime/render/OccluderFade.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "runtime/render/Camera.h"
#include "runtime/render/MeshRenderer.h"
#include "runtime/render/Renderer.h"
#include "runtime/scene/Engine.h"
#include "runtime/scene/Scene.h"

namespace rt {

void OccluderFade::Start() {
    renderer_ = GetComponent<MeshRenderer>();
    // Read once, before any fading: LateUpdate overwrites this same alpha, so a later reading
    // could take a half-faded value for the opaque one.
    if (renderer_) opaqueAlpha_ = renderer_->DrawColor().a;
}

bool OccluderFade::Blocks(const MeshRenderer& renderer, Vector3 from, Vector3 to) {
    // In the primitive's own unit box every drawn shape lies within [-0.5, 0.5] on each axis;
    // the walls this serves are boxes, for which that is exact.
    const glm::mat4 model = Renderer::ModelMatrix(renderer);
    const glm::mat4 toLocal = glm::inverse(model);
    const Vector3 a = Vector3(toLocal * glm::vec4(from, 1.0f));
    const Vector3 b = Vector3(toLocal * glm::vec4(to, 1.0f));
    Vector3 half(0.5f);
    if (renderer.shape == MeshShape::Capsule) {
        // Its mesh is built at its size, so the model matrix carries no scale for it.
        half = Vector3(std::abs(renderer.size.x), std::abs(renderer.size.y),
                       std::abs(renderer.size.x)) *
               0.5f;
    } else if (renderer.shape == MeshShape::Plane) {
        half.y = 0.0f;
    }
    // Fractions of the segment still inside all slabs so far. With half 0.5, going from z = -2 to
    // z = 2 gives 0.375 to 0.625.
    float enter = 0.0f, leave = 1.0f;
    const Vector3 d = b - a;
    for (int axis = 0; axis < 3; ++axis) {
        // Parallel to this slab: dividing would blow up, so the start point alone decides.
        if (std::abs(d[axis]) < 1e-9f) {
            if (a[axis] < -half[axis] || a[axis] > half[axis]) return false;
            continue;
        }
        float t0 = (-half[axis] - a[axis]) / d[axis];
        float t1 = (half[axis] - a[axis]) / d[axis];
        if (t0 > t1) std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
        if (enter > leave) return false;
    }
    return true;
}

bool OccluderFade::AnyBlocked(Vector3 camera) const {
    for (const auto& o : scene().objects()) {
        if (o->destroyed() || !o->activeInHierarchy()) continue;
        if (std::find(watchTags.begin(), watchTags.end(), o->tag()) == watchTags.end()) continue;
        const Vector3 base = o->transform().position();
        for (float h : watchHeights) {
            if (Blocks(*renderer_, camera, base + Vector3(0.0f, h, 0.0f))) return true;
        }
    }
    return false;
}

void OccluderFade::LateUpdate() {
    if (!renderer_) return;
    const Camera* camera = Renderer::FindCamera(scene());
    occluding_ = camera && AnyBlocked(camera->transform().position());
    const float target = occluding_ ? fadedAlpha : opaqueAlpha_;
    Color c = renderer_->DrawColor();
    // The whole range takes fadeSeconds: from 1 to 0.3 in 0.15 s, a 0.03 s frame moves 0.14. A
    // zero time jumps at once.
    const float step =
        std::abs(opaqueAlpha_ - fadedAlpha) *
        (fadeSeconds > 0.0f ? engine().time().unscaledDeltaTime / fadeSeconds : 1.0f);
    c.a = c.a < target ? std::min(c.a + step, target) : std::max(c.a - step, target);
    if (renderer_->material)
        renderer_->material->color.a = c.a;
    else
        renderer_->color.a = c.a;
}

}  // namespace rt
