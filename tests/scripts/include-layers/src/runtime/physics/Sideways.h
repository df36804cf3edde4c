#pragma once
#include "runtime/net/NetHost.h"
