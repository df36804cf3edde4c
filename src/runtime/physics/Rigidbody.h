#pragma once
#include <memory>

#include "runtime/core/MathTypes.h"
#include "runtime/scene/Component.h"

namespace rt {

struct RigidbodyProxy;

enum class ForceMode {
    Force,           // newtons, over the next step
    Acceleration,    // m/s², over the next step, whatever the mass
    Impulse,         // N·s, at once
    VelocityChange,  // m/s, at once, whatever the mass
};

// A body Bullet simulates. Its shape is the solid colliders on its own object (children's
// colliders follow it but are not in its shape); with none it does not simulate. After
// each step the pose is written back to the transform; moving the transform yourself
// teleports it. Kinematic bodies follow their transform and push dynamic ones. The centre of
// mass is the object's origin. OnCollisionEnter reaches both objects' components when a
// simulated body starts touching another solid collider.
class Rigidbody : public Component {
  public:
    float mass = 1.0f;
    bool useGravity = true;
    bool isKinematic = false;
    bool freezeRotation = false;
    float drag = 0.0f;          // share of linear velocity lost per second, 0..1
    float angularDrag = 0.05f;  // share of angular velocity lost per second, 0..1

    Rigidbody();
    ~Rigidbody() override;

    void Awake() final;

    Vector3 velocity() const;
    void SetVelocity(Vector3 v);
    Vector3 angularVelocity() const;  // radians per second, world axes
    void SetAngularVelocity(Vector3 w);
    void AddForce(Vector3 force, ForceMode mode = ForceMode::Force);
    // Bullet lets a body that has come to rest sleep until something touches it.
    bool IsSleeping() const;
    void WakeUp();

  private:
    friend class PhysicsWorld;
    std::unique_ptr<RigidbodyProxy> proxy_;
};

}  // namespace rt
