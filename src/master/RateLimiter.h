#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace zkm {

// A token bucket per sender address, held in a fixed table so that a flood from many
// (possibly forged) addresses cannot grow the master's memory: addresses that share a slot
// share a budget.
class RateLimiter {
  public:
    RateLimiter(double perSecond, double burst) : perSecond_(perSecond), burst_(burst) {}
    bool Allow(uint32_t ip, double now);

  private:
    struct Slot {
        uint32_t ip = 0;
        double tokens = 0;
        double last = 0;
        bool used = false;
    };
    static constexpr size_t kSlots = 4096;
    double perSecond_, burst_;
    std::array<Slot, kSlots> slots_{};
};

}  // namespace zkm
