#pragma once
#include "runtime/core/MathTypes.h"
#include "runtime/scene/Component.h"

namespace rt {
class CharacterController;
}
class CharaAnimation;

// Walks the fighter over the arena floor: to a destination, turning to a direction, or one
// direct step from the stick. Keeps the fighter inside the arena box and applies gravity.
class CharacterMove : public rt::Component {
  public:
    static constexpr float gravityAcceleration = 9.8f;
    static constexpr float arrivalRadius = 0.6f;
    // The arena box the fighters stay inside.
    static constexpr float kArenaHalfX = 5.0f;
    static constexpr float kArenaHalfZ = 1.5f;

    bool arrived = false;
    rt::Vector3 destination{0.0f};
    float walkSpeed = 6.0f;
    float rotationSpeed = 360.0f;

    void Start() override;
    void Update() override;
    // The box again, after this frame's pushes (move events, knock-backs) have moved the body.
    void LateUpdate() override;

    void SetDestination(const rt::Vector3& target);
    void SetDirection(const rt::Vector3& direction);
    void StopMove();
    bool Arrived() const { return arrived; }
    void TouchMove(const rt::Vector3& direction);
    void TouchMove(const rt::Vector3& direction, float speed);

    rt::Vector3 velocityForTesting() const { return velocity; }
    bool turning() const { return turnOverride; }

    const rt::MessageTable& Messages() const override;

  private:
    bool Halted() const;
    void KeepInBox();
    void Steer(const rt::Vector3& dir, bool walk, float speed, float dt);
    void MoveBody(float dt);
    void TurnTowards(const rt::Quaternion& goal, float dt);

    rt::Vector3 velocity{0.0f};
    rt::CharacterController* controller = nullptr;
    bool turnOverride = false;
    rt::Vector3 turnDirection{0.0f};
    CharaAnimation* animation = nullptr;
};
