// A trigger volume destroyed while it overlaps another ends the pair the same way whichever
// phase of the frame destroyed it: its partner hears one OnTriggerExit when the destruction
// takes effect at the end of that frame, and nothing of it in between.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "../animation/AnimTestSupport.h"
#include "PhysicsTestScene.h"

namespace physics_test {
namespace {

enum class Phase {
    Outside,
    FixedUpdate,
    TriggerStay,
    Update,
    Routine,
    AnimationEvent,
    LateUpdate,
    Gui
};

using Trace = std::vector<std::string>;

// Writes what the partner volume hears into the shared trace.
class PartnerEar : public rt::Component {
  public:
    Trace* trace = nullptr;
    void OnTriggerEnter(rt::Collider& o) override {
        trace->push_back("enter " + o.gameObject().name());
    }
    void OnTriggerStay(rt::Collider& o) override {
        trace->push_back("stay " + o.gameObject().name());
    }
    void OnTriggerExit(rt::Collider& o) override {
        trace->push_back("exit " + o.gameObject().name());
    }
};

// Marks the end of each frame's GUI pass: it sits on the object made last, so it runs last.
class FrameEndMark : public rt::Component {
  public:
    Trace* trace = nullptr;
    void OnGUI() override { trace->push_back("gui-end"); }
};

// Destroys `target` once, in the phase it is armed for.
class Destroyer : public rt::Component {
  public:
    Trace* trace = nullptr;
    rt::GameObject* target = nullptr;
    Phase phase = Phase::Update;
    bool armed = false;

    void FixedUpdate() override { Act(Phase::FixedUpdate); }
    void OnTriggerStay(rt::Collider&) override { Act(Phase::TriggerStay); }
    void Update() override {
        if (armed && phase == Phase::Routine && !started) {
            started = true;
            StartRoutine(Later());
        }
        Act(Phase::Update);
    }
    void LateUpdate() override { Act(Phase::LateUpdate); }
    void OnGUI() override { Act(Phase::Gui); }
    void Strike() { Act(Phase::AnimationEvent); }
    const rt::MessageTable& Messages() const override {
        static const rt::MessageTable table{rt::On<&Destroyer::Strike>("Strike")};
        return table;
    }
    void Act(Phase now) {
        if (!armed || now != phase || !target) return;
        scene().Destroy(*target);
        trace->push_back("destroy");
        target = nullptr;
    }

  private:
    rt::Routine Later() {
        co_await rt::NextFrame();
        Act(Phase::Routine);
    }
    bool started = false;
};

struct Case {
    const char* name;
    Phase phase;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PhysicsDestroyExits : public PhysicsScene, public ::testing::WithParamInterface<Case> {
  protected:
    void SetUp() override {
        dir.Write("rig.json", animtest::kTinyRig);
        // An event on every 0.1 s pass of a looping clip, to destroy from.
        dir.Write("clips/idle.json",
                  animtest::HoldClip(0, 0.1f, true, R"([{ "time": 0.05, "name": "Strike" }])"));
        dir.Write("controller.json", R"({ "parameters": [], "defaultState": "idle",
            "states": [ { "name": "idle", "clip": "clips/idle.json" } ], "transitions": [] })");
        rt::Log::StartCapture();
        animated = animtest::BuildTiny(scene(), dir / "rig.json", dir / "controller.json", "Rig");

        // The partner: a still trigger. The target: a trigger inside it, under a parent as a
        // bone's volume would be.
        auto& partnerBox = Box("Partner", {0.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 1.0f});
        partnerBox.isTrigger = true;
        partner = &partnerBox.gameObject();
        partner->AddComponent<PartnerEar>().trace = &trace;
        rt::GameObject& holder = scene().CreateObject("Holder");
        target = &scene().CreateObject("Target", &holder.transform());
        target->transform().SetPosition({0.2f, 1.0f, 0.0f});
        auto& sphere = target->AddComponent<rt::SphereCollider>();
        sphere.radius = 0.2f;
        sphere.isTrigger = true;

        rt::GameObject& host =
            GetParam().phase == Phase::AnimationEvent ? *animated.root : *partner;
        destroyer = &host.AddComponent<Destroyer>();
        destroyer->trace = &trace;
        destroyer->target = target;
        destroyer->phase = GetParam().phase;
        scene().CreateObject("FrameEnd").AddComponent<FrameEndMark>().trace = &trace;
    }
    void TearDown() override { rt::Log::StopCapture(); }

    // A frame of three fixed steps, so steps after a destruction in the fixed phase show too.
    void Frame() { engine.Step(3.0f * kStep); }

    int Count(const Trace& t, const std::string& line) const {
        return static_cast<int>(std::count(t.begin(), t.end(), line));
    }

    animtest::ScratchDir dir;
    animtest::TinyFighter animated;
    Trace trace;
    rt::GameObject* partner = nullptr;
    rt::GameObject* target = nullptr;
    Destroyer* destroyer = nullptr;
};

TEST_P(PhysicsDestroyExits, OneExitAtTheEndOfTheFrameThatDestroyed) {
    Frame();
    ASSERT_EQ(Count(trace, "enter Target"), 1);
    trace.clear();

    destroyer->armed = true;
    if (GetParam().phase == Phase::Outside) {
        scene().Destroy(*target);
        trace.push_back("destroy");
        Frame();
    }
    // Frames until the armed phase has come round (an animation event waits for its time).
    for (int i = 0; i < 10 && std::find(trace.begin(), trace.end(), "destroy") == trace.end();
         ++i) {
        trace.clear();
        Frame();
    }
    const auto destroyed = std::find(trace.begin(), trace.end(), "destroy");
    ASSERT_NE(destroyed, trace.end()) << "the phase never came";
    const Trace after(destroyed, trace.end());
    EXPECT_EQ(Count(after, "exit Target"), 1);
    EXPECT_EQ(Count(after, "stay Target"), 0) << "a destroyed volume reports nothing more";
    // The exit comes last, after the frame's final phase.
    EXPECT_EQ(trace.back(), "exit Target");
    EXPECT_NE(std::find(after.begin(), after.end(), "gui-end"), after.end());
    EXPECT_EQ(scene().Find("Holder/Target"), nullptr);

    trace.clear();
    Frame();
    Frame();
    EXPECT_EQ(
        Count(trace, "exit Target") + Count(trace, "stay Target") + Count(trace, "enter Target"),
        0);
}

INSTANTIATE_TEST_SUITE_P(
    , PhysicsDestroyExits,
    ::testing::Values(Case{"BetweenFrames", Phase::Outside},
                      Case{"InFixedUpdate", Phase::FixedUpdate},
                      Case{"InATriggerCallback", Phase::TriggerStay},
                      Case{"InUpdate", Phase::Update}, Case{"InARoutine", Phase::Routine},
                      Case{"InAnAnimationEvent", Phase::AnimationEvent},
                      Case{"InLateUpdate", Phase::LateUpdate}, Case{"InTheGuiPass", Phase::Gui}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Both sides of a pair destroyed in one frame: neither hears of the other, nothing is left.
TEST_F(PhysicsScene, TwoVolumesDestroyedTogetherEndSilently) {
    Trace trace;
    auto& a = Box("A", {0.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 1.0f});
    a.isTrigger = true;
    a.gameObject().AddComponent<PartnerEar>().trace = &trace;
    auto& b = Box("B", {0.3f, 1.0f, 0.0f}, {1.0f, 1.0f, 1.0f});
    b.isTrigger = true;
    b.gameObject().AddComponent<PartnerEar>().trace = &trace;
    auto& c = Box("C", {-0.3f, 1.0f, 0.0f}, {1.0f, 1.0f, 1.0f});
    c.isTrigger = true;
    c.gameObject().AddComponent<PartnerEar>().trace = &trace;
    Step();
    trace.clear();
    scene().Destroy(a.gameObject());
    scene().Destroy(b.gameObject());
    Step();
    // C, the survivor, hears both leave; A and B hear nothing of each other.
    std::sort(trace.begin(), trace.end());
    EXPECT_EQ(trace, (Trace{"exit A", "exit B"}));
}

}  // namespace
}  // namespace physics_test
