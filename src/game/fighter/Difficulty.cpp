/*
 * Turns a difficulty level into its tuning record, its stored integer and its word, and back
 * again. Unmatched levels and stored values end at Normal, while an unmatched word is reported as
 * a failure.
 */
#include "game/fighter/Difficulty.h"

namespace {
// Tuned with bench/bout_survey against the player bot at each level.
constexpr DifficultyTuning kEasy{1.5f, 1.5f, 0.0f, 0.5f};
constexpr DifficultyTuning kNormal{};
// The fields run waitScale, damageTakenScale, blockChance, windSkipChance: on Hard a 2-second
// pause becomes 1.6 and a 20-point wind costs 16.
constexpr DifficultyTuning kHard{0.8f, 0.8f, 0.15f, 0.0f};
}  // namespace

const DifficultyTuning& TuningFor(Difficulty level) {
    switch (level) {
        case Difficulty::Easy:
            return kEasy;
        case Difficulty::Hard:
            return kHard;
        case Difficulty::Normal:
            break;
    }
    return kNormal;
}

Difficulty DifficultyFromStored(int value) {
    if (value == static_cast<int>(Difficulty::Easy)) return Difficulty::Easy;
    if (value == static_cast<int>(Difficulty::Hard)) return Difficulty::Hard;
    return Difficulty::Normal;
}

const char* DifficultyName(Difficulty level) {
    switch (level) {
        case Difficulty::Easy:
            return "Easy";
        case Difficulty::Hard:
            return "Hard";
        case Difficulty::Normal:
            break;
    }
    return "Normal";
}

bool ParseDifficulty(const std::string& name, Difficulty& out) {
    for (Difficulty d : {Difficulty::Easy, Difficulty::Normal, Difficulty::Hard}) {
        if (name == DifficultyName(d)) {
            out = d;
            return true;
        }
    }
    // The match is exact, case included, and `out` keeps its old value on failure.
    return false;
}
