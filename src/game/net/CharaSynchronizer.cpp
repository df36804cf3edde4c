#include "game/net/CharaSynchronizer.h"

#include <cstdio>
#include <string>

#include "game/fighter/CharaAnimation.h"
#include "game/fighter/CharacterStatus.h"
#include "game/net/NetworkClock.h"
#include "runtime/core/Log.h"
#include "runtime/net/NetworkView.h"
#include "runtime/scene/Transform.h"

namespace {

std::string VectorText(rt::Vector3 v) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "(%.1f, %.1f, %.1f)", static_cast<double>(v.x),
                  static_cast<double>(v.y), static_cast<double>(v.z));
    return buf;
}

}  // namespace

void CharaSynchronizer::Start() {
    receivedPosition = transform().position();
    receivedRotation = transform().rotation();
    status = GetComponent<CharacterStatus>();
    charaAnimation = GetComponent<CharaAnimation>();
}

bool CharaSynchronizer::IsOwner() const {
    const auto* view = GetComponent<rt::NetworkView>();
    return view == nullptr || view->isMine;
}

bool CharaSynchronizer::InMove() const {
    return (charaAnimation && charaAnimation->action != 0) || (status && status->attacking);
}

int CharaSynchronizer::PackStatusFlags() const {
    int flags = 0;
    if (status && status->attacking) flags |= 1 << Attacking;
    if (status && status->died) flags |= 1 << Died;
    return flags;
}

void CharaSynchronizer::UnpackStatusBit(int flags) {
    if (!status) return;
    status->attacking = (flags & (1 << Attacking)) != 0;
    status->died = (flags & (1 << Died)) != 0;
}

void CharaSynchronizer::SetPosition(rt::Vector3 position) {
    rt::Log::Info("SetPostion: " + VectorText(position));
}

const rt::MessageTable& CharaSynchronizer::RemoteCalls() const {
    static const rt::MessageTable table{
        rt::Remote<&CharaSynchronizer::SetPosition>(matchprotocol::kSetPosition)};
    return table;
}

void CharaSynchronizer::OnSerializeNetworkView(rt::StateStream& stream, double timestamp) {
    if (!status) status = GetComponent<CharacterStatus>();
    if (stream.isWriting()) {
        rt::Vector3 position = transform().position();
        rt::Quaternion rotation = transform().rotation();
        stream.Serialize(position);
        stream.Serialize(rotation);
        if (!status) return;
        int32_t flags = PackStatusFlags();
        stream.Serialize(status->HP);
        stream.Serialize(status->Mantal);
        stream.Serialize(status->Move);
        stream.Serialize(flags);
        return;
    }
    rt::Vector3 position = receivedPosition;
    rt::Quaternion rotation = receivedRotation;
    stream.Serialize(position);
    stream.Serialize(rotation);
    // A state without a whole pose is no state: it must not enter the buffer under a new time.
    if (!stream.ok()) return;
    receivedPosition = position;
    receivedRotation = rotation;
    PushSnapshot(snapshots, snapshotCount, {timestamp, receivedPosition, receivedRotation});
    mirrorError_.Truth(timestamp, receivedPosition);
    if (!status) return;
    int32_t hp = status->HP, mantal = status->Mantal, move = status->Move,
            flags = PackStatusFlags();
    stream.Serialize(hp);
    stream.Serialize(mantal);
    stream.Serialize(move);
    stream.Serialize(flags);
    if (!stream.ok()) return;  // the sender had no status record: only its pose came
    status->HP = hp;
    status->Mantal = mantal;
    status->Move = move;
    UnpackStatusBit(flags);
}

void CharaSynchronizer::Update() {
    if (IsOwner()) return;
    const double now = NetworkClock::Read(engine(), networkClock);
    if (snapshotCount > 0) {
        const ReplayPose pose =
            FindReplayPose(snapshots, snapshotCount, now - interpolationBackTime);
        // During a move its own call, played on both devices, places the fighter.
        if (pose.kind != ReplayPose::Kind::None && !InMove()) {
            transform().SetLocalPosition(pose.position);
            transform().SetLocalRotation(pose.rotation);
        }
    }
    mirrorError_.Displayed(now, transform().position());
}
