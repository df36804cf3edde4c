#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/core/MathTypes.h"
#include "runtime/physics/RaycastHit.h"
#include "runtime/scene/Scene.h"

class btCollisionObject;

namespace rt {

class CharacterController;
class Collider;
class Rigidbody;
struct ColliderProxy;
struct RigidbodyProxy;

// The scene's physics: a Bullet world holding every enabled collider and rigid body. Each fixed
// step it copies the scene's poses into Bullet (so colliders on animated bones follow the
// pose), steps the rigid bodies, then works out which pairs overlap and only then delivers
// OnTriggerEnter/Stay/Exit and OnCollisionEnter, so callbacks may enable, disable or destroy
// anything. Events go out in a fixed order: exits, then enters, then stays, each in the order
// the colliders were created. A destroyed object's trigger pairs go quiet at once and end
// when the destruction takes effect at the end of the frame: its partners hear one
// OnTriggerExit then, whichever phase destroyed it.
class PhysicsWorld : public SceneSystem {
  public:
    static constexpr int kMaxLayers = 32;
    static constexpr uint32_t kAllLayers = 0xFFFFFFFFu;

    explicit PhysicsWorld(Scene& scene);
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;
    ~PhysicsWorld() override;

    // The scene's world, created on first use. Create it while building the scene: adding a
    // system while the engine walks the systems (say, from an animation event) is not safe.
    static PhysicsWorld& Of(Scene& scene);

    // The named layers. LayerIndex gives -1 for a name no layer has; LayerName gives "" for an
    // unnamed or out-of-range layer. LayerMask sets one bit per known name.
    static int LayerIndex(std::string_view name);
    static std::string LayerName(int layer);
    static uint32_t LayerMask(std::initializer_list<std::string_view> names);

    // Which layers meet: contacts, triggers and controller sweeps honour it. All pairs meet
    // until told otherwise. Out-of-range layers are ignored.
    void SetLayerCollision(int a, int b, bool collide);
    bool LayersCollide(int a, int b) const;

    Vector3 gravity() const { return gravity_; }
    void SetGravity(Vector3 g);

    // The nearest collider on a layer in `layerMask` along the ray, triggers only when asked.
    // `direction` need not be unit length; a zero one hits nothing.
    bool Raycast(Vector3 origin, Vector3 direction, float maxDistance,
                 uint32_t layerMask = kAllLayers, RaycastHit* hit = nullptr,
                 bool includeTriggers = false);
    bool Linecast(Vector3 from, Vector3 to, uint32_t layerMask = kAllLayers,
                  RaycastHit* hit = nullptr, bool includeTriggers = false);

    // Copies every collider's pose into Bullet. Steps, casts and CharacterController::Move do
    // it themselves; call it only before reading Bullet's state directly.
    void SyncTransforms();

    void FixedStep(float dt) override;
    void OnObjectDestroyed(GameObject& object) override;

  private:
    friend class CharacterController;
    friend class Collider;
    friend class Rigidbody;
    struct Impl;

    void Register(Collider& collider);
    void Unregister(Collider& collider);
    void Register(Rigidbody& body);
    void Unregister(Rigidbody& body);
    void RemoveBody(const GameObject& object);
    GameObject* FindBody(const GameObject& object) const;
    void SyncForSweep();
    bool SweepController(const CharacterController& controller, Vector3 fromCenter, Vector3 motion,
                         RaycastHit* hit);

    // Solid-only syncs leave triggers already in Bullet where they were: sweeps and casts that
    // ignore triggers do not need them, and most colliders on a fighter are triggers.
    void Sync(bool solidsOnly);
    void SyncCollider(Collider& collider);
    void SyncRigidbody(Rigidbody& body);
    void ConfigureRigidbody(Rigidbody& body);
    void RemoveStandalone(ColliderProxy& proxy);
    void RemoveRigid(RigidbodyProxy& proxy);
    void PurgePairs(const Collider& collider);
    void CollectPairs();
    void DeliverEvents();
    Collider* ResolveCollider(const btCollisionObject* object, int childIndex) const;
    Vector3 VelocityOf(const Collider& collider) const;

    Vector3 gravity_{0.0f, -9.81f, 0.0f};
    std::unique_ptr<Impl> impl_;
};

}  // namespace rt
