/*
 * Applies a move or turn in shares: Step works out how much of the amount should be done by now
 * and adds only the difference from applied_. The static functions hand new tweens to the scene's
 * AnimationSystem, and the result of Step tells the caller whether to keep the tween.
 */
#include "runtime/animation/Tween.h"

#include <algorithm>

#include "runtime/animation/AnimationSystem.h"
#include "runtime/scene/Scene.h"

namespace rt {

Tween::Tween(GameObject& target, Kind kind, Vector3 amount, float seconds, float delay)
    : target_(&target),
      kind_(kind),
      amount_(amount),
      seconds_(std::max(seconds, 0.0f)),
      delay_(std::max(delay, 0.0f)) {}

void Tween::MoveBy(GameObject& target, Vector3 offsetInOwnAxes, float seconds, float delay) {
    if (target.destroyed()) return;
    AnimationSystem::Of(target.scene())
        .AddTween(Tween(target, Kind::Move, offsetInOwnAxes, seconds, delay));
}

void Tween::RotateBy(GameObject& target, Vector3 eulerDegreesInOwnAxes, float seconds,
                     float delay) {
    if (target.destroyed()) return;
    AnimationSystem::Of(target.scene())
        .AddTween(Tween(target, Kind::Rotate, eulerDegreesInOwnAxes, seconds, delay));
}

void Tween::Stop(GameObject& target) {
    if (auto* system = target.scene().GetSystem<AnimationSystem>()) system->StopTweens(target);
}

bool Tween::Step(float dt) {
    GameObject* g = target_.get();
    if (!g) return false;
    if (!g->activeInHierarchy()) return true;
    elapsed_ += dt;
    // Elapsed time grows only while the object is active, so inactivity also holds back the delay.
    // The small tolerance stops rounding in the summed frame times from costing an extra frame.
    if (elapsed_ + 1e-9 < delay_) return true;
    Transform& t = g->transform();
    if (!begun_) {
        begun_ = true;
        // Fixed once, so turning the object midway does not bend its path.
        if (kind_ == Kind::Move) worldOffset_ = t.rotation() * amount_;
    }
    // With delay 0.5, duration 2 and 1.0 elapsed, p is 0.25; a zero duration gives 1, applying
    // everything in one step.
    const float p = seconds_ > 0.0f
                        ? static_cast<float>(std::clamp((elapsed_ - delay_) / seconds_, 0.0, 1.0))
                        : 1.0f;
    if (p > applied_) {
        if (kind_ == Kind::Move) {
            t.Translate(worldOffset_ * (p - applied_));
        } else {
            // Undo the share applied so far and apply the new total, on the right: turns by
            // other code (on the left, in the parent's axes) stay as they are.
            const Vector3 a = amount_ * applied_;
            const Vector3 b = amount_ * p;
            const Quaternion step =
                glm::inverse(EulerDegrees(a.x, a.y, a.z)) * EulerDegrees(b.x, b.y, b.z);
            t.SetLocalRotation(t.localRotation() * step);
        }
        applied_ = p;
    }
    return p < 1.0f;
}

}  // namespace rt
