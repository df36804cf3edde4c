#pragma once
#include <cstdint>
#include <string>

// The identity of an attack. Its value travels as a plain int32 in the fighter's status, in a
// hit record and in the damage remote call.
enum class AttackPower : int32_t {
    LeftPunch = 1,
    RightPunch = 2,
    LeftKick = 3,
    RightKick = 4,
    BackPunch = 5,
    BackKick = 6,
    JumpPunch = 7,
    JumpKick = 8,
};

// Damage and display name of an attack value; any value outside 1..8 gives 0 and "".
int PowerToDamage(int power);
std::string PowerToName(int power);

// Light blows (1..4) can be blocked by defence; the heavier ones cannot.
bool PowerBlockable(int power);
