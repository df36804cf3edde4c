#pragma once
#include "runtime/core/MathTypes.h"
#include "runtime/scene/GameObject.h"

namespace rt {

// Moves or turns an object by a fixed amount over time, with linear easing, driven by the
// scene's AnimationSystem. Each frame applies only that frame's share, so whatever else moves
// the object meanwhile (gravity, a push) adds up with it. A tween ends early when its object
// is destroyed, and waits while its object is inactive.
class Tween {
  public:
    // Moves by `offsetInOwnAxes` (x along the object's right, y up, z forward) as those axes
    // stand when the movement begins, once `delay` seconds have passed.
    static void MoveBy(GameObject& target, Vector3 offsetInOwnAxes, float seconds,
                       float delay = 0.0f);
    // Turns by Euler degrees about the object's own axes (rt::EulerDegrees order).
    static void RotateBy(GameObject& target, Vector3 eulerDegreesInOwnAxes, float seconds,
                         float delay = 0.0f);
    // Cancels every tween of `target`, leaving it where it is.
    static void Stop(GameObject& target);

    // One frame; false once the tween is over or its object is gone.
    bool Step(float dt);
    GameObject* target() const { return target_.get(); }

  private:
    enum class Kind { Move, Rotate };
    Tween(GameObject& target, Kind kind, Vector3 amount, float seconds, float delay);

    Ref<GameObject> target_;
    Kind kind_;
    Vector3 amount_;
    Vector3 worldOffset_{0.0f};  // a move's offset in world axes, fixed when it begins
    float seconds_;
    float delay_;
    double elapsed_ = 0.0;
    float applied_ = 0.0f;  // share of the amount already applied
    bool begun_ = false;
};

}  // namespace rt
