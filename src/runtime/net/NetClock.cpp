#include "runtime/net/NetClock.h"

#include <algorithm>
#include <cmath>

namespace rt {

void NetClock::AddSample(double t0, double t1, double t2, double t3) {
    const double roundTrip = (t3 - t0) - (t2 - t1);
    // A reply that claims to have been answered before it was asked, or that took longer to
    // answer than the whole exchange, says nothing about the clocks.
    if (!std::isfinite(roundTrip) || roundTrip < 0 || t2 < t1) return;
    samples_.push_back({((t1 - t0) + (t2 - t3)) / 2, roundTrip});
    if (samples_.size() > window_) samples_.pop_front();
    const auto best = std::min_element(
        samples_.begin(), samples_.end(),
        [](const Sample& a, const Sample& b) { return a.roundTrip < b.roundTrip; });
    bestOffset_ = best->offset;
    bestRoundTrip_ = best->roundTrip;
}

void NetClock::Reset() {
    samples_.clear();
    bestOffset_ = 0;
    bestRoundTrip_ = 0;
}

}  // namespace rt
