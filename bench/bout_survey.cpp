// Fights 100 seeded bouts of the bot against the computer and prints how they ended and which
// blows each side landed, then times one whole five-minute bout. Run by `make bench`.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <map>
#include <string>

#include "app/GameApp.h"
#include "game/lobby/DialogManager.h"

namespace {

void Survey(int bouts) {
    std::map<std::string, int> endings;
    std::map<std::string, long> playerLanded, enemyLanded;
    long playerWinds = 0, enemyWinds = 0, playerBlocks = 0, enemyBlocks = 0;
    int inconsistent = 0;
    for (int seed = 1; seed <= bouts; ++seed) {
        const nlohmann::json r = RunBotBout(static_cast<uint64_t>(seed));
        DialogManager::Instance().ResetForTesting();
        if (r["bouts"].empty()) {
            ++endings["no result"];
            continue;
        }
        const auto& b = r["bouts"][0];
        ++endings[b["by"].get<std::string>() + " " + b["result"].get<std::string>()];
        const std::string banner = r["banner"];
        if (banner != b["banner"] || (b["result"] == "win") != (r["ScoreWin"] == 1) ||
            (b["result"] == "lose") != (r["ScoreLose"] == 1)) {
            ++inconsistent;
        }
        // What one side received is what the other landed.
        for (auto& [k, v] : r["enemy"]["hitsReceived"].items()) playerLanded[k] += v.get<int>();
        for (auto& [k, v] : r["player"]["hitsReceived"].items()) enemyLanded[k] += v.get<int>();
        playerWinds += r["enemy"]["windsReceived"].get<int>();
        enemyWinds += r["player"]["windsReceived"].get<int>();
        playerBlocks += r["player"]["blocks"].get<int>();
        enemyBlocks += r["enemy"]["blocks"].get<int>();
    }
    std::printf("%d bouts:", bouts);
    for (auto& [k, v] : endings) std::printf("  %s %d", k.c_str(), v);
    std::printf("\ninconsistent banner/score: %d\n", inconsistent);
    std::printf("%-11s %8s %8s\n", "blow", "player", "computer");
    for (auto& [k, v] : playerLanded) std::printf("%-11s %8ld %8ld\n", k.c_str(), v, enemyLanded[k]);
    std::printf("%-11s %8ld %8ld\n%-11s %8ld %8ld\n", "EnergyWind", playerWinds, enemyWinds, "blocks made", playerBlocks,
                enemyBlocks);
}

void BM_FullBoutBotVsComputer(benchmark::State& state) {
    uint64_t frames = 0;
    for (auto _ : state) {
        const nlohmann::json r = RunBotBout(42);
        frames += r["frames"].get<uint64_t>();
        DialogManager::Instance().ResetForTesting();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_FullBoutBotVsComputer)->Unit(benchmark::kMillisecond)->Iterations(3);

// Five minutes of fighting, 18,000 frames, whatever the results: the bot starts each new bout.
void BM_FiveMinutesBotVsComputer(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(RunBotFrames(42, 18000));
        DialogManager::Instance().ResetForTesting();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_FiveMinutesBotVsComputer)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    Survey(100);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
