/*
 * Refills and spends per-address buckets, keeping them in order of use so that the last one is
 * evicted when full.
 */
#include "master/RateLimiter.h"

#include <algorithm>

namespace zkm {

bool RateLimiter::Allow(uint32_t ip, double now) {
    auto found = index_.find(ip);
    if (found == index_.end()) {
        if (index_.size() >= capacity_) {
            index_.erase(recent_.back().ip);
            recent_.pop_back();
        }
        recent_.push_front({ip, burst_, now});
        found = index_.emplace(ip, recent_.begin()).first;
    } else if (found->second != recent_.begin()) {
        recent_.splice(recent_.begin(), recent_, found->second);
    }
    Bucket& b = *found->second;
    // At 20 per second with a burst of 40, an empty bucket holds 10 after half a second; a clock
    // stepping back adds nothing.
    b.tokens = std::min(burst_, b.tokens + std::max(0.0, now - b.last) * perSecond_);
    b.last = now;
    if (b.tokens < 1.0) return false;
    b.tokens -= 1.0;
    return true;
}

}  // namespace zkm
