#pragma once
#include <cmath>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>

namespace rt {

using Vector2 = glm::vec2;
using Vector3 = glm::vec3;
using Quaternion = glm::quat;

inline constexpr Vector3 kUp{0.0f, 1.0f, 0.0f};
inline constexpr Vector3 kForward{0.0f, 0.0f, 1.0f};
inline constexpr Vector3 kRight{1.0f, 0.0f, 0.0f};

inline Quaternion IdentityRotation() { return Quaternion(1.0f, 0.0f, 0.0f, 0.0f); }

// No NaN and no infinity in any component.
inline bool IsFinite(Vector3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Rotation whose forward (+z) axis points along `forward`, keeping `up` as close to up as
// it can. A zero direction gives the identity.
Quaternion LookRotation(Vector3 forward, Vector3 up = kUp);

// Rotation by Euler angles in degrees, applied z, then x, then y.
Quaternion EulerDegrees(float x, float y, float z);

}  // namespace rt
