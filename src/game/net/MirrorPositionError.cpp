#include "game/net/MirrorPositionError.h"

#include <algorithm>
#include <cmath>

void MirrorPositionError::Displayed(double time, rt::Vector3 position) {
    if (!std::isfinite(time)) return;
    // A clock that steps back (a new estimate of the offset) starts the record again, so that
    // a frame is never taken for one shown later than it was.
    if (shownCount_ > 0 &&
        time < shown_[static_cast<size_t>((shownHead_ + kShown - 1) % kShown)].time) {
        shownCount_ = 0;
    }
    shown_[static_cast<size_t>(shownHead_)] = {time, position};
    shownHead_ = (shownHead_ + 1) % kShown;
    shownCount_ = std::min(shownCount_ + 1, kShown);
    Settle();
}

void MirrorPositionError::Truth(double time, rt::Vector3 position) {
    if (!std::isfinite(time)) return;
    const int slot = (pendingHead_ + pendingCount_) % kPending;
    pending_[static_cast<size_t>(slot)] = {time, position};
    if (pendingCount_ < kPending) {
        ++pendingCount_;
    } else {
        pendingHead_ = (pendingHead_ + 1) % kPending;  // the oldest waited too long
    }
    Settle();
}

// A truth is judged once a frame later than its time has been shown, against the position the
// two frames around it show at that time.
void MirrorPositionError::Settle() {
    if (shownCount_ == 0) return;
    const auto at = [this](int back) -> const Sample& {
        return shown_[static_cast<size_t>((shownHead_ + kShown - 1 - back) % kShown)];
    };
    const double latest = at(0).time;
    int waiting = 0;
    std::array<Sample, kPending> keep{};
    for (int i = 0; i < pendingCount_; ++i) {
        const Sample& truth = pending_[static_cast<size_t>((pendingHead_ + i) % kPending)];
        if (truth.time >= latest) {
            keep[static_cast<size_t>(waiting++)] = truth;
            continue;
        }
        // The frames just before and just after it: the fighter was seen between the two.
        for (int back = 1; back < shownCount_; ++back) {
            const Sample& before = at(back);
            if (before.time > truth.time) continue;
            const Sample& after = at(back - 1);
            const double span = after.time - before.time;
            // The device stalled and drew nothing between the two: there is no picture of
            // that moment to judge, only two far apart.
            if (span > kLongestFrame) {
                ++unjudged_;
                break;
            }
            const float f =
                span > 0.0 ? static_cast<float>((truth.time - before.time) / span) : 0.0f;
            Add(glm::length(glm::mix(before.position, after.position, f) - truth.position),
                truth.time);
            break;
        }
        // Older than every frame kept: it is dropped unjudged.
    }
    std::copy_n(keep.begin(), waiting, pending_.begin());
    pendingHead_ = 0;
    pendingCount_ = waiting;
}

void MirrorPositionError::Add(double error, double time) {
    ++count_;
    sum_ += error;
    if (error > max_) {
        max_ = error;
        maxAt_ = time;
    }
    const double bin = std::floor(error / kBin);
    ++bins_[static_cast<size_t>(bin < kBins ? std::max(bin, 0.0) : kBins)];
}

double MirrorPositionError::Quantile(double q) const {
    if (count_ == 0) return 0.0;
    // The smallest bin edge below which at least q of the errors lie.
    const double wanted = std::ceil(q * count_);
    double seen = 0.0;
    for (int b = 0; b < kBins; ++b) {
        seen += bins_[static_cast<size_t>(b)];
        if (seen >= wanted) return std::min((b + 1) * kBin, max_);
    }
    return max_;
}

MirrorPositionError::Stats MirrorPositionError::stats() const {
    Stats s;
    s.count = count_;
    s.mean = count_ > 0 ? sum_ / count_ : 0.0;
    s.max = max_;
    s.maxAt = maxAt_;
    s.unjudged = unjudged_;
    s.median = Quantile(0.5);
    s.p99 = Quantile(0.99);
    return s;
}

void MirrorPositionError::Reset() {
    shownHead_ = shownCount_ = 0;
    pendingHead_ = pendingCount_ = 0;
    count_ = unjudged_ = 0;
    sum_ = max_ = maxAt_ = 0.0;
    bins_.fill(0);
}
