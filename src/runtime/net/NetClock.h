#pragma once
#include <cstddef>
#include <deque>

namespace rt {

// Estimates how far the host's clock is ahead of ours from NTP-style exchanges: we send at
// t0 (our clock), the host receives at t1 and answers at t2 (its clock), we receive at t3.
// The exchange with the smallest round trip among the recent ones has the least queueing in
// it, so its offset is the one we trust. Old exchanges leave the window so the estimate keeps
// following the link during a match.
class NetClock {
  public:
    explicit NetClock(size_t window = 16) : window_(window) {}

    void AddSample(double t0, double t1, double t2, double t3);
    bool HasEstimate() const { return !samples_.empty(); }
    // Seconds to add to our clock to read the host's.
    double offset() const { return bestOffset_; }
    double roundTrip() const { return bestRoundTrip_; }
    size_t samples() const { return samples_.size(); }
    void Reset();

  private:
    struct Sample {
        double offset;
        double roundTrip;
    };
    size_t window_;
    std::deque<Sample> samples_;
    double bestOffset_ = 0;
    double bestRoundTrip_ = 0;
};

}  // namespace rt
