// Requests per second of GET /v1/me through one and through two zandokai-services instances
// on one PostgreSQL database, measured in the same run on the same cluster: what a second
// instance adds. The cluster is a throwaway one the bench starts itself (as the tests do).
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "../tests/services/PostgresCluster.h"
#include "../tests/services/ServicesDaemon.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 32;
constexpr auto kMeasure = std::chrono::seconds(3);

// Puts every thread of process `pid` on `cpus`; false when any of them refused.
bool PinProcess(pid_t pid, const std::vector<int>& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cpus) CPU_SET(c, &set);
    std::error_code ec;
    bool all = true;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        const pid_t tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
        all = sched_setaffinity(tid, sizeof set, &set) == 0 && all;
    }
    return !ec && all;
}

// The account's session token, or "" when the daemon refused (the bench then skips, so the
// cluster is still stopped at the end).
std::string Token(int port, const std::string& name) {
    httplib::Client http("127.0.0.1", port);
    const std::string body = json{{"account", name}, {"password", "pw-" + name}}.dump();
    http.Post("/v1/accounts", body, "application/json");
    auto s = http.Post("/v1/sessions", body, "application/json");
    if (!s || s->status != 201) return "";
    return json::parse(s->body).value("token", "");
}

// kClients keep-alive clients, spread evenly over `ports`, each asking GET /v1/me as fast as
// its answers come for kMeasure: the answers per second in all (failed ones not counted).
double MePerSecond(const std::vector<int>& ports, const std::vector<std::string>& tokens) {
    std::atomic<bool> go{false}, stop{false};
    std::atomic<long> answered{0}, failed{0};
    std::vector<std::thread> clients;
    clients.reserve(kClients);
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            httplib::Client http("127.0.0.1", ports[static_cast<std::size_t>(i) % ports.size()]);
            http.set_keep_alive(true);
            const httplib::Headers auth{
                {"Authorization", "Bearer " + tokens[static_cast<std::size_t>(i)]}};
            for (int spin = 0; spin < 10'000'000 && !go; ++spin) std::this_thread::yield();
            long mine = 0;
            while (!stop) {
                auto r = http.Get("/v1/me", auth);
                if (r && r->status == 200) {
                    ++mine;
                } else {
                    ++failed;
                }
            }
            answered += mine;
        });
    }
    go = true;
    const auto start = Clock::now();
    std::this_thread::sleep_for(kMeasure);
    stop = true;
    for (auto& c : clients) c.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (failed > 0) std::fprintf(stderr, "services_instances_bench: %ld failed\n", failed.load());
    return static_cast<double>(answered.load()) / seconds;
}

void BM_MeOnOneAndTwoInstances(benchmark::State& state) {
    std::string why;
    zktest::PostgresCluster* cluster = zktest::PostgresCluster::Shared(&why);
    if (!cluster) {
        state.SkipWithError(("no PostgreSQL cluster: " + why).c_str());
        return;
    }
    std::string error;
    const std::string uri = cluster->NewDatabase(error);
    if (uri.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    // Each instance as a small machine would run it: its own few workers and connections.
    const std::vector<std::string> extra{
        "--quiet", "--workers", "2", "--db-readers", "2", "--accounts-per-address-per-hour", "0"};
    ServicesDaemon a(uri, extra), b(uri, extra);
    if (!a.Start() || !b.Start()) {
        state.SkipWithError("a daemon did not start");
        return;
    }
    // Two instances stand for two machines: where there are cores enough, each gets two of its
    // own, and the clients and the database the rest, so that the second instance adds machine
    // rather than competing with the first for the same cores.
    cpu_set_t mine;
    const bool pinned = sched_getaffinity(0, sizeof mine, &mine) == 0 && CPU_COUNT(&mine) >= 8;
    if (pinned) {
        std::vector<int> cpus;
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &mine)) cpus.push_back(c);
        cpu_set_t rest;
        CPU_ZERO(&rest);
        for (size_t i = 4; i < cpus.size(); ++i) CPU_SET(cpus[i], &rest);
        if (!PinProcess(a.pid(), {cpus[0], cpus[1]}) || !PinProcess(b.pid(), {cpus[2], cpus[3]}) ||
            sched_setaffinity(0, sizeof rest, &rest) != 0) {
            state.SkipWithError("the instances could not be given cores of their own");
            return;
        }
    }
    std::vector<std::string> tokens;
    tokens.reserve(kClients);
    for (int i = 0; i < kClients; ++i) {
        tokens.push_back(Token(a.port(), "p" + std::to_string(i)));
        if (tokens.back().empty()) {
            state.SkipWithError("the daemon refused a sign-in");
            return;
        }
    }
    double one = 0, two = 0;
    for (auto _ : state) {
        one = MePerSecond({a.port()}, tokens);
        two = MePerSecond({a.port(), b.port()}, tokens);
    }
    state.counters["one_instance_per_s"] = one;
    state.counters["two_instances_per_s"] = two;
    state.counters["two_over_one"] = one > 0 ? two / one : 0;
    state.counters["cores_of_their_own"] = pinned ? 1 : 0;
}
BENCHMARK(BM_MeOnOneAndTwoInstances)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
