// Fighters at the edges of their rules: both on one spot, a turn with no direction to turn
// to, and a jump punch that lands on the body capsule in a networked match.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "game/fighter/AttackArea.h"
#include "game/fighter/CharaAnimation.h"
#include "game/fighter/CharacterStatus.h"
#include "game/fighter/HitArea.h"
#include "game/match/GameRuleCtrl.h"
#include "runtime/net/Network.h"
#include "runtime/net/NetworkView.h"
#include "runtime/physics/CapsuleCollider.h"
#include "runtime/physics/CharacterController.h"
#include "runtime/physics/SphereCollider.h"
#include "support/FighterFixture.h"

namespace {

class FighterEdges : public FighterFixture {};

struct SharedSpot {
    const char* name;
    rt::Vector3 spot;  // where both are put; the arena clamp holds them in its corner
    rt::Vector3 playerGoal, enemyGoal;
};
void PrintTo(const SharedSpot& c, std::ostream* os) { *os << c.name; }

class FightersOnOneSpot : public FighterFixture,
                          public ::testing::WithParamInterface<SharedSpot> {};

TEST_P(FightersOnOneSpot, WalkApartWhenToldTo) {
    const SharedSpot& c = GetParam();
    for (rt::GameObject* f : {&playerObject(), &enemyObject()}) {
        f->transform().SetPosition(c.spot);
        f->GetComponent<CharacterMove>()->StopMove();
    }
    game.Step(3);
    const rt::Vector3 corner = playerObject().transform().position();
    ASSERT_NEAR(glm::distance(corner, enemyObject().transform().position()), 0.0f, 1e-3f)
        << "both held on one spot";

    playerObject().SendMessage("SetDestination", c.playerGoal);
    enemyObject().SendMessage("SetDestination", c.enemyGoal);
    game.Step(180);  // three seconds
    auto flat = [](rt::Vector3 v) { return rt::Vector3(v.x, 0.0f, v.z); };
    const rt::Vector3 p = playerObject().transform().position();
    const rt::Vector3 e = enemyObject().transform().position();
    EXPECT_GT(glm::distance(flat(p), flat(corner)), 1.5f) << "the player is stuck";
    EXPECT_GT(glm::distance(flat(e), flat(corner)), 1.5f) << "the opponent is stuck";
    EXPECT_GT(glm::distance(flat(p), flat(e)), 0.5f);
}

INSTANTIATE_TEST_SUITE_P(
    , FightersOnOneSpot,
    ::testing::Values(
        SharedSpot{"MidArena", {0.0f, 0.0f, 0.0f}, {-3.0f, 0.0f, 0.0f}, {3.0f, 0.0f, 0.0f}},
        // Pushed past the corner: the clamp puts both at (5, 0, 1.5).
        SharedSpot{
            "ClampedIntoACorner", {7.0f, 0.0f, 3.0f}, {-3.0f, 0.0f, 1.5f}, {5.0f, 0.0f, -1.5f}}),
    [](const ::testing::TestParamInfo<SharedSpot>& info) { return std::string(info.param.name); });

// No horizontal direction means no facing to turn to: keep the one there is, and the turn is over.
TEST_F(FighterEdges, ATurnWithNoDirectionKeepsTheFacingAndEnds) {
    for (const rt::Vector3 nowhere :
         {rt::Vector3(0.0f), rt::Vector3(0.0f, 3.0f, 0.0f), rt::Vector3(1e-9f, -1.0f, 0.0f)}) {
        playerObject().transform().SetRotation(rt::LookRotation({-1, 0, 0}));
        playerObject().SendMessage("SetDirection", rt::Vector3(1.0f, 0.0f, 0.0f));
        game.Step(10);  // part of the way round
        ASSERT_TRUE(playerMove().turning());
        const rt::Vector3 facing = playerObject().transform().forward();

        playerObject().SendMessage("SetDirection", nowhere);
        EXPECT_FALSE(playerMove().turning()) << nowhere.y;
        game.Step(30);
        EXPECT_NEAR(glm::distance(playerObject().transform().forward(), facing), 0.0f, 1e-4f)
            << nowhere.y;
        EXPECT_FALSE(playerMove().turning()) << nowhere.y;
    }
}

// --- the booking rule for a jump punch on the body capsule ------------------------------------

// A server with a client: the match counts as networked once the rule says StartGame is 2.
class ServerNetwork : public rt::Network {
  public:
    bool IsServer() const override { return true; }
};

struct Booking {
    const char* name;
    bool networked;
    bool struckIsMine;   // the struck fighter is this device's own
    bool onBodyCapsule;  // else on the "Bip001 Spine2" hit volume
    bool booked;
};
void PrintTo(const Booking& c, std::ostream* os) { *os << c.name; }

class JumpPunchBooking : public ::testing::TestWithParam<Booking> {
  protected:
    static rt::EngineServices Services(bool networked) {
        rt::EngineServices s;
        if (networked) s.network = std::make_unique<ServerNetwork>();
        return s;
    }

    rt::Engine engine{Services(GetParam().networked)};
};

TEST_P(JumpPunchBooking, CountsOnlyWhereItStrikesACopy) {
    const Booking& c = GetParam();
    rt::Scene& scene = engine.scene();
    // Accepted by a host as a client is: the online match runs.
    scene.CreateObject("Rule").AddComponent<GameRuleCtrl>().GameStat(1, "Kim", "0:0:0:0");

    rt::GameObject& attacker = scene.CreateObject("Attacker");
    attacker.AddComponent<CharacterStatus>().Power = static_cast<int>(AttackPower::JumpPunch);
    rt::GameObject& hand = scene.CreateObject("Bip001 R Hand", &attacker.transform());
    hand.AddComponent<rt::SphereCollider>().isTrigger = true;
    auto& fist = hand.AddComponent<AttackArea>();
    fist.Start();

    rt::GameObject& struck = scene.CreateObject("Struck");
    auto& body = struck.AddComponent<rt::CharacterController>();
    struck.AddComponent<CharaAnimation>().action = CharaAnimation::jump;  // airborne
    struck.AddComponent<rt::NetworkView>().isMine = c.struckIsMine;
    auto& hits = struck.AddComponent<HitRecorder>();
    rt::GameObject& spine = scene.CreateObject("Bip001 Spine2", &struck.transform());
    auto& spineVolume = spine.AddComponent<rt::CapsuleCollider>();
    spineVolume.isTrigger = true;
    spine.AddComponent<HitArea>();

    fist.OnTriggerEnter(c.onBodyCapsule ? static_cast<rt::Collider&>(body) : spineVolume);
    EXPECT_EQ(hits.powers.size(), c.booked ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    , JumpPunchBooking,
    ::testing::Values(Booking{"SinglePlayOnTheCapsule", false, true, true, true},
                      Booking{"SinglePlayOnTheSpine", false, true, false, true},
                      Booking{"OnlineOnACopysCapsule", true, false, true, true},
                      Booking{"OnlineOnACopysSpine", true, false, false, true},
                      // The owner's device books it when the copy's side reports it.
                      Booking{"OnlineOnMyOwnCapsule", true, true, true, false},
                      Booking{"OnlineOnMyOwnSpine", true, true, false, false}),
    [](const ::testing::TestParamInfo<Booking>& info) { return std::string(info.param.name); });

}  // namespace
