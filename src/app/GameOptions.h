#pragma once
// The game's command line: its option table, and what the flags ask of each other.
#include <string>
#include <vector>

#include "app/AppOptions.h"
#include "app/OptionTable.h"

// The game's flags, each writing into `into`.
OptionTable GameOptionTable(AppOptions& into);

// Parses the command line. False with a message on a bad flag.
bool ParseOptions(const std::vector<std::string>& args, AppOptions& out, std::string& error);
std::string HelpText();
