#pragma once
#include "game/scenes/UiBuild.h"

class SettingsScreen;

// The settings screen on a canvas of its own, built after the scene's other canvases so that
// it lies over them, and the button that opens it at `place` on `buttonParent`.
SettingsScreen& BuildSettings(rt::Scene& scene, rt::Transform& buttonParent,
                              const uibuild::Place& place, float fontSize);
