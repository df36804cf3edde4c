#pragma once
#include <vector>

#include "runtime/core/Color.h"
#include "runtime/ui/Widget.h"
