// The network clock estimator against a simulated link whose true offset is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "runtime/net/NetClock.h"

namespace {

// One exchange over a link: our clock reads `local`, the host's reads local + offset; each
// way takes `up` and `down` seconds, and the host answers after `hold` seconds.
void Exchange(rt::NetClock& clock, double local, double offset, double up, double down,
              double hold = 0.0002) {
    const double t0 = local;
    const double t1 = local + up + offset;
    const double t2 = t1 + hold;
    const double t3 = local + up + hold + down;
    clock.AddSample(t0, t1, t2, t3);
}

TEST(NetClock, FindsAFixedOffsetOverASymmetricLink) {
    rt::NetClock clock;
    EXPECT_FALSE(clock.HasEstimate());
    for (int i = 0; i < 5; ++i) Exchange(clock, 100.0 + i, 3.25, 0.040, 0.040);
    ASSERT_TRUE(clock.HasEstimate());
    EXPECT_NEAR(clock.offset(), 3.25, 1e-9);
    EXPECT_NEAR(clock.roundTrip(), 0.080, 1e-9);
}

TEST(NetClock, JitterIsFilteredByTheShortestRoundTrip) {
    rt::NetClock clock;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> small(0.0, 0.003);
    std::uniform_real_distribution<double> spike(0.010, 0.080);
    std::bernoulli_distribution spiky(0.4);
    std::bernoulli_distribution upward(0.5);
    const double offset = -12.5;
    double worstSingle = 0;
    for (int i = 0; i < 200; ++i) {
        // 25 ms each way, a few ms of noise, and often a queue of up to 80 ms on one side.
        double up = 0.025 + small(rng);
        double down = 0.025 + small(rng);
        if (spiky(rng)) (upward(rng) ? up : down) += spike(rng);
        worstSingle = std::max(worstSingle, std::fabs((up - down) / 2));
        Exchange(clock, 50.0 + i * 0.25, offset, up, down);
        if (i >= 8) {
            EXPECT_NEAR(clock.offset(), offset, 0.002) << "after " << i << " exchanges";
        }
    }
    // Any single exchange could have been off by tens of milliseconds.
    EXPECT_GT(worstSingle, 0.030);
    EXPECT_LT(clock.roundTrip(), 0.057);
}

TEST(NetClock, FollowsAChangeOnceOldExchangesLeaveTheWindow) {
    rt::NetClock clock(8);
    for (int i = 0; i < 8; ++i) Exchange(clock, i, 1.0, 0.010, 0.010);
    // The host's clock jumps; the old, faster exchanges still win until they age out.
    for (int i = 8; i < 16; ++i) Exchange(clock, i, 1.5, 0.020, 0.020);
    EXPECT_NEAR(clock.offset(), 1.5, 1e-9);
}

TEST(NetClock, ImpossibleRepliesAreIgnored) {
    rt::NetClock clock;
    Exchange(clock, 10.0, 2.0, 0.01, 0.01);
    clock.AddSample(20.0, 30.0, 29.0, 20.1);          // answered before it was received
    clock.AddSample(20.0, 30.0, 30.5, 20.1);          // held longer than the whole exchange
    clock.AddSample(20.0, std::nan(""), 30.0, 20.1);  // not a time
    EXPECT_EQ(clock.samples(), 1u);
    EXPECT_NEAR(clock.offset(), 2.0, 1e-9);
}

}  // namespace
