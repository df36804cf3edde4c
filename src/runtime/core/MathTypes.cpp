/*
 * Builds rotations from a direction or from angles, in a frame with +x right, +y up and +z
 * forward.
 */
#include "runtime/core/MathTypes.h"

#include <cmath>

namespace rt {

Quaternion LookRotation(Vector3 forward, Vector3 up) {
    const float len = glm::length(forward);
    if (len < 1e-6f) return IdentityRotation();
    const Vector3 f = forward / len;
    Vector3 r = glm::cross(up, f);
    // With the default up, looking straight up and straight down both give +x as the right axis.
    if (glm::length(r) < 1e-6f) {
        // Looking straight up or down: any right axis will do.
        r = glm::cross(Vector3(0.0f, 0.0f, -1.0f) * glm::sign(f.y), f);
        if (glm::length(r) < 1e-6f) r = kRight;
    }
    r = glm::normalize(r);
    const Vector3 u = glm::cross(f, r);
    // The columns are where +x, +y and +z end up after the rotation.
    glm::mat3 m(r, u, f);
    return glm::normalize(glm::quat_cast(m));
}

Quaternion EulerDegrees(float x, float y, float z) {
    const Quaternion qx = glm::angleAxis(glm::radians(x), kRight);
    const Quaternion qy = glm::angleAxis(glm::radians(y), kUp);
    const Quaternion qz = glm::angleAxis(glm::radians(z), kForward);
    // The rightmost factor acts first, so the y turn comes last, about the unrotated up axis.
    return qy * qx * qz;
}

}  // namespace rt
