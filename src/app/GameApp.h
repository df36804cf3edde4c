#pragma once
// The game program: its options, the session a run is built from, and the bot runs that tests
// and benchmarks share.
#include "app/AppOptions.h"
#include "app/BotRuns.h"
#include "app/GameOptions.h"
#include "app/GameSession.h"

// main() of the game: returns the process's exit code.
int RunGame(int argc, char** argv);
