#pragma once
#include "runtime/core/Color.h"
