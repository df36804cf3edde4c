#pragma once
// A headless engine with a floor, and helpers to build the bodies the physics tests need.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "runtime/physics/BoxCollider.h"
#include "runtime/physics/CapsuleCollider.h"
#include "runtime/physics/CharacterController.h"
#include "runtime/physics/Collider.h"
#include "runtime/physics/Collision.h"
#include "runtime/physics/PhysicsWorld.h"
#include "runtime/physics/Rigidbody.h"
#include "runtime/physics/SphereCollider.h"
#include "runtime/scene/Engine.h"

namespace physics_test {

// Records every contact callback its object receives, as "kind other-object-name".
class ContactLog : public rt::Component {
  public:
    std::vector<std::string> events;
    std::vector<rt::Collision> collisions;

    void OnTriggerEnter(rt::Collider& other) override { Add("enter", other); }
    void OnTriggerStay(rt::Collider& other) override { Add("stay", other); }
    void OnTriggerExit(rt::Collider& other) override { Add("exit", other); }
    void OnCollisionEnter(const rt::Collision& c) override {
        collisions.push_back(c);
        Add("collide", *c.collider);
    }

    int Count(std::string_view kind, std::string_view other) const {
        const std::string key = std::string(kind) + " " + std::string(other);
        int n = 0;
        for (const auto& e : events) n += e == key ? 1 : 0;
        return n;
    }
    int Count(std::string_view kind) const {
        const std::string prefix = std::string(kind) + " ";
        int n = 0;
        for (const auto& e : events) n += e.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    void Clear() {
        events.clear();
        collisions.clear();
    }

  private:
    void Add(const char* kind, rt::Collider& other) {
        events.push_back(std::string(kind) + " " + other.gameObject().name());
    }
};

// Moves a character controller by a fixed displacement in every FixedUpdate, as a fighter's
// locomotion does.
class Mover : public rt::Component {
  public:
    rt::Vector3 step{0.0f};
    unsigned lastFlags = 0;
    void FixedUpdate() override {
        if (auto* cc = GetComponent<rt::CharacterController>()) lastFlags = cc->Move(step);
    }
};

struct Fighter {
    rt::GameObject* root = nullptr;
    rt::CharacterController* body = nullptr;
    rt::GameObject* hips = nullptr;
    rt::GameObject* spine = nullptr;  // hit volume: capsule trigger
    rt::GameObject* hand = nullptr;   // attack volume: sphere trigger
    ContactLog* spineLog = nullptr;
    ContactLog* handLog = nullptr;
    ContactLog* rootLog = nullptr;
};

class PhysicsScene : public ::testing::Test {
  protected:
    static constexpr float kStep = rt::Time::kFixedDeltaTime;

    rt::Engine engine{rt::EngineServices{}};

    rt::Scene& scene() { return engine.scene(); }
    rt::PhysicsWorld& world() { return rt::PhysicsWorld::Of(scene()); }
    static int Layer(std::string_view name) { return rt::PhysicsWorld::LayerIndex(name); }

    // One frame of exactly one fixed step.
    void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i) engine.Step(kStep);
    }

    rt::BoxCollider& Box(const std::string& name, rt::Vector3 pos, rt::Vector3 size,
                         std::string_view layer = "Default",
                         rt::Quaternion rot = rt::IdentityRotation()) {
        rt::GameObject& g = scene().CreateObject(name);
        g.transform().SetPosition(pos);
        g.transform().SetRotation(rot);
        g.SetLayer(Layer(layer));
        auto& box = g.AddComponent<rt::BoxCollider>();
        box.size = size;
        return box;
    }

    // A 40 x 1 x 40 slab on "Ground" whose top is at y = 0.
    rt::BoxCollider& Floor() {
        return Box("Floor", {0.0f, -0.5f, 0.0f}, {40.0f, 1.0f, 40.0f}, "Ground");
    }

    // A fighter standing at `pos`: a character controller on the root and, on bones under
    // Hips, a capsule hit volume (Spine) and a sphere attack volume (Hand), both triggers.
    Fighter MakeFighter(const std::string& name, rt::Vector3 pos,
                        std::string_view layer = "Player") {
        Fighter f;
        f.root = &scene().CreateObject(name);
        f.root->transform().SetPosition(pos);
        f.root->SetLayer(Layer(layer));
        f.body = &f.root->AddComponent<rt::CharacterController>();
        f.rootLog = &f.root->AddComponent<ContactLog>();
        f.hips = &scene().CreateObject(name + ".Hips", &f.root->transform());
        f.hips->transform().SetLocalPosition({0.0f, 1.0f, 0.0f});
        f.spine = &scene().CreateObject(name + ".Spine", &f.hips->transform());
        f.spine->transform().SetLocalPosition({0.0f, 0.2f, 0.0f});
        auto& spine = f.spine->AddComponent<rt::CapsuleCollider>();
        spine.radius = 0.2f;
        spine.height = 0.7f;
        spine.isTrigger = true;
        f.spineLog = &f.spine->AddComponent<ContactLog>();
        f.hand = &scene().CreateObject(name + ".Hand", &f.hips->transform());
        f.hand->transform().SetLocalPosition({0.0f, 0.3f, 0.0f});
        auto& hand = f.hand->AddComponent<rt::SphereCollider>();
        hand.radius = 0.1f;
        hand.isTrigger = true;
        f.handLog = &f.hand->AddComponent<ContactLog>();
        return f;
    }
};

}  // namespace physics_test
