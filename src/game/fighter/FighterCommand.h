#pragma once
#include "runtime/core/MathTypes.h"

namespace rt {
class GameObject;
}

// Everything a player (by pad, gamepad, keyboard, on-screen button or the bot) can ask of a
// fighter. Each is carried out by the fighter part that owns it: the move set for the moves and
// the turns, the player controller for walking at and facing the opponent, locomotion for
// steering and halting.
enum class FighterCommand {
    Jump,
    Defence,
    LeftPunch,
    RightPunch,
    BackPunch,
    BackKick,
    LeftKick,
    RightKick,
    EnergyWind,
    JumpPunch,
    JumpKick,
    WalkAt,        // walk to the opponent; a walk under way stops instead
    FaceOpponent,  // turn to face the opponent at once
    TurnRight,     // a ten-degree turn
    TurnLeft,
    Steer,  // push along `direction` (x across, z along the arena), as a stick does
    Halt,   // stop walking where the fighter stands
};

// Issues one command to a fighter. A fighter without the part that carries it out, or no
// fighter at all, ignores it; whether the move starts is the move set's rule.
void Issue(rt::GameObject* fighter, FighterCommand command, rt::Vector3 direction = {});
