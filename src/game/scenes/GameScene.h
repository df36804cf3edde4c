#pragma once
#include "runtime/scene/Engine.h"

// The match scene "Game", built by code; registers it with the lobby "Login" and every template.
void BuildGameScene(rt::Scene& scene);
void RegisterGameContent(rt::Engine& engine);
