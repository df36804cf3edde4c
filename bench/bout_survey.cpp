// Fights 100 seeded matches of five bouts each, the bot against the computer, the bot pressing
// the banner between bouts as a player would. Watches every frame: each bout must end, no
// fighter with HP left may lie on the floor for more than 3 s of a running bout, and no fighter
// may leave the arena box. Prints how the bouts ended and which blows each side landed, then
// times one whole bout and five minutes of fighting. Run by `make bench`; ZK_SURVEY_MATCHES
// changes the number of matches, and ZK_SURVEY_LEVELS (a comma list of Easy, Normal and Hard)
// surveys the computer at each of those levels in turn instead of the profile's Normal.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/GameApp.h"
#include "app/MatchReport.h"
#include "game/fighter/AttackPower.h"
#include "game/fighter/CharaAnimation.h"
#include "game/fighter/CharacterMove.h"
#include "game/fighter/CharacterStatus.h"
#include "game/fighter/CombatTally.h"
#include "game/lobby/DialogManager.h"
#include "game/match/GameRuleCtrl.h"

namespace {

constexpr int kBoutsPerMatch = 5;
constexpr float kFrame = 1.0f / 60.0f;
constexpr float kLongestLie = 3.0f;
// Five full clocks, with the falls, the banner presses and the restarts between them.
constexpr uint64_t kFrameLimit = uint64_t{kBoutsPerMatch} * (300 * 60 + 900);

struct Watch {
    float lying[2] = {0.0f, 0.0f};  // seconds down in a row with HP left, per side
    float longestLie = 0.0f;
    long outsideBox = 0;
};

bool InBox(const rt::Vector3& p) {
    constexpr float e = 1e-4f;
    return p.x >= -CharacterMove::kArenaHalfX - e && p.x <= CharacterMove::kArenaHalfX + e &&
           p.z >= -CharacterMove::kArenaHalfZ - e && p.z <= CharacterMove::kArenaHalfZ + e &&
           p.y >= -e;
}

void Observe(GameRuleCtrl& rule, Watch& w) {
    rt::GameObject* fighters[2] = {rule.CoPlayer.get(), rule.CoEnemy.get()};
    for (int side = 0; side < 2; ++side) {
        rt::GameObject* f = fighters[side];
        if (!f) continue;
        if (!InBox(f->transform().position())) ++w.outsideBox;
        auto* anim = f->GetComponent<CharaAnimation>();
        auto* status = f->GetComponent<CharacterStatus>();
        const bool down = anim && anim->action >= CharaAnimation::stand2down;
        if (!rule.gameOver && down && status && status->HP > 0) {
            w.lying[side] += kFrame;
            w.longestLie = std::max(w.longestLie, w.lying[side]);
        } else {
            w.lying[side] = 0.0f;
        }
    }
}

int SurveyMatches() {
    const char* v = std::getenv("ZK_SURVEY_MATCHES");
    const int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : 100;
}

// Empty: one survey at the profile's level, printed as it always was.
std::vector<std::string> SurveyLevels() {
    std::vector<std::string> levels;
    const char* v = std::getenv("ZK_SURVEY_LEVELS");
    std::string rest = v ? v : "";
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        levels.push_back(rest.substr(0, comma));
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    }
    return levels;
}

void Survey(int matches, const std::string& level) {
    std::map<std::string, int> endings;
    int unfinished = 0, longLies = 0, boxFaults = 0, bouts = 0, timeOvers = 0;
    float longestLie = 0.0f;
    // Blows landed, by attack power, per side: what the other side received.
    std::array<long, 9> playerLanded{}, enemyLanded{};
    long playerWinds = 0, enemyWinds = 0, playerBlocks = 0, enemyBlocks = 0;
    for (int seed = 1; seed <= matches; ++seed) {
        auto engine = CreateBotEngine(static_cast<uint64_t>(seed), level);
        Watch w;
        for (uint64_t f = 0; f < kFrameLimit && BoutsWithResult(*engine) < kBoutsPerMatch; ++f) {
            engine->Step(kFrame);
            if (GameRuleCtrl* rule = GameRuleCtrl::GetI()) Observe(*rule, w);
        }
        const nlohmann::json r = BuildReport(*engine);
        if (r["bouts"].size() < static_cast<size_t>(kBoutsPerMatch)) {
            ++unfinished;
            std::printf("seed %d: only %zu of %d bouts ended\n", seed, r["bouts"].size(),
                        kBoutsPerMatch);
        }
        for (const auto& b : r["bouts"]) {
            ++bouts;
            ++endings[b["by"].get<std::string>() + " " + b["result"].get<std::string>()];
            timeOvers += b["by"] == "timeover" ? 1 : 0;
        }
        if (w.longestLie > kLongestLie) {
            ++longLies;
            std::printf("seed %d: a fighter with HP left lay down for %.2f s\n", seed,
                        w.longestLie);
        }
        longestLie = std::max(longestLie, w.longestLie);
        if (w.outsideBox > 0) {
            ++boxFaults;
            std::printf("seed %d: %ld fighter-frames outside the box\n", seed, w.outsideBox);
        }
        GameRuleCtrl* rule = GameRuleCtrl::GetI();
        auto* playerTally =
            rule && rule->CoPlayer ? rule->CoPlayer->GetComponent<CombatTally>() : nullptr;
        auto* enemyTally =
            rule && rule->CoEnemy ? rule->CoEnemy->GetComponent<CombatTally>() : nullptr;
        if (playerTally && enemyTally) {
            for (size_t p = 1; p < 9; ++p) {
                playerLanded[p] += enemyTally->hitsByPower[p];
                enemyLanded[p] += playerTally->hitsByPower[p];
            }
            playerWinds += enemyTally->winds;
            enemyWinds += playerTally->winds;
            playerBlocks += playerTally->blocks;
            enemyBlocks += enemyTally->blocks;
        }
        DialogManager::Instance().ResetForTesting();
    }
    std::printf("%d matches, %d bouts:", matches, bouts);
    for (auto& [k, v] : endings) std::printf("  %s %d", k.c_str(), v);
    std::printf("\ntime-overs: %.1f %% of bouts\n", bouts ? 100.0 * timeOvers / bouts : 0.0);
    std::printf("matches with a bout that never ended: %d\n", unfinished);
    std::printf("matches where a fighter with HP left lay down over %.0f s: %d (longest %.2f s)\n",
                kLongestLie, longLies, longestLie);
    std::printf("matches where a fighter left the box: %d\n", boxFaults);
    std::printf("%-11s %8s %8s\n", "blow landed", "bot", "computer");
    std::string missing;
    for (int p = 1; p <= 8; ++p) {
        const std::string name = PowerToName(p);
        std::printf("%-11s %8ld %8ld\n", name.c_str(), playerLanded[static_cast<size_t>(p)],
                    enemyLanded[static_cast<size_t>(p)]);
        if (playerLanded[static_cast<size_t>(p)] == 0) missing += " bot:" + name;
        // The computer never throws the jump punch.
        if (p != static_cast<int>(AttackPower::JumpPunch) &&
            enemyLanded[static_cast<size_t>(p)] == 0) {
            missing += " computer:" + name;
        }
    }
    std::printf("%-11s %8ld %8ld\n%-11s %8ld %8ld\n", "EnergyWind", playerWinds, enemyWinds,
                "blocks made", playerBlocks, enemyBlocks);
    if (playerWinds == 0) missing += " bot:EnergyWind";
    if (enemyWinds == 0) missing += " computer:EnergyWind";
    std::printf("blows a side may throw that never landed:%s\n",
                missing.empty() ? " none" : missing.c_str());
    int botWins = 0;
    for (auto& [k, v] : endings)
        if (k.size() >= 4 && k.compare(k.size() - 4, 4, " win") == 0) botWins += v;
    std::printf("the bot won %d of %d bouts (%.1f %%)\n", botWins, bouts,
                bouts ? 100.0 * botWins / bouts : 0.0);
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
    state.counters["frames"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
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
    const std::vector<std::string> levels = SurveyLevels();
    if (levels.empty()) Survey(SurveyMatches(), "");
    for (const std::string& level : levels) {
        std::printf("== the computer at %s\n", level.c_str());
        Survey(SurveyMatches(), level);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
