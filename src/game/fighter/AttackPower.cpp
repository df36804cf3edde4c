/*
 * Looks up the damage, name and blockability of an attack power, with 0, an empty name or false
 * for values outside 1..8.
 */
#include "game/fighter/AttackPower.h"

#include <array>

namespace {
struct PowerRow {
    const char* name;
    int damage;
};
constexpr std::array<PowerRow, 9> kPowers{{
    {"", 0},
    {"LeftPunch", 2},
    {"RightPunch", 4},
    {"LeftKick", 6},
    {"RightKick", 8},
    {"BackPunch", 15},
    {"BackKick", 10},
    {"JumpPunch", 20},
    {"JumpKick", 20},
}};
bool InRange(int power) { return power >= 1 && power <= 8; }
}  // namespace

int PowerToDamage(int power) {
    return InRange(power) ? kPowers[static_cast<size_t>(power)].damage : 0;
}

std::string PowerToName(int power) {
    return InRange(power) ? kPowers[static_cast<size_t>(power)].name : "";
}

// Only single punches and kicks can be blocked; back and jump blows, 5 to 8, cannot.
bool PowerBlockable(int power) { return power >= 1 && power <= 4; }
