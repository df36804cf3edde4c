#pragma once
#include <cstdint>

#include "runtime/scene/Component.h"

// An attack volume on a striking limb. Hit detection fills it in; the hit record it hands on
// lives here.
class AttackArea : public rt::Component {
public:
    struct AttackInfo {
        int32_t attackPower = 0;  // the attacker's Power at the instant of the hit
        rt::Transform* attacker = nullptr;
    };
};
