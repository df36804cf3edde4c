#pragma once
#include <vector>

#include "runtime/animation/Tween.h"
#include "runtime/scene/Scene.h"

namespace rt {

class Animator;

// Ticks a scene's animators and tweens in the animation phase of the frame, after the
// routines, so a parameter raised in Update shows in the same frame's pose and events.
class AnimationSystem : public SceneSystem {
  public:
    // The scene's system, added on first use. Add it while the scene is built when tweens may
    // start from physics callbacks: a system cannot join the scene while systems are stepping.
    static AnimationSystem& Of(Scene& scene);

    void Register(Animator& animator);
    void Unregister(Animator& animator);
    void AddTween(const Tween& tween);
    // Cancels every tween moving or turning `target`.
    void StopTweens(const GameObject& target);

    size_t animatorCount() const;
    size_t tweenCount() const { return tweens_.size(); }

    void Animate(float dt) override;
    void OnObjectDestroyed(GameObject& object) override;

  private:
    std::vector<Animator*> animators_;  // null marks one that left during a tick
    std::vector<Tween> tweens_;
    bool ticking_ = false;
};

}  // namespace rt
