#pragma once
#include <array>

#include "runtime/core/MathTypes.h"

// How far a mirrored object stood from where its owner really had it, at the same network
// time. The receiver notes what it showed each frame; every state that arrives later carries
// the owner's true position at its own time stamp, and is compared with where the shown
// fighter was at that moment (between the frames drawn just before and just after it). Fixed
// rings and a fixed histogram of the errors (for the median and the 99th percentile): nothing
// is allocated.
class MirrorPositionError {
  public:
    struct Stats {
        int count = 0;
        double mean = 0.0;
        double max = 0.0;
        // Upper edges of the histogram bins that hold the middle and the 99th-percentile error:
        // never below the true value, at most one bin above it.
        double median = 0.0;
        double p99 = 0.0;
        double maxAt = 0.0;  // the network time of the largest error
        // Truths that fell between two frames drawn more than kLongestFrame apart.
        int unjudged = 0;
    };

    // What this device showed from network time `time` on.
    void Displayed(double time, rt::Vector3 position);
    // The owner's true position at network time `time`.
    void Truth(double time, rt::Vector3 position);
    Stats stats() const;
    void Reset();

    // About two seconds of frames at 60 per second: states arrive well within that.
    static constexpr int kShown = 128;
    static constexpr int kPending = 32;
    // Frames further apart than this, in network seconds, mean the device stalled.
    static constexpr double kLongestFrame = 0.125;
    // Errors are binned by 5 mm up to 5 m; a larger one falls in the last bin, and the quantile
    // read from it is the largest error seen.
    static constexpr double kBin = 0.005;
    static constexpr int kBins = 1000;

  private:
    struct Sample {
        double time;
        rt::Vector3 position;
    };
    void Settle();
    void Add(double error, double time);

    std::array<Sample, kShown> shown_{};
    int shownHead_ = 0;  // next slot to write
    int shownCount_ = 0;
    std::array<Sample, kPending> pending_{};
    int pendingHead_ = 0;
    int pendingCount_ = 0;
    int count_ = 0;
    int unjudged_ = 0;
    double sum_ = 0.0;
    double max_ = 0.0;
    double maxAt_ = 0.0;
    std::array<int, kBins + 1> bins_{};
    double Quantile(double q) const;
};
