// The scaled steady clock that network time and the connection's waits read.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "runtime/core/SteadyClock.h"

namespace {

double Real() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Puts the process's scale back, whatever the test did to it.
struct ScaleGuard {
    double saved = rt::SteadyClockScale();
    ~ScaleGuard() { rt::SetSteadyClockScale(saved); }
};

TEST(SteadyClock, RunsAtItsScaleAndNeverStepsBackWhenTheScaleChanges) {
    ScaleGuard guard;
    rt::SetSteadyClockScale(1.0);
    const double before = rt::SteadySeconds();
    rt::SetSteadyClockScale(8.0);
    // A change of scale moves nothing: the clock carries on from where it stood.
    const double at = rt::SteadySeconds();
    EXPECT_GE(at, before);
    EXPECT_LT(at - before, 0.5);
    const double real0 = Real();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double scaled = rt::SteadySeconds() - at;
    const double real = Real() - real0;
    // At least eight times what really passed (the first reading came a little before real0).
    EXPECT_GE(scaled, 8.0 * real - 1e-3);
    rt::SetSteadyClockScale(0.5);
    const double slow = rt::SteadySeconds();
    EXPECT_GE(slow, at + scaled);
    // Nonsense scales are refused.
    rt::SetSteadyClockScale(0.0);
    rt::SetSteadyClockScale(-3.0);
    EXPECT_EQ(rt::SteadyClockScale(), 0.5);
}

}  // namespace
