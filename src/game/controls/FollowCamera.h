#pragma once
#include "game/match/MatchCamera.h"
#include "runtime/core/MathTypes.h"
#include "runtime/scene/Component.h"
#include "runtime/scene/Singleton.h"

class InputManager;

// The match camera: orbits its look target at `distance`, yaw `horizontalAngle` and pitch
// `verticalAngle` (degrees, positive above the target). A slide across the upper screen turns
// it; it pulls in when the ground would come between it and the target.
class FollowCamera : public rt::Component,
                     public rt::SceneSingleton<FollowCamera>,
                     public MatchCamera {
  public:
    static constexpr const char* kClassName = "FollowCamera";

    float distance = 5.0f;
    float horizontalAngle = 0.0f;
    float rotAngle = 180.0f;
    float verticalAngle = 10.0f;
    rt::Transform* lookTarget = nullptr;
    rt::Vector3 offset{0.0f};
    InputManager* inputManager = nullptr;

    void Start() override;
    void LateUpdate() override;
    void SetView(float distance, float horizontalAngle, float rotAngle,
                 float verticalAngle) override;
    // Where the camera sits for the current angles and distance around `target`.
    rt::Vector3 OrbitPosition(rt::Vector3 target) const;
};
