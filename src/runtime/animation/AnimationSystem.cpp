/*
 * Steps the registered animators and then the tweens on each Animate call. During the animator
 * loop the list may grow or have entries set to null but is never shortened, because the loop
 * walks it by index; the nulls are swept afterwards.
 */
#include "runtime/animation/AnimationSystem.h"

#include <algorithm>

#include "runtime/animation/Animator.h"

namespace rt {

AnimationSystem& AnimationSystem::Of(Scene& scene) {
    if (auto* s = scene.GetSystem<AnimationSystem>()) return *s;
    return scene.AddSystem<AnimationSystem>();
}

void AnimationSystem::Register(Animator& animator) {
    // A second entry for the same animator would tick it twice a frame.
    if (std::find(animators_.begin(), animators_.end(), &animator) == animators_.end()) {
        animators_.push_back(&animator);
    }
}

void AnimationSystem::Unregister(Animator& animator) {
    auto it = std::find(animators_.begin(), animators_.end(), &animator);
    if (it == animators_.end()) return;
    if (ticking_) {
        *it = nullptr;  // swept once the tick is over
    } else {
        animators_.erase(it);
    }
}

size_t AnimationSystem::animatorCount() const {
    // Entries nulled during a tick stay until the sweep, so the vector's size could be too high.
    return static_cast<size_t>(
        std::count_if(animators_.begin(), animators_.end(), [](Animator* a) { return a; }));
}

void AnimationSystem::AddTween(const Tween& tween) { tweens_.push_back(tween); }

void AnimationSystem::StopTweens(const GameObject& target) {
    tweens_.erase(std::remove_if(tweens_.begin(), tweens_.end(),
                                 [&](const Tween& t) { return t.target() == &target; }),
                  tweens_.end());
}

void AnimationSystem::Animate(float dt) {
    ticking_ = true;
    // Index loop: an event handler may make a fighter whose animator registers now.
    for (size_t i = 0; i < animators_.size(); ++i) {
        Animator* a = animators_[i];
        if (a && a->isActiveAndEnabled()) a->Tick(dt);
    }
    ticking_ = false;
    animators_.erase(std::remove(animators_.begin(), animators_.end(), nullptr), animators_.end());

    // Tweens started by this frame's events move in this frame too.
    size_t kept = 0;
    // Closes gaps in place, keeping order: if the second of three tweens returns false, the third
    // is copied to slot 1 and the tail from slot 2 is erased.
    for (size_t i = 0; i < tweens_.size(); ++i) {
        if (tweens_[i].Step(dt)) {
            if (kept != i) tweens_[kept] = tweens_[i];
            ++kept;
        }
    }
    tweens_.erase(tweens_.begin() + static_cast<std::ptrdiff_t>(kept), tweens_.end());
}

// Drops what refers to the object from both lists, so no later step reaches it through them.
void AnimationSystem::OnObjectDestroyed(GameObject& object) {
    StopTweens(object);
    for (Animator*& a : animators_) {
        if (a && &a->gameObject() == &object) a = nullptr;
    }
    if (!ticking_)
        animators_.erase(std::remove(animators_.begin(), animators_.end(), nullptr),
                         animators_.end());
}

}  // namespace rt
