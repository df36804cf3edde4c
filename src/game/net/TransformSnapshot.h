#pragma once
#include <array>

#include "runtime/core/MathTypes.h"

// One buffered network state: the sender's network time at writing, and the pose it sent.
struct TransformSnapshot {
    double timestamp = 0.0;
    rt::Vector3 position{0.0f};
    rt::Quaternion rotation = rt::IdentityRotation();
};

inline constexpr int kSnapshotCapacity = 20;
// Newest first: index 0 is the latest state received.
using SnapshotArray = std::array<TransformSnapshot, kSnapshotCapacity>;

// Shifts every entry one place towards the end (the last falls off) and puts `s` first, in
// place: a read allocates nothing.
void PushSnapshot(SnapshotArray& snapshots, int& snapshotCount, const TransformSnapshot& s);

// What the replay shows at `renderTime`: nothing without states, a blend between two states
// that bracket it, or the newest state once the render time has passed it (never beyond).
struct ReplayPose {
    enum class Kind { None, Blend, Newest };
    Kind kind = Kind::None;
    int older = 0;
    int newer = 0;
    float factor = 0.0f;  // unclamped; the blend clamps it to 0..1
    rt::Vector3 position{0.0f};
    rt::Quaternion rotation = rt::IdentityRotation();
};
ReplayPose FindReplayPose(const SnapshotArray& snapshots, int snapshotCount, double renderTime);

// Neighbouring entries whose order in time contradicts their order in the buffer.
int CountInconsistentStates(const SnapshotArray& snapshots, int snapshotCount);
