// Cost of the physics step in a bout: the arena, two fighters with character controllers and
// seven trigger volumes each on bones that move every step.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "runtime/physics/BoxCollider.h"
#include "runtime/physics/CapsuleCollider.h"
#include "runtime/physics/CharacterController.h"
#include "runtime/physics/PhysicsWorld.h"
#include "runtime/physics/SphereCollider.h"
#include "runtime/scene/Engine.h"

namespace {

// Builds a walled arena with two posed fighters and times the physics step on it, once alone and
// once with both controllers moving first. A Bout creates the scene and keeps plain pointers to
// the transforms, counters and controllers inside it, so they hold only while its engine lives.
// Each step poses the bones from a running frame number and then advances the world, which reports
// overlaps to the Counter beside each fighter collider. Both benchmarks finish construction,
// warm-up included, before their timed loop begins.
struct Counter : rt::Component {
    int events = 0;
    void OnTriggerEnter(rt::Collider&) override { ++events; }
    // An overlap that lasts is counted again for each stay callback, so the total reflects
    // continuing contacts as well as new ones.
    void OnTriggerStay(rt::Collider&) override { ++events; }
    void OnTriggerExit(rt::Collider&) override { ++events; }
};

// Links a scene transform to its pose: the local position is rest plus swing times a phase from 0
// to 1. A zero swing gives a bone that is still rewritten every step but stays at rest relative to
// its parent.
struct Bone {
    rt::Transform* transform;
    rt::Vector3 rest;
    rt::Vector3 swing;  // how far the pose moves it, out and back
};

// The member order matters: engine_ is built first and destroyed last, so the scene outlives the
// vectors that point into it.
class Bout {
  public:
    Bout() : engine_(rt::EngineServices{}) {
        rt::Scene& s = engine_.scene();
        world_ = &rt::PhysicsWorld::Of(s);
        // The floor is centred half its height below zero, which puts its top at y = 0, where the
        // fighters' roots stand. The walls are centred at 8.5 and 1 thick, so their inner faces
        // sit at 8, flush with the floor's edge.
        Wall(s, "Floor", {0.0f, -0.5f, 0.0f}, {16.0f, 1.0f, 16.0f});
        Wall(s, "WallN", {0.0f, 2.0f, 8.5f}, {16.0f, 4.0f, 1.0f});
        Wall(s, "WallS", {0.0f, 2.0f, -8.5f}, {16.0f, 4.0f, 1.0f});
        Wall(s, "WallE", {8.5f, 2.0f, 0.0f}, {1.0f, 4.0f, 16.0f});
        Wall(s, "WallW", {-8.5f, 2.0f, 0.0f}, {1.0f, 4.0f, 16.0f});
        controllers_.push_back(Fighter(s, "Player", -0.55f, 1.0f, "Player", "PlayerHit"));
        controllers_.push_back(Fighter(s, "Enemy", 0.55f, -1.0f, "Enemy", "EnemyHit"));
        // This must come last, because Step needs world_ and the complete bone list.
        for (int i = 0; i < 50; ++i) Step();  // warm up: pairs found, vectors grown
    }

    // What a fixed step does to the bones, then the physics step itself.
    void Step() {
        const float t = static_cast<float>(frame_++) * rt::Time::kFixedDeltaTime;
        // Maps the sine from -1..1 to 0..1, so bones go from rest to full swing and back, never
        // behind rest. Frame 0 gives 0.5, half way out.
        const float phase = 0.5f + 0.5f * std::sin(t * 6.0f);
        for (const Bone& b : bones_) b.transform->SetLocalPosition(b.rest + b.swing * phase);
        // Calls the world directly instead of stepping the engine, which keeps other per-frame
        // work out of the measurement.
        world_->FixedStep(rt::Time::kFixedDeltaTime);
    }
    // Moves the fighters towards each other by 0.01 each along x, with a constant 0.1 downward.
    // From 1.1 apart, the gap would close in 55 calls if nothing stopped them. Index 0 is the
    // player because the constructor adds it first.
    void Walk() {
        for (size_t i = 0; i < controllers_.size(); ++i) {
            controllers_[i]->Move({i == 0 ? 0.01f : -0.01f, -0.1f, 0.0f});
        }
    }
    // A running total since construction, warm-up included, so callers measure a span by
    // subtracting an earlier reading.
    int events() const {
        int n = 0;
        for (const Counter* c : counters_) n += c->events;
        return n;
    }

  private:
    static void Wall(rt::Scene& s, const char* name, rt::Vector3 pos, rt::Vector3 size) {
        rt::GameObject& g = s.CreateObject(name);
        g.transform().SetPosition(pos);
        g.SetLayer(rt::PhysicsWorld::LayerIndex("Ground"));
        g.AddComponent<rt::BoxCollider>().size = size;
    }

    // Creates a bone under its parent and registers it for posing. The parent's layer is copied
    // once, at creation; Volume may replace it later for bones that carry a collider.
    rt::GameObject& Child(rt::Scene& s, rt::GameObject& parent, const std::string& name,
                          rt::Vector3 local, rt::Vector3 swing = rt::Vector3(0.0f)) {
        rt::GameObject& g = s.CreateObject(name, &parent.transform());
        g.transform().SetLocalPosition(local);
        g.SetLayer(parent.layer());
        bones_.push_back(Bone{&g.transform(), local, swing});
        return g;
    }

    // Turns a bone into a trigger on the given layer and puts a Counter on the same object to
    // receive its callbacks. The collider is returned so the caller can set its shape.
    template <class T>
    T& Volume(rt::GameObject& g, const char* layer) {
        g.SetLayer(rt::PhysicsWorld::LayerIndex(layer));
        auto& c = g.AddComponent<T>();
        c.isTrigger = true;
        counters_.push_back(&g.AddComponent<Counter>());
        return c;
    }

    // A fighter facing +x (`facing` 1) or -x (-1): four attack spheres on hands and feet, and
    // hit volumes on the spine (capsule), head and hips (boxes). The hands punch out and back.
    rt::CharacterController* Fighter(rt::Scene& s, const std::string& name, float x, float facing,
                                     const char* bodyLayer, const char* attackLayer) {
        rt::GameObject& root = s.CreateObject(name);
        root.transform().SetPosition({x, 0.0f, 0.0f});
        root.SetLayer(rt::PhysicsWorld::LayerIndex(bodyLayer));
        auto& cc = root.AddComponent<rt::CharacterController>();
        counters_.push_back(&root.AddComponent<Counter>());

        // Offsets are local, so swings add up along the chain. The player's right hand has x =
        // -0.55 + 0.25 = -0.30 at phase 0, and at phase 1 gains 0.02 + 0.1 + 0.45 to reach 0.27,
        // past the midpoint between the fighters. Only x is multiplied by facing; z is not
        // mirrored.
        rt::GameObject& hips =
            Child(s, root, name + "/Hips", {0.0f, 0.95f, 0.0f}, {0.0f, -0.02f, 0.0f});
        rt::GameObject& spine =
            Child(s, hips, name + "/Spine", {0.0f, 0.3f, 0.0f}, {0.02f * facing, 0.0f, 0.0f});
        rt::GameObject& head =
            Child(s, spine, name + "/Head", {0.0f, 0.45f, 0.0f}, {0.03f * facing, 0.0f, 0.0f});
        rt::GameObject& armL =
            Child(s, spine, name + "/ArmL", {0.0f, 0.3f, 0.2f}, {0.05f * facing, 0.0f, 0.0f});
        rt::GameObject& armR =
            Child(s, spine, name + "/ArmR", {0.0f, 0.3f, -0.2f}, {0.1f * facing, 0.0f, 0.0f});
        rt::GameObject& handL = Child(s, armL, name + "/HandL", {0.25f * facing, 0.0f, 0.0f},
                                      {0.2f * facing, 0.0f, 0.0f});
        rt::GameObject& handR = Child(s, armR, name + "/HandR", {0.25f * facing, 0.0f, 0.0f},
                                      {0.45f * facing, 0.0f, 0.0f});
        rt::GameObject& legL = Child(s, hips, name + "/LegL", {0.0f, -0.45f, 0.1f});
        rt::GameObject& legR =
            Child(s, hips, name + "/LegR", {0.0f, -0.45f, -0.1f}, {0.05f * facing, 0.05f, 0.0f});
        rt::GameObject& footL = Child(s, legL, name + "/FootL", {0.05f * facing, -0.38f, 0.0f});
        rt::GameObject& footR = Child(s, legR, name + "/FootR", {0.05f * facing, -0.38f, 0.0f},
                                      {0.3f * facing, 0.4f, 0.0f});

        // Hands and feet leave the body layer they inherited and take the attack layer, while the
        // spine, head and hips volumes below stay on the body layer.
        for (rt::GameObject* g : {&handL, &handR, &footL, &footR})
            Volume<rt::SphereCollider>(*g, attackLayer).radius = 0.1f;
        auto& body = Volume<rt::CapsuleCollider>(spine, bodyLayer);
        body.radius = 0.2f;
        body.height = 0.7f;
        Volume<rt::BoxCollider>(head, bodyLayer).size = {0.25f, 0.3f, 0.25f};
        Volume<rt::BoxCollider>(hips, bodyLayer).size = {0.35f, 0.25f, 0.25f};
        return &cc;
    }

    rt::Engine engine_;
    rt::PhysicsWorld* world_ = nullptr;
    std::vector<Bone> bones_;
    std::vector<Counter*> counters_;
    std::vector<rt::CharacterController*> controllers_;
    uint64_t frame_ = 0;
};

void BM_PhysicsFixedStepBout(benchmark::State& state) {
    Bout bout;
    // Read after the warm-up so its events are left out. With 900 new events over 300 iterations,
    // the counter shows 3 per step.
    const int before = bout.events();
    for (auto _ : state) bout.Step();
    state.counters["events/step"] = benchmark::Counter(static_cast<double>(bout.events() - before) /
                                                       static_cast<double>(state.iterations()));
}
BENCHMARK(BM_PhysicsFixedStepBout)->Unit(benchmark::kMicrosecond);

// The step plus both fighters walking with gravity, as the fixed phase of a bout runs it.
void BM_PhysicsFixedStepWithControllerMoves(benchmark::State& state) {
    Bout bout;
    for (auto _ : state) {
        // Controllers move before the physics step, so each step sees their new positions.
        bout.Walk();
        bout.Step();
    }
}
BENCHMARK(BM_PhysicsFixedStepWithControllerMoves)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
