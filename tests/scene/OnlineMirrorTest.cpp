// The other player's copy in the real "Game" scene, headless, as a client whose peer network is
// a recording stand-in: the copy is made the way network instantiation makes it, fed its
// owner's states by hand and its owner's calls through its call table, and stepped frame by
// frame. What is checked is where the copy is drawn and which winds exist on this screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "game/fighter/CharaAnimation.h"
#include "game/fighter/CharacterMove.h"
#include "game/fighter/CharacterStatus.h"
#include "game/lobby/PrefKeys.h"
#include "game/match/GameRuleCtrl.h"
#include "game/net/CharaSynchronizer.h"
#include "game/protocol/MatchProtocol.h"
#include "runtime/animation/Animator.h"
#include "runtime/net/NetEvents.h"
#include "runtime/net/NetworkView.h"
#include "runtime/net/RemoteCallable.h"
#include "runtime/net/StateStream.h"
#include "support/HeadlessGame.h"

namespace {

namespace mp = matchprotocol;

// A connected client that records the calls it is asked to send.
class RecordingNetwork : public rt::Network {
  public:
    std::vector<std::string> sent;
    bool IsClient() const override { return true; }
    void SendRpc(uint32_t, std::string_view name, rt::RpcMode,
                 const std::vector<rt::RpcValue>&) override {
        sent.emplace_back(name);
    }
    int Sent(const std::string& name) const {
        return static_cast<int>(std::count(sent.begin(), sent.end(), name));
    }
};

constexpr int kOwner = 1;  // the player who owns the copy
constexpr int kHere = 2;   // this device

class OnlineMirror : public ::testing::Test {
  protected:
    void SetUp() override {
        auto network = std::make_unique<RecordingNetwork>();
        net = network.get();
        game = std::make_unique<HeadlessGame>(
            "Game", [](rt::PreferenceStore& p) { p.SetInt(prefkeys::Mode, 0); },
            std::move(network));
        game->Click("TouchControl/Join");
        game->Step();
        rule().GameStat(1, "Host", "3:2:1:0");
        game->Step();
        ASSERT_NE(rule().NetPlayer.get(), nullptr);
        ASSERT_TRUE(rule().OnlineMatchRunning());
    }

    GameRuleCtrl& rule() { return game->rule(); }
    double Now() { return game->engine().time().time; }

    // The other player's fighter as its instantiation arrives here, at `x` facing +x.
    rt::GameObject& MakeCopy(float x) {
        rt::GameObject* copy = game->engine().scene().Instantiate(
            "OnPlayer", {x, 0, 0}, rt::LookRotation({1, 0, 0}, rt::kUp));
        EXPECT_NE(copy, nullptr);
        auto* view = copy->GetComponent<rt::NetworkView>();
        view->isMine = false;
        view->owner = kOwner;
        copy->SendMessage(rt::kOnNetworkInstantiate);
        game->Step();
        return *copy;
    }

    // The owner's state, written now: it stands at `at` facing +x.
    static void Receive(rt::GameObject& copy, rt::Vector3 at, double stamp) {
        rt::StateStream stream =
            rt::StateStream::Reader({at, rt::LookRotation({1, 0, 0}, rt::kUp), int32_t{100},
                                     int32_t{100}, int32_t{100}, int32_t{0}});
        copy.GetComponent<CharaSynchronizer>()->OnSerializeNetworkView(stream, stamp);
    }

    // A call arriving from `sender`, through the components' call tables as the session
    // dispatches it.
    static void Deliver(rt::GameObject& copy, std::string_view name, int sender,
                        std::vector<rt::RpcValue> args) {
        const rt::RemoteCall call{name, args, sender};
        const rt::MessageId id(name);
        for (const auto& c : copy.components()) {
            const auto* callable = dynamic_cast<const rt::RemoteCallable*>(c.get());
            if (!callable) continue;
            for (const rt::MessageHandler& h : callable->RemoteCalls()) {
                if (h.id == id) h.fn(*c, rt::MessageArg::Of(call));
            }
        }
    }
    static std::vector<rt::RpcValue> Placed(rt::GameObject& g) {
        return {g.transform().position(), g.transform().rotation()};
    }

    // Winds alive in the scene now.
    int Winds() {
        int n = 0;
        for (rt::GameObject* root : game->engine().scene().Roots())
            n += root->tag() == "EnergyWind" && !root->destroyed() ? 1 : 0;
        return n;
    }

    RecordingNetwork* net = nullptr;
    std::unique_ptr<HeadlessGame> game;
};

// A move's push near the right wall: the owner is held at the wall (its states say so), and
// the copy, which plays the same move from the same call, must not be carried through the
// wall by its own push: it stands where its owner is through the move and after it.
TEST_F(OnlineMirror, ACopyPushedAtAWallDuringAMoveStaysInsideWhereItsOwnerIs) {
    struct Case {
        const char* name;
        const char* call;
    };
    for (const Case& m : {Case{"jump", "RPC_Jump"}, Case{"jump punch", "RPC_JumpPunch"},
                          Case{"back punch", "RPC_Punch3"}}) {
        SCOPED_TRACE(m.name);
        rt::GameObject& copy = MakeCopy(4.0f);
        const rt::Vector3 held(4.6f, 0.0f, 0.0f);
        Receive(copy, held, Now());
        game->Step(30);
        ASSERT_NEAR(copy.transform().position().x, held.x, 1e-3f);
        // Played as it arrives (a call from this device is never held).
        std::vector<rt::RpcValue> args = Placed(copy);
        if (std::string(m.call) == "RPC_Punch3") args = {int32_t{100}, int32_t{85}, int32_t{100}};
        Deliver(copy, m.call, kHere, args);
        auto& animation = *copy.GetComponent<CharaAnimation>();
        float furthest = 0.0f, largestStep = 0.0f, farthestFromOwner = 0.0f;
        bool moved = false;
        rt::Vector3 last = copy.transform().position();
        for (int frame = 0; frame < 180; ++frame) {
            Receive(copy, held, Now());
            game->Step();
            const rt::Vector3 p = copy.transform().position();
            furthest = std::max(furthest, p.x);
            largestStep = std::max(largestStep, glm::distance(p, last));
            farthestFromOwner = std::max(farthestFromOwner, glm::distance(p, held));
            moved |= animation.action != CharaAnimation::attack_idle;
            last = p;
        }
        EXPECT_TRUE(moved) << "the move never played";
        EXPECT_LE(furthest, CharacterMove::kArenaHalfX + 1e-4f);
        EXPECT_LT(farthestFromOwner, 0.05f);
        EXPECT_LT(largestStep, 0.05f);
        EXPECT_EQ(animation.action, CharaAnimation::attack_idle);
        EXPECT_NEAR(copy.transform().position().x, held.x, 1e-3f) << "left behind";
        EXPECT_EQ(copy.GetComponent<CharaSynchronizer>()->outsideArenaFrames(), 0);
        game->engine().scene().Destroy(copy);
        game->Step();
    }
}

// The copy shows its owner a tenth of a second late, and every call plays at the moment its
// owner played it, on that timeline. Here the owner's states arrive 0.03 s after they were
// written. The copy is struck here (its reel reaches the owner 0.03 s later), and 0.02 s
// later the owner's jump kick arrives, sent 0.03 s before: the owner kicked first and was
// struck during the kick, so the copy must play the kick first and the reel after it, at
// 0.07 s and 0.13 s from now. Played as they came, the reel would come first and the kick,
// queued behind it, would carry the copy off after it where the owner never went.
TEST_F(OnlineMirror, CallsPlayOnTheOwnersTimelineInTheOrderTheOwnerPlayedThem) {
    rt::GameObject& copy = MakeCopy(0.0f);
    auto& animator = *copy.GetComponent<rt::Animator>();
    auto& sync = *copy.GetComponent<CharaSynchronizer>();
    constexpr double kLink = 0.03;
    for (int frame = 0; frame < 60; ++frame) {
        Receive(copy, {0, 0, 0}, Now() - kLink);
        game->Step();
    }
    ASSERT_NEAR(sync.CallHold(true), sync.interpolationBackTime - kLink, 0.005);
    ASSERT_NEAR(sync.CallHold(false), sync.interpolationBackTime + kLink, 0.005);

    const double struck = Now();
    Deliver(copy, "RPC_Damage1", kHere, Placed(copy));
    EXPECT_FALSE(animator.GetBool("Damage1")) << "the reel played before the owner's";
    double kickAt = -1.0, reelAt = -1.0;
    for (int frame = 0; frame < 30; ++frame) {
        game->Step();
        if (frame == 0) Deliver(copy, "RPC_JumpKick", kOwner, Placed(copy));
        const double t = Now() - struck;
        if (kickAt < 0 && animator.GetBool("JumpKick")) kickAt = t;
        if (reelAt < 0 && animator.GetBool("Damage1")) reelAt = t;
    }
    // Within the frames the engine steps in (a call due between two frames plays at the later).
    const double frame = 1.0 / 60.0;
    EXPECT_NEAR(kickAt, frame + sync.interpolationBackTime - kLink, 2.5 * frame);
    EXPECT_NEAR(reelAt, sync.interpolationBackTime + kLink, 2.5 * frame);
    EXPECT_LT(kickAt, reelAt);
}

// A wind exists where its thrower's owner made one. On the owner's device a throw makes one
// and tells the other device; a throw cut short by a hit before its hit window makes none
// and tells nothing. The copy's own playing of a throw makes none: the owner's word does.
TEST_F(OnlineMirror, AWindExistsOnlyByItsOwnersWordAndACutThrowMakesNone) {
    rt::GameObject& own = *rule().NetPlayer;
    auto& ownAnimation = *own.GetComponent<CharaAnimation>();
    const auto throwAndWatch = [&](rt::GameObject& fighter, bool cut) {
        fighter.GetComponent<CharaAnimation>()->RPC_Punch4(fighter.transform().position(),
                                                           fighter.transform().rotation());
        game->Step(6);
        if (cut) {
            fighter.GetComponent<CharaAnimation>()->RPC_Damage1(fighter.transform().position(),
                                                                fighter.transform().rotation());
        }
        int most = 0;
        for (int frame = 0; frame < 90; ++frame) {
            game->Step();
            most = std::max(most, Winds());
        }
        return most;
    };

    net->sent.clear();
    EXPECT_EQ(throwAndWatch(own, true), 0);
    EXPECT_EQ(net->Sent("RPC_EnergyWind"), 0);
    EXPECT_EQ(ownAnimation.windsMade, 0);
    game->Step(120);
    EXPECT_EQ(throwAndWatch(own, false), 1);
    EXPECT_EQ(net->Sent("RPC_EnergyWind"), 1);
    EXPECT_EQ(ownAnimation.windsMade, 1);
    game->Step(300);  // the wind flies out
    ASSERT_EQ(Winds(), 0);

    rt::GameObject& copy = MakeCopy(2.0f);
    auto& copyAnimation = *copy.GetComponent<CharaAnimation>();
    net->sent.clear();
    EXPECT_EQ(throwAndWatch(copy, false), 0) << "the copy made a wind of its own";
    EXPECT_TRUE(net->sent.empty());
    Deliver(copy, "RPC_EnergyWind", kOwner,
            {rt::Vector3(2.3f, 1.0f, 0.0f), rt::LookRotation({1, 0, 0}, rt::kUp)});
    game->Step(10);
    EXPECT_EQ(Winds(), 1);
    EXPECT_EQ(copyAnimation.windsMade, 1);
}

}  // namespace
