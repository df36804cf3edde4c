#pragma once
#include "game/match/GameRuleCtrl.h"
