// Requests per second of GET /v1/me through one and through two zandokai-services instances
// on one PostgreSQL database, measured in the same run on the same cluster: what a second
// instance adds. The cluster is a throwaway one the bench starts itself (as the tests do).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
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
}
BENCHMARK(BM_MeOnOneAndTwoInstances)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
