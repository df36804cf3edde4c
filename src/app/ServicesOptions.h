#pragma once
// zandokai-services' command line.
#include <string>
#include <vector>

#include "app/OptionTable.h"
#include "services/ServicesServer.h"

struct ServicesCommand {
    std::string listen = "127.0.0.1";
    int port = 8780;
    std::string db = "services.db";
    std::string dbPasswordFile;
    int dbReaders = 4;
    int diskReserveMb = 8;
    std::string backup;
    std::string publishedVersion = "1.12";
    std::vector<std::string> leaderboards;
    std::vector<std::string> achievements;
    int sessionDays = 30;
    bool minimalHashCost = false;
    bool quiet = false;
    std::string tlsCert;
    std::string tlsKey;
    std::string ads;
    // Connections, deadlines, workers and trusted proxies.
    svc::ServerOptions limits;
    int hashMemoryMb = 384;
    int accountsPerHour = 20;
    bool help = false;
    bool version = false;
};

OptionTable ServicesOptionTable(ServicesCommand& into);
std::string ServicesHelpText();
// Parses the command line after --config has been expanded. False with a one-line `error`.
bool ParseServicesOptions(const std::vector<std::string>& args, ServicesCommand& out,
                          std::string& error);
// A whole number from `lo` to `hi`, and nothing after it.
bool ParseInt(const std::string& s, int lo, int hi, int& out);
