#pragma once

// A gamepad button code is 330 + n for button n (0..19). Stored codes go through this one
// mapping wherever they are read: 0 gives the default, 330..349 stay, anything else gives 330.
namespace buttoncode {
inline constexpr int kFirst = 330;
inline constexpr int kLast = 349;
inline constexpr int kDefaultLT = 336;  // button 6
inline constexpr int kDefaultRT = 337;  // button 7

constexpr int Map(int stored, int defaultCode) {
    if (stored == 0) return defaultCode;
    if (stored >= kFirst && stored <= kLast) return stored;
    return kFirst;
}
}  // namespace buttoncode
