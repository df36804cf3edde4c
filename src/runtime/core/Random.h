#pragma once
#include <cstdint>

namespace rt {

// One seeded source per scene, so a headless run with the same seed and the same input
// plays the same bout on every machine (a fixed algorithm, no std distributions, whose
// results differ between standard libraries).
class Random {
  public:
    explicit Random(uint64_t seed = 1) { Seed(seed); }
    void Seed(uint64_t seed);
    uint64_t NextU64();
    // Integer in [minInclusive, maxExclusive); returns minInclusive for an empty range.
    int Range(int minInclusive, int maxExclusive);
    // Float in [minInclusive, maxInclusive].
    float Range(float minInclusive, float maxInclusive);
    float Value();  // [0, 1]

  private:
    uint64_t s_[4] = {};
};

}  // namespace rt
