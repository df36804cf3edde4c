#pragma once
#include <string_view>

#include "game/net/TransformSnapshot.h"
#include "game/protocol/MatchProtocol.h"
#include "runtime/net/StateStream.h"
#include "runtime/scene/Component.h"

class NetworkClock;

// Mirrors any object's local pose from its owner: the same replay as the fighter's, the same
// distance behind the network clock, with no gauges and no move to wait for. It runs on every
// device; the owner never receives a state, so its buffer stays empty and the step does nothing.
class NetworkInterpolatedTransform : public rt::Component, public rt::StreamObserved {
  public:
    double interpolationBackTime = 0.1;
    SnapshotArray snapshots{};
    int snapshotCount = 0;
    // The clock the replay reads; none means the engine's peer session.
    const NetworkClock* networkClock = nullptr;

    void Update() override;

    std::string_view StreamName() const override {
        return matchprotocol::kInterpolatedTransformStream;
    }
    void OnSerializeNetworkView(rt::StateStream& stream, double timestamp) override;
};
