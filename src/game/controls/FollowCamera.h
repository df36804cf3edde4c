#pragma once
#include "runtime/core/MathTypes.h"
#include "runtime/scene/Component.h"
#include "runtime/scene/Singleton.h"

// The match camera: orbits its look target at `distance`, yaw `horizontalAngle` and pitch
// `verticalAngle` (degrees, positive above the target).
class FollowCamera : public rt::Component, public rt::SceneSingleton<FollowCamera> {
public:
    static constexpr const char* kClassName = "FollowCamera";

    float distance = 5.0f;
    float horizontalAngle = 0.0f;
    float rotAngle = 180.0f;
    float verticalAngle = 10.0f;
    rt::Transform* lookTarget = nullptr;
    rt::Vector3 offset{0.0f};

    void LateUpdate() override;
    // Where the camera sits for the current angles and distance around `target`.
    rt::Vector3 OrbitPosition(rt::Vector3 target) const;
};
