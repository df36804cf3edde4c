#include "master/RateLimiter.h"

#include <algorithm>

namespace zkm {

bool RateLimiter::Allow(uint32_t ip, double now) {
    // Fibonacci hashing spreads neighbouring addresses over the table.
    size_t index = (static_cast<uint64_t>(ip) * 0x9E3779B97F4A7C15ull) >> 52;
    Slot& s = slots_[index % kSlots];
    if (!s.used || s.ip != ip) {
        // A new owner of the slot inherits what is left of the old budget, never a fresh one,
        // so rotating forged addresses through one slot gains nothing.
        if (!s.used) s.tokens = burst_;
        s.used = true;
        s.ip = ip;
    }
    s.tokens = std::min(burst_, s.tokens + (now - s.last) * perSecond_);
    s.last = now;
    if (s.tokens < 1.0) return false;
    s.tokens -= 1.0;
    return true;
}

}  // namespace zkm
