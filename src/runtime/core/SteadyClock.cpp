/*
 * Serves a process-wide clock that runs at an adjustable rate, computed from the real steady clock
 * and a base point. Readers and the setter share one mutex, so a reading never mixes an old base
 * with a new scale.
 */
#include "runtime/core/SteadyClock.h"

#include <chrono>
#include <cmath>
#include <mutex>

namespace rt {

namespace {

struct ScaledClock {
    std::mutex lock;
    double scale = 1.0;
    // At the last change of scale: the real seconds, and the scaled seconds shown then.
    double realBase = 0.0;
    double scaledBase = 0.0;
};

ScaledClock& Clock() {
    static ScaledClock clock;
    return clock;
}

double RealSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

double SteadySeconds() {
    ScaledClock& c = Clock();
    const std::lock_guard<std::mutex> guard(c.lock);
    const double real = RealSeconds();
    return c.scaledBase + (real - c.realBase) * c.scale;
}

void SetSteadyClockScale(double scale) {
    if (!std::isfinite(scale) || scale <= 0.0) return;
    ScaledClock& c = Clock();
    const std::lock_guard<std::mutex> guard(c.lock);
    const double real = RealSeconds();
    // Bank the time elapsed at the old scale before replacing it, or the reading would jump. Going
    // from scale 1 to 4 at real second 10 stores 10 in both bases, so real second 12 reads 10 + 2
    // * 4 = 18.
    c.scaledBase += (real - c.realBase) * c.scale;
    c.realBase = real;
    c.scale = scale;
}

double SteadyClockScale() {
    ScaledClock& c = Clock();
    const std::lock_guard<std::mutex> guard(c.lock);
    return c.scale;
}

}  // namespace rt
