#pragma once
// Headless matches of the bot against the computer, for tests and benchmarks.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "runtime/scene/Engine.h"

// A headless match of the bot against the computer in single play, with a fresh in-memory
// profile, the bot pressing the banner as a player would. Step it yourself. `difficulty` is the
// computer's level as --difficulty spells it; empty leaves the profile's (Normal).
std::unique_ptr<rt::Engine> CreateBotEngine(uint64_t seed, const std::string& difficulty = "");
// How many bouts of the open match have a result so far.
// `onlineOnly` counts only the bouts fought against the other player.
size_t BoutsWithResult(rt::Engine& engine, bool onlineOnly = false);
// One whole headless bout of the bot against the computer: the report at the bout's end (or
// after five minutes and change).
nlohmann::json RunBotBout(uint64_t seed);
// The same, but for exactly `frames` frames, the bot starting each new bout after a result.
nlohmann::json RunBotFrames(uint64_t seed, uint64_t frames);
