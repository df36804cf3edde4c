#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

// A real zandokai-services process on 127.0.0.1 and a free port, started and stopped by the
// test that owns it. The port is read from the daemon's first line of output.
class ServicesDaemon {
  public:
    // Extra flags follow the defaults; a test database is cheap to hash into.
    explicit ServicesDaemon(std::string db, std::vector<std::string> extra = {})
        : db_(std::move(db)), extra_(std::move(extra)) {}
    ~ServicesDaemon() { Stop(); }
    ServicesDaemon(const ServicesDaemon&) = delete;
    ServicesDaemon& operator=(const ServicesDaemon&) = delete;

    // Before Start: the daemon logs its request lines (it is quiet otherwise) into `file`.
    void LogTo(std::string file) { logFile_ = std::move(file); }

    // Starts the daemon and waits (at most 20 s) for its port; false when it did not come up.
    bool Start() {
        int out[2];
        if (::pipe(out) != 0) return false;
        std::vector<std::string> args{executable, "--listen", "127.0.0.1",     "--port", "0",
                                      "--db",     db_,        "--pwhash-cost", "min"};
        if (logFile_.empty()) args.emplace_back("--quiet");
        args.insert(args.end(), extra_.begin(), extra_.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            if (!logFile_.empty()) {
                const int log = ::open(logFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (log >= 0) ::dup2(log, STDERR_FILENO);
            }
            ::close(out[0]);
            ::close(out[1]);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (line.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            char buf[64];
            const ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        port_ = std::atoi(line.c_str());
        if (port_ <= 0) {
            Kill();
            return false;
        }
        return true;
    }

    // SIGTERM, then waits up to 10 s; the exit status (-1 when it had to be killed).
    int Stop() {
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGTERM);
        const int status = Wait(std::chrono::seconds(10));
        if (status == -2) {
            Kill();
            return -1;
        }
        return status;
    }

    // kill -9 and reap.
    void Kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        Wait(std::chrono::seconds(10));
        pid_ = -1;
    }

    int port() const { return port_; }
    // The daemon to run: the build's own unless a test points at another copy.
    std::string executable = ZK_SERVICES_EXE;
    pid_t pid() const { return pid_; }
    const std::string& db() const { return db_; }

  private:
    // Exit code, 128+signal, or -2 on timeout.
    int Wait(std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                if (WIFEXITED(status)) return WEXITSTATUS(status);
                if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
                return -1;
            }
            if (r < 0) {
                pid_ = -1;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -2;
    }

    std::string db_;
    std::vector<std::string> extra_;
    std::string logFile_;
    pid_t pid_ = -1;
    int port_ = 0;
};
