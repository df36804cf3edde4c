#pragma once
#include <string_view>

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
// (its move call, played on both devices, carries it then).
class CharaSynchronizer : public rt::Component,
                          public rt::RemoteCallable,
                          public rt::StreamObserved {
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

    void Start() override;
    void Update() override;

    int PackStatusFlags() const;
    void UnpackStatusBit(int flags);
    void SetPosition(rt::Vector3 position);

    std::string_view StreamName() const override { return matchprotocol::kCharaSynchronizerStream; }
    void OnSerializeNetworkView(rt::StateStream& stream, double timestamp) override;
    const rt::MessageTable& RemoteCalls() const override;

    // On the receiving device: how far the shown fighter stood from the owner's true position
    // at the same network time, over every state received since the last reset.
    MirrorPositionError::Stats MirrorError() const { return mirrorError_.stats(); }
    void ResetMirrorError() { mirrorError_.Reset(); }

  private:
    bool IsOwner() const;
    bool InMove() const;

    MirrorPositionError mirrorError_;
};
