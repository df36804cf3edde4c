#pragma once
#include <array>

#include "runtime/core/MathTypes.h"

// How far a mirrored object stood from where its owner really had it, at the same network
// time. The receiver notes what it showed each frame; every state that arrives later carries
// the owner's true position at its own time stamp, and is compared with where the shown
// fighter was at that moment (between the frames drawn just before and just after it). Fixed
// rings: nothing is allocated.
class MirrorPositionError {
  public:
    struct Stats {
        int count = 0;
        double mean = 0.0;
        double max = 0.0;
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

  private:
    struct Sample {
        double time;
        rt::Vector3 position;
    };
    void Settle();
    void Add(double error);

    std::array<Sample, kShown> shown_{};
    int shownHead_ = 0;  // next slot to write
    int shownCount_ = 0;
    std::array<Sample, kPending> pending_{};
    int pendingHead_ = 0;
    int pendingCount_ = 0;
    int count_ = 0;
    double sum_ = 0.0;
    double max_ = 0.0;
};
