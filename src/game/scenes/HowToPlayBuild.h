#pragma once
#include "game/scenes/UiBuild.h"

class HowToPlay;

// The how-to-play page on a canvas of its own, built after the scene's other canvases so that
// it lies over them, and the button that opens it at `place` on `buttonParent`.
HowToPlay& BuildHowToPlay(rt::Scene& scene, rt::Transform& buttonParent,
                          const uibuild::Place& place, float fontSize);
