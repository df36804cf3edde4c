#pragma once
#include "runtime/scene/Scene.h"

// The three dialog windows (alert, confirmation, ranking), hidden, on a canvas drawn above
// everything else the scene built before it. Build it last.
void BuildDialogs(rt::Scene& scene);
