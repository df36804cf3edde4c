#pragma once
// The Bullet side of colliders and rigid bodies. Only the physics sources include this; game
// code sees the components alone.
#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/core/MathTypes.h"

namespace rt {

class Collider;
class GameObject;
class PhysicsWorld;
class Rigidbody;

// Which owner a Bullet object's user pointer leads to.
enum class ProxyKind : int { Collider = 1, Rigidbody = 2 };

// What the pair filter and the queries read off a Bullet object, refreshed every sync.
struct FilterInfo {
    const GameObject* body = nullptr;  // colliders of one body never meet
    int layer = 0;
    bool trigger = false;
    bool dynamic = false;  // a simulated (non-kinematic) rigid body
};

struct ColliderProxy {
    Collider* owner = nullptr;
    PhysicsWorld* world = nullptr;
    uint64_t serial = 0;  // registration order: events go out in this order, run after run
    FilterInfo filter;
    std::unique_ptr<btCollisionShape> shape;
    uint32_t shapeVersion = 0;
    Vector3 dims{-1.0f};   // the scaled dimensions the shape was built for
    Vector3 offset{0.0f};  // center in the body's frame, scaled; used when a rigid body hosts it
    btCollisionObject object;  // the collider on its own, when no rigid body hosts it
    btTransform pose = btTransform::getIdentity();
    Rigidbody* host = nullptr;  // the rigid body whose compound shape holds this collider
    bool inWorld = false;
    bool participating = false;
    bool movedSinceStep = false;
    bool controller = false;  // an upright CharacterController capsule
    // The body FindBody gave, and the scene's hierarchy and the world's body list it was
    // worked out from: while neither changes, neither does the answer.
    const GameObject* body = nullptr;
    uint64_t bodyHierarchy = 0;
    uint64_t bodiesVersion = 0;
};

struct HostedCollider {
    Collider* collider = nullptr;
    uint32_t shapeVersion = 0;
    Vector3 offset{0.0f};
    bool operator==(const HostedCollider&) const = default;
};

struct RigidbodyProxy {
    Rigidbody* owner = nullptr;
    PhysicsWorld* world = nullptr;
    FilterInfo filter;
    std::unique_ptr<btCompoundShape> compound;
    std::unique_ptr<btRigidBody> body;
    std::vector<HostedCollider> hosted;  // compound child i is hosted[i]
    std::vector<HostedCollider> gather;  // what this sync found; compared against `hosted`
    bool candidate = false;              // enabled on a live, active object
    bool inWorld = false;
    bool hasWritten = false;
    Vector3 writtenPosition{0.0f};  // the pose the last step wrote back, to notice teleports
    Quaternion writtenRotation{1.0f, 0.0f, 0.0f, 0.0f};
    Vector3 preStepVelocity{0.0f};
    // Applied when the Bullet body comes to exist.
    Vector3 pendingVelocity{0.0f};
    Vector3 pendingAngularVelocity{0.0f};
    Vector3 pendingForce{0.0f};
    bool hasPendingVelocity = false;
    bool hasPendingAngularVelocity = false;
    // The settings the Bullet body was last configured with.
    float appliedMass = -1.0f;
    float appliedDrag = -1.0f;
    float appliedAngularDrag = -1.0f;
    bool appliedKinematic = false;
    bool appliedGravity = true;
    bool appliedFreeze = false;
};

}  // namespace rt
