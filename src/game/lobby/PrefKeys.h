#pragma once

// Every entry the game keeps in the preference store. Integers read 0 and texts "" when absent.
namespace prefkeys {
inline constexpr const char* ID = "ID";                  // text: remembered account name
inline constexpr const char* PW = "PW";                  // text, in the credential store only
inline constexpr const char* BT_LT = "BT_LT";            // int: gamepad code acting as LT
inline constexpr const char* BT_RT = "BT_RT";            // int: gamepad code acting as RT
inline constexpr const char* Sound = "Sound";            // int 1/0
inline constexpr const char* Animation = "Animation";    // int 1/0: combat hint lines
inline constexpr const char* AL = "AL";                  // int 0..11: LT trigger action
inline constexpr const char* AL2 = "AL2";                // int 0..11: RT trigger action
inline constexpr const char* Mode = "Mode";              // int: 0 game-services play, 2 single play
inline constexpr const char* Difficulty = "Difficulty";  // int: -1 Easy, 0 Normal, 1 Hard
inline constexpr const char* ScoreTotal = "ScoreTotal";  // ints: the single-play score
inline constexpr const char* ScoreWin = "ScoreWin";
inline constexpr const char* ScoreLose = "ScoreLose";
inline constexpr const char* ScoreGrade = "ScoreGrade";
inline constexpr const char* ScoreRank = "ScoreRank";
}  // namespace prefkeys
