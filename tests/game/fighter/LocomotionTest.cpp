// Walking over the floor of the real arena, through the character-controller body.
#include <gtest/gtest.h>

#include "support/FighterFixture.h"

namespace {

// Fighters are placed by hand, told to walk, turn or stop by message or direct call, and stepped
// frame by frame while the tests read position, facing and the arrived flag. SetDestination and
// SetDirection only start something that later frames carry out, whereas TouchMove shifts the body
// during the call. Frames are a sixtieth of a second, so step counts stand for times.
class Locomotion : public FighterFixture {};

TEST_F(Locomotion, TheArenaBoxHoldsEvenAfterTheMatch) {
    playerObject().transform().SetPosition({7.0f, 0.0f, 0.0f});
    game.Step();
    EXPECT_FLOAT_EQ(playerObject().transform().position().x, 5.0f);
    game.rule().gameOver = true;
    // All three axes are out of range here: x goes from -9 to -5, y from -0.2 up to 0 and z from 3
    // to 1.5.
    playerObject().transform().SetPosition({-9.0f, -0.2f, 3.0f});
    game.Step();
    const rt::Vector3 p = playerObject().transform().position();
    EXPECT_FLOAT_EQ(p.x, -5.0f);
    EXPECT_FLOAT_EQ(p.y, 0.0f);
    EXPECT_FLOAT_EQ(p.z, 1.5f);
}

TEST_F(Locomotion, ANearDestinationEndsTheWalkAtOnce) {
    playerObject().transform().SetPosition({-3.0f, 0.0f, 0.0f});
    game.Step(5);
    const rt::Vector3 start = playerObject().transform().position();
    // The goal is 0.5 away on the floor but 3 up, about 3.04 in a straight line. Ending the walk
    // at once therefore requires that height is left out of the distance.
    playerObject().SendMessage("SetDestination", rt::Vector3(start.x + 0.5f, 3.0f, start.z));
    // The message only sets the goal; arrival is decided in the next frame.
    EXPECT_FALSE(playerMove().arrived);
    game.Step();
    EXPECT_TRUE(playerMove().arrived);
    EXPECT_NEAR(playerObject().transform().position().x, start.x, 0.01f);
}

TEST_F(Locomotion, WalksToADestinationAndStopsNearIt) {
    playerObject().transform().SetPosition({-4.0f, 0.0f, 0.0f});
    game.Step(5);
    playerObject().SendMessage("SetDestination", rt::Vector3(-1.5f, 0.0f, 1.0f));
    // The cap of two seconds keeps a walk that never arrives from hanging the test.
    for (int i = 0; i < 120 && !playerMove().arrived; ++i) game.Step();
    EXPECT_TRUE(playerMove().arrived);
    const rt::Vector3 p = playerObject().transform().position();
    EXPECT_LT(glm::distance(rt::Vector3(p.x, 0, p.z), rt::Vector3(-1.5f, 0, 1.0f)), 0.75f);
    EXPECT_NEAR(p.y, 0.0f, 0.05f) << "stays on the floor";
}

TEST_F(Locomotion, WalkingIntoTheOtherFighterEndsTheWalk) {
    FaceOff(1.2f);
    // The goal lies beyond the opponent, so the walk has to end through being blocked.
    playerObject().SendMessage("SetDestination", rt::Vector3(3.0f, 0.0f, 0.0f));
    for (int i = 0; i < 90 && !playerMove().arrived; ++i) game.Step();
    EXPECT_TRUE(playerMove().arrived);
    const float gap =
        enemyObject().transform().position().x - playerObject().transform().position().x;
    EXPECT_GT(gap, 0.5f) << "the bodies do not pass through each other";
}

TEST_F(Locomotion, StopMoveLetsTheFighterCoastToAStop) {
    playerObject().transform().SetPosition({-4.0f, 0.0f, 0.0f});
    game.Step(5);
    playerObject().SendMessage("SetDestination", rt::Vector3(4.0f, 0.0f, 0.0f));
    game.Step(30);
    // Multiplying by (1, 0, 1) drops the vertical part, so falling speed does not count as walking
    // speed.
    const float speed = glm::length(playerMove().velocityForTesting() * rt::Vector3(1, 0, 1));
    // Fatal on failure, because the comparison with half the speed says nothing about a fighter
    // that was hardly moving.
    ASSERT_GT(speed, 3.0f);
    playerObject().SendMessage("StopMove");
    game.Step();
    const float next = glm::length(playerMove().velocityForTesting() * rt::Vector3(1, 0, 1));
    EXPECT_GT(next, 0.5f * speed) << "no dead stop";
    EXPECT_LT(next, speed);
}

TEST_F(Locomotion, SetDirectionTurnsOnTheGroundPlaneInHalfASecondForAHalfTurn) {
    playerObject().transform().SetRotation(rt::LookRotation({-1, 0, 0}));
    // The height of 5 must be dropped: kept, it would leave a forward x of only about 0.2 after
    // the turn.
    playerObject().SendMessage("SetDirection", rt::Vector3(1.0f, 5.0f, 0.0f));
    game.Step(20);  // a third of a second: not yet
    EXPECT_LT(glm::dot(playerObject().transform().forward(), rt::Vector3(1, 0, 0)), 0.9f);
    // This makes 32 frames, two more than the half second the turn may take.
    game.Step(12);
    EXPECT_GT(glm::dot(playerObject().transform().forward(), rt::Vector3(1, 0, 0)), 0.99f);
    EXPECT_FALSE(playerMove().turning());
}

TEST_F(Locomotion, FallenFightersAreNotMovedButStayInTheBox) {
    playerAnim().StandToDownStart();
    game.Step(3);
    // Fallen actions are numbered above jump_kick, so the order of the action constants matters
    // here.
    ASSERT_GT(playerAnim().action, CharaAnimation::jump_kick);
    const rt::Vector3 before = playerObject().transform().position();
    playerObject().SendMessage("SetDestination", rt::Vector3(3.0f, 0.0f, 0.0f));
    // Both ways of moving are tried, the walk to a goal and the direct step, and neither may shift
    // the body.
    playerMove().TouchMove({1.0f, 0.0f, 0.0f});
    game.Step();
    EXPECT_NEAR(playerObject().transform().position().x, before.x, 1e-3f);
}

TEST_F(Locomotion, TouchMoveStepsAndLeavesTheWalkEnded) {
    playerObject().transform().SetPosition({-3.0f, 0.0f, 0.0f});
    game.Step(5);
    const float x0 = playerObject().transform().position().x;
    for (int i = 0; i < 10; ++i) playerMove().TouchMove({1.0f, 0.0f, 0.0f});
    EXPECT_TRUE(playerMove().arrived);
    // TouchMove stores its argument as it came, a direction and not a point ahead of the fighter.
    EXPECT_EQ(playerMove().destination, rt::Vector3(1.0f, 0.0f, 0.0f));
    EXPECT_GT(playerObject().transform().position().x, x0);
}

}  // namespace
