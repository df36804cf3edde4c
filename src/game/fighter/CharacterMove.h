#pragma once
#include "runtime/core/MathTypes.h"
#include "runtime/scene/Component.h"

// The fighter's locomotion: walks to a destination, turns to a direction.
class CharacterMove : public rt::Component {
public:
    bool arrived = false;
    rt::Vector3 destination{0.0f};
    rt::Vector3 direction{0.0f, 0.0f, 1.0f};

    void SetDestination(const rt::Vector3& target);
    void SetDirection(const rt::Vector3& dir);
    void StopMove();

    const rt::MessageTable& Messages() const override;
};
