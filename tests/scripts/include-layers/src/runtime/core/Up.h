#pragma once
#include "runtime/ui/Widget.h"
