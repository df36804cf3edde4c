// Time from launching the game's executable to the end of its first lobby frame, measured from
// outside: the clock starts before the process is spawned and stops when the game prints that
// its first frame is done (--report-startup). Headless always; windowed when there is a display
// (run it under xvfb-run on a machine without one). The lobby starts loading its banner in its
// first frame; the "without ads" run turns the ads off to show what they cost.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string ProfileDir() {
    static const std::string dir = [] {
        const std::filesystem::path p =
            std::filesystem::temp_directory_path() / "zandokai-startup-bench";
        std::filesystem::create_directories(p);
        return p.string();
    }();
    return dir;
}

// Seconds from spawn to the first-frame line; negative when the game failed or never said it.
double LaunchToFirstFrame(bool windowed, const char* setting) {
    std::vector<std::string> args = {ZK_GAME_EXE,        "--frames",  "1",
                                     "--report-startup", "--profile", ProfileDir()};
    args.emplace_back(windowed ? "--windowed" : "--headless");
    if (setting && *setting) {
        args.emplace_back("--set");
        args.emplace_back(setting);
    }
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0) return -1.0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return -1.0;
    }
    std::string seen;
    double seconds = -1.0;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
        seen.append(buffer, static_cast<size_t>(n));
        if (seconds < 0.0 && seen.find("first frame after") != std::string::npos &&
            seen.find('\n', seen.find("first frame after")) != std::string::npos) {
            seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
    return seconds;
}

void LaunchToFirstLobbyFrame(benchmark::State& state, bool windowed, const char* setting) {
    if (windowed && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        state.SkipWithError("no display (run under xvfb-run)");
        return;
    }
    for (auto _ : state) {
        const double seconds = LaunchToFirstFrame(windowed, setting);
        if (seconds < 0.0) {
            state.SkipWithError("the game failed or never reported its first frame");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

double Min(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}
double Max(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}

}  // namespace

// Ten launches each, timed by hand, with the spread shown.
void TenLaunches(benchmark::internal::Benchmark* b) {
    b->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(10)
        ->ComputeStatistics("min", Min)
        ->ComputeStatistics("max", Max)
        ->ReportAggregatesOnly(true);
}

BENCHMARK_CAPTURE(LaunchToFirstLobbyFrame, headless, false, "")->Apply(TenLaunches);
BENCHMARK_CAPTURE(LaunchToFirstLobbyFrame, windowed, true, "")->Apply(TenLaunches);
BENCHMARK_CAPTURE(LaunchToFirstLobbyFrame, windowed_without_ads, true, "ads.enabled=false")
    ->Apply(TenLaunches);

BENCHMARK_MAIN();
