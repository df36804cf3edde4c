#pragma once
#include <nlohmann/json.hpp>

#include "runtime/scene/Engine.h"

// What a player would see and what is stored, as JSON: the match controller's fields under
// their own names, the banner, the chat lines, both fighters and the sounds played.
nlohmann::json BuildReport(rt::Engine& engine);

// One line of the match state for the demo's once-a-second print.
std::string MatchStateLine(rt::Engine& engine);
