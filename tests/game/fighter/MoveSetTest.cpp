// The move set on real fighters in the match scene: costs and guards of the starts, the hit
// windows through the real animator and physics, and the bone pairs that make a blow land.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "game/fighter/AttackAreaActivator.h"
#include "runtime/core/Log.h"
#include "support/FighterFixture.h"

namespace {

// An attack is a chain: a start checks and pays its cost, raises an animator bool and sets Power,
// the clip opens a hit window, and an AttackArea that touches a volume decides from Power and the
// two bones whether the blow is delivered. Some tests run the whole chain by stepping frames.
// Others set Power or the action by hand and call OnTriggerEnter themselves, which isolates the
// landing rule from animation and physics. The rest check when starts are refused, and that moves
// return to idle.
class MoveSet : public FighterFixture {};

TEST_F(MoveSet, LeftPunchAtPointSixLandsOnTheChestOncePerWindow) {
    FaceOff(0.6f);
    auto& hits = enemyObject().AddComponent<HitRecorder>();
    game.rule().LeftPunchStart();
    EXPECT_EQ(game.player().Power, 1);
    // One and a half seconds, long enough for the punch to end and the fighter to return to idle.
    for (int i = 0; i < 90; ++i) game.Step();
    // Comparing the whole list catches a second delivery as well as a missing one.
    EXPECT_EQ(hits.powers, std::vector<int>{1});
    EXPECT_EQ(game.player().Power, 0) << "the window closed";
    EXPECT_EQ(game.enemy().Mantal, 98) << "a left punch drains the opponent's Mantal";
    EXPECT_EQ(game.enemy().HP, 100);
    EXPECT_EQ(playerAnim().action, CharaAnimation::attack_idle);
}

TEST_F(MoveSet, EachAttackLandsOnlyWhereItsLimbMeetsItsZone) {
    // Power selects the attack, and with it the one limb and zone that count. Power 1 needs the
    // left hand on the spine, so the same hand on the head or the right hand on the spine delivers
    // nothing. Power 0 is no attack, and 10 has no pair in this table.
    struct Case {
        int power;
        const char* own;
        const char* other;
        bool delivers;
    } cases[] = {
        {1, "Bip001 L Hand", "Bip001 Spine2", true},   {1, "Bip001 L Hand", "Bip001 Head", false},
        {1, "Bip001 R Hand", "Bip001 Spine2", false},  {2, "Bip001 R Hand", "Bip001 Spine2", true},
        {3, "Bip001 L Foot", "Bip001 Pelvis", true},   {3, "Bip001 L Foot", "Bip001 Spine2", false},
        {4, "Bip001 R Foot", "Bip001 Pelvis", true},   {5, "Bip001 L Hand", "Bip001 Head", true},
        {5, "Bip001 R Hand", "Bip001 Head", false},    {6, "Bip001 L Foot", "Bip001 Pelvis", true},
        {6, "Bip001 R Foot", "Bip001 Pelvis", false},  {0, "Bip001 L Hand", "Bip001 Spine2", false},
        {10, "Bip001 L Hand", "Bip001 Spine2", false},
    };
    auto& hits = enemyObject().AddComponent<HitRecorder>();
    for (const Case& c : cases) {
        // Hits from the previous row would otherwise be counted in this one.
        hits.powers.clear();
        game.player().Power = c.power;
        auto* area = Bone(playerObject(), c.own).gameObject().GetComponent<AttackArea>();
        auto* target = Bone(enemyObject(), c.other).gameObject().GetComponent<rt::Collider>();
        ASSERT_TRUE(area && target) << c.own << " " << c.other;
        area->OnTriggerEnter(*target);
        EXPECT_EQ(hits.powers.size(), c.delivers ? 1u : 0u)
            << c.power << " " << c.own << " -> " << c.other;
        if (c.delivers) {
            EXPECT_EQ(hits.powers[0], c.power);
        }
    }
}

TEST_F(MoveSet, JumpKickReachesTheHeadOnlyFromFurtherThanPointSeven) {
    auto& hits = enemyObject().AddComponent<HitRecorder>();
    rt::Transform& foot = Bone(playerObject(), "Bip001 L Foot");
    rt::Transform& head = Bone(enemyObject(), "Bip001 Head");
    auto* area = foot.gameObject().GetComponent<AttackArea>();
    auto* headVolume = head.gameObject().GetComponent<rt::Collider>();
    // One distance on each side of the 0.7 limit.
    for (float d : {0.6f, 0.8f}) {
        hits.powers.clear();
        // Put the head exactly d away from the foot.
        const rt::Vector3 wanted = foot.position() + rt::Vector3(d, 0.0f, 0.0f);
        // The whole opponent is shifted by what the head lacks, and the head, being its child,
        // moves by the same amount.
        enemyObject().transform().Translate(wanted - head.position());
        game.player().Power = 8;
        rt::Log::StartCapture();
        area->OnTriggerEnter(*headVolume);
        const bool near = d < 0.7f;
        EXPECT_EQ(hits.powers.size(), near ? 0u : 1u) << d;
        bool saidDistance2 = false;
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test. The line is expected just when the kick is refused for being too near.
        for (const auto& l : rt::Log::Captured()) saidDistance2 |= l.rfind("Distance2 ", 0) == 0;
        EXPECT_EQ(saidDistance2, near) << d;
        rt::Log::StopCapture();
    }
}

TEST_F(MoveSet, JumpPunchHitsOnlyAnAirborneFighterAndClosesItsOwnWindow) {
    auto& hits = enemyObject().AddComponent<HitRecorder>();
    auto* fist = Bone(playerObject(), "Bip001 R Hand").gameObject().GetComponent<AttackArea>();
    auto* pelvis = Bone(enemyObject(), "Bip001 Pelvis").gameObject().GetComponent<rt::Collider>();
    // The window is opened first so that the disabled collider at the end shows a change, not a
    // volume that was off all along.
    playerObject().GetComponent<AttackAreaActivator>()->StartAttackHit();
    game.player().Power = 7;
    fist->OnTriggerEnter(*pelvis);  // standing: nothing
    EXPECT_TRUE(hits.powers.empty());
    // A blow that does not land leaves the attack armed, so the same punch can still hit later in
    // its window.
    EXPECT_EQ(game.player().Power, 7);
    // Set by hand; no frame runs before the blow, so the animator cannot replace it.
    enemyAnim().action = CharaAnimation::jump;
    fist->OnTriggerEnter(*pelvis);
    EXPECT_EQ(hits.powers, std::vector<int>{7});
    EXPECT_EQ(game.player().Power, 0) << "a landed jump punch ends its own window";
    EXPECT_FALSE(fist->GetComponent<rt::Collider>()->enabled());
}

TEST_F(MoveSet, StartsPayTheirCostsAndAreRefusedWhenShort) {
    CharacterStatus& s = game.player();
    rt::Animator& a = game.playerAnimator();
    // Punch5 costs 1 HP: with 0 it is refused, and with exactly 1 it starts and leaves 0. Having
    // just enough is enough.
    s.HP = 0;
    playerAnim().Punch5Start();
    EXPECT_FALSE(a.GetBool("Punch5"));
    s.HP = 1;
    playerAnim().Punch5Start();
    EXPECT_TRUE(a.GetBool("Punch5"));
    EXPECT_EQ(s.HP, 0);
    // Power is not the number in the start's name: Punch5 sets 2, the power that lands with the
    // right hand on the spine.
    EXPECT_EQ(s.Power, 2);

    // A jump costs 10, so 14 leaves 4. The jump punch needs 15 and is refused without touching the
    // remaining 4.
    s.Move = 14;
    playerAnim().JumpStart();
    playerAnim().JumpStart();  // the second finds "Jump" already raised
    EXPECT_EQ(s.Move, 4);
    playerAnim().JumpPunchStart();
    EXPECT_FALSE(a.GetBool("JumpPunch"));
    EXPECT_EQ(s.Move, 4);

    // One short of the 15 that Punch3 costs. The refusal takes nothing, so Kick2 can still pay its
    // 10 and leave 4.
    s.Mantal = 14;
    playerAnim().Punch3Start();
    EXPECT_FALSE(a.GetBool("Punch3"));
    EXPECT_EQ(s.Mantal, 14);
    playerAnim().Kick2Start();
    EXPECT_EQ(s.Mantal, 4);
    EXPECT_EQ(s.Power, 6);
}

TEST_F(MoveSet, AfterTheMatchOnlyFallsAndGetUpsStart) {
    game.rule().gameOver = true;
    playerAnim().Kick1Start();
    EXPECT_FALSE(game.playerAnimator().GetBool("Kick1"));
    // The refused kick must not charge anything either.
    EXPECT_EQ(game.player().HP, 100);
    playerAnim().StandToDownStart();
    EXPECT_TRUE(game.playerAnimator().GetBool("StandToDown"));
    playerAnim().DownToStandStart();
    EXPECT_TRUE(game.playerAnimator().GetBool("DownToStand"));
}

TEST_F(MoveSet, AnAttackRequestBecomesOneLeftPunch) {
    // Raises the request flag directly; the next frame has to turn it into a Punch1 start.
    game.player().attacking = true;
    game.Step();
    EXPECT_TRUE(game.playerAnimator().GetBool("Punch1"));
    EXPECT_EQ(game.player().Power, 1);
    for (int i = 0; i < 90; ++i) game.Step();
    EXPECT_FALSE(game.playerAnimator().GetBool("Punch1"));
    // The request is used up by the punch, so it does not stay raised to ask for another.
    EXPECT_FALSE(game.player().attacking);
    EXPECT_EQ(playerAnim().action, CharaAnimation::attack_idle);
}

TEST_F(MoveSet, EveryMovePlaysItsStateAndComesBackToRest) {
    const struct {
        // A pointer to a member function lets each row name its start, which is then called on the
        // player's animation.
        void (CharaAnimation::*start)();
        int action;
    } moves[] = {
        {&CharaAnimation::Punch1Start, CharaAnimation::attack_punch01},
        {&CharaAnimation::Punch2Start, CharaAnimation::attack_punch02},
        {&CharaAnimation::Punch3Start, CharaAnimation::attack_punch03},
        {&CharaAnimation::Punch5Start, CharaAnimation::attack_punch05},
        {&CharaAnimation::Kick1Start, CharaAnimation::attack_kick01},
        {&CharaAnimation::Kick2Start, CharaAnimation::attack_kick02},
        {&CharaAnimation::Kick3Start, CharaAnimation::attack_kick03},
        {&CharaAnimation::JumpStart, CharaAnimation::jump},
        {&CharaAnimation::JumpPunchStart, CharaAnimation::jump_punch},
        {&CharaAnimation::JumpKickStart, CharaAnimation::jump_kick},
        {&CharaAnimation::Damage1Start, CharaAnimation::damage01},
        {&CharaAnimation::Damage2Start, CharaAnimation::damage02},
    };
    playerObject().transform().SetPosition({-3.0f, 0.0f, 0.0f});  // far from the opponent
    for (const auto& m : moves) {
        // Without the refill the costs of earlier rows could add up until a later start is
        // refused.
        game.player().HP = game.player().Mantal = game.player().Move = 100;
        (playerAnim().*m.start)();
        bool seen = false;
        // The action appears some frames after the start, so it may show up in any of the next 30.
        for (int i = 0; i < 30 && !seen; ++i) {
            game.Step();
            seen = playerAnim().action == m.action;
        }
        EXPECT_TRUE(seen) << CharaAnimation::ActionName(m.action);
        SettleToIdle();
        EXPECT_EQ(playerAnim().action, 0)
            << CharaAnimation::ActionName(m.action) << " never came back";
        // A move may carry the fighter along; putting it back keeps the next one out of the
        // opponent's reach.
        playerObject().transform().SetPosition({-3.0f, 0.0f, 0.0f});
    }
}

TEST_F(MoveSet, EnergyWindMoveThrowsAWindFromTheHand) {
    playerAnim().Punch4Start();
    // The 20 Mantal are paid at the start, before the wind exists.
    EXPECT_EQ(game.player().Mantal, 80);
    bool thrown = false;
    // Looks after every frame and stops at the first sighting, so a wind that later disappears is
    // not missed.
    for (int i = 0; i < 90 && !thrown; ++i) {
        game.Step();
        thrown = game.engine().scene().FindWithTag("EnergyWind") != nullptr;
    }
    EXPECT_TRUE(thrown);
    EXPECT_GE(game.Played("wind"), 1);
}

TEST_F(MoveSet, ADyingFighterFiresDownOnce) {
    game.player().died = true;
    game.Step();
    EXPECT_TRUE(game.playerAnimator().GetTrigger("Down"));
    // Lowered by hand while died remains true. If the fighter fired again in the next 30 frames,
    // the trigger would be found raised.
    game.playerAnimator().ResetTrigger("Down");
    game.Step(30);
    EXPECT_FALSE(game.playerAnimator().GetTrigger("Down"));
}

TEST_F(MoveSet, RotationsTurnOnlyAStandingFighter) {
    const rt::Vector3 before = playerObject().transform().forward();
    game.rule().RR_Start();
    const rt::Vector3 after = playerObject().transform().forward();
    // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN; the
    // clamp prevents that.
    EXPECT_NEAR(glm::degrees(std::acos(std::clamp(glm::dot(before, after), -1.0f, 1.0f))), 10.0f,
                0.01f);
    playerAnim().action = CharaAnimation::jump;
    game.rule().RL_Start();
    // A turn of 10 degrees would bring this dot product down to about 0.985, far outside the
    // tolerance.
    EXPECT_NEAR(glm::dot(playerObject().transform().forward(), after), 1.0f, 1e-6f);
}

}  // namespace
