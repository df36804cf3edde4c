#pragma once
// Runs a real zandokai process for a test: its output goes to a log file, its --report file is
// read while it runs (the game rewrites it whole, through a rename), and it is stopped with
// SIGKILL when the test wants it gone or when the object goes.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/platform/DeviceInfo.h"

namespace zktest {

inline double WallSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A --set value that turns the game's log on for the processes a test starts: it lists this
// machine's device id among the developers' devices.
inline std::string DeveloperLogFlag() {
    return "developerDeviceIds=" + nlohmann::json::array({rt::DeviceUniqueIdentifier()}).dump();
}

class GameProcess {
  public:
    GameProcess() = default;
    ~GameProcess() { Kill(); }
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    // `prefix` runs the game through another program first, e.g. {"ip", "netns", "exec", NS}.
    bool Start(const std::vector<std::string>& args, const std::string& report,
               const std::string& log, const std::vector<std::string>& prefix = {}) {
        report_ = report;
        log_ = log;
        std::vector<std::string> argv = prefix;
        argv.emplace_back(ZK_GAME_EXE);
        argv.insert(argv.end(), args.begin(), args.end());
        argv.emplace_back("--report");
        argv.push_back(report);
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
            std::vector<char*> raw;
            for (auto& a : argv) raw.push_back(a.data());
            raw.push_back(nullptr);
            execvp(raw[0], raw.data());
            _exit(127);
        }
        return true;
    }

    // The report as last written; nothing before the first one.
    std::optional<nlohmann::json> Report() const {
        std::ifstream in(report_);
        if (!in) return std::nullopt;
        std::stringstream ss;
        ss << in.rdbuf();
        auto j = nlohmann::json::parse(ss.str(), nullptr, false);
        if (j.is_discarded()) return std::nullopt;
        return j;
    }

    // Polls the report until `ok` holds for it, for at most `seconds` of wall time.
    std::optional<nlohmann::json> WaitForReport(
        const std::function<bool(const nlohmann::json&)>& ok, double seconds) const {
        const double end = WallSeconds() + seconds;
        while (WallSeconds() < end) {
            if (auto r = Report(); r && ok(*r)) return r;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }

    // Waits for the process to end by itself; its exit code, or nothing when it is still running.
    std::optional<int> Wait(double seconds) {
        const double end = WallSeconds() + seconds;
        while (pid_ > 0) {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                code_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
                return code_;
            }
            if (WallSeconds() >= end) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return code_;
    }

    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        code_ = -1;
    }

    bool Running() const { return pid_ > 0; }

    std::string Log() const {
        std::ifstream in(log_);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // What a failure message needs: the report's network and match state, and the last of the
    // log's lines about connecting, hosting, searching and signing in, not the fight's (the
    // game logs only on a developer's device; see DeveloperLogFlag).
    std::string Describe(size_t logLines = 60) const {
        static constexpr const char* kAbout[] = {
            "onnect", "Network", "FindGame", "Join ", "GameStat", "Launch", "erver",
            "aster",  "test",    "ail",      "rror",  "Host",     "ign",    "OnPlayer"};
        std::ostringstream out;
        if (auto r = Report()) {
            nlohmann::json brief = nlohmann::json::object();
            for (const char* key : {"StartGame", "gameOver", "banner", "scenesLoaded", "gameTime",
                                    "services", "net"}) {
                if (r->contains(key)) brief[key] = (*r)[key];
            }
            out << "report: " << brief.dump() << "\n";
        } else {
            out << "no report yet\n";
        }
        std::istringstream log(Log());
        std::vector<std::string> lines;
        size_t total = 0;
        for (std::string line; std::getline(log, line);) {
            ++total;
            for (const char* word : kAbout) {
                if (line.find(word) != std::string::npos) {
                    lines.push_back(std::move(line));
                    break;
                }
            }
        }
        const size_t from = lines.size() > logLines ? lines.size() - logLines : 0;
        out << "log (" << total << " lines; the last " << lines.size() - from
            << " about the network):\n";
        for (size_t i = from; i < lines.size(); ++i) out << "  " << lines[i] << "\n";
        return out.str();
    }

  private:
    int pid_ = -1;
    int code_ = -1;
    std::string report_, log_;
};

}  // namespace zktest
