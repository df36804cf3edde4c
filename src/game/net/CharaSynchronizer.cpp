#include "game/net/CharaSynchronizer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "game/fighter/CharaAnimation.h"
#include "game/fighter/CharacterMove.h"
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
    mirror_.Truth(timestamp, receivedPosition);
    // The age of each state as it arrives: the owner's calls come over the same link, about
    // as late, and the copy holds them for the rest of the replay's delay. How much the age
    // varies says how far behind the replay must run to have a state on each side of it.
    const double age = NetworkClock::Read(engine(), networkClock) - timestamp;
    if (std::isfinite(age) && age > -1.0 && age < 10.0) {
        const double a = std::max(age, 0.0);
        if (stateDelay_ < 0.0) {
            stateDelay_ = a;
        } else {
            stateJitter_ += 0.1 * (std::abs(a - stateDelay_) - stateJitter_);
            stateDelay_ += 0.1 * (a - stateDelay_);
        }
    }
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

double CharaSynchronizer::ReplayNow() const { return NetworkClock::Read(engine(), networkClock); }

double CharaSynchronizer::CallHold(bool fromOwner) const {
    const double delay = std::clamp(stateDelay_, 0.0, 1.0);
    const double back = replayDelay();
    if (fromOwner) {
        if (stateDelay_ < 0.0) return 0.0;
        return std::clamp(back - delay, 0.0, back);
    }
    // It reaches the owner a link's delay from now, and the replay shows that moment a replay
    // delay later.
    return back + delay;
}

double CharaSynchronizer::replayDelay() const {
    return std::max(interpolationBackTime, replayDelay_);
}

// interpolationBackTime is enough on a good link: a state is always there on the far side of
// the render time. On a slow or lossy one the newest state is often older than that, and the
// copy would stand on it and then jump on to the next. The replay then runs as far behind as
// the states arrive late, plus their spread and one lost state, and the delay changes by at
// most a tenth of the time that passes, so the shown motion only slows or hurries a little.
void CharaSynchronizer::FollowLink(double dt) {
    if (stateDelay_ < 0.0) return;
    const double wanted = std::clamp(stateDelay_ + 2.0 * stateJitter_ + kLostStateMargin,
                                     interpolationBackTime, kLongestReplayDelay);
    // Nothing replayed is shown yet: the first pose may as well start at the right delay.
    const double step = shown_ ? 0.1 * std::clamp(dt, 0.0, 0.25) : 1.0;
    replayDelay_ = std::clamp(wanted, replayDelay() - step, replayDelay() + step);
}

void CharaSynchronizer::Update() {
    const bool owner = IsOwner();
    if (charaAnimation) charaAnimation->replay = owner ? nullptr : this;
    if (owner) return;
    const double now = NetworkClock::Read(engine(), networkClock);
    FollowLink(lastUpdate_ < 0.0 ? 0.0 : now - lastUpdate_);
    lastUpdate_ = now;
    const bool hadPose = havePose_;
    const rt::Vector3 lastPose = pose_.position;
    havePose_ = false;
    placed_ = false;
    if (snapshotCount > 0) {
        const ReplayPose pose = FindReplayPose(snapshots, snapshotCount, now - replayDelay());
        if (pose.kind != ReplayPose::Kind::None) {
            pose_ = pose;
            havePose_ = true;
            shown_ = true;
            Place(pose, now, hadPose ? lastPose : pose.position);
        }
    }
}

// Idle, the copy takes the replayed pose. A move leaves its turn to the move, and may leave it
// away from the replayed pose; once the move is over the copy comes back over kReturnSeconds,
// eased at both ends, rather than jump there in one frame.
void CharaSynchronizer::Place(const ReplayPose& pose, double now, rt::Vector3 lastPose) {
    if (InMove()) {
        wasInMove_ = true;
        returning_ = false;
        placed_ = false;
        return;
    }
    if (wasInMove_) {
        wasInMove_ = false;
        returning_ = true;
        returnStart_ = now;
        // Against the pose it stood on in the move's last frame: the replay's own motion since
        // (a fast one at a bout's restart, say) is no gap to close slowly.
        returnOffset_ = transform().localPosition() - lastPose;
        returnFrom_ = transform().localRotation();
    }
    rt::Vector3 position = pose.position;
    rt::Quaternion rotation = pose.rotation;
    if (returning_) {
        const double k = (now - returnStart_) / kReturnSeconds;
        if (k >= 1.0 || k < 0.0) {
            returning_ = false;
        } else {
            const float f = static_cast<float>(k * k * (3.0 - 2.0 * k));
            position += returnOffset_ * (1.0f - f);
            rotation = glm::slerp(returnFrom_, pose.rotation, f);
        }
    }
    transform().SetLocalPosition(position);
    transform().SetLocalRotation(rotation);
    placed_ = true;
    placedPosition_ = position;
}

void CharaSynchronizer::LateUpdate() {
    if (IsOwner()) return;
    // In a move the copy plays the move itself, from its owner's call, on the replay's
    // timeline: the clip, the turn and the hit window are its own. Where it stands is its
    // owner's, as replayed, taken after the move's push: the owner walks on while it punches
    // and reels, is stopped by a wall, and turns during a push, none of which the copy's own
    // push can know, and a copy left to its push alone drifted a metre from its owner within
    // one kick. Idle, it stands where this frame's replay put it: a push still running as a
    // move ends would carry it on until the next frame.
    if (havePose_ && InMove()) {
        transform().SetLocalPosition(pose_.position);
    } else if (havePose_ && placed_) {
        transform().SetLocalPosition(placedPosition_);
    }
    const rt::Vector3 p = transform().position();
    const rt::Vector3 inside(
        std::clamp(p.x, -CharacterMove::kArenaHalfX, CharacterMove::kArenaHalfX),
        std::max(p.y, 0.0f),
        std::clamp(p.z, -CharacterMove::kArenaHalfZ, CharacterMove::kArenaHalfZ));
    if (inside != p) transform().SetPosition(inside);
    const rt::Vector3 shown = transform().position();
    constexpr float kSlack = 1e-3f;
    if (std::abs(shown.x) > CharacterMove::kArenaHalfX + kSlack ||
        std::abs(shown.z) > CharacterMove::kArenaHalfZ + kSlack || shown.y < -kSlack) {
        ++outsideArenaFrames_;
    }
    // Until its owner's first state, the copy stands where it was made: a picture of nothing
    // yet, not a wrong one.
    if (!shown_) return;
    const double now = NetworkClock::Read(engine(), networkClock);
    mirrorError_.Displayed(now, shown);
    mirror_.Displayed(now - replayDelay(), shown);
}
