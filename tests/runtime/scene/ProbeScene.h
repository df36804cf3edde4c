#pragma once
// Components that record every callback they receive and may change the scene from inside any
// of them, a small scene built of them (floor, falling ball, trigger volume, animated object,
// a little hierarchy), and the checks of the recorded order that hold whatever they did. The
// lifecycle and the fuzz tests share them.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/animation/AnimTestSupport.h"
#include "runtime/animation/Animator.h"
#include "runtime/physics/BoxCollider.h"
#include "runtime/physics/PhysicsWorld.h"
#include "runtime/physics/Rigidbody.h"
#include "runtime/physics/SphereCollider.h"
#include "runtime/scene/Engine.h"
#include "runtime/scene/Singleton.h"

namespace probe {

enum class Hook {
    Awake,
    Start,
    FixedUpdate,
    Update,
    LateUpdate,
    Trigger,
    Collision,
    Event,
    Message,
    Routine,
    Destroy
};
inline constexpr Hook kAllHooks[] = {
    Hook::Awake,     Hook::Start, Hook::FixedUpdate, Hook::Update,  Hook::LateUpdate, Hook::Trigger,
    Hook::Collision, Hook::Event, Hook::Message,     Hook::Routine, Hook::Destroy};

inline const char* HookName(Hook h) {
    switch (h) {
        case Hook::Awake:
            return "Awake";
        case Hook::Start:
            return "Start";
        case Hook::FixedUpdate:
            return "FixedUpdate";
        case Hook::Update:
            return "Update";
        case Hook::LateUpdate:
            return "LateUpdate";
        case Hook::Trigger:
            return "Trigger";
        case Hook::Collision:
            return "Collision";
        case Hook::Event:
            return "Event";
        case Hook::Message:
            return "Message";
        case Hook::Routine:
            return "Routine";
        case Hook::Destroy:
            return "Destroy";
    }
    return "?";
}

// Every probe's callbacks, in the order they came: "<label>.<Hook>".
inline std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

inline int g_nextLabel = 0;

// Records each callback, then runs `act` (set before Awake, through AddComponentWith).
class Probe : public rt::Component {
  public:
    using Act = std::function<void(Probe&, Hook)>;
    std::string label = "p" + std::to_string(g_nextLabel++);
    Act act;

    void Awake() override { Hit(Hook::Awake); }
    void Start() override { Hit(Hook::Start); }
    void FixedUpdate() override { Hit(Hook::FixedUpdate); }
    void Update() override { Hit(Hook::Update); }
    void LateUpdate() override { Hit(Hook::LateUpdate); }
    void OnTriggerEnter(rt::Collider& /*other*/) override { Hit(Hook::Trigger); }
    void OnTriggerExit(rt::Collider& /*other*/) override { Hit(Hook::Trigger); }
    void OnCollisionEnter(const rt::Collision& /*c*/) override { Hit(Hook::Collision); }
    void OnDestroy() override { Hit(Hook::Destroy); }
    void Beat() { Hit(Hook::Event); }    // the animation event of the probe scene's clip
    void Poke() { Hit(Hook::Message); }  // a named message
    const rt::MessageTable& Messages() const override {
        static const rt::MessageTable table{rt::On<&Probe::Beat>("Beat"),
                                            rt::On<&Probe::Poke>("Poke")};
        return table;
    }

    // Calls Hit(Routine) once a frame, for ever.
    rt::Routine Ticking() {
        for (;;) {
            co_await rt::NextFrame();
            Hit(Hook::Routine);
        }
    }
    // Notes `what` after `frames` frames.
    rt::Routine Note(std::string what, int frames = 1) {
        for (int i = 0; i < frames; ++i) co_await rt::NextFrame();
        Log().push_back(label + "." + what);
    }
    // Runs `body` after one frame, or after `seconds` of game time.
    rt::Routine Later(std::function<void(Probe&)> body, double seconds = 0.0) {
        if (seconds > 0.0) {
            co_await rt::WaitForSeconds(seconds);
        } else {
            co_await rt::NextFrame();
        }
        body(*this);
    }

    void Hit(Hook h) {
        Log().push_back(label + "." + HookName(h));
        const Act a = act;  // the action may replace `act`
        if (a) a(*this, h);
    }
};

inline Probe& AddProbe(rt::GameObject& g, Probe::Act act = {}) {
    return g.AddComponentWith<Probe>([&](Probe& p) { p.act = std::move(act); });
}
inline Probe& MakeProbe(rt::Scene& s, const std::string& name, rt::Transform* parent = nullptr,
                        Probe::Act act = {}) {
    return AddProbe(s.CreateObject(name, parent), std::move(act));
}

// A scene singleton that no OnDestroy has cached when the scene goes.
class Keeper : public rt::Component, public rt::SceneSingleton<Keeper> {
  public:
    static constexpr const char* kClassName = "Keeper";
};

// A looping 0.1 s clip raising "Beat" at 0.05 s, for the animated object.
class ClipFiles {
  public:
    ClipFiles() {
        dir_.Write("beat.json", R"({ "length": 0.1, "loop": true, "keys": [],
            "events": [ { "time": 0.05, "name": "Beat" } ] })");
        dir_.Write("controller.json", R"({ "defaultState": "idle",
            "states": [ { "name": "idle", "clip": "beat.json", "loop": true } ], "transitions": [] })");
    }
    std::string controller() const { return dir_ / "controller.json"; }

  private:
    animtest::ScratchDir dir_;
};

// The small scene: "Floor" (box on "Ground"), "Ball" (a rigid sphere falling onto the floor),
// "Volume" (a trigger box the ball falls into), "Dancer" (an animator raising "Beat" every
// 0.1 s), "Root" with "Root/Mid" and "Root/Mid/Leaf", and a "Keeper". Every object has a probe
// running `act`; the ball's and the leaf's run a routine.
inline void BuildSmall(rt::Scene& s, const std::string& controllerPath, const Probe::Act& act) {
    rt::GameObject& floor = s.CreateObject("Floor");
    floor.transform().SetPosition({0.0f, -0.5f, 0.0f});
    floor.SetLayer(rt::PhysicsWorld::LayerIndex("Ground"));
    floor.AddComponent<rt::BoxCollider>().size = {10.0f, 1.0f, 10.0f};
    AddProbe(floor, act);

    rt::GameObject& volume = s.CreateObject("Volume");
    volume.transform().SetPosition({0.0f, 0.3f, 0.0f});
    auto& box = volume.AddComponent<rt::BoxCollider>();
    box.size = {1.0f, 0.6f, 1.0f};
    box.isTrigger = true;
    AddProbe(volume, act);

    rt::GameObject& ball = s.CreateObject("Ball");
    ball.transform().SetPosition({0.0f, 0.8f, 0.0f});
    ball.AddComponent<rt::SphereCollider>().radius = 0.2f;
    ball.AddComponent<rt::Rigidbody>();
    Probe& bp = AddProbe(ball, act);
    bp.StartRoutine(bp.Ticking());

    rt::GameObject& dancer = s.CreateObject("Dancer");
    dancer.AddComponent<rt::Animator>().LoadController(controllerPath);
    AddProbe(dancer, act);

    Probe& root = MakeProbe(s, "Root", nullptr, act);
    Probe& mid = MakeProbe(s, "Mid", &root.transform(), act);
    Probe& leaf = MakeProbe(s, "Leaf", &mid.transform(), act);
    leaf.StartRoutine(leaf.Ticking());
    s.CreateObject("Keeper").AddComponent<Keeper>();
}

// The order every probe's record keeps, whatever the probes did to the scene: Awake first and
// once; OnDestroy at most once and last; Start at most once, and before any FixedUpdate,
// Update or LateUpdate. With `finished` (the engine is gone), every probe that woke was
// destroyed.
inline void ExpectLifecycleOrder(const std::vector<std::string>& log, bool finished) {
    struct Seen {
        bool awake = false, started = false, destroyed = false;
    };
    std::map<std::string, Seen> seen;
    int problems = 0;
    auto fail = [&](const std::string& what) {
        if (++problems <= 5) ADD_FAILURE() << what;
    };
    for (size_t i = 0; i < log.size(); ++i) {
        const std::string& line = log[i];
        const size_t dot = line.find('.');
        const std::string label = line.substr(0, dot);
        const std::string hook = line.substr(dot + 1);
        Seen& s = seen[label];
        const std::string where = " (" + line + " at " + std::to_string(i) + ")";
        if (hook == "Awake") {
            if (s.awake) fail("a second Awake" + where);
            s.awake = true;
            continue;
        }
        if (!s.awake) fail("a callback before Awake" + where);
        if (s.destroyed) fail("a callback after OnDestroy" + where);
        if (hook == "Destroy") s.destroyed = true;
        if (hook == "Start") {
            if (s.started) fail("a second Start" + where);
            s.started = true;
        }
        if ((hook == "FixedUpdate" || hook == "Update" || hook == "LateUpdate") && !s.started) {
            fail("a frame callback before Start" + where);
        }
    }
    if (!finished) return;
    for (const auto& [label, s] : seen) {
        if (s.awake && !s.destroyed) fail(label + " woke but was never destroyed");
    }
}

inline int Count(const std::vector<std::string>& log, const std::string& line) {
    int n = 0;
    for (const auto& l : log) n += l == line ? 1 : 0;
    return n;
}

}  // namespace probe
