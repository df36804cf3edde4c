#pragma once
#include "runtime/scene/Engine.h"

// The match scene "Game" and the lobby scene "Login", built by code; and every template.
void BuildGameScene(rt::Scene& scene);
void BuildLoginScene(rt::Scene& scene);
void RegisterGameContent(rt::Engine& engine);
