#pragma once
// A real game process for a test: started with its own arguments (and a command prefix such as
// "ip netns exec NS"), stdout and stderr into a log file, waited for with a bound and killed
// when it outlives it. The report it writes is read back as JSON.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zktest {

class GameProcess {
public:
    GameProcess() = default;
    ~GameProcess() { Kill(); }
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    // Starts `prefix` + the game (or `exe`) + `args`. False when fork failed.
    bool Start(const std::vector<std::string>& args, const std::filesystem::path& log,
               const std::vector<std::string>& prefix = {}, const std::string& exe = ZK_GAME_EXE) {
        std::vector<std::string> argv = prefix;
        argv.push_back(exe);
        argv.insert(argv.end(), args.begin(), args.end());
        log_ = log;
        pid_ = ::fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd >= 0) ::dup2(fd, STDERR_FILENO), ::dup2(fd, STDOUT_FILENO);
            const int null = ::open("/dev/null", O_RDONLY);
            if (null >= 0) ::dup2(null, STDIN_FILENO);
            std::vector<char*> raw;
            for (auto& a : argv) raw.push_back(a.data());
            raw.push_back(nullptr);
            ::execvp(raw[0], raw.data());
            ::_exit(127);
        }
        return true;
    }

    // The exit code once the process has ended by itself within `limit`; -1 when it had to be
    // killed or died by a signal.
    int Wait(std::chrono::duration<double> limit) {
        if (pid_ <= 0) return rc_;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                rc_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return rc_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Kill();
        return rc_;
    }

    void Kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        rc_ = -1;
    }

    bool Running() const { return pid_ > 0; }
    int Pid() const { return pid_; }
    std::string LogText() const { return ReadText(log_); }

    static std::string ReadText(const std::filesystem::path& p) {
        std::ifstream f(p);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    // The JSON in `p`, or a discarded value when it is missing or unreadable.
    static nlohmann::json ReadJson(const std::filesystem::path& p) {
        return nlohmann::json::parse(ReadText(p), nullptr, false);
    }

private:
    int pid_ = -1;
    int rc_ = -1;
    std::filesystem::path log_;
};

// True when the game's --help lists `flag`: tests of a flag skip cleanly on a game without it.
inline bool GameHasFlag(const std::string& flag) {
    const std::string cmd = std::string(ZK_GAME_EXE) + " --help 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return false;
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out.find(flag) != std::string::npos;
}

}  // namespace zktest
