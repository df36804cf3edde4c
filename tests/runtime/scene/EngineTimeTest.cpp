// How the engine turns the frame time it is handed into game time, fixed steps and the ends
// of routine waits, and what the time scale does to all three.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/core/Log.h"
#include "runtime/scene/Engine.h"
#include "runtime/scene/Scene.h"

namespace {

// Counts fixed steps, and runs one wait from its first Update, noting the frame it ends in.
class Clock : public rt::Component {
  public:
    int fixedSteps = 0;
    int updates = 0;
    std::optional<double> waitSeconds;
    std::optional<uint64_t> waitEnded;
    uint64_t waitStarted = 0;

    void FixedUpdate() override { ++fixedSteps; }
    void Update() override {
        if (updates++ == 0 && waitSeconds) Begin();
    }
    void Begin() {
        waitStarted = engine().time().frameCount;
        StartRoutine(Wait(*waitSeconds));
    }
    rt::Routine Wait(double seconds) {
        co_await rt::WaitForSeconds(seconds);
        waitEnded = engine().time().frameCount;
    }
};

class EngineTime : public ::testing::Test {
  protected:
    EngineTime() { Fresh(); }
    void Fresh() {
        engine.reset();
        engine = std::make_unique<rt::Engine>(rt::EngineServices{});
        clock = &engine->scene().CreateObject("clock").AddComponent<Clock>();
    }
    std::unique_ptr<rt::Engine> engine;
    Clock* clock = nullptr;
};

// Step guards the time it is handed: a stall counts as a quarter second at most (12 fixed
// steps, not 500), and a negative or non-finite time counts as none.
TEST_F(EngineTime, AFrameTimeIsGuardedBeforeItCounts) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        float dt;
        int fixedSteps;
        double advance;
    };
    const Case cases[] = {{0.02f, 1, 0.02}, {10.0f, 12, 0.25}, {0.25f, 12, 0.25}, {-1.0f, 0, 0.0},
                          {kNaN, 0, 0.0},   {kInf, 0, 0.0},    {-kInf, 0, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        Fresh();
        engine->Step(0.0f);  // the clock starts
        const double before = engine->time().time;
        engine->Step(c.dt);
        engine->Step(0.0f);  // time advances at the end of a frame
        EXPECT_EQ(clock->fixedSteps, c.fixedSteps);
        EXPECT_NEAR(engine->time().time - before, c.advance, 1e-6);
        EXPECT_GE(engine->time().time, before);
        EXPECT_TRUE(std::isfinite(engine->time().sinceStartup));
    }
}

// A wait lasts its time in frames as a person counts them, though float frame times add up a
// little short or long.
TEST_F(EngineTime, WaitForSecondsEndsInTheFrameItsTimeIsUp) {
    struct Case {
        double seconds;
        float frame;
        uint64_t frames;  // after the frame it started in
    };
    const Case cases[] = {
        {0.1, 0.02f, 5},          {0.5, 0.1f, 5},  {1.0, 1.0f / 60.0f, 60},    {0.05, 0.02f, 3},
        {3.0, 1.0f / 60.0f, 180}, {0.0, 0.02f, 1}, {120.0, 1.0f / 60.0f, 7200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.seconds) + " s at " + std::to_string(c.frame));
        Fresh();
        clock->waitSeconds = c.seconds;
        for (int i = 0; i < 8000 && !clock->waitEnded; ++i) engine->Step(c.frame);
        ASSERT_TRUE(clock->waitEnded);
        EXPECT_EQ(*clock->waitEnded - clock->waitStarted, c.frames);
    }
}

// A scene built at the end of a frame runs from the next one: a wait its builder starts ends in
// the same frame as the same wait started in that next frame's Update.
TEST_F(EngineTime, WaitsStartedInASceneBuilderCountFromTheNextFrame) {
    Clock* inBuilder = nullptr;
    Clock* inUpdate = nullptr;
    engine->RegisterScene("S", [&](rt::Scene& s) {
        inBuilder = &s.CreateObject("builder").AddComponent<Clock>();
        inBuilder->waitSeconds = 0.1;
        inBuilder->updates = 1;  // its wait starts here, not in its first Update
        inBuilder->Begin();
        inUpdate = &s.CreateObject("update").AddComponent<Clock>();
        inUpdate->waitSeconds = 0.1;
    });
    struct Loader : rt::Component {
        void Update() override { engine().LoadScene("S"); }
    };
    engine->scene().CreateObject("loader").AddComponent<Loader>();
    engine->Step(0.02f);  // loads S at its end
    ASSERT_NE(inBuilder, nullptr);
    for (int i = 0; i < 20 && !(inBuilder->waitEnded && inUpdate->waitEnded); ++i)
        engine->Step(0.02f);
    ASSERT_TRUE(inBuilder->waitEnded && inUpdate->waitEnded);
    EXPECT_EQ(*inBuilder->waitEnded, *inUpdate->waitEnded);
    EXPECT_EQ(*inUpdate->waitEnded, 7u);  // started in frame 2, 5 frames of 0.02 s later
}

// The time scale runs game time, fixed steps and waits together; frames, Update and the real
// clock go on at their own pace. 0 pauses the game.
TEST_F(EngineTime, TheTimeScaleRunsGameTimeFixedStepsAndWaitsTogether) {
    engine->SetTimeScale(2.0f);
    clock->waitSeconds = 0.2;
    for (int i = 0; i < 10; ++i) engine->Step(0.02f);
    EXPECT_EQ(clock->fixedSteps, 20);
    EXPECT_NEAR(engine->time().time, 0.4, 1e-6);
    EXPECT_NEAR(engine->time().sinceStartup, 0.2, 1e-6);
    EXPECT_NEAR(engine->time().deltaTime, 0.04f, 1e-6f);
    EXPECT_NEAR(engine->time().unscaledDeltaTime, 0.02f, 1e-6f);
    ASSERT_TRUE(clock->waitEnded);
    EXPECT_EQ(*clock->waitEnded - clock->waitStarted, 5u) << "0.2 game seconds at 0.04 a frame";

    engine->SetTimeScale(0.0f);
    clock->waitEnded.reset();
    clock->Begin();
    const double paused = engine->time().time;
    const int fixedBefore = clock->fixedSteps;
    const int updatesBefore = clock->updates;
    for (int i = 0; i < 30; ++i) engine->Step(0.02f);
    EXPECT_EQ(engine->time().time, paused);
    EXPECT_EQ(clock->fixedSteps, fixedBefore);
    EXPECT_EQ(clock->updates, updatesBefore + 30);
    EXPECT_FALSE(clock->waitEnded);
    engine->SetTimeScale(1.0f);
    for (int i = 0; i < 12; ++i) engine->Step(0.02f);
    EXPECT_TRUE(clock->waitEnded) << "the wait resumes counting with the game";

    // Out-of-range scales are held to 0..100; a non-number is refused with a line in the log.
    rt::Log::StartCapture();
    engine->SetTimeScale(-3.0f);
    EXPECT_EQ(engine->timeScale(), 0.0f);
    engine->SetTimeScale(1e6f);
    EXPECT_EQ(engine->timeScale(), rt::Time::kMaxTimeScale);
    engine->SetTimeScale(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(engine->timeScale(), rt::Time::kMaxTimeScale);
    EXPECT_EQ(rt::Log::Captured().size(), 1u);
    rt::Log::StopCapture();
}

}  // namespace
