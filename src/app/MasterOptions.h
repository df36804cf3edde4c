#pragma once
// zandokai-master's command line.
#include "app/OptionTable.h"
#include "master/MasterDaemon.h"

// What the command line asks of zandokai-master, beyond the daemon's own options.
struct MasterCommand {
    zkm::DaemonOptions daemon;
    bool help = false;
    bool version = false;
};

OptionTable MasterOptionTable(MasterCommand& into);
std::string MasterHelpText();
// Parses the command line after --config has been expanded. False with a one-line `error`.
bool ParseMasterOptions(const std::vector<std::string>& args, MasterCommand& out,
                        std::string& error);
