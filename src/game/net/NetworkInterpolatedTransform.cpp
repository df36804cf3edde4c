/*
 * On the owner, writes the local pose to the stream; on a receiver, stores each arriving pose with
 * its timestamp and lets Update replay the buffer a fixed time behind the network clock. The two
 * methods share only the buffer and its count.
 */
#include "game/net/NetworkInterpolatedTransform.h"

#include "game/net/NetworkClock.h"
#include "runtime/core/Log.h"
#include "runtime/scene/Transform.h"

void NetworkInterpolatedTransform::OnSerializeNetworkView(rt::StateStream& stream,
                                                          double timestamp) {
    if (stream.isWriting()) {
        rt::Vector3 position = transform().localPosition();
        rt::Quaternion rotation = transform().localRotation();
        stream.Serialize(position);
        stream.Serialize(rotation);
        return;
    }
    rt::Vector3 position{0.0f};
    rt::Quaternion rotation = rt::IdentityRotation();
    stream.Serialize(position);
    stream.Serialize(rotation);
    // A read that broke off may have filled only part of the pose, so it is dropped before it can
    // enter the buffer.
    if (!stream.ok()) return;
    PushSnapshot(snapshots, snapshotCount, {timestamp, position, rotation});
    // Out-of-order states are only reported; the replay searches the buffer as it stands.
    for (int i = CountInconsistentStates(snapshots, snapshotCount); i > 0; --i)
        rt::Log::Info("State inconsistent");
}

void NetworkInterpolatedTransform::Update() {
    if (snapshotCount == 0) return;
    const double now = NetworkClock::Read(engine(), networkClock);
    // With the clock at 12.0 and a back time of 0.1, this asks for the pose at 11.9.
    const ReplayPose pose = FindReplayPose(snapshots, snapshotCount, now - interpolationBackTime);
    if (pose.kind == ReplayPose::Kind::None) return;
    transform().SetLocalPosition(pose.position);
    transform().SetLocalRotation(pose.rotation);
}
