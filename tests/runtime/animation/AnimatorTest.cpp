// The state machine as a fighter sees it: parameters drive transitions, clips end and return,
// triggers are spent once, events reach every listener on the fighter once per pass, and
// cross-fades blend the bones.
#include <gtest/gtest.h>

#include "AnimTestSupport.h"
#include "runtime/animation/AnimationSystem.h"

namespace {

using animtest::EventRecorder;
using animtest::YawDegrees;

// Edges without a duration switch in a single frame, while those with 0.2 cross-fade. The way out
// of swing has no condition and rests on the exit time alone. The speed limits leave a gap,
// entering turned above 2.5 and leaving below 1, so a value between them keeps the current state.
constexpr const char* kController = R"({
  "parameters": [
    { "name": "go", "kind": "bool" }, { "name": "fire", "kind": "trigger" }, { "name": "hurt", "kind": "bool" },
    { "name": "speed", "kind": "float" }, { "name": "hp", "kind": "int", "default": 3 },
    { "name": "ready", "kind": "bool", "default": true } ],
  "defaultState": "idle",
  "states": [
    { "name": "idle", "clip": "clips/idle.json" },
    { "name": "swing", "clip": "clips/swing.json" },
    { "name": "turned", "clip": "clips/turned.json" },
    { "name": "hurt", "clip": "clips/hurt.json" } ],
  "transitions": [
    { "from": "any", "to": "hurt", "conditions": [["hurt", "if"]], "duration": 0.2, "canTransitionToSelf": false },
    { "from": "idle", "to": "swing", "conditions": [["go", "if"]] },
    { "from": "idle", "to": "swing", "conditions": [["fire", "if"]] },
    { "from": "swing", "to": "idle", "hasExitTime": true, "exitTime": 1.0 },
    { "from": "idle", "to": "turned", "conditions": [["speed", "greater", 2.5]], "duration": 0.2 },
    { "from": "turned", "to": "idle", "conditions": [["speed", "less", 1]], "duration": 0.2 },
    { "from": "hurt", "to": "idle", "conditions": [["hurt", "ifnot"]] } ] })";

// The events are listed out of time order, yet the tests expect Begin, Hit, Done, so file order
// must not decide the firing order. Done sits exactly on the clip's length and tests that the end
// point itself counts as passed.
constexpr const char* kSwing = R"({ "length": 0.5, "loop": false,
  "keys": [ { "time": 0, "rotations": { "Arm": [0, 0, 0] } }, { "time": 0.5, "rotations": { "Arm": [0, 90, 0] } } ],
  "events": [ { "time": 0.5, "name": "Done" }, { "time": 0, "name": "Begin" }, { "time": 0.2, "name": "Hit" } ] })";

// Each test gets its own scratch files, engine and fighter. The directory is declared before the
// engine, so it is destroyed after it. The recorder is a plain pointer to a component owned by the
// fighter's root and is usable only while that root lives.
class AnimatorTest : public ::testing::Test {
  protected:
    // The clips and the controller are written before the fighter is built from them. Capture also
    // starts before the build, so that complaints about loading land in the log that the first
    // test expects to be empty.
    AnimatorTest() : engine(rt::EngineServices{}) {
        dir.Write("rig.json", animtest::kTinyRig);
        dir.Write("clips/idle.json",
                  animtest::HoldClip(
                      0, 1.0f, true,
                      R"([{ "time": 0, "name": "IdleStart" }, { "time": 0.5, "name": "Beat" }])"));
        dir.Write("clips/swing.json", kSwing);
        dir.Write(
            "clips/turned.json",
            animtest::HoldClip(90, 1.0f, true,
                               R"([{ "time": 0, "name": "B0" }, { "time": 0.1, "name": "B1" }])"));
        dir.Write("clips/hurt.json",
                  animtest::HoldClip(-90, 0.4f, false, R"([{ "time": 0, "name": "A" }])"));
        dir.Write("controller.json", kController);
        rt::Log::StartCapture();
        fighter = animtest::BuildTiny(engine.scene(), dir / "rig.json", dir / "controller.json");
        recorder = &fighter.root->AddComponent<EventRecorder>();
    }
    ~AnimatorTest() override { rt::Log::StopCapture(); }

    rt::Animator& anim() { return *fighter.animator; }
    rt::Transform& arm() { return *fighter.bones.at("Arm"); }
    // Hands over the events and leaves an empty list behind, so the next call returns just what
    // was raised since this one.
    std::vector<std::string> TakeEvents() { return std::exchange(recorder->received, {}); }
    // The default step of 0.125 is exact in binary, so four frames add up to precisely 0.5 s.
    // Tests that expect an event or a clip end on a given frame depend on that; a step such as 0.1
    // could land just short.
    void Run(int frames, float dt = 0.125f) {
        for (int i = 0; i < frames; ++i) engine.Step(dt);
    }

    animtest::ScratchDir dir;
    rt::Engine engine;
    animtest::TinyFighter fighter;
    EventRecorder* recorder = nullptr;
};

TEST_F(AnimatorTest, StartsInTheDefaultStateWithItsEntryEventAndDefaults) {
    EXPECT_TRUE(anim().GetBool("ready"));
    EXPECT_EQ(anim().GetInteger("hp"), 3);
    Run(1);
    EXPECT_EQ(anim().currentStateName(), "Base Layer.idle");
    // The recorder is attached after the fighter is built and still hears the event at time 0, so
    // entry events have to wait for the first frame.
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"IdleStart"});
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty log.
    EXPECT_TRUE(rt::Log::Captured().empty()) << rt::Log::Captured().front();
}

TEST_F(AnimatorTest, BoolEntersTheStateAndItsClipTurnsTheBone) {
    Run(1);
    anim().SetBool("go", true);
    // The transition and the clip's first advance share this frame: the whole 0.25 s goes to the
    // new state, which gives 0.25 / 0.5 = 0.5 in normalized time and half of the 90 degree turn.
    engine.Step(0.25f);
    EXPECT_EQ(anim().currentStateName(), "Base Layer.swing");
    EXPECT_EQ(anim().CurrentClipNames(), std::vector<std::string>{"swing"});
    EXPECT_NEAR(anim().normalizedTime(), 0.5f, 1e-4f);
    EXPECT_NEAR(YawDegrees(arm()), 45.0f, 0.01f);  // halfway between the keys: slerped
}

TEST_F(AnimatorTest, ReturnsWhenTheClipEndsAfterItsLastEvent) {
    Run(1);
    anim().SetBool("go", true);
    Run(1);
    // Drops IdleStart and Begin, so the list checked below holds only what the rest of the swing
    // raises.
    TakeEvents();
    anim().SetBool("go", false);
    Run(3);  // 0.125 .. 0.5 into the clip: the end is reached on this frame
    EXPECT_EQ(anim().currentStateName(), "Base Layer.swing");
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"Hit", "Done"}));
    // The exit time is looked at before the clip advances. The frame that reaches 0.5 s therefore
    // still ends in swing, and the return happens one frame later.
    Run(1);
    EXPECT_EQ(anim().currentStateName(), "Base Layer.idle");
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"IdleStart"});
}

TEST_F(AnimatorTest, AStillRaisedBoolReentersAfterTheReturn) {
    Run(1);
    anim().SetBool("go", true);
    // Frame by frame: the first four bring swing to 0.125, 0.25, 0.375 and 0.5 s, the fifth goes
    // back to idle, and the sixth enters swing again because the bool still holds. That makes two
    // Begin events.
    Run(6);  // swing (0.5 s), back to idle, straight into swing again
    EXPECT_EQ(anim().currentStateName(), "Base Layer.swing");
    EXPECT_EQ(animtest::CountContaining(TakeEvents(), "Begin"), 2);
}

TEST_F(AnimatorTest, TriggerIsSpentByTheTransitionItFires) {
    Run(1);
    anim().SetTrigger("fire");
    Run(1);
    EXPECT_EQ(anim().currentStateName(), "Base Layer.swing");
    EXPECT_FALSE(anim().GetTrigger("fire"));
    // Three frames finish the swing, the fourth returns to idle, and the other four would show a
    // second swing if the trigger were still set.
    Run(8);  // back to idle and staying there
    EXPECT_EQ(anim().currentStateName(), "Base Layer.idle");
    EXPECT_EQ(animtest::CountContaining(TakeEvents(), "Begin"), 1);
}

TEST_F(AnimatorTest, TriggerWaitsUntilAStateUsesIt) {
    Run(1);
    anim().SetBool("go", true);
    Run(1);
    // Lowered so that only the trigger can explain the second swing at the end.
    anim().SetBool("go", false);
    anim().SetTrigger("fire");  // the swing state has no use for it
    Run(1);
    EXPECT_TRUE(anim().GetTrigger("fire"));
    // The swing stands at 0.25 s here. The four frames bring 0.375 s, 0.5 s, the return to idle,
    // and the new swing that spends the trigger.
    Run(4);  // swing ends, idle takes the trigger and swings once more
    EXPECT_EQ(anim().currentStateName(), "Base Layer.swing");
    EXPECT_FALSE(anim().GetTrigger("fire"));
}

TEST_F(AnimatorTest, EventsFireOncePerLoopPassInOrder) {
    // The passes start at 0, 1 and 2 s and the beats fall on 0.5, 1.5 and 2.5 s. The last beat
    // lies exactly on the final frame's time and counts, while a frame that lands on a loop point
    // must raise IdleStart once, not for both the old pass and the new one.
    Run(20);  // 2.5 s of a 1 s loop with events at 0 and 0.5
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"IdleStart", "Beat", "IdleStart", "Beat",
                                                      "IdleStart", "Beat"}));
}

TEST_F(AnimatorTest, ALongFrameFiresEveryPassedEventOnceInTimeOrder) {
    Run(1);
    TakeEvents();
    anim().Play("swing");
    // Far past the end of a clip that does not loop. The engine holds a frame to
    // Time::kMaxDeltaTime; the animator itself takes a step of any length.
    anim().Tick(2.0f);
    // No IdleStart follows Done: the 1.5 s left over after the clip's end do not carry into idle
    // within the same tick.
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"Begin", "Hit", "Done"}));
}

TEST_F(AnimatorTest, EventsReachEveryComponentOfTheRootThatHandlesThem) {
    auto& second = fighter.root->AddComponent<EventRecorder>("second:");
    fighter.root->AddComponent<rt::Component>();  // declares nothing, receives nothing
    Run(1);
    anim().SetBool("go", true);
    // Two frames take swing to 0.25 s, past Hit at 0.2 s but short of Done at 0.5 s.
    Run(2);
    EXPECT_EQ(recorder->received, (std::vector<std::string>{"IdleStart", "Begin", "Hit"}));
    EXPECT_EQ(second.received,
              (std::vector<std::string>{"second:IdleStart", "second:Begin", "second:Hit"}));
}

TEST_F(AnimatorTest, CrossFadeBlendsHalfwayAtHalfTheDuration) {
    Run(1, 0.1f);
    anim().SetFloat("speed", 3.0f);
    engine.Step(0.1f);  // 0.1 s into a 0.2 s fade from 0 to 90 degrees
    EXPECT_EQ(anim().currentStateName(), "Base Layer.turned");
    EXPECT_TRUE(anim().IsInTransition());
    // While a fade runs, the incoming clip is listed first and the outgoing one after it.
    EXPECT_EQ(anim().CurrentClipNames(), (std::vector<std::string>{"turned", "idle"}));
    EXPECT_NEAR(YawDegrees(arm()), 45.0f, 0.01f);
    engine.Step(0.1f);
    EXPECT_FALSE(anim().IsInTransition());
    EXPECT_NEAR(YawDegrees(arm()), 90.0f, 0.01f);
}

TEST_F(AnimatorTest, DuringAFadeOnlyTheIncomingClipRaisesEvents) {
    Run(3);  // idle at 0.375 s
    TakeEvents();
    anim().SetFloat("speed", 3.0f);
    Run(1);  // idle's own time passes its 0.5 s beat while it fades out
    // The turned clip runs from 0 to 0.125 s in this frame and so passes B0 at 0 and B1 at 0.1 s.
    // Beat would appear here if the outgoing clip still raised events.
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"B0", "B1"}));
}

TEST_F(AnimatorTest, AnInterruptedFadeStartsFromThePoseOnScreen) {
    Run(1, 0.1f);
    anim().SetFloat("speed", 3.0f);
    engine.Step(0.1f);  // halfway to 90
    const float before = YawDegrees(arm());
    anim().SetBool("hurt", true);  // any-state: cuts into the fade
    engine.Step(0.01f);            // 5% of the way from what was shown (45) to -90
    EXPECT_EQ(anim().currentStateName(), "Base Layer.hurt");
    // Neither turned nor idle is listed, since the new fade blends from the captured pose and not
    // from a clip that is still playing.
    EXPECT_EQ(anim().CurrentClipNames(), std::vector<std::string>{"hurt"});
    EXPECT_NEAR(before, 45.0f, 0.01f);
    // 0.01 s of a 0.2 s fade is 5%, so the arm has moved 6.75 of the 135 degrees and stands at
    // 38.25. A fade that started from idle's 0 or turned's 90 would give a different angle.
    EXPECT_NEAR(YawDegrees(arm()), 45.0f - 135.0f * 0.05f, 0.01f);
}

TEST_F(AnimatorTest, AnyStateTransitionDoesNotRestartItsOwnState) {
    Run(1);
    TakeEvents();
    anim().SetBool("hurt", true);
    // The bool stays raised for 0.75 s, longer than the 0.4 s clip. Without canTransitionToSelf
    // set to false, the any-state edge would hold again in hurt and raise A more than once.
    Run(6);
    EXPECT_EQ(anim().currentStateName(), "Base Layer.hurt");
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"A"});
    anim().SetBool("hurt", false);
    Run(2);  // the fade in (0.2 s) is over before the way out is looked at
    EXPECT_EQ(anim().currentStateName(), "Base Layer.idle");
}

TEST_F(AnimatorTest, PlayJumpsWithoutAFade) {
    Run(1);
    // Play takes the full name with its layer as well as the bare state name used elsewhere, and
    // the state name changes at once, before a frame has run.
    anim().Play("Base Layer.turned");
    EXPECT_EQ(anim().currentStateName(), "Base Layer.turned");
    Run(1);
    EXPECT_FALSE(anim().IsInTransition());
    // The idle to turned edge would need 0.2 s and show about 56 degrees after this 0.125 s frame.
    // The full 90 shows that Play does not borrow that edge's fade.
    EXPECT_NEAR(YawDegrees(arm()), 90.0f, 0.01f);
    anim().Play("no_such_state");  // reported, ignored
    EXPECT_EQ(anim().currentStateName(), "Base Layer.turned");
    EXPECT_EQ(animtest::CountContaining(rt::Log::Captured(), "no_such_state"), 1);
}

TEST_F(AnimatorTest, UnknownParametersReadAsUnsetAndTheStateNameIsTheMachines) {
    EXPECT_FALSE(anim().GetBool("nothing"));
    EXPECT_FALSE(anim().GetTrigger("nothing"));
    EXPECT_EQ(anim().GetFloat("nothing"), 0.0f);
    EXPECT_EQ(anim().GetInteger("nothing"), 0);
    anim().SetBool("extra", true);  // not declared: still kept
    EXPECT_TRUE(anim().GetBool("extra"));
    // A trigger that was not set yields false. ResetTrigger below clears one that was set without
    // any transition having used it, so the later frame stays in idle.
    EXPECT_FALSE(anim().ConsumeTrigger("fire"));
    anim().SetTrigger("fire");
    anim().ResetTrigger("fire");
    EXPECT_FALSE(anim().GetTrigger("fire"));
    Run(1);
    // With a controller this call leaves the name alone; without one, as in the next test, the
    // name is simply kept.
    anim().SetCurrentStateName("Base Layer.elsewhere");  // the machine owns the state
    EXPECT_EQ(anim().currentStateName(), "Base Layer.idle");
}

TEST(AnimatorWithoutController, KeepsTheParametersAndTheNameItIsGiven) {
    rt::Engine engine(rt::EngineServices{});
    auto& anim = engine.scene().CreateObject("f").AddComponent<rt::Animator>();
    EXPECT_EQ(anim.currentStateName(), "Base Layer.attack_idle");
    anim.SetCurrentStateName("Base Layer.jump");
    anim.SetTrigger("Down");
    // Reading and clearing are one step: the first call gets the trigger and the second finds it
    // gone.
    EXPECT_TRUE(anim.ConsumeTrigger("Down"));
    EXPECT_FALSE(anim.ConsumeTrigger("Down"));
    engine.Step(0.02f);
    EXPECT_EQ(anim.currentStateName(), "Base Layer.jump");
    EXPECT_TRUE(anim.CurrentClipNames().empty());
}

TEST_F(AnimatorTest, SystemTicksOnlyLiveAnimators) {
    Run(1);
    auto* system = engine.scene().GetSystem<rt::AnimationSystem>();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->animatorCount(), 1u);
    fighter.root->SetActive(false);
    // The bool would start a swing on the next frame, so staying in idle proves that the inactive
    // fighter was not ticked.
    anim().SetBool("go", true);
    Run(2);
    EXPECT_EQ(anim().currentStateName(), "Base Layer.idle");
    // The fixture's pointers into the fighter must not be used after this. The system's count is
    // read only after a further frame has run.
    engine.scene().Destroy(*fighter.root);
    Run(1);
    EXPECT_EQ(system->animatorCount(), 0u);
}

// Each condition mode against a value on either side of its threshold.
struct ConditionCase {
    const char* kind;
    const char* mode;
    float threshold;
    float value;
    bool fires;
};

class AnimatorConditions : public ::testing::TestWithParam<ConditionCase> {};

TEST_P(AnimatorConditions, FireExactlyWhenTheyHold) {
    const ConditionCase& c = GetParam();
    animtest::ScratchDir dir;
    dir.Write("rig.json", animtest::kTinyRig);
    dir.Write("a.json", animtest::HoldClip(0, 1, true));
    // For a float case this yields ["p", "greater", 0.500000]. std::to_string prints six decimals,
    // so an int threshold of 2 arrives as 2.000000 and has to be accepted in that form. No default
    // state is given, and the test relies on the first one listed.
    dir.Write("c.json", std::string(R"({ "parameters": [ { "name": "p", "kind": ")") + c.kind +
                            R"(" } ],
      "states": [ { "name": "from", "clip": "a.json" }, { "name": "to", "clip": "a.json" } ],
      "transitions": [ { "from": "from", "to": "to", "conditions": [["p", ")" +
                            c.mode + "\", " + std::to_string(c.threshold) + "]] } ] }");
    rt::Engine engine(rt::EngineServices{});
    auto f = animtest::BuildTiny(engine.scene(), dir / "rig.json", dir / "c.json");
    // Stops on a controller that did not load properly. Otherwise a rejected condition could pass
    // for one that does not hold.
    ASSERT_TRUE(f.animator->controller->problems().empty())
        << f.animator->controller->problems().front();
    // Enters the start state before p is set. An unset p already satisfies some conditions, such
    // as 0 being less than 0.5, yet those cases may expect to stay, so this frame must not take a
    // transition.
    engine.Step(0.05f);
    const std::string kind = c.kind;
    if (kind == "bool") f.animator->SetBool("p", c.value != 0.0f);
    if (kind == "trigger" && c.value != 0.0f) f.animator->SetTrigger("p");
    if (kind == "float") f.animator->SetFloat("p", c.value);
    if (kind == "int") f.animator->SetInteger("p", static_cast<int>(c.value));
    engine.Step(0.05f);
    EXPECT_EQ(f.animator->currentStateName(), c.fires ? "Base Layer.to" : "Base Layer.from");
}

// The pairs at the threshold itself, such as 0.5 against 0.5, fix greater and less as strict
// comparisons.
INSTANTIATE_TEST_SUITE_P(
    AnimModes, AnimatorConditions,
    ::testing::Values(
        ConditionCase{"bool", "if", 0, 1, true}, ConditionCase{"bool", "if", 0, 0, false},
        ConditionCase{"bool", "ifnot", 0, 0, true}, ConditionCase{"bool", "ifnot", 0, 1, false},
        ConditionCase{"trigger", "if", 0, 1, true}, ConditionCase{"trigger", "if", 0, 0, false},
        ConditionCase{"float", "greater", 0.5f, 0.6f, true},
        ConditionCase{"float", "greater", 0.5f, 0.5f, false},
        ConditionCase{"float", "less", 0.5f, 0.4f, true},
        ConditionCase{"float", "less", 0.5f, 0.5f, false},
        ConditionCase{"int", "equals", 2, 2, true}, ConditionCase{"int", "equals", 2, 3, false},
        ConditionCase{"int", "notequal", 2, 3, true}, ConditionCase{"int", "notequal", 2, 2, false},
        ConditionCase{"int", "greater", 2, 3, true}, ConditionCase{"int", "less", 2, 2, false}));

}  // namespace
