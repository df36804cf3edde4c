// One command type reaches the fighter whichever control issues it: each move command plays its
// move on the real fighter, the turns, facing and steering move it, and a fighter lacking the
// part that carries a command out ignores it.
#include <gtest/gtest.h>

#include "game/fighter/FighterCommand.h"
#include "support/FighterFixture.h"

namespace {

// Commands go in through the match rule's Issue, and the effects are read back from the fighter:
// its pools, its animation action, its facing and its position. Costs, small turns and the halt
// are read straight after the call, while moves, the turn to the opponent and steering need frames
// to show. The last test calls the free Issue function directly, because it needs targets that the
// rule would not pick: an empty object and a null pointer.
class FighterCommands : public FighterFixture {};

TEST_F(FighterCommands, EachMoveCommandPlaysItsMoveAndPaysItsCost) {
    const struct {
        FighterCommand command;
        int action;
        int mantalCost, moveCost;
    } moves[] = {
        {FighterCommand::LeftPunch, CharaAnimation::attack_punch01, 0, 0},
        {FighterCommand::Defence, CharaAnimation::attack_punch02, 0, 0},
        {FighterCommand::BackPunch, CharaAnimation::attack_punch03, 15, 0},
        {FighterCommand::EnergyWind, CharaAnimation::attack_punch04, 20, 0},
        {FighterCommand::RightPunch, CharaAnimation::attack_punch05, 0, 0},
        {FighterCommand::RightKick, CharaAnimation::attack_kick01, 0, 0},
        {FighterCommand::BackKick, CharaAnimation::attack_kick02, 10, 0},
        {FighterCommand::LeftKick, CharaAnimation::attack_kick03, 0, 0},
        {FighterCommand::Jump, CharaAnimation::jump, 0, 10},
        {FighterCommand::JumpPunch, CharaAnimation::jump_punch, 0, 15},
        {FighterCommand::JumpKick, CharaAnimation::jump_kick, 0, 20},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(CharaAnimation::ActionName(m.action));
        playerObject().transform().SetPosition({-3.0f, 0.0f, 0.0f});  // far from the opponent
        // Refilled for each row, since costs add up: the wind takes 20 Mantal, and the checks
        // below count from 100.
        game.player().HP = game.player().Mantal = game.player().Move = 100;
        game.rule().Issue(m.command);
        // No frame has run yet, so the cost must be taken by the command itself and not by the
        // animation it starts.
        EXPECT_EQ(game.player().Mantal, 100 - m.mantalCost);
        EXPECT_EQ(game.player().Move, 100 - m.moveCost);
        bool seen = false;
        for (int i = 0; i < 30 && !seen; ++i) {
            game.Step();
            seen = playerAnim().action == m.action;
        }
        EXPECT_TRUE(seen);
        SettleToIdle();
    }
}

TEST_F(FighterCommands, TurnsFacingAndSteeringMoveTheFighter) {
    FaceOff(3.0f);
    playerObject().transform().SetRotation(rt::LookRotation({0, 0, 1}));  // looking away
    game.rule().Issue(FighterCommand::FaceOpponent);
    // From +z to +x is a quarter turn. At half a second for a half turn that takes 15 frames, so
    // 20 leave some room.
    game.Step(20);
    EXPECT_GT(glm::dot(playerObject().transform().forward(), rt::Vector3(1, 0, 0)), 0.99f);

    const rt::Vector3 before = playerObject().transform().forward();
    game.rule().Issue(FighterCommand::TurnLeft);
    // Left and right must be equal steps that cancel out, which brings the facing back to where it
    // began.
    game.rule().Issue(FighterCommand::TurnRight);
    EXPECT_NEAR(glm::dot(playerObject().transform().forward(), before), 1.0f, 1e-5f);

    const float x = playerObject().transform().position().x;
    for (int i = 0; i < 10; ++i) {
        // Steering is issued again before each frame, as a held control would do it.
        game.rule().Issue(FighterCommand::Steer, {1.0f, 0.0f, 0.0f});
        game.Step();
    }
    EXPECT_GT(playerObject().transform().position().x, x + 0.1f);
    game.rule().Issue(FighterCommand::Halt);
    EXPECT_TRUE(playerMove().arrived);
}

TEST_F(FighterCommands, APartlessOrMissingFighterIgnoresEveryCommand) {
    rt::GameObject& bare = game.engine().scene().CreateObject("Bare");
    // The sweep ends at Halt, so Halt has to remain the last enumerator; a command added after it
    // would go untested.
    for (int c = 0; c <= static_cast<int>(FighterCommand::Halt); ++c) {
        Issue(&bare, static_cast<FighterCommand>(c), {1.0f, 0.0f, 0.0f});
        Issue(nullptr, static_cast<FighterCommand>(c));
    }
    // Ignoring a command also means adding no component to the object on the way.
    EXPECT_EQ(bare.components().size(), 0u);
}

}  // namespace
