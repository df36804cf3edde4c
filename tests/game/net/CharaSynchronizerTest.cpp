// The fighter's state stream on one device: a mirror that is not the owner, fed states by
// hand under a network clock the test sets, and an owner whose writes go through the declared
// layout and the wire encoding to that mirror.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "game/fighter/CharaAnimation.h"
#include "game/fighter/CharacterStatus.h"
#include "game/net/CharaSynchronizer.h"
#include "game/net/NetworkClock.h"
#include "game/protocol/MatchProtocol.h"
#include "runtime/core/Log.h"
#include "runtime/net/NetCodec.h"
#include "runtime/net/NetworkView.h"
#include "runtime/net/RemoteCallCatalogue.h"
#include "runtime/net/StateStream.h"
#include "runtime/scene/Engine.h"

namespace {

struct FakeClock : NetworkClock {
    double now = 0.0;
    double NetworkTime() const override { return now; }
};

std::vector<rt::StreamValue> State(rt::Vector3 p, rt::Quaternion q, int32_t hp = 100,
                                   int32_t mantal = 100, int32_t move = 100, int32_t flags = 0) {
    return {p, q, hp, mantal, move, flags};
}

class SyncFixture : public ::testing::Test {
  protected:
    SyncFixture() : engine(rt::EngineServices{}) {
        mirror = &Fighter("Mirror", false, kCreatedAt);
        engine.Step(0.0f);  // Start: the received pose is where the fighter was created
    }

    rt::GameObject& Fighter(const char* name, bool mine, rt::Vector3 at) {
        rt::GameObject& o = engine.scene().CreateObject(name);
        o.transform().SetPosition(at);
        o.AddComponent<rt::NetworkView>().isMine = mine;
        o.AddComponent<CharacterStatus>();
        o.AddComponent<CharaAnimation>();  // no state machine: `action` stays as a test sets it
        auto& sync = o.AddComponent<CharaSynchronizer>();
        sync.networkClock = &clock;
        return o;
    }

    CharaSynchronizer& sync() { return *mirror->GetComponent<CharaSynchronizer>(); }
    CharacterStatus& status() { return *mirror->GetComponent<CharacterStatus>(); }
    CharaAnimation& anim() { return *mirror->GetComponent<CharaAnimation>(); }
    rt::Vector3 shown() { return mirror->transform().position(); }

    void Receive(double stamp, std::vector<rt::StreamValue> values) {
        rt::StateStream stream = rt::StateStream::Reader(std::move(values));
        sync().OnSerializeNetworkView(stream, stamp);
    }
    // One frame at network time `t`.
    void FrameAt(double t) {
        clock.now = t;
        engine.Step(1.0f / 60.0f);
    }

    static constexpr rt::Vector3 kCreatedAt{1.0f, 0.0f, 0.0f};
    FakeClock clock;
    rt::Engine engine;
    rt::GameObject* mirror = nullptr;
};

// The replay runs 0.1 s behind the clock: r = 10.08 lies 60 % of the way from 10.05 to 10.10.
TEST_F(SyncFixture, ReplayBlendsTheTwoStatesAroundTheRenderTime) {
    const rt::Quaternion a = rt::EulerDegrees(0, 0, 0), b = rt::EulerDegrees(0, 10, 0),
                         c = rt::EulerDegrees(0, 20, 0);
    Receive(10.00, State({0, 0, 0}, a));
    Receive(10.05, State({1, 0, 0}, b));
    Receive(10.10, State({2, 0, 1}, c));

    const ReplayPose pose = FindReplayPose(sync().snapshots, sync().snapshotCount, 10.18 - 0.1);
    EXPECT_EQ(pose.kind, ReplayPose::Kind::Blend);
    EXPECT_EQ(pose.older, 1);
    EXPECT_EQ(pose.newer, 0);
    EXPECT_NEAR(pose.factor, 0.6f, 1e-4f);

    FrameAt(10.18);
    EXPECT_NEAR(shown().x, 1.6f, 1e-4f);
    EXPECT_NEAR(shown().z, 0.6f, 1e-4f);
    EXPECT_NEAR(glm::degrees(glm::angle(mirror->transform().rotation())), 16.0f, 0.05f);

    // Past the newest state it is shown exactly, and no further.
    FrameAt(10.25);
    EXPECT_EQ(shown(), rt::Vector3(2, 0, 1));
    EXPECT_NEAR(glm::dot(mirror->transform().rotation(), c), 1.0f, 1e-6f);
    FrameAt(12.0);
    EXPECT_EQ(shown(), rt::Vector3(2, 0, 1));

    // Before the oldest state the oldest is shown (the factor is clamped by the blend).
    FrameAt(9.5);
    EXPECT_EQ(shown(), rt::Vector3(0, 0, 0));
}

TEST_F(SyncFixture, StatesCloserThanATenThousandthGiveTheOlderOne) {
    Receive(10.00000, State({0, 0, 0}, rt::IdentityRotation()));
    Receive(10.00005, State({4, 0, 0}, rt::IdentityRotation()));
    const ReplayPose pose = FindReplayPose(sync().snapshots, sync().snapshotCount, 10.00002);
    EXPECT_EQ(pose.kind, ReplayPose::Kind::Blend);
    EXPECT_EQ(pose.factor, 0.0f);
    FrameAt(10.00002 + 0.1);
    EXPECT_EQ(shown(), rt::Vector3(0, 0, 0));
}

// During a move the copy plays the move's own clip and turn, but stands where the replay has
// its owner (the owner walks on while it punches); gauges and flags follow the stream at once.
// Once idle, the turn the move left comes back to the replayed one over a short blend.
TEST_F(SyncFixture, AFighterInAMoveStandsWhereItsOwnerIsAndKeepsTheMovesTurn) {
    Receive(10.00, State({0, 0, 0}, rt::IdentityRotation()));
    FrameAt(10.2);
    ASSERT_EQ(shown(), rt::Vector3(0, 0, 0));

    anim().action = CharaAnimation::attack_kick02;
    Receive(10.05, State({3, 0, 1}, rt::EulerDegrees(0, 90, 0), 71, 42, 13, 3));
    FrameAt(10.3);
    EXPECT_EQ(shown(), rt::Vector3(3, 0, 1));
    EXPECT_NEAR(glm::dot(mirror->transform().rotation(), rt::IdentityRotation()), 1.0f, 1e-6f);
    EXPECT_EQ(status().HP, 71);
    EXPECT_EQ(status().Mantal, 42);
    EXPECT_EQ(status().Move, 13);
    EXPECT_TRUE(status().attacking);
    EXPECT_TRUE(status().died);

    // Idle, but the stream says it is attacking: still the move's turn.
    anim().action = CharaAnimation::attack_idle;
    Receive(10.10, State({3, 0, 1}, rt::EulerDegrees(0, 90, 0), 70, 41, 12, 1));
    FrameAt(10.4);
    EXPECT_NEAR(glm::dot(mirror->transform().rotation(), rt::IdentityRotation()), 1.0f, 1e-6f);
    EXPECT_EQ(status().HP, 70);
    EXPECT_FALSE(status().died);

    // Idle and not attacking: the turn comes back to the replayed one, a little each frame.
    Receive(10.15, State({3, 0, 1}, rt::EulerDegrees(0, 90, 0), 70, 41, 12, 0));
    EXPECT_FALSE(status().attacking);
    const rt::Quaternion target = rt::EulerDegrees(0, 90, 0);
    const auto degreesFrom = [](rt::Quaternion a, rt::Quaternion b) {
        return glm::degrees(glm::angle(glm::inverse(a) * b));
    };
    rt::Quaternion last = mirror->transform().rotation();
    float largestTurn = 0.0f;
    double t = 10.4;
    for (int frame = 0; frame < 30; ++frame, t += 1.0 / 60.0) {
        FrameAt(t);
        const rt::Quaternion now = mirror->transform().rotation();
        largestTurn = std::max(largestTurn, degreesFrom(last, now));
        last = now;
        if (t < 10.4 + CharaSynchronizer::kReturnSeconds * 0.5) {
            EXPECT_GT(degreesFrom(now, target), 30.0f) << "at " << t;
        }
        EXPECT_EQ(shown(), rt::Vector3(3, 0, 1));
    }
    EXPECT_LT(largestTurn, 20.0f);
    EXPECT_NEAR(glm::dot(mirror->transform().rotation(), target), 1.0f, 1e-5f);
}

TEST_F(SyncFixture, BeforeTheFirstStateTheMirrorStaysWhereItWasCreated) {
    for (double t : {0.0, 5.0, 10.0}) FrameAt(t);
    EXPECT_EQ(shown(), kCreatedAt);
    EXPECT_EQ(sync().snapshotCount, 0);
    EXPECT_EQ(sync().receivedPosition, kCreatedAt);
}

TEST_F(SyncFixture, TheTwentyFirstStateDropsTheOldest) {
    for (int i = 0; i < 21; ++i)
        Receive(1.0 + 0.05 * i, State({static_cast<float>(i), 0, 0}, rt::IdentityRotation()));
    EXPECT_EQ(sync().snapshotCount, 20);
    EXPECT_DOUBLE_EQ(sync().snapshots[0].timestamp, 1.0 + 0.05 * 20);
    EXPECT_DOUBLE_EQ(sync().snapshots[19].timestamp, 1.0 + 0.05 * 1);
    EXPECT_EQ(sync().snapshots[19].position.x, 1.0f);
    EXPECT_EQ(sync().receivedPosition.x, 20.0f);
}

// The owner never replays: its buffer is empty, and even a stray state does not move it.
TEST_F(SyncFixture, TheOwnerIsNeverPlacedByTheReplay) {
    rt::GameObject& owner = Fighter("Owner", true, {5, 0, 0});
    engine.Step(0.0f);
    auto& own = *owner.GetComponent<CharaSynchronizer>();
    PushSnapshot(own.snapshots, own.snapshotCount, {1.0, {9, 9, 9}, rt::IdentityRotation()});
    FrameAt(2.0);
    EXPECT_EQ(owner.transform().position(), rt::Vector3(5, 0, 0));
}

TEST_F(SyncFixture, StatusFlagsCarryAttackingAndDiedOnly) {
    struct Case {
        int flags;
        bool attacking, died;
    };
    for (const Case& c :
         {Case{0, false, false}, Case{1, true, false}, Case{2, false, true}, Case{3, true, true},
          Case{4, false, false}, Case{8, false, false}, Case{15, true, true}}) {
        sync().UnpackStatusBit(c.flags);
        EXPECT_EQ(status().attacking, c.attacking) << c.flags;
        EXPECT_EQ(status().died, c.died) << c.flags;
    }
    status().attacking = status().died = true;
    EXPECT_EQ(sync().PackStatusFlags(), 3);
    status().attacking = status().died = false;
    EXPECT_EQ(sync().PackStatusFlags(), 0);
    status().attacking = true;
    EXPECT_EQ(sync().PackStatusFlags(), 1);
}

// What the owner writes fits the declared layout, survives the wire encoding and lands on the
// mirror: pose into the buffer, gauges and flags at once.
TEST_F(SyncFixture, AStateWrittenByTheOwnerCrossesTheWireToTheMirror) {
    rt::GameObject& owner = Fighter("Owner", true, {-2.5f, 0.0f, 0.75f});
    owner.transform().SetRotation(rt::EulerDegrees(0, 270, 0));
    engine.Step(0.0f);
    auto& st = *owner.GetComponent<CharacterStatus>();
    st.HP = 64;
    st.Mantal = 17;
    st.Move = -3;
    st.attacking = true;
    st.died = true;

    rt::StateStream written = rt::StateStream::Writer();
    owner.GetComponent<CharaSynchronizer>()->OnSerializeNetworkView(written, 3.5);
    const rt::StreamDecl* decl = matchprotocol::Catalogue().FindStream(sync().StreamName());
    ASSERT_NE(decl, nullptr);
    ASSERT_TRUE(rt::FitsStream(*decl, written.values()));
    ASSERT_EQ(written.values().size(), 6u);
    EXPECT_EQ(std::get<int32_t>(written.values()[5]), 3);

    rt::ByteWriter w;
    rt::EncodeStreamFields(w, *decl, written.values());
    rt::ByteReader r(w.bytes());
    std::vector<rt::StreamValue> read;
    ASSERT_EQ(rt::DecodeStreamFields(r, *decl, read), rt::Refusal::None);
    Receive(3.5, std::move(read));

    EXPECT_EQ(sync().snapshotCount, 1);
    EXPECT_DOUBLE_EQ(sync().snapshots[0].timestamp, 3.5);
    EXPECT_EQ(sync().receivedPosition, rt::Vector3(-2.5f, 0.0f, 0.75f));
    EXPECT_NEAR(std::abs(glm::dot(sync().receivedRotation, rt::EulerDegrees(0, 270, 0))), 1.0f,
                1e-3f);
    EXPECT_EQ(status().HP, 64);
    EXPECT_EQ(status().Mantal, 17);
    EXPECT_EQ(status().Move, -3);
    EXPECT_TRUE(status().attacking);
    EXPECT_TRUE(status().died);
    EXPECT_EQ(shown(), kCreatedAt);  // the pose waits for the replay
}

TEST_F(SyncFixture, AFighterWithoutStatusSendsAndReadsOnlyItsPose) {
    rt::GameObject& bare = engine.scene().CreateObject("Bare");
    bare.transform().SetPosition({0.5f, 0, 0});
    auto& own = bare.AddComponent<CharaSynchronizer>();
    engine.Step(0.0f);
    rt::StateStream written = rt::StateStream::Writer();
    own.OnSerializeNetworkView(written, 1.0);
    EXPECT_EQ(written.values().size(), 2u);
    EXPECT_TRUE(rt::FitsStream(*matchprotocol::Catalogue().FindStream("CharaSynchronizer"),
                               written.values()));

    // Its state reaches a mirror with a status record: the pose enters, the gauges stay.
    status().HP = 55;
    Receive(1.0, written.values());
    EXPECT_EQ(sync().snapshotCount, 1);
    EXPECT_EQ(status().HP, 55);
    // A state without a pose is no state.
    Receive(2.0, {int32_t{1}});
    EXPECT_EQ(sync().snapshotCount, 1);
}

TEST_F(SyncFixture, SetPositionOnlyLogs) {
    rt::Log::SetEnabled(true);
    rt::Log::StartCapture();
    const std::vector<rt::RpcValue> args{rt::Vector3(1.0f, 2.5f, -3.0f)};
    const rt::RemoteCall call{"SetPosition", args, 1};
    int handled = 0;
    for (const rt::MessageHandler& h : sync().RemoteCalls()) {
        if (h.id == rt::MessageId("SetPosition")) {
            h.fn(sync(), rt::MessageArg::Of(call));
            ++handled;
        }
    }
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(rt::Log::CountCaptured("SetPostion: (1.0, 2.5, -3.0)"), 1);
    EXPECT_EQ(shown(), kCreatedAt);
    EXPECT_EQ(sync().snapshotCount, 0);
    rt::Log::StopCapture();
}

// The mirror's error against the owner's true position at the same network time: a state
// stamped 10.05 is judged against where the shown fighter was then, between the frames drawn
// at 10.04 and 10.06.
TEST(MirrorPositionErrorTest, JudgesEachTruthAgainstTheFramesAroundItsTime) {
    MirrorPositionError m;
    m.Displayed(10.00, {0, 0, 0});
    m.Displayed(10.04, {1, 0, 0});
    m.Truth(10.05, {2.5f, 0, 0});
    EXPECT_EQ(m.stats().count, 0);  // no frame after 10.05 yet
    m.Displayed(10.06, {2, 0, 0});
    EXPECT_EQ(m.stats().count, 1);
    EXPECT_NEAR(m.stats().mean, 1.0, 1e-5);

    m.Truth(10.00, {0, 0, 3});  // arrives late: judged at once
    EXPECT_EQ(m.stats().count, 2);
    EXPECT_NEAR(m.stats().max, 3.0, 1e-5);
    EXPECT_NEAR(m.stats().mean, 2.0, 1e-5);

    m.Truth(1.0, {0, 0, 0});  // older than every frame kept: not judged
    EXPECT_EQ(m.stats().count, 2);

    // A stall: nothing was drawn between 10.06 and 10.5, so a truth in between is not judged.
    m.Truth(10.3, {9, 0, 0});
    m.Displayed(10.5, {2, 0, 0});
    EXPECT_EQ(m.stats().count, 2);
    EXPECT_EQ(m.stats().unjudged, 1);
    m.Reset();
    EXPECT_EQ(m.stats().count, 0);
    EXPECT_EQ(m.stats().unjudged, 0);
    EXPECT_EQ(m.stats().max, 0.0);
}

// The median and the 99th percentile come from 5 mm bins: never below the true value, at most
// a bin above it, and never above the largest error; one that lies beyond the last bin is
// given as the largest error.
TEST(MirrorPositionErrorTest, QuantilesOfTheErrors) {
    struct Case {
        const char* name;
        std::vector<double> errors;
        double median, p99, max;
    };
    std::vector<double> hundred;
    for (int i = 1; i <= 100; ++i) hundred.push_back(i / 100.0);  // 0.01 .. 1.00
    std::vector<double> farOff(98, 0.002);
    farOff.push_back(7.0);
    farOff.push_back(9.0);
    for (const Case& c : {Case{"even spread", hundred, 0.50, 0.99, 1.00},
                          Case{"two far beyond the bins", farOff, 0.002, 9.0, 9.0},
                          Case{"one", {0.3}, 0.3, 0.3, 0.3}}) {
        SCOPED_TRACE(c.name);
        MirrorPositionError m;
        double t = 100.0;
        for (double e : c.errors) {
            m.Displayed(t, {0, 0, 0});
            m.Truth(t + 0.004, {static_cast<float>(e), 0, 0});
            t += 0.01;
        }
        m.Displayed(t, {0, 0, 0});
        const MirrorPositionError::Stats s = m.stats();
        EXPECT_EQ(s.count, static_cast<int>(c.errors.size()));
        EXPECT_GE(s.median, c.median - 1e-4);
        EXPECT_LE(s.median, c.median + MirrorPositionError::kBin + 1e-4);
        EXPECT_GE(s.p99, c.p99 - 1e-4);
        EXPECT_LE(s.p99, c.p99 + MirrorPositionError::kBin + 1e-4);
        EXPECT_NEAR(s.max, c.max, 1e-4);
        EXPECT_LE(s.p99, s.max);
    }
}

// The replay runs interpolationBackTime behind on a link whose states come in time, and
// further behind, by the states' lateness plus their spread and a lost state, once they come
// late; the delay moves there gradually, never by more than a tenth of the time that passes,
// and never below interpolationBackTime.
TEST_F(SyncFixture, TheReplayDelayFollowsHowLateTheStatesArrive) {
    rt::GameObject& copy = Fighter("Copy", false, {0, 0, 0});
    auto& s = *copy.GetComponent<CharaSynchronizer>();
    struct Phase {
        const char* name;
        double lateness;  // how long after its stamp each state arrives
        double lowest, highest;
    };
    double t = 50.0;
    for (const Phase& p : {Phase{"in time", 0.02, 0.1, 0.1}, Phase{"late", 0.2, 0.25, 0.3},
                           Phase{"in time again", 0.02, 0.1, 0.1}}) {
        SCOPED_TRACE(p.name);
        double last = s.replayDelay(), largestStep = 0.0;
        for (int frame = 0; frame < 600; ++frame, t += 1.0 / 60.0) {
            if (frame % 3 == 0) {
                clock.now = t;
                rt::StateStream stream =
                    rt::StateStream::Reader(State({0, 0, 0}, rt::IdentityRotation()));
                s.OnSerializeNetworkView(stream, t - p.lateness);
            }
            FrameAt(t);
            largestStep = std::max(largestStep, std::abs(s.replayDelay() - last));
            last = s.replayDelay();
            EXPECT_GE(s.replayDelay(), s.interpolationBackTime);
        }
        EXPECT_GE(s.replayDelay(), p.lowest - 1e-9);
        EXPECT_LE(s.replayDelay(), p.highest + 1e-9);
        EXPECT_LE(largestStep, 0.1 / 60.0 + 1e-9);
        EXPECT_NEAR(s.stateDelay(), p.lateness, 1e-3);
    }
}

// A mirror 0.1 s behind an owner walking at 2 units a second stands 0.2 behind it.
TEST_F(SyncFixture, MirrorErrorOfAReplayBehindAWalkingOwner) {
    for (int i = 0; i <= 60; ++i) {
        const double t = 20.0 + i / 60.0;
        if (i % 3 == 0)
            Receive(t, State({static_cast<float>(2.0 * (t - 20.0)), 0, 0}, rt::IdentityRotation()));
        FrameAt(t + 0.001);
    }
    const MirrorPositionError::Stats e = sync().MirrorError();
    EXPECT_GE(e.count, 15);
    // The first states come while the replay still holds its first pose; later ones see it
    // 0.1 s behind.
    EXPECT_NEAR(e.max, 0.2, 2e-3);
    EXPECT_GT(e.mean, 0.15);
    EXPECT_LE(e.mean, 0.2 + 1e-3);
}

}  // namespace
