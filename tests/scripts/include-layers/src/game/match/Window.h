#pragma once
#include <SDL.h>

#include "runtime/scene/Component.h"
