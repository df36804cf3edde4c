#pragma once
#include "runtime/scene/Scene.h"

// The movement stick and the attack pad, each a background with its knob, under the
// "TouchControl" canvas. Building a second time does nothing. Both lay themselves out from the
// screen size when they start.
void BuildTouchControls(rt::Scene& scene, rt::Transform& touchControl);
