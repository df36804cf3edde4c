#pragma once
#include "runtime/core/MathTypes.h"

namespace rt {

class Collider;

// What OnCollisionEnter hands each of the two objects that started touching. Every field is
// seen from the receiver's side.
struct Collision {
    Collider* collider = nullptr;  // the other object's collider
    Vector3 point{0.0f};           // world-space contact point (the deepest one)
    Vector3 normal{0.0f};  // contact normal, pointing from the other collider to the receiver
    // The other body's velocity minus the receiver's, taken before the step resolved the
    // contact, so it tells how hard they met (a ball landing on a floor sees it coming up).
    Vector3 relativeVelocity{0.0f};
};

}  // namespace rt
