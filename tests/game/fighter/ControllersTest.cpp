// The two fighter controllers and the energy wind in the real match scene: defence, the
// booking of damage, knock-outs, the computer opponent's choices, and the wind's flight.
#include <gtest/gtest.h>

#include "app/GameApp.h"
#include "game/fighter/WindCtrl.h"
#include "game/lobby/DialogManager.h"
#include "game/scenes/FighterTemplate.h"
#include "runtime/physics/BoxCollider.h"
#include "runtime/physics/CharacterController.h"
#include "runtime/physics/Rigidbody.h"
#include "support/FighterFixture.h"

namespace {

// Only the power is set; the other fields keep their defaults. The power selects a kind of blow
// and is not the loss itself: 6 takes 10 HP, while 2 takes 4.
AttackArea::AttackInfo Blow(int power) {
    AttackArea::AttackInfo info;
    info.attackPower = power;
    return info;
}

// Waits until a fighter plays `action`.
bool ReachAction(HeadlessGame& game, CharaAnimation& anim, int action, int frames = 30) {
    // Looks before it steps, so an action already playing returns true without advancing the game.
    // The check after the loop catches an action that begins on the last step.
    for (int i = 0; i < frames; ++i) {
        if (anim.action == action) return true;
        game.Step();
    }
    return anim.action == action;
}

class Controllers : public FighterFixture {};

TEST_F(Controllers, DefenceBlocksLightBlowsButNotHeavyOnes) {
    playerObject().transform().SetPosition({-3.0f, 0.0f, 0.0f});
    game.rule().DefenceStart();
    // The guard is tested against the pose that is playing, so the blows must wait until the
    // defence clip has really begun.
    ASSERT_TRUE(ReachAction(game, playerAnim(), CharaAnimation::attack_punch02));
    playerCtrl().Damage(Blow(4));
    EXPECT_EQ(game.player().HP, 100);
    EXPECT_EQ(game.rule().ChatObject->text, "\n i.Defence RightKick");
    // Power 6 goes through the same guard that stopped power 4: 100 - 10 = 90.
    playerCtrl().Damage(Blow(6));
    EXPECT_EQ(game.player().HP, 90);
    EXPECT_TRUE(game.playerAnimator().GetBool("Damage2"));
    // Counted after both blows, so just one of the two made the hit sound.
    EXPECT_EQ(game.Played("damage"), 1);
}

TEST_F(Controllers, TheRightPunchDrainsThePlayerAndTheLeftPunchDrainsTheComputer) {
    game.player().Mantal = 50;
    game.player().HP = 30;
    playerCtrl().RPC_Damage(2);
    EXPECT_EQ(game.player().Mantal, 46);
    EXPECT_EQ(game.player().HP, 30);
    EXPECT_NE(game.rule().ChatObject->text.find("i.Damage RightPunch (4)"), std::string::npos);
    // A drain of 4 from 3 must stop at 0 and not leave -1.
    game.player().Mantal = 3;
    playerCtrl().RPC_Damage(2);
    EXPECT_EQ(game.player().Mantal, 0);

    game.enemy().Mantal = 1;
    enemyCtrl().Damage(Blow(1));
    EXPECT_EQ(game.enemy().Mantal, 0);
    EXPECT_EQ(game.enemy().HP, 100);
    // The same power 2 that drained the player's Mantal takes HP from the computer, 100 - 4 = 96.
    // The two controllers keep separate damage tables, so a change in one does not carry over to
    // the other.
    enemyCtrl().Damage(Blow(2));
    EXPECT_EQ(game.enemy().HP, 96);
    EXPECT_NE(game.rule().ChatObject->text.find("u.Damage RightPunch (4)"), std::string::npos);
}

TEST_F(Controllers, AJumpKickKnocksOutAndEndsTheBout) {
    game.player().HP = 15;
    playerCtrl().Damage(Blow(8));
    EXPECT_EQ(game.player().HP, 0);
    EXPECT_EQ(game.Played("end"), 1);
    EXPECT_EQ(game.Played("damage"), 0) << "jump attacks knock down without the hit sound";
    // The blow only requests the Died state. The died flag, gameOver and the banner are read after
    // the next step, when the request has been carried out.
    EXPECT_EQ(playerCtrl().pendingState(), PlayerCtrl::State::Died);
    game.Step();
    EXPECT_TRUE(game.player().died);
    EXPECT_TRUE(game.rule().gameOver);
    EXPECT_EQ(game.rule().BannerText(), "-    You Lose    -");
}

TEST_F(Controllers, ABackKickEmptiesTheComputer) {
    // Exactly the 10 that power 6 takes, so this pins the boundary: landing on 0 is already a
    // knock-out.
    game.enemy().HP = 10;
    enemyCtrl().Damage(Blow(6));
    EXPECT_EQ(game.enemy().HP, 0);
    EXPECT_EQ(game.Played("end"), 1);
    EXPECT_TRUE(game.enemyAnimator().GetBool("Damage2") ||
                game.enemyAnimator().GetBool("StandToDown"));
    game.Step();
    EXPECT_EQ(enemyCtrl().pendingState(), EnemyCtrl::State::Died);
    EXPECT_EQ(game.rule().BannerText(), "-    You Win    -");
}

TEST_F(Controllers, AWindOnAJumpingFighterDoesNothing) {
    playerObject().transform().SetPosition({-3.0f, 0.0f, 0.0f});
    game.rule().JumpStart();
    // The wind is ignored while the jump clip plays, so the first call has to wait for it.
    // SettleToIdle below then ends the jump; without it the second wind could be ignored too, and
    // the loss of 20 would not show.
    ASSERT_TRUE(ReachAction(game, playerAnim(), CharaAnimation::jump));
    playerCtrl().DamageWind();
    EXPECT_EQ(game.player().HP, 100);
    SettleToIdle();
    playerCtrl().DamageWind();
    EXPECT_EQ(game.player().HP, 80);
    EXPECT_TRUE(game.playerAnimator().GetBool("StandToDown"));
    EXPECT_EQ(game.Played("wind"), 1);
}

TEST_F(Controllers, HintsStayOffUnlessTheyAreSwitchedOn) {
    game.rule().m_Hint = 0;
    playerCtrl().RPC_Damage(3);
    enemyCtrl().Damage(Blow(3));
    EXPECT_EQ(game.rule().ChatObject->text, "");
}

TEST_F(Controllers, PoolsRefillOnceASecondUpToOneHundred) {
    game.player().Mantal = 98;
    game.player().Move = 100;
    // One frame more than a second at 60 steps a second, so rounding in the summed frame times
    // cannot leave the refill just short. Mantal goes 98, 99, 100 and then holds through the third
    // second, while Move starts full and stays there.
    game.Step(61);
    EXPECT_EQ(game.player().Mantal, 99);
    EXPECT_EQ(game.player().Move, 100);
    game.Step(61);
    game.Step(61);
    EXPECT_EQ(game.player().Mantal, 100);
}

TEST_F(Controllers, MoveAtNeedsTenMoveAndAlternatesWalkAndStop) {
    FaceOff(3.0f);
    // 9 is refused and 10 accepted. The 10 is a threshold and not a price, as the unchanged Move
    // at the end shows.
    game.player().Move = 9;
    game.rule().MoveStart();
    EXPECT_TRUE(playerMove().arrived);
    game.player().Move = 10;
    game.rule().MoveStart();
    EXPECT_FALSE(playerMove().arrived);
    EXPECT_EQ(playerMove().destination, enemyObject().transform().position());
    game.rule().MoveStart();  // still walking: stop
    // Stopping is done by making the fighter's own position the destination, so the distance left
    // to walk is zero.
    EXPECT_NEAR(glm::distance(playerMove().destination, playerObject().transform().position()),
                0.0f, 1e-5f);
    EXPECT_EQ(game.player().Move, 10) << "walking at the opponent spends nothing";
}

class Opponent : public FighterFixture {
  protected:
    Opponent() : FighterFixture(true) {}
    // Hands the opponent its target and puts it in the state it should be in. `gap` is the
    // distance the opponent reads: between bodies of its own reckoning's width, so the two
    // stand further apart by what their bodies are wider.
    void Hunt(float gap) {
        // Sums how far each radius exceeds kBodyRadius. If both were 0.1 wider, Hunt(0.6f) would
        // place the fighters 0.8 apart and the opponent would still read 0.6.
        float wider = 0.0f;
        for (rt::GameObject* f : {&playerObject(), &enemyObject()})
            wider += f->GetComponent<rt::CharacterController>()->radius - EnemyCtrl::kBodyRadius;
        FaceOff(gap + wider);
        enemyCtrl().SetAttackTarget(&playerObject().transform());
    }
};

TEST(OpponentStart, StandsStillForItsFirstTwoSeconds) {
    HeadlessGame game("Game", [](rt::PreferenceStore& p) { p.SetInt(prefkeys::Mode, 2); });
    game.Step();
    GameRuleCtrl& r = game.rule();
    r.Restart();
    r.CoPlayer->transform().SetPosition({0.4f, 0.0f, 0.0f});
    const rt::Vector3 start = r.CoEnemy->transform().position();
    auto& enemy = *r.CoEnemy->GetComponent<EnemyCtrl>();
    // With the step above this makes 101 frames, about 1.68 s, still inside the two seconds. The
    // 40 frames that follow reach about 2.35 s and so span the moment the wait ends.
    for (int i = 0; i < 100; ++i) {  // 1.7 s since the scene began
        game.Step();
        EXPECT_EQ(enemy.state(), EnemyCtrl::State::Walking);
    }
    EXPECT_LT(glm::distance(r.CoEnemy->transform().position(), start), 0.05f);
    bool wentForThePlayer = false;
    for (int i = 0; i < 40; ++i) {
        game.Step();
        // Latched with |=, because the opponent may be back in Walking by the last frame.
        wentForThePlayer |= enemy.state() != EnemyCtrl::State::Walking;
    }
    EXPECT_TRUE(wentForThePlayer) << "after two seconds it goes for the player";
}

TEST_F(Opponent, ThrowsAWindFromThreeUnitsOnlyWithEnoughMantal) {
    Hunt(3.0f);
    game.enemy().Mantal = 15;
    enemyCtrl().ChangeState(EnemyCtrl::State::Chasing);
    game.Step(3);
    EXPECT_FALSE(game.enemyAnimator().GetBool("Punch4"));
    EXPECT_EQ(game.enemy().Mantal, 15);
    // Exactly the price of a wind: 20 is enough and leaves 0, where 15 was refused and left
    // untouched.
    game.enemy().Mantal = 20;
    // The opponent was chasing during the three frames before, so the gap is set back to 3 units.
    FaceOff(3.0f);
    game.Step(2);
    // The flag may already be cleared once the clip has started, so either sign counts as a throw.
    EXPECT_TRUE(game.enemyAnimator().GetBool("Punch4") ||
                enemyAnim().action == CharaAnimation::attack_punch04);
    EXPECT_EQ(game.enemy().Mantal, 0);
}

TEST_F(Opponent, AnAirborneTargetIsNotAttackedAndTheRequestIsDropped) {
    Hunt(0.6f);
    game.rule().JumpStart();
    ASSERT_TRUE(ReachAction(game, playerAnim(), CharaAnimation::jump));
    enemyCtrl().ChangeState(EnemyCtrl::State::Attacking);
    bool anyAttack = false;
    // Sampled after each of the six frames, since an attack flag raised on one could be gone by
    // the next.
    for (int i = 0; i < 6; ++i) {
        game.Step();
        for (const char* b :
             {"Punch1", "Punch3", "Punch5", "Kick1", "Kick2", "Kick3", "JumpKick"}) {
            anyAttack |= game.enemyAnimator().GetBool(b);
        }
    }
    EXPECT_FALSE(anyAttack);
    EXPECT_FALSE(game.enemy().attacking) << "back in Walking, the pending request is gone";
    EXPECT_EQ(enemyCtrl().state(), EnemyCtrl::State::Walking);
}

TEST_F(Opponent, RefusedChoicesDrawAgainUntilOneStarts) {
    Hunt(0.65f);
    game.enemy().HP = 2;      // left kick at most
    game.enemy().Mantal = 8;  // no back attacks
    game.enemy().Move = 0;    // no jump kick
    game.enemy().attacking = true;
    const char* started = nullptr;
    for (int i = 0; i < 60 && !started; ++i) {
        // Forces the request on the first pass only. On later frames the line keeps whatever value
        // it finds, so a new draw after a refusal has to come from the opponent itself.
        game.enemy().attacking = game.enemy().attacking || i == 0;
        game.Step();
        for (const char* b :
             {"Punch1", "Punch5", "Kick3", "Kick1", "Punch3", "Kick2", "JumpKick"}) {
            if (game.enemyAnimator().GetBool(b)) started = b;
        }
    }
    ASSERT_NE(started, nullptr);
    EXPECT_TRUE(std::string(started) == "Punch1" || std::string(started) == "Punch5" ||
                std::string(started) == "Kick3")
        << started;
    // Neither the refused draws nor the attack that started may have charged these pools.
    EXPECT_EQ(game.enemy().Mantal, 8);
    EXPECT_EQ(game.enemy().Move, 0);
}

TEST_F(Opponent, TheJumpKickBacksOffFirstOnlyWhenClose) {
    Hunt(0.65f);
    const float before = enemyObject().transform().position().x;
    // Row 6 is the jump kick. From 0.65 a retreat of more than 0.3 opens the gap past 0.95, beyond
    // the 0.8 the kick needs.
    enemyCtrl().RunAttackRow(6);
    const float after = enemyObject().transform().position().x;
    EXPECT_GT(after - before, 0.3f) << "at 0.65 it steps back before the kick";
    EXPECT_TRUE(game.enemyAnimator().GetBool("JumpKick"));
    EXPECT_EQ(game.enemy().Move, 80);
    ASSERT_TRUE(ReachAction(game, enemyAnim(), CharaAnimation::jump_kick));
    // Lets the first kick finish and its flag clear; otherwise the check at 0.75 would read the
    // old flag.
    SettleToIdle();
    ASSERT_FALSE(game.enemyAnimator().GetBool("JumpKick"));
    Hunt(0.75f);
    // Refilled so that the refusal at 0.75 can only come from the distance, not from a lack of
    // Move.
    game.enemy().Move = 100;
    const float x0 = enemyObject().transform().position().x;
    enemyCtrl().RunAttackRow(6);
    EXPECT_NEAR(enemyObject().transform().position().x, x0, 1e-4f) << "no body move beyond 0.7";
    EXPECT_FALSE(game.enemyAnimator().GetBool("JumpKick")) << "0.75 is not past 0.8: no kick";
    Hunt(0.9f);
    enemyCtrl().RunAttackRow(6);
    EXPECT_TRUE(game.enemyAnimator().GetBool("JumpKick"));
}

class Wind : public FighterFixture {};

TEST_F(Wind, FliesItsRangeAndIsGone) {
    // Both fighters stand at z 1.4 while the wind flies along z -1, so nothing but its range ends
    // the flight.
    playerObject().transform().SetPosition({-4.5f, 0.0f, 1.4f});
    enemyObject().transform().SetPosition({4.5f, 0.0f, 1.4f});
    rt::GameObject* wind = game.engine().scene().Instantiate("EnergyWind", {0.0f, 1.45f, -1.0f},
                                                             rt::LookRotation({1, 0, 0}));
    ASSERT_NE(wind, nullptr);
    // The reference turns false once the object is destroyed, which a raw pointer could not tell.
    // The flight should take about 2.24 s, or 134 frames, and the cap of 400 keeps a wind that
    // never ends from hanging the test.
    rt::Ref<rt::GameObject> ref(wind);
    int frames = 0;
    while (ref && frames < 400) {
        game.Step();
        ++frames;
    }
    EXPECT_FALSE(ref);
    EXPECT_NEAR(frames / 60.0f, std::sqrt(20.0f) / 2.0f, 0.1f)
        << "sqrt(20) units at 2 units a second";
}

TEST_F(Wind, AWallStopsItButKeepsOtherBodies) {
    playerObject().transform().SetPosition({-4.5f, 0.0f, 1.4f});
    enemyObject().transform().SetPosition({-3.5f, 0.0f, 1.4f});
    rt::Ref<rt::GameObject> wind(game.engine().scene().Instantiate(
        "EnergyWind", {4.0f, 1.45f, -1.0f}, rt::LookRotation({1, 0, 0})));
    int frames = 0;
    while (wind && frames < 200) {
        game.Step();
        ++frames;
    }
    EXPECT_FALSE(wind);
    // In 60 frames the wind covers at most 2 of its 4.47 units, so its range cannot be what ended
    // it.
    EXPECT_LT(frames, 60) << "gone at the wall, long before its range";

    rt::GameObject& crate = game.engine().scene().CreateObject("Crate");
    crate.transform().SetPosition({4.6f, 0.5f, 0.0f});
    crate.AddComponent<rt::BoxCollider>().size = rt::Vector3(0.3f);
    // Driven towards the same wall at twice the wind's speed. It must still be in the scene a
    // second later, so the wall removes winds and not whatever touches it.
    crate.AddComponent<rt::Rigidbody>().SetVelocity({4.0f, 0.0f, 0.0f});
    game.Step(60);
    EXPECT_NE(game.engine().scene().Find("Crate"), nullptr);
}

TEST_F(Wind, HurtsOnTheHeadOnly) {
    FaceOff(3.0f);
    auto& hits = enemyObject().AddComponent<HitRecorder>();
    const rt::Vector3 head = Bone(enemyObject(), "Bip001 Head").position();
    // Starts 1.2 units short of the head; 60 frames carry it 2 units, so it passes fully beneath.
    rt::Ref<rt::GameObject> low(game.engine().scene().Instantiate(
        "EnergyWind", {head.x - 1.2f, 0.35f, head.z}, rt::LookRotation({1, 0, 0})));
    game.Step(60);
    EXPECT_EQ(hits.winds, 0) << "below the head volume";
    // The low wind may have ended by itself, hence the test. Removing it keeps its touches out of
    // the second count.
    if (low) game.engine().scene().Destroy(*low);
    game.engine().scene().Instantiate("EnergyWind", {head.x - 1.2f, head.y, head.z},
                                      rt::LookRotation({1, 0, 0}));
    game.Step(60);
    // One wind may touch more than once, so the touches have only a lower bound, while the HP
    // below must show a single loss of 20.
    EXPECT_GE(hits.winds, 1);
    EXPECT_EQ(game.enemy().HP, 80)
        << "one knock-down per wind: a second touch while falling is ignored";
}

TEST(BotBouts, EverySeededBoutEndsConsistentlyAndReplays) {
    for (uint64_t seed : {1u, 2u, 3u, 7u, 11u}) {
        const nlohmann::json a = RunBotBout(seed);
        // The manager is one shared instance, so it is reset after each run. Doing it before the
        // assertions keeps a failed one from leaving its state to the next test.
        DialogManager::Instance().ResetForTesting();
        ASSERT_EQ(a["bouts"].size(), 1u) << seed;
        const auto& b = a["bouts"][0];
        EXPECT_EQ(b["banner"], a["banner"]);
        EXPECT_TRUE(a["bannerVisible"]);
        if (b["by"] == "knockout") {
            EXPECT_TRUE(a["player"]["HP"] == 0 || a["enemy"]["HP"] == 0) << seed;
        }
        // A result that is neither win nor lose must leave both scores at 0.
        EXPECT_EQ(a["ScoreWin"].get<int>(), b["result"] == "win" ? 1 : 0);
        EXPECT_EQ(a["ScoreLose"].get<int>(), b["result"] == "lose" ? 1 : 0);
        if (seed == 1) {
            const nlohmann::json again = RunBotBout(seed);
            DialogManager::Instance().ResetForTesting();
            EXPECT_EQ(a.dump(), again.dump()) << "the same seed fights the same bout";
        }
    }
}

}  // namespace

namespace {

class WindThrow : public FighterFixture {};

TEST_F(WindThrow, LeavesTheThrowerStandingAndReachesTheOpponent) {
    FaceOff(2.6f);
    game.rule().EnergyWindStart();
    // 2.5 s in total. Crossing 2.6 units takes about 1.3 s, which leaves the rest for the throwing
    // motion.
    game.Step(150);
    EXPECT_EQ(game.player().HP, 100) << "the wind starts clear of its thrower's head";
    EXPECT_EQ(game.enemy().HP, 80);
}

}  // namespace
