/*
 * Buffers timed poses newest first and works out the pose to show at a given render time.
 * PushSnapshot keeps the order by arrival, not by timestamp, and FindReplayPose relies on that
 * order being descending in time; CountInconsistentStates measures how often it is not.
 */
#include "game/net/TransformSnapshot.h"

#include <algorithm>

void PushSnapshot(SnapshotArray& snapshots, int& snapshotCount, const TransformSnapshot& s) {
    // Copies from the back because the ranges overlap; a forward copy would smear entry 0 over the
    // whole array.
    std::copy_backward(snapshots.begin(), snapshots.end() - 1, snapshots.end());
    snapshots[0] = s;
    snapshotCount = std::min(snapshotCount + 1, kSnapshotCapacity);
}

ReplayPose FindReplayPose(const SnapshotArray& snapshots, int snapshotCount, double renderTime) {
    ReplayPose pose;
    const int count = std::clamp(snapshotCount, 0, kSnapshotCapacity);
    if (count == 0) return pose;
    if (snapshots[0].timestamp <= renderTime) {
        pose.kind = ReplayPose::Kind::Newest;
        pose.position = snapshots[0].position;
        pose.rotation = snapshots[0].rotation;
        return pose;
    }
    // The first state at or before the render time, or the oldest one there is.
    int k = 0;
    while (k < count - 1 && snapshots[static_cast<size_t>(k)].timestamp > renderTime) ++k;
    const TransformSnapshot& older = snapshots[static_cast<size_t>(k)];
    const TransformSnapshot& newer = snapshots[static_cast<size_t>(std::max(k - 1, 0))];
    // With timestamps 10.2, 10.1 and 10.0 and render time 10.125, k stops at 1, the span is 0.1
    // and the factor 0.25. A single state pairs with itself, giving span 0 and factor 0.
    const double span = newer.timestamp - older.timestamp;
    // States closer together than this say nothing about the motion between them.
    const float f =
        span > 0.0001 ? static_cast<float>((renderTime - older.timestamp) / span) : 0.0f;
    // A render time before the oldest state gives a negative factor, so the clamp holds that
    // oldest pose.
    const float t = std::clamp(f, 0.0f, 1.0f);
    pose.kind = ReplayPose::Kind::Blend;
    pose.older = k;
    pose.newer = std::max(k - 1, 0);
    pose.factor = f;
    pose.position = glm::mix(older.position, newer.position, t);
    pose.rotation = glm::slerp(older.rotation, newer.rotation, t);
    return pose;
}

int CountInconsistentStates(const SnapshotArray& snapshots, int snapshotCount) {
    const int count = std::clamp(snapshotCount, 0, kSnapshotCapacity);
    int n = 0;
    for (size_t i = 1; i < static_cast<size_t>(count); ++i) {
        // Equal timestamps are not counted.
        if (snapshots[i - 1].timestamp < snapshots[i].timestamp) ++n;
    }
    return n;
}
