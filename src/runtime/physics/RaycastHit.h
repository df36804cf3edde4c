#pragma once
#include "runtime/core/MathTypes.h"

namespace rt {

class Collider;

// The nearest surface a ray or line met.
struct RaycastHit {
    Collider* collider = nullptr;
    Vector3 point{0.0f};    // world space
    Vector3 normal{0.0f};   // the surface normal there, world space
    float distance = 0.0f;  // from the ray's origin
};

}  // namespace rt
