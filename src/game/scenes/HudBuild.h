#pragma once
#include "runtime/scene/Scene.h"

// The match HUD: the status panels and the clock on the object "HUD", and the frame-time
// overlay on "FrameOverlay". Build it after the match controller, whose clock it reads.
// Building a second time does nothing.
void BuildHud(rt::Scene& scene);
