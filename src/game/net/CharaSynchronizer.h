#pragma once
#include <string_view>

#include "game/fighter/MoveReplay.h"
#include "game/net/MirrorPositionError.h"
#include "game/net/TransformSnapshot.h"
#include "game/protocol/MatchProtocol.h"
#include "runtime/core/MathTypes.h"
#include "runtime/net/RemoteCallable.h"
#include "runtime/net/StateStream.h"
#include "runtime/scene/Component.h"

class CharacterStatus;
class CharaAnimation;
class NetworkClock;

// Mirrors a fighter from its owner to the other device through its identity's state stream:
// the owner writes its pose, its three gauges and two status flags; the other device applies
// the gauges and flags at once and replays the pose `interpolationBackTime` in the past,
// blending between buffered states, but leaves the pose alone while the fighter is in a move
// (its move call, played on both devices, carries it then). The copy plays its owner's calls
// on the replay's timeline, stands where the replay has its owner during a move too (the move
// still plays its own clip and turn), keeps to the arena box like every fighter, and when a
// move leaves it turned away from the replayed pose it is brought back over a short blend.
class CharaSynchronizer : public rt::Component,
                          public rt::RemoteCallable,
                          public rt::StreamObserved,
                          public MoveReplay {
  public:
    // Bit numbers of the status-flag field. Only the first two carry anything; the others are
    // sent as 0 and ignored on receipt.
    enum BitField : int { Attacking = 0, Died = 1, Ghost = 2, Hidden = 3 };

    rt::Vector3 receivedPosition{0.0f};
    rt::Quaternion receivedRotation = rt::IdentityRotation();
    CharacterStatus* status = nullptr;
    CharaAnimation* charaAnimation = nullptr;
    double interpolationBackTime = 0.1;
    SnapshotArray snapshots{};
    int snapshotCount = 0;
    // The clock the replay reads; none means the engine's peer session.
    const NetworkClock* networkClock = nullptr;

    // How long the copy takes to come back to the replayed pose after a move, seconds of
    // network time.
    static constexpr double kReturnSeconds = 0.15;

    void Start() override;
    void Update() override;
    // After this frame's move pushes: the box, and what the frame shows.
    void LateUpdate() override;

    int PackStatusFlags() const;
    void UnpackStatusBit(int flags);
    void SetPosition(rt::Vector3 position);

    std::string_view StreamName() const override { return matchprotocol::kCharaSynchronizerStream; }
    void OnSerializeNetworkView(rt::StateStream& stream, double timestamp) override;
    const rt::MessageTable& RemoteCalls() const override;

    // On the receiving device: how far the shown fighter stood from the owner's true position
    // at the same network time, over every state received since the last reset.
    MirrorPositionError::Stats MirrorError() const { return mirrorError_.stats(); }
    // The same, against the owner's position one replay delay earlier: how faithful a picture
    // of its owner the copy is, leaving out the delay it is shown at by design.
    MirrorPositionError::Stats Mirror() const { return mirror_.stats(); }
    // Frames this device drew the copy outside the arena box.
    int outsideArenaFrames() const { return outsideArenaFrames_; }
    void ResetMirrorError() {
        mirrorError_.Reset();
        mirror_.Reset();
        outsideArenaFrames_ = 0;
    }

    // How far behind the network clock the replay runs now: interpolationBackTime, or more on
    // a link whose states arrive later than that.
    double replayDelay() const;
    static constexpr double kLostStateMargin = 0.06;
    static constexpr double kLongestReplayDelay = 0.5;

    double ReplayNow() const override;
    double CallHold(bool fromOwner) const override;
    // How late the owner's states arrive, network seconds (a running average).
    double stateDelay() const { return stateDelay_; }

  private:
    bool IsOwner() const;
    bool InMove() const;
    void Place(const ReplayPose& pose, double now, rt::Vector3 lastPose);
    void FollowLink(double dt);

    MirrorPositionError mirrorError_;
    MirrorPositionError mirror_;
    int outsideArenaFrames_ = 0;
    double stateDelay_ = -1.0;  // none measured yet
    double stateJitter_ = 0.0;
    double replayDelay_ = 0.0;
    double lastUpdate_ = -1.0;
    bool wasInMove_ = false;
    // This frame's replayed pose, for the place after the move's push.
    ReplayPose pose_{};
    bool havePose_ = false;
    bool shown_ = false;  // a replayed pose has been shown
    // Where this frame's replay put the idle copy.
    bool placed_ = false;
    rt::Vector3 placedPosition_{0.0f};
    // The return after a move: how far from the replayed pose it began, and when.
    bool returning_ = false;
    double returnStart_ = 0.0;
    rt::Vector3 returnOffset_{0.0f};
    rt::Quaternion returnFrom_ = rt::IdentityRotation();
};
