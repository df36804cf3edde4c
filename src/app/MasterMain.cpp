// zandokai-master: the master server, NAT facilitator and connection tester for online play.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "app/MasterOptions.h"
#include "app/OptionFile.h"
#include "master/MasterDaemon.h"

namespace {

// Written by the signal handler and read through the reference given to Run, so it has to outlive
// main's locals.
std::atomic<bool> g_stop{false};

// A handler may interrupt the program anywhere, even inside printf, so it does nothing but store a
// flag.
void OnSignal(int /*sig*/) { g_stop.store(true); }

void PrintLine(const std::string& line) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    std::printf("%s %s\n", stamp, line.c_str());
    // Piped output is block-buffered, so without the flush a log reader would see lines late.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    MasterCommand command;
    if (!ExpandConfigOption(args, error) || !ParseMasterOptions(args, command, error)) {
        std::fprintf(stderr, "zandokai-master: %s\n", error.c_str());
        return 2;
    }
    // Looked at only once parsing has succeeded: a bad flag beside --help still ends in the error
    // and code 2.
    if (command.help) {
        std::fputs(MasterHelpText().c_str(), stdout);
        return 0;
    }
    if (command.version) {
        std::printf("%s\n", VersionLine("zandokai-master").c_str());
        return 0;
    }
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // Otherwise writing to a connection the other end has closed would kill the process.
    std::signal(SIGPIPE, SIG_IGN);

    zkm::MasterDaemon daemon(command.daemon, PrintLine);
    if (!daemon.Open()) return 1;
    return daemon.Run(g_stop);
}
