// The smoothed named axes: they land exactly on full deflection and on rest, turn round
// through 0, and take the keyboard's share alongside the pad's raw value.
#include <gtest/gtest.h>

#include "runtime/input/AxisSmoother.h"
#include "runtime/input/Input.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

// Runs `frames` frames of the input phase's end on a bare input layer.
void Frames(rt::Input& in, int frames) {
    for (int i = 0; i < frames; ++i) {
        rt::AxisSmoother::Update(in, kFrame);
        in.BeginFrame();
    }
}

struct StepCase {
    const char* what;
    float current, target, dt, expected;
};

class AxisStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(AxisStep, MovesAtItsRateAndNeverOvershoots) {
    const StepCase& c = GetParam();
    EXPECT_EQ(rt::AxisSmoother::Step(c.current, c.target, c.dt), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    AxisSteps, AxisStep,
    ::testing::Values(StepCase{"a push from rest moves by the sensitivity", 0.0f, 1.0f, 0.1f, 0.3f},
                      StepCase{"the last step lands exactly on full", 0.9f, 1.0f, 0.1f, 1.0f},
                      StepCase{"letting go returns by the gravity", 1.0f, 0.0f, 0.1f, 0.7f},
                      StepCase{"and lands exactly on rest", 0.2f, 0.0f, 0.1f, 0.0f},
                      StepCase{"turning round drops to 0 first", 0.8f, -1.0f, 0.1f, -0.3f},
                      StepCase{"a half push stays at half", 0.5f, 0.5f, 0.1f, 0.5f},
                      StepCase{"no time, no change", 0.4f, 1.0f, 0.0f, 0.4f}));

TEST(AxisSmoother, AFullPadPushReadsExactlyOneAndLetGoExactlyZero) {
    rt::Input in;
    in.FeedAxis("Vertical", -1.0f);
    Frames(in, 5);
    const float partway = rt::AxisSmoother::GetAxis(in, "Vertical");
    EXPECT_LT(partway, 0.0f);
    EXPECT_GT(partway, -1.0f);
    Frames(in, 30);
    EXPECT_EQ(rt::AxisSmoother::GetAxis(in, "Vertical"), -1.0f);
    EXPECT_EQ(in.GetAxisRaw("Vertical"), -1.0f) << "the raw value stays as the pad gave it";
    in.FeedAxis("Vertical", 0.0f);
    Frames(in, 30);
    EXPECT_EQ(rt::AxisSmoother::GetAxis(in, "Vertical"), 0.0f);
}

TEST(AxisSmoother, KeysPushTheSameAxesAndOppositeKeysCancel) {
    rt::Input in;
    in.FeedKey("d", true);
    Frames(in, 30);
    EXPECT_EQ(rt::AxisSmoother::GetAxis(in, "Horizontal"), 1.0f);
    in.FeedKey("left", true);
    Frames(in, 30);
    EXPECT_EQ(rt::AxisSmoother::GetAxis(in, "Horizontal"), 0.0f);
    in.FeedKey("d", false);
    Frames(in, 30);
    EXPECT_EQ(rt::AxisSmoother::GetAxis(in, "Horizontal"), -1.0f);
    in.FeedKey("w", true);
    Frames(in, 30);
    EXPECT_EQ(rt::AxisSmoother::GetAxis(in, "Vertical"), 1.0f);
}

TEST(AxisSmoother, PadAndKeyboardTogetherNeverPassFullDeflection) {
    rt::Input in;
    in.FeedAxis("Horizontal", 0.6f);
    in.FeedKey("right", true);
    Frames(in, 30);
    EXPECT_EQ(rt::AxisSmoother::GetAxis(in, "Horizontal"), 1.0f);
}

TEST(AxisSmoother, TriggerAxesAndUnknownNames) {
    rt::Input in;
    in.FeedAxis("Right Trigger", 1.0f);
    in.FeedKey("q", true);
    Frames(in, 30);
    EXPECT_EQ(rt::AxisSmoother::GetAxis(in, "Right Trigger"), 1.0f);
    EXPECT_EQ(rt::AxisSmoother::GetAxis(in, "Left Trigger"), 1.0f);
    EXPECT_EQ(rt::AxisSmoother::GetAxis(in, "Mouse X"), 0.0f);
}

TEST(AxisSmoother, LosingTheFocusLetsEveryAxisGo) {
    rt::Input in;
    in.FeedAxis("Horizontal", 1.0f);
    Frames(in, 30);
    in.ReleaseAll();
    EXPECT_EQ(rt::AxisSmoother::GetAxis(in, "Horizontal"), 0.0f);
}

}  // namespace

// Keys have no travel: the axis is full on the key's own frame and at rest on the frame it is
// let go, so a shoulder combination that wants full deflection fires at once.
TEST(AxisSmoother, KeysReachFullTravelAtOnceAndLetGoAtOnce) {
    rt::Input in;
    in.FeedKey("w", true);
    Frames(in, 1);
    EXPECT_EQ(rt::AxisSmoother::GetAxis(in, "Vertical"), 1.0f);
    in.FeedKey("w", false);
    Frames(in, 1);
    EXPECT_EQ(rt::AxisSmoother::GetAxis(in, "Vertical"), 0.0f);
    in.FeedKey("a", true);
    Frames(in, 1);
    EXPECT_EQ(rt::AxisSmoother::GetAxis(in, "Horizontal"), -1.0f);
    in.FeedKey("d", true);  // opposite keys together: rest, at once
    Frames(in, 1);
    EXPECT_EQ(rt::AxisSmoother::GetAxis(in, "Horizontal"), 0.0f);
}
