// The two general mirroring components on one device: an object's local pose replayed behind
// a network clock the test sets, and an animation state turned into a flag.
#include <gtest/gtest.h>

#include "game/net/NetworkClock.h"
#include "game/net/NetworkInterpolatedTransform.h"
#include "game/net/NetworkSyncAnimation.h"
#include "game/protocol/MatchProtocol.h"
#include "runtime/animation/Animator.h"
#include "runtime/core/Log.h"
#include "runtime/net/NetworkView.h"
#include "runtime/net/RemoteCallCatalogue.h"
#include "runtime/net/StateStream.h"
#include "runtime/scene/Engine.h"

namespace {

struct FakeClock : NetworkClock {
    double now = 0.0;
    double NetworkTime() const override { return now; }
};

class MirrorFixture : public ::testing::Test {
  protected:
    MirrorFixture() : engine(rt::EngineServices{}) {
        rt::Log::SetEnabled(true);
        rt::Log::StartCapture();
    }
    ~MirrorFixture() override { rt::Log::StopCapture(); }

    // A child object under a parent that stands elsewhere, so local and world poses differ.
    rt::GameObject& Child(bool mine) {
        rt::GameObject& parent = engine.scene().CreateObject("Parent");
        parent.transform().SetPosition({10, 0, 0});
        rt::GameObject& o = engine.scene().CreateObject("Prop", &parent.transform());
        o.transform().SetLocalPosition({1, 2, 3});
        o.AddComponent<rt::NetworkView>().isMine = mine;
        auto& t = o.AddComponent<NetworkInterpolatedTransform>();
        t.networkClock = &clock;
        return o;
    }
    void FrameAt(double t) {
        clock.now = t;
        engine.Step(1.0f / 60.0f);
    }
    static void Receive(rt::StreamObserved& c, double stamp, std::vector<rt::StreamValue> values) {
        rt::StateStream stream = rt::StateStream::Reader(std::move(values));
        c.OnSerializeNetworkView(stream, stamp);
    }

    FakeClock clock;
    rt::Engine engine;
};

TEST_F(MirrorFixture, InterpolatedTransformReplaysTheLocalPoseBehindTheClock) {
    rt::GameObject& owner = Child(true);
    rt::StateStream written = rt::StateStream::Writer();
    owner.GetComponent<NetworkInterpolatedTransform>()->OnSerializeNetworkView(written, 0.0);
    ASSERT_TRUE(rt::FitsStream(
        *matchprotocol::Catalogue().FindStream("NetworkInterpolatedTransform"), written.values()));
    EXPECT_EQ(std::get<rt::Vector3>(written.values()[0]),
              rt::Vector3(1, 2, 3));  // local, not world

    rt::GameObject& mirror = Child(false);
    auto& sync = *mirror.GetComponent<NetworkInterpolatedTransform>();
    Receive(sync, 10.00, {rt::Vector3(0, 0, 0), rt::IdentityRotation()});
    Receive(sync, 10.05, {rt::Vector3(1, 0, 0), rt::IdentityRotation()});
    Receive(sync, 10.10, {rt::Vector3(2, 0, 0), rt::EulerDegrees(0, 90, 0)});
    FrameAt(10.18);
    EXPECT_NEAR(mirror.transform().localPosition().x, 1.6f, 1e-4f);
    EXPECT_NEAR(mirror.transform().position().x, 11.6f, 1e-4f);
    FrameAt(10.25);
    EXPECT_EQ(mirror.transform().localPosition(), rt::Vector3(2, 0, 0));

    // The owner runs the same step with its empty buffer: it stays where it is.
    EXPECT_EQ(owner.GetComponent<NetworkInterpolatedTransform>()->snapshotCount, 0);
    EXPECT_EQ(owner.transform().localPosition(), rt::Vector3(1, 2, 3));
    EXPECT_EQ(rt::Log::CountCaptured("State inconsistent"), 0);
}

// Out-of-order states are only reported, once per pair found reversed on each read.
TEST_F(MirrorFixture, InterpolatedTransformReportsStatesOutOfOrder) {
    auto& sync = *Child(false).GetComponent<NetworkInterpolatedTransform>();
    Receive(sync, 2.0, {rt::Vector3(2, 0, 0), rt::IdentityRotation()});
    Receive(sync, 1.0, {rt::Vector3(1, 0, 0), rt::IdentityRotation()});  // 1.0 before 2.0: reversed
    EXPECT_EQ(rt::Log::CountCaptured("State inconsistent"), 1);
    Receive(sync, 3.0,
            {rt::Vector3(3, 0, 0), rt::IdentityRotation()});  // the old pair is still there
    EXPECT_EQ(rt::Log::CountCaptured("State inconsistent"), 2);
    EXPECT_EQ(sync.snapshotCount, 3);
    EXPECT_DOUBLE_EQ(sync.snapshots[1].timestamp, 1.0);  // nothing is reordered
}

class SyncAnimationFixture : public MirrorFixture {
  protected:
    SyncAnimationFixture() {
        rt::GameObject& o = engine.scene().CreateObject("Mirror");
        o.AddComponent<rt::NetworkView>().isMine = false;
        animator = &o.AddComponent<rt::Animator>();
        sync = &o.AddComponent<NetworkSyncAnimation>();
        engine.Step(0.0f);
    }
    rt::Animator* animator = nullptr;
    NetworkSyncAnimation* sync = nullptr;
};

TEST_F(SyncAnimationFixture, AReceivedStateRaisesItsFlagOnce) {
    EXPECT_EQ(sync->animator, animator);
    Receive(*sync, 1.0, {uint16_t{15}});
    EXPECT_FALSE(animator->GetBool("Down"));  // the frame step turns it into the flag
    FrameAt(1.0);
    EXPECT_TRUE(animator->GetBool("Down"));
    EXPECT_EQ(rt::Log::CountCaptured("AniUpdate 0 : down_idle"), 1);

    // The same value again changes nothing: the flag, once cleared, stays cleared.
    animator->SetBool("Down", false);
    Receive(*sync, 1.1, {uint16_t{15}});
    FrameAt(1.1);
    EXPECT_FALSE(animator->GetBool("Down"));
    EXPECT_EQ(rt::Log::CountCaptured("AniUpdate 0 : down_idle"), 1);

    // 0 is recorded and logged, and raises no flag.
    Receive(*sync, 1.2, {uint16_t{0}});
    FrameAt(1.2);
    EXPECT_EQ(sync->lastValue(), 0);
    EXPECT_EQ(rt::Log::CountCaptured("AniUpdate 0 : attack_idle"), 1);
    EXPECT_FALSE(animator->GetBool("Idle"));
    EXPECT_FALSE(animator->GetBool("Down"));

    // A number that names no state is not taken.
    Receive(*sync, 1.3, {uint16_t{17}});
    EXPECT_EQ(sync->currentValue(), 0);
}

TEST_F(SyncAnimationFixture, SyncAnimationPicksAStateByItsExactName) {
    sync->SyncAnimation("jump_kick");
    EXPECT_EQ(sync->currentValue(), NetworkSyncAnimation::jump_kick);
    for (const char* other : {"JumpKick", "jump_kick ", "", "Base Layer.jump"}) {
        sync->SyncAnimation(other);
        EXPECT_EQ(sync->currentValue(), NetworkSyncAnimation::jump_kick) << other;
    }
    rt::StateStream written = rt::StateStream::Writer();
    sync->OnSerializeNetworkView(written, 0.0);
    ASSERT_TRUE(rt::FitsStream(*matchprotocol::Catalogue().FindStream("NetworkSyncAnimation"),
                               written.values()));
    EXPECT_EQ(std::get<uint16_t>(written.values()[0]), 13);

    // The two tables share their numbers.
    EXPECT_EQ(NetworkSyncAnimation::StateName(11), "jump");
    EXPECT_EQ(NetworkSyncAnimation::FlagName(11), "Jump");
    EXPECT_EQ(NetworkSyncAnimation::FlagName(NetworkSyncAnimation::DownToStand), "DownToStand");
    EXPECT_EQ(NetworkSyncAnimation::StateName(17), "");
}

// The owner writes; it never turns a value into a flag of its own.
TEST_F(SyncAnimationFixture, TheOwnerRaisesNoFlag) {
    rt::GameObject& o = engine.scene().CreateObject("Owner");
    o.AddComponent<rt::NetworkView>().isMine = true;
    auto& anim = o.AddComponent<rt::Animator>();
    auto& own = o.AddComponent<NetworkSyncAnimation>();
    engine.Step(0.0f);
    own.SyncAnimation("jump");
    FrameAt(1.0);
    EXPECT_FALSE(anim.GetBool("Jump"));
    EXPECT_EQ(own.lastValue(), 0);
}

}  // namespace
