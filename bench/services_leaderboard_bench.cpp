// Leaderboards at 10,000 and 1,000,000 players on the SQLite store: a score report (a durable
// write), a player's rank and the entries around them, each with its p99. The board is filled
// with raw inserts once per size; the store then loads it as it would at start.
#include <benchmark/benchmark.h>
#include <sodium.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "services/ServicesStore.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string ScratchDir() {
    static const std::string dir = [] {
        std::string pattern =
            (std::filesystem::current_path() / "services-board-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return pattern;
    }();
    return dir;
}

// A store over a board of `players` scores, made once per size.
svc::ServicesStore& StoreWith(int players) {
    static std::map<int, std::unique_ptr<svc::ServicesStore>> stores;
    auto& slot = stores[players];
    if (slot) return *slot;
    const std::string file = ScratchDir() + "/board-" + std::to_string(players) + ".db";
    svc::StoreOptions options;
    options.pwhashOpsLimit = crypto_pwhash_OPSLIMIT_MIN;
    options.pwhashMemLimit = crypto_pwhash_MEMLIMIT_MIN;
    {
        auto made = svc::ServicesStore::Open(file, options);
        if (!made.ok() || !made.value->DefineLeaderboard({"ranking", "Ranking", true}).ok())
            std::abort();
    }
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* account = nullptr;
    sqlite3_stmt* score = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO accounts(id, name, display_name, pwhash, created) "
                       "VALUES(?1, 'p' || ?1, 'P' || ?1, 'x', 0)",
                       -1, &account, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO scores VALUES('ranking', ?1, ?2, ?1)", -1, &score, nullptr);
    std::mt19937_64 rng(7);
    for (int i = 1; i <= players; ++i) {
        sqlite3_bind_int64(account, 1, i);
        sqlite3_step(account);
        sqlite3_reset(account);
        sqlite3_bind_int64(score, 1, i);
        sqlite3_bind_int64(score, 2, static_cast<std::int64_t>(rng() % 1000000));
        sqlite3_step(score);
        sqlite3_reset(score);
    }
    sqlite3_finalize(account);
    sqlite3_finalize(score);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    auto opened = svc::ServicesStore::Open(file, options);
    if (!opened.ok()) std::abort();
    slot = std::move(opened.value);
    // The first read loads the board into its index, as the first request after a start does.
    slot->Rank(1, "ranking");
    return *slot;
}

void Percentiles(benchmark::State& state, std::vector<double>& us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    auto at = [&](double q) {
        return us[std::min(us.size() - 1,
                           static_cast<std::size_t>(q * static_cast<double>(us.size())))];
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = us.back();
}

// Players spread over the whole board, so ranks deep in it are measured, not just the top.
template <class Call>
void Measure(benchmark::State& state, Call call) {
    const int players = static_cast<int>(state.range(0));
    svc::ServicesStore& store = StoreWith(players);
    std::mt19937 rng(11);
    std::vector<double> us;
    for (auto _ : state) {
        const svc::AccountId who = 1 + static_cast<svc::AccountId>(rng() % players);
        const auto t0 = Clock::now();
        if (!call(store, who)) state.SkipWithError("the store refused");
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    state.SetItemsProcessed(state.iterations());
    Percentiles(state, us);
}

void BM_BoardScoreReport(benchmark::State& state) {
    static std::int64_t next = 2000000;
    Measure(state, [](svc::ServicesStore& s, svc::AccountId who) {
        return s.ReportScore(who, "ranking", ++next).ok();
    });
}
void BM_BoardRank(benchmark::State& state) {
    Measure(state,
            [](svc::ServicesStore& s, svc::AccountId who) { return s.Rank(who, "ranking").ok(); });
}
void BM_BoardAround(benchmark::State& state) {
    Measure(state, [](svc::ServicesStore& s, svc::AccountId who) {
        return s.Around(who, "ranking", 5).ok();
    });
}
void BM_BoardTop(benchmark::State& state) {
    Measure(state,
            [](svc::ServicesStore& s, svc::AccountId) { return s.Top("ranking", 100).ok(); });
}

}  // namespace

BENCHMARK(BM_BoardScoreReport)
    ->Arg(10000)
    ->Arg(1000000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_BoardRank)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BoardAround)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BoardTop)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(ScratchDir(), ec);
    return 0;
}
