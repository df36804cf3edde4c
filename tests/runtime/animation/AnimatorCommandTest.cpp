// The rules that keep a state machine's commands from trapping a fighter: the first raised
// any-state transition decides, a state left early clears the bool it owns, and a command no
// transition can take or wait for is dropped rather than queued.
#include <gtest/gtest.h>

#include "AnimTestSupport.h"

namespace {

// idle -> move on "move"; any -> fall on "fall", then any -> reel on "reel"; fall -> lie at its
// end, lie -> idle on "up" (a waiting command). No clip event clears anything, so only the
// animator's own rules do.
constexpr const char* kController = R"({
  "parameters": [ { "name": "move", "kind": "bool" }, { "name": "reel", "kind": "bool" },
                  { "name": "fall", "kind": "bool" }, { "name": "up", "kind": "bool" } ],
  "defaultState": "idle",
  "states": [
    { "name": "idle", "clip": "clips/idle.json" },
    { "name": "move", "clip": "clips/short.json", "owns": "move" },
    { "name": "reel", "clip": "clips/short.json", "owns": "reel" },
    { "name": "fall", "clip": "clips/short.json", "owns": "fall" },
    { "name": "lie", "clip": "clips/idle.json", "owns": "up" } ],
  "transitions": [
    { "from": "any", "to": "fall", "conditions": [["fall", "if"]], "canTransitionToSelf": false },
    { "from": "any", "to": "reel", "conditions": [["reel", "if"]], "canTransitionToSelf": false },
    { "from": "idle", "to": "move", "conditions": [["move", "if"]] },
    { "from": "reel", "to": "move", "conditions": [["move", "if"]] },
    { "from": "move", "to": "idle", "hasExitTime": true },
    { "from": "reel", "to": "idle", "hasExitTime": true },
    { "from": "fall", "to": "idle", "conditions": [["up", "if"]], "hasExitTime": true },
    { "from": "fall", "to": "lie", "hasExitTime": true },
    { "from": "lie", "to": "idle", "conditions": [["up", "if"]] } ] })";

class AnimatorCommands : public ::testing::Test {
  protected:
    AnimatorCommands() : engine(rt::EngineServices{}) {
        dir.Write("rig.json", animtest::kTinyRig);
        dir.Write("clips/idle.json", animtest::HoldClip(0, 1.0f, true));
        dir.Write("clips/short.json", animtest::HoldClip(45, 0.5f, false));
        dir.Write("controller.json", kController);
        fighter = animtest::BuildTiny(engine.scene(), dir / "rig.json", dir / "controller.json");
        Run(1);
    }
    rt::Animator& anim() { return *fighter.animator; }
    std::string State() {
        return anim().currentStateName().substr(std::string("Base Layer.").size());
    }
    // Steps `frames` frames of 0.1 s and returns each state entered on the way.
    std::vector<std::string> Run(int frames) {
        std::vector<std::string> entered;
        for (int i = 0; i < frames; ++i) {
            const std::string before = anim().currentStateName();
            engine.Step(0.1f);
            if (anim().currentStateName() != before) entered.push_back(State());
        }
        return entered;
    }

    animtest::ScratchDir dir;
    rt::Engine engine;
    animtest::TinyFighter fighter;
};

TEST_F(AnimatorCommands, TheFirstRaisedAnyStateTransitionDecidesEvenWhenItsStateIsPlaying) {
    anim().SetBool("fall", true);
    anim().SetBool("reel", true);  // raised with the fall, as a finishing blow raises both
    EXPECT_EQ(Run(4), std::vector<std::string>{"fall"}) << "no flip between the fall and the reel";
    EXPECT_FALSE(anim().GetBool("reel")) << "the reel lost to the fall and is dropped";
    EXPECT_EQ(Run(10), std::vector<std::string>{"lie"});
    EXPECT_FALSE(anim().GetBool("fall")) << "left at its end: cleared with no end event";
}

TEST_F(AnimatorCommands, AMoveStartedDuringAReelPlaysOnceAndTheReelIsOver) {
    anim().SetBool("reel", true);
    Run(2);
    anim().SetBool("move", true);
    EXPECT_EQ(Run(20), (std::vector<std::string>{"move", "idle"}));
    EXPECT_FALSE(anim().GetBool("reel"));
    EXPECT_FALSE(anim().GetBool("move"));
}

TEST_F(AnimatorCommands, AHitDuringAMoveEndsTheMoveForGood) {
    anim().SetBool("move", true);
    Run(2);
    anim().SetBool("reel", true);
    EXPECT_EQ(Run(20), (std::vector<std::string>{"reel", "idle"}));
    EXPECT_FALSE(anim().GetBool("move")) << "an interrupted move never starts itself again";
}

TEST_F(AnimatorCommands, ACommandNoTransitionCanTakeIsDroppedAndOneThatIsWaitedForIsKept) {
    anim().SetBool("move", true);
    Run(2);
    anim().SetBool("up", true);  // the move has no use for it: not queued for later
    Run(1);
    EXPECT_FALSE(anim().GetBool("up"));
    EXPECT_EQ(Run(20), std::vector<std::string>{"idle"});

    anim().SetBool("fall", true);
    Run(2);
    anim().SetBool("up", true);  // the fall waits for it at its end
    Run(1);
    EXPECT_TRUE(anim().GetBool("up"));
    EXPECT_EQ(Run(10), std::vector<std::string>{"idle"});
    EXPECT_FALSE(anim().GetBool("up"))
        << "the rise skipped the lying state that owns it, which never saw it";
}

TEST_F(AnimatorCommands, AnOwnedParameterMustBeABool) {
    dir.Write("bad.json", R"({ "parameters": [ { "name": "n", "kind": "int" } ],
      "states": [ { "name": "a", "clip": "clips/idle.json", "owns": "n" },
                  { "name": "b", "clip": "clips/idle.json", "owns": "nothing" } ] })");
    const auto c = rt::AnimatorController::Load(dir / "bad.json");
    ASSERT_EQ(c->states.size(), 2u);
    EXPECT_EQ(c->states[0].owned, -1);
    EXPECT_EQ(c->problems().size(), 2u);
}

}  // namespace
