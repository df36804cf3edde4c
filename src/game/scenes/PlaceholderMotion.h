#pragma once
#include "runtime/animation/Animator.h"
#include "runtime/scene/Component.h"

// Stands in for the fighter's clips until the real state machine drives the rig: follows each
// raised move parameter into its state for a short while, clears it as the move's end event
// would, and lays the body down while the fighter is fallen.
class PlaceholderMotion : public rt::Component {
public:
    rt::Transform* body = nullptr;

    void Update() override;

private:
    int playing_ = 0;
    float remaining_ = 0.0f;
    bool lying_ = false;
};
