// Broken animation data never stops the game: each problem is told once, at load, naming the
// file and what is wrong, and everything else keeps working.
#include <gtest/gtest.h>

#include "AnimTestSupport.h"

namespace {

// One fault and the single log line it must cause. The test writes the texts into a scratch
// folder, where the clip paths inside them are found.
struct Problem {
    const char* label;
    const char* controller;  // states and transitions to use
    const char* idleClip;    // text of clips/idle.json
    const char* mentions;    // the offending name the one report must carry
    const char* file;        // the file it must name
    // What the controller's ok() must give; state and pose are checked only when it is true.
    bool controllerUsable;
};

// The only key, at time 0, turns the arm by 30 degrees, so the pose is the same at any time in the
// clip and the checks need no exact moment.
constexpr const char* kGoodIdle =
    R"({ "length": 1, "loop": true, "keys": [ { "time": 0, "rotations": { "Arm": [0, 30, 0] } } ] })";

// Each row breaks one thing and leaves the rest sound, so a single report is right. A label
// becomes a test name, and the test compares it with "malformed clip", so a change to that label
// must be made there too.
const Problem kProblems[] = {
    {"bone the rig lacks", R"({ "states": [ { "name": "idle", "clip": "clips/idle.json" } ] })",
     R"({ "length": 1, "loop": true, "keys": [ { "time": 0, "rotations": { "Arm": [0, 30, 0], "Tail": [0, 0, 40] } } ] })",
     "\"Tail\"", "idle.json", true},
    {"state naming a missing clip file",
     R"({ "states": [ { "name": "idle", "clip": "clips/idle.json" }, { "name": "broken", "clip": "clips/nothere.json" } ] })",
     kGoodIdle, "\"broken\"", "nothere.json", true},
    {"state without a clip",
     R"({ "states": [ { "name": "idle", "clip": "clips/idle.json" }, { "name": "bare" } ] })",
     kGoodIdle, "\"bare\"", "controller.json", true},
    {"transition to an unknown state",
     R"({ "parameters": [ { "name": "go", "kind": "bool" } ],
         "states": [ { "name": "idle", "clip": "clips/idle.json" } ],
         "transitions": [ { "from": "idle", "to": "nowhere", "conditions": [["go", "if"]] } ] })",
     kGoodIdle, "\"nowhere\"", "controller.json", true},
    {"condition on an undeclared parameter",
     R"({ "states": [ { "name": "idle", "clip": "clips/idle.json" }, { "name": "other", "clip": "clips/idle.json" } ],
         "transitions": [ { "from": "idle", "to": "other", "conditions": [["ghost", "if"]] } ] })",
     kGoodIdle, "\"ghost\"", "controller.json", true},
    {"malformed clip", R"({ "states": [ { "name": "idle", "clip": "clips/idle.json" } ] })",
     "{ \"length\": 1, \"keys\": [", "\"idle\"", "idle.json", true},
    {"malformed controller", "{ \"states\": [ { \"name\": ", kGoodIdle, "malformed",
     "controller.json", false},
};

class AnimAssetProblems : public ::testing::TestWithParam<Problem> {};

TEST_P(AnimAssetProblems, AreReportedOnceAndSkipped) {
    const Problem& p = GetParam();
    animtest::ScratchDir dir;
    dir.Write("rig.json", animtest::kTinyRig);
    dir.Write("clips/idle.json", p.idleClip);
    dir.Write("controller.json", p.controller);
    // Capture starts before the engine loads anything and ends after the inner block has destroyed
    // it, so a report made at teardown counts too.
    rt::Log::StartCapture();
    {
        rt::Engine engine(rt::EngineServices{});
        // Two fighters share the asset: the problem is still told only once.
        auto one =
            animtest::BuildTiny(engine.scene(), dir / "rig.json", dir / "controller.json", "One");
        auto two =
            animtest::BuildTiny(engine.scene(), dir / "rig.json", dir / "controller.json", "Two");
        // Both animators must hold the same controller object; with one each, the problem could be
        // told twice.
        EXPECT_EQ(one.animator->controller, two.animator->controller);
        // Makes the condition on go true: had the transition to the unknown state been kept, it
        // could fire here. In the other rows go is not declared, and setting it must not log
        // anything.
        one.animator->SetBool("go", true);
        // Ten steps, 0.5 s in all, would repeat a report that is made on each frame.
        for (int i = 0; i < 10; ++i) engine.Step(0.05f);
        EXPECT_EQ(one.animator->controller->ok(), p.controllerUsable);
        if (p.controllerUsable) {
            EXPECT_EQ(one.animator->currentStateName(), "Base Layer.idle");
        }
        // Two rows have no arm pose to check: with the malformed clip idle has nothing to play,
        // and with the malformed controller there is no state to be in.
        if (std::string(p.label) != "malformed clip" && p.controllerUsable) {
            // What is sound still plays: the good clip turns the arm.
            EXPECT_NEAR(animtest::YawDegrees(*one.bones.at("Arm")), 30.0f, 0.01f);
        }
    }
    rt::Log::StopCapture();
    const auto& lines = rt::Log::Captured();
    int matching = 0;
    for (const auto& l : lines) {
        matching += (l.find(p.mentions) != std::string::npos && l.find(p.file) != std::string::npos)
                        ? 1
                        : 0;
    }
    EXPECT_EQ(matching, 1) << p.label;
    // Both counts are needed: the first finds the line with the right name and file, this one
    // rules out any further complaint.
    EXPECT_EQ(lines.size(), 1u) << p.label << ": " << (lines.empty() ? "" : lines.front());
}

INSTANTIATE_TEST_SUITE_P(AnimBadData, AnimAssetProblems, ::testing::ValuesIn(kProblems),
                         [](const ::testing::TestParamInfo<Problem>& info) {
                             // Test names take no spaces, so "bone the rig lacks" becomes
                             // bone_the_rig_lacks; two labels must not end up the same.
                             std::string name;
                             for (const char* c = info.param.label; *c; ++c)
                                 name += std::isalnum(*c) ? *c : '_';
                             return name;
                         });

TEST(AnimAssetProblemsState, AStateWhoseClipIsMissingStillPlaysAsTheRestPose) {
    animtest::ScratchDir dir;
    dir.Write("rig.json", animtest::kTinyRig);
    dir.Write("clips/idle.json", kGoodIdle);
    dir.Write("controller.json", R"({ "states": [ { "name": "idle", "clip": "clips/idle.json" },
                                                 { "name": "broken", "clip": "clips/nothere.json" } ] })");
    rt::Log::StartCapture();
    rt::Engine engine(rt::EngineServices{});
    auto f = animtest::BuildTiny(engine.scene(), dir / "rig.json", dir / "controller.json");
    engine.Step(0.05f);
    // The arm is seen at 30 degrees first, so the 0 after Play shows that it returned to rest
    // instead of keeping the idle pose.
    EXPECT_NEAR(animtest::YawDegrees(*f.bones.at("Arm")), 30.0f, 0.01f);
    f.animator->Play("broken");
    engine.Step(0.05f);
    EXPECT_EQ(f.animator->currentStateName(), "Base Layer.broken");
    EXPECT_NEAR(animtest::YawDegrees(*f.bones.at("Arm")), 0.0f, 0.01f);
    EXPECT_TRUE(f.animator->CurrentClipNames().empty());
    rt::Log::StopCapture();
}

TEST(AnimAssetProblemsState, AMissingControllerFileGivesAnIdleAnimator) {
    rt::Log::StartCapture();
    rt::Engine engine(rt::EngineServices{});
    auto& anim = engine.scene().CreateObject("f").AddComponent<rt::Animator>();
    EXPECT_FALSE(anim.LoadController("/nonexistent/zk/controller.json"));
    engine.Step(0.05f);
    // No controller declares Punch1 here, yet the value must be kept and read back.
    anim.SetBool("Punch1", true);
    EXPECT_TRUE(anim.GetBool("Punch1"));
    rt::Log::StopCapture();
    // The step and the parameter calls must add no second line with this path.
    EXPECT_EQ(animtest::CountContaining(rt::Log::Captured(), "/nonexistent/zk/controller.json"), 1);
}

}  // namespace
