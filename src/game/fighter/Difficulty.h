#pragma once
#include <string>

// How hard the computer opponent fights. Stored as an int where an absent entry (0) is Normal,
// so a store written before the setting existed plays as it always did.
enum class Difficulty : int { Easy = -1, Normal = 0, Hard = 1 };

// What a level changes in the computer opponent. Normal is the identity: every factor 1, every
// chance 0, so a Normal bout draws the same random numbers and plays frame for frame as before.
struct DifficultyTuning {
    // Scales the pause between the computer's approaches.
    float waitScale = 1.0f;
    // Scales the HP the computer loses to each blow and wind it receives.
    float damageTakenScale = 1.0f;
    // The chance that a blockable blow meets the computer's guard.
    float blockChance = 0.0f;
    // The chance that the computer lets an energy wind opportunity pass.
    float windSkipChance = 0.0f;
};

const DifficultyTuning& TuningFor(Difficulty level);
// Unknown stored values read as Normal.
Difficulty DifficultyFromStored(int value);
// "Easy", "Normal" or "Hard": the lobby's list and the command line use the same words.
const char* DifficultyName(Difficulty level);
bool ParseDifficulty(const std::string& name, Difficulty& out);
