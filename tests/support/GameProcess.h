#pragma once
// Runs a real zandokai process for a test: its output goes to a log file, its --report file is
// read while it runs (the game rewrites it whole, through a rename), and it is stopped with
// SIGKILL when the test wants it gone or when the object goes.
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/platform/DeviceInfo.h"
#include "support/ChildProcess.h"
#include "support/PollUntil.h"

namespace zktest {

// A --set value that turns the game's log on for the processes a test starts: it lists this
// machine's device id among the developers' devices.
inline std::string DeveloperLogFlag() {
    return "developerDeviceIds=" + nlohmann::json::array({rt::DeviceUniqueIdentifier()}).dump();
}

class GameProcess {
  public:
    // `prefix` runs the game through another program first, e.g. {"ip", "netns", "exec", NS}.
    bool Start(const std::vector<std::string>& args, const std::string& report,
               const std::string& log, const std::vector<std::string>& prefix = {}) {
        report_ = report;
        std::vector<std::string> argv = prefix;
        argv.emplace_back(ZK_GAME_EXE);
        argv.insert(argv.end(), args.begin(), args.end());
        argv.emplace_back("--report");
        argv.push_back(report);
        ChildOptions options;
        options.output = log;
        return child_.Start(std::move(argv), std::move(options));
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
        std::optional<nlohmann::json> seen;
        const bool held = PollUntil(
            Seconds(seconds),
            [&] {
                seen = Report();
                return seen && ok(*seen);
            },
            std::chrono::milliseconds(50));
        return held ? seen : std::nullopt;
    }

    // Waits for the process to end by itself; its exit code, or nothing when it is still running.
    std::optional<int> Wait(double seconds) { return child_.Wait(Seconds(seconds)); }
    void Kill() { child_.Kill(); }
    bool Running() const { return child_.Running(); }

    std::string Log() const { return child_.Output(); }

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
    ChildProcess child_;
    std::string report_;
};

}  // namespace zktest
