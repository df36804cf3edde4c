#pragma once
#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>

namespace zkm {

// A token bucket for each sender address, keyed by the exact address so that no sender can
// spend another's budget. The table holds at most `capacity` addresses; when it is full the
// address heard from least recently is forgotten. Forgetting only ever hands an address a
// fresh budget, so a flood from many (possibly forged) addresses can grow neither memory nor
// anybody else's losses, only its own chance of being counted again from full.
class RateLimiter {
  public:
    RateLimiter(double perSecond, double burst, size_t capacity = kDefaultCapacity)
        : perSecond_(perSecond), burst_(burst), capacity_(capacity < 1 ? 1 : capacity) {}
    bool Allow(uint32_t ip, double now);
    size_t Tracked() const { return index_.size(); }

    static constexpr size_t kDefaultCapacity = 1 << 16;

  private:
    struct Bucket {
        uint32_t ip = 0;
        double tokens = 0;
        double last = 0;
    };
    double perSecond_, burst_;
    size_t capacity_;
    std::list<Bucket> recent_;  // most recently heard first
    std::unordered_map<uint32_t, std::list<Bucket>::iterator> index_;
};

}  // namespace zkm
