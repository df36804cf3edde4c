#pragma once
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/PollUntil.h"

// A real zandokai-services process on 127.0.0.1 and a free port, started and stopped by the
// test that owns it. The port is read from the daemon's first line of output.
class ServicesDaemon {
  public:
    // Extra flags follow the defaults; a test database is cheap to hash into.
    explicit ServicesDaemon(std::string db, std::vector<std::string> extra = {})
        : db_(std::move(db)), extra_(std::move(extra)) {}
    ServicesDaemon(const ServicesDaemon&) = delete;
    ServicesDaemon& operator=(const ServicesDaemon&) = delete;
    ~ServicesDaemon() { Stop(); }

    // Before Start: the daemon logs its request lines (it is quiet otherwise) into `file`.
    void LogTo(std::string file) { logFile_ = std::move(file); }

    // Starts the daemon and waits (at most 20 s) for its port; false when it did not come up.
    bool Start() {
        std::vector<std::string> args{executable, "--listen", "127.0.0.1",     "--port", "0",
                                      "--db",     db_,        "--pwhash-cost", "min"};
        if (logFile_.empty()) args.emplace_back("--quiet");
        args.insert(args.end(), extra_.begin(), extra_.end());
        zktest::ChildOptions options;
        if (logFile_.empty()) {
            options.errors = zktest::ChildOptions::Errors::Inherit;
        } else {
            options.errors = zktest::ChildOptions::Errors::ToFile;
            options.errorsFile = logFile_;
        }
        port_ = 0;
        if (!child_.Start(std::move(args), std::move(options))) return false;
        zktest::PollUntil(std::chrono::seconds(20),
                          [&] { return !child_.OutputLines().empty() || !child_.Running(); });
        const std::vector<std::string> lines = child_.OutputLines();
        port_ = lines.empty() ? 0 : std::atoi(lines.front().c_str());
        if (port_ <= 0) {
            Kill();
            return false;
        }
        return true;
    }

    // SIGTERM, then waits up to 10 s; the exit status (-1 when it had to be killed).
    int Stop() {
        if (child_.Pid() <= 0) return -1;
        const int code = child_.Stop(std::chrono::seconds(10));
        return code == 128 + SIGKILL ? -1 : code;
    }

    // kill -9 and reap.
    void Kill() { child_.Kill(); }

    int port() const { return port_; }
    // The daemon to run: the build's own unless a test points at another copy.
    std::string executable = ZK_SERVICES_EXE;
    pid_t pid() const { return child_.Pid(); }
    const std::string& db() const { return db_; }

  private:
    std::string db_;
    std::vector<std::string> extra_;
    std::string logFile_;
    zktest::ChildProcess child_;
    int port_ = 0;
};
