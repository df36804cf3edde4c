// Bouts that must go on: a knock-out by every kind of blow ends the bout with the loser down for
// good, the banner starts a second bout that really runs; reels, moves and knock-downs that
// cross each other all come back to the stance. Blows are thrown through the relays and land
// through the physics contacts of the real fighters.
#include <gtest/gtest.h>

#include <map>

#include "runtime/core/Log.h"
#include "support/FighterFixture.h"

namespace {

using Relay = void (GameRuleCtrl::*)();

struct KnockOut {
    const char* what;
    Relay relay;
    float gap;
    bool backFirst;  // thrown with the back to the opponent
};

class KnockOutBy : public FighterFixture, public ::testing::WithParamInterface<KnockOut> {};

// Counts the entries of each state of a fighter, frame by frame.
struct Entries {
    explicit Entries(rt::Animator& a) : anim(a), last(a.currentStateName()) {}
    rt::Animator& anim;
    std::string last;
    std::map<std::string, int> count;
    void Note() {
        if (anim.currentStateName() != last) ++count[last = anim.currentStateName()];
    }
};

TEST_P(KnockOutBy, LeavesTheLoserDownAndTheNextBoutStartsAndRuns) {
    const KnockOut& k = GetParam();
    FaceOff(k.gap);
    if (k.backFirst) {
        playerObject().transform().SetRotation(rt::LookRotation({-1, 0, 0}));
        game.Step();
    }
    game.enemy().HP = 1;  // any blow that takes HP finishes the bout
    (game.rule().*k.relay)();
    for (int i = 0; i < 150 && !game.rule().gameOver; ++i) game.Step();
    ASSERT_TRUE(game.rule().gameOver) << k.what << " did not land";
    EXPECT_EQ(game.rule().BannerText(), GameRuleCtrl::kBannerWin);

    // A knocked-out fighter stays down, however long the banner waits.
    game.Step(240);
    EXPECT_EQ(enemyAnim().action, CharaAnimation::down_idle) << k.what;
    EXPECT_EQ(game.enemy().HP, 0);

    // The banner starts the next bout: both fighters rise and stand at their marks.
    game.Click("TouchControl/GameOver");
    for (int i = 0; i < 240 && game.rule().gameOver; ++i) game.Step();
    ASSERT_FALSE(game.rule().gameOver) << k.what << ": the second bout never started";
    EXPECT_FALSE(game.Visible("TouchControl/GameOver"));
    EXPECT_EQ(playerAnim().action, CharaAnimation::attack_idle);
    EXPECT_EQ(enemyAnim().action, CharaAnimation::attack_idle);
    EXPECT_NEAR(enemyObject().transform().position().x, 1.0f, 0.05f);
    EXPECT_EQ(game.enemy().HP, 100);

    // ... and it runs: the clock moves and a blow lands again.
    const float clock = game.rule().timeRemaining;
    SettleToIdle();
    FaceOff(0.6f);
    game.rule().LeftPunchStart();
    game.Step(60);
    EXPECT_LT(game.rule().timeRemaining, clock - 0.9f);
    EXPECT_EQ(game.enemy().Mantal, 98) << "the left punch of the second bout landed";
    EXPECT_FALSE(game.rule().gameOver);
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, KnockOutBy,
    ::testing::Values(
        KnockOut{"a right punch (light reel)", &GameRuleCtrl::RightPunchStart, 0.6f, false},
        KnockOut{"a left kick (light reel)", &GameRuleCtrl::LeftKickStart, 0.8f, false},
        KnockOut{"a right kick (light reel)", &GameRuleCtrl::RightKickStart, 0.8f, false},
        KnockOut{"a back punch (heavy reel)", &GameRuleCtrl::BackPunchStart, 2.2f, false},
        KnockOut{"a back kick (heavy reel)", &GameRuleCtrl::BackKickStart, 1.2f, true},
        KnockOut{"a jump kick (knock-down)", &GameRuleCtrl::JumpKickStart, 2.6f, false},
        KnockOut{"an energy wind", &GameRuleCtrl::EnergyWindStart, 2.0f, false}),
    [](const auto& info) { return std::to_string(info.index); });

class BoutRecovery : public FighterFixture {};

// A hit starts a reel; a back punch asked for during the reel plays once, with one push, and
// neither the reel nor the punch comes back.
TEST_F(BoutRecovery, AMoveStartedDuringAReelPlaysOnce) {
    FaceOff(3.0f);
    AttackArea::AttackInfo jab;
    jab.attackPower = 1;
    playerCtrl().Damage(jab);
    Entries seen{game.playerAnimator()};
    for (int i = 0; i < 6; ++i) {
        game.Step();
        seen.Note();
    }
    ASSERT_EQ(playerAnim().action, CharaAnimation::damage01);
    const float x = playerObject().transform().position().x;
    game.rule().BackPunchStart();
    for (int i = 0; i < 180; ++i) {
        game.Step();
        seen.Note();
    }
    EXPECT_EQ(seen.count["Base Layer.attack_punch03"], 1);
    EXPECT_EQ(seen.count["Base Layer.damage01"], 1);
    EXPECT_EQ(playerAnim().action, CharaAnimation::attack_idle);
    EXPECT_NEAR(playerObject().transform().position().x - x, 2.0f, 0.25f)
        << "one push of two units";
}

// A blow that lands in the middle of a kick cuts the kick short for good.
TEST_F(BoutRecovery, AHitDuringAKickEndsTheKick) {
    FaceOff(0.8f);
    game.rule().RightKickStart();
    Entries seen{game.playerAnimator()};
    for (int i = 0; i < 8; ++i) {
        game.Step();
        seen.Note();
    }
    ASSERT_EQ(playerAnim().action, CharaAnimation::attack_kick01);
    AttackArea::AttackInfo punch;
    punch.attackPower = 2;
    playerCtrl().Damage(punch);
    for (int i = 0; i < 180; ++i) {
        game.Step();
        seen.Note();
    }
    EXPECT_EQ(seen.count["Base Layer.attack_kick01"], 1);
    EXPECT_EQ(seen.count["Base Layer.damage01"], 1);
    EXPECT_FALSE(game.playerAnimator().GetBool("Kick1"));
    EXPECT_EQ(playerAnim().action, CharaAnimation::attack_idle);
}

// A fighter knocked down with HP left gets up within the fall, a short rest and the get-up,
// and fights again.
TEST_F(BoutRecovery, AKnockedDownFighterWithHpLeftGetsUpAndFightsAgain) {
    FaceOff(2.6f);
    game.rule().JumpKickStart();
    int frames = 0;
    for (; frames < 60 && enemyAnim().action != CharaAnimation::stand2down; ++frames) game.Step();
    ASSERT_EQ(enemyAnim().action, CharaAnimation::stand2down)
        << "the jump kick knocks the opponent down";
    EXPECT_EQ(game.enemy().HP, 80);
    std::vector<int> path{enemyAnim().action};
    for (frames = 0; frames < 200 && enemyAnim().action != CharaAnimation::attack_idle; ++frames) {
        game.Step();
        if (enemyAnim().action != path.back()) path.push_back(enemyAnim().action);
    }
    EXPECT_EQ(path, (std::vector<int>{CharaAnimation::stand2down, CharaAnimation::down_idle,
                                      CharaAnimation::down2stand, CharaAnimation::attack_idle}));
    EXPECT_LE(frames * HeadlessGame::kFrame, 2.6f);
    EXPECT_FALSE(game.rule().gameOver);
    // Up again, it fights: its controller chases and strikes the player.
    enemyCtrl().SetEnabled(true);
    const int playerHp = game.player().HP, playerMantal = game.player().Mantal;
    for (int i = 0; i < 900 && game.player().HP == playerHp && game.player().Mantal == playerMantal;
         ++i)
        game.Step();
    EXPECT_TRUE(game.player().HP < playerHp || game.player().Mantal < playerMantal)
        << "no blow after getting up";
}

// The jump kick is judged through the real contacts: from range its foot first meets the head
// further than 0.7 away and it lands; from point-blank the foot opens its window deep in the
// head and nothing lands.
TEST_F(BoutRecovery, JumpKickLandsFromRangeNotFromPointBlank) {
    for (const float gap : {2.6f, 1.5f}) {
        SettleToIdle();
        game.player().Move = 100;
        game.enemy().HP = 100;
        FaceOff(gap);
        rt::Log::StartCapture();
        game.rule().JumpKickStart();
        game.Step(60);
        float first = -1.0f;
        for (const std::string& l : rt::Log::Captured()) {
            if (first < 0.0f && l.rfind("Distance1 ", 0) == 0) first = std::stof(l.substr(10));
        }
        rt::Log::StopCapture();
        const bool fromRange = gap > 2.0f;
        EXPECT_GT(first, 0.0f) << gap << ": the foot never touched the head";
        EXPECT_EQ(first > 0.7f, fromRange) << gap << ": first contact at " << first;
        EXPECT_EQ(game.enemy().HP, fromRange ? 80 : 100) << gap;
        game.Step(240);
    }
}

}  // namespace

namespace {

// Move events push the fighter after its own step has clamped it: the box must hold after the
// push too, on every frame, whichever wall the push heads for.
TEST_F(BoutRecovery, PushesNearTheWallsStayInTheBox) {
    struct Push {
        Relay relay;
        rt::Vector3 at, facing;
    } pushes[] = {
        {&GameRuleCtrl::BackPunchStart, {4.2f, 0.0f, 0.0f}, {1, 0, 0}},  // two units at the +x wall
        {&GameRuleCtrl::JumpKickStart, {-4.0f, 0.0f, 0.5f}, {-1, 0, 0}},  // a jump at the -x wall
        {&GameRuleCtrl::BackKickStart, {0.0f, 0.0f, -1.2f}, {0, 0, 1}},   // slides back towards -z
        {&GameRuleCtrl::JumpStart, {2.0f, 0.0f, 1.2f}, {0, 0, 1}},        // a jump at the +z wall
    };
    enemyObject().transform().SetPosition({-2.0f, 0.0f, -1.0f});
    for (const Push& p : pushes) {
        SettleToIdle();
        game.player().Mantal = game.player().Move = 100;
        playerObject().transform().SetPosition(p.at);
        playerObject().transform().SetRotation(rt::LookRotation(p.facing));
        playerMove().StopMove();
        game.Step();
        (game.rule().*p.relay)();
        for (int i = 0; i < 90; ++i) {
            game.Step();
            const rt::Vector3 pos = playerObject().transform().position();
            ASSERT_LE(std::abs(pos.x), CharacterMove::kArenaHalfX + 1e-4f) << i;
            ASSERT_LE(std::abs(pos.z), CharacterMove::kArenaHalfZ + 1e-4f) << i;
        }
    }
}

}  // namespace
