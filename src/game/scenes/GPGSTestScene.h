#pragma once
#include "runtime/scene/Scene.h"

// The game-services test scene "GPGSTest": the camera, the gateway with its log label, and
// the test panel "Panel" with its user line, page tabs and three pages.
void BuildGPGSTestScene(rt::Scene& scene);
