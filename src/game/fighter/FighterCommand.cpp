/*
 * Carries out a fighter command by passing it to the component responsible. Walking at and facing
 * the opponent go to PlayerCtrl, steering and halting to CharacterMove, and the rest are looked up
 * as a CharaAnimation member function and called on the fighter. Components are fetched on each
 * call, so nothing is kept between commands.
 */
#include "game/fighter/FighterCommand.h"

#include "game/fighter/CharaAnimation.h"
#include "game/fighter/CharacterMove.h"
#include "game/fighter/PlayerCtrl.h"
#include "runtime/scene/GameObject.h"

namespace {
// The move-set start behind each move and turn.
void (CharaAnimation::*MoveStartOf(FighterCommand command))() {
    switch (command) {
        case FighterCommand::Jump:
            return &CharaAnimation::JumpStart;
        case FighterCommand::Defence:
            // The guard is a punch slot of the move set: EnemyCtrl treats the attack_punch02
            // action as guarding.
            return &CharaAnimation::Punch2Start;
        case FighterCommand::LeftPunch:
            return &CharaAnimation::Punch1Start;
        case FighterCommand::RightPunch:
            return &CharaAnimation::Punch5Start;
        case FighterCommand::BackPunch:
            return &CharaAnimation::Punch3Start;
        case FighterCommand::BackKick:
            return &CharaAnimation::Kick2Start;
        case FighterCommand::LeftKick:
            return &CharaAnimation::Kick3Start;
        case FighterCommand::RightKick:
            return &CharaAnimation::Kick1Start;
        case FighterCommand::EnergyWind:
            return &CharaAnimation::Punch4Start;
        case FighterCommand::JumpPunch:
            return &CharaAnimation::JumpPunchStart;
        case FighterCommand::JumpKick:
            return &CharaAnimation::JumpKickStart;
        case FighterCommand::TurnRight:
            return &CharaAnimation::RightRotation;
        case FighterCommand::TurnLeft:
            return &CharaAnimation::LeftRotation;
        default:
            // Reached by the four commands that Issue handles itself and by values outside the
            // enum; the caller then does nothing.
            return nullptr;
    }
}
}  // namespace

void Issue(rt::GameObject* fighter, FighterCommand command, rt::Vector3 direction) {
    if (!fighter) return;
    switch (command) {
        case FighterCommand::WalkAt:
            if (auto* ctrl = fighter->GetComponent<PlayerCtrl>()) ctrl->MoveAt();
            return;
        case FighterCommand::FaceOpponent:
            if (auto* ctrl = fighter->GetComponent<PlayerCtrl>()) ctrl->LookAt();
            return;
        case FighterCommand::Steer:
            // The one command that reads `direction`; the others ignore it.
            if (auto* move = fighter->GetComponent<CharacterMove>()) move->TouchMove(direction);
            return;
        case FighterCommand::Halt:
            if (auto* move = fighter->GetComponent<CharacterMove>()) {
                move->StopMove();
                // Set after the stop so that code polling `arrived`, such as EnemyCtrl's waiting,
                // sees the walk as finished.
                move->arrived = true;
            }
            return;
        default:
            break;
    }
    if (auto start = MoveStartOf(command)) {
        if (auto* anim = fighter->GetComponent<CharaAnimation>()) (anim->*start)();
    }
}
