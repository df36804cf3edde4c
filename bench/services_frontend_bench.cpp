// zandokai-services' front end under hostile load, through a real daemon on loopback: an
// ordinary request's latency while 200 slow clients hold connections open, and sign-in
// throughput and peak memory with 64 sign-ins at once at the real hashing cost.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "../tests/services/RawHttp.h"
#include "../tests/services/ServicesDaemon.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

std::string ScratchDir() {
    static const std::string dir = [] {
        std::string pattern =
            (std::filesystem::current_path() / "services-front-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return pattern;
    }();
    return dir;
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

std::string Token(httplib::Client& http, const std::string& name) {
    const std::string body = json{{"account", name}, {"password", "pw-" + name}}.dump();
    http.Post("/v1/accounts", body, "application/json");
    auto s = http.Post("/v1/sessions", body, "application/json");
    if (!s || s->status != 201) std::abort();
    return json::parse(s->body)["token"].get<std::string>();
}

// GET /v1/me on a keep-alive connection while 200 connections trickle headers or a body,
// or say nothing, from 10 other addresses.
void BM_MeBeside200SlowClients(benchmark::State& state) {
    ServicesDaemon daemon(ScratchDir() + "/slow.db");
    if (!daemon.Start()) std::abort();
    httplib::Client http("127.0.0.1", daemon.port());
    http.set_keep_alive(true);
    http.set_tcp_nodelay(true);
    const httplib::Headers auth{{"Authorization", "Bearer " + Token(http, "kim")}};
    std::vector<int> slow;
    for (int i = 0; i < 200; ++i) {
        const int fd = rawhttp::Connect(daemon.port(), "127.0.3." + std::to_string(2 + i / 20));
        if (fd < 0) std::abort();
        if (i % 3 == 1)
            rawhttp::SendAll(fd, "POST /v1/accounts HTTP/1.1\r\nContent-Length: 900\r\n\r\n{");
        slow.push_back(fd);
    }
    std::atomic<bool> trickling{true};
    std::thread trickle([&] {
        while (trickling) {
            for (std::size_t i = 0; i < slow.size(); ++i)
                if (i % 3 != 2) rawhttp::SendAll(slow[i], "a");
            for (int w = 0; trickling && w < 10; ++w)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto r = http.Get("/v1/me", auth);
        if (!r || r->status != 200) state.SkipWithError("no answer");
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    trickling = false;
    trickle.join();
    for (int fd : slow) ::close(fd);
    daemon.Stop();
    state.SetItemsProcessed(state.iterations());
    Percentiles(state, us);
}
BENCHMARK(BM_MeBeside200SlowClients)->Unit(benchmark::kMicrosecond)->UseRealTime();

// 64 devices signing in at once, again and again, at Argon2id's interactive cost (64 MiB).
void BM_SignIns64AtOnce(benchmark::State& state) {
    ServicesDaemon daemon(ScratchDir() + "/signin.db", {"--pwhash-cost", "interactive"});
    if (!daemon.Start()) std::abort();
    {
        httplib::Client http("127.0.0.1", daemon.port());
        Token(http, "kim");
    }
    const long before = rawhttp::ProcStatusKb(daemon.pid(), "VmRSS");
    rawhttp::ResetPeak(daemon.pid());
    std::int64_t signIns = 0;
    for (auto _ : state) {
        std::vector<std::thread> crowd;
        crowd.reserve(64);
        std::atomic<int> ok{0};
        for (int i = 0; i < 64; ++i) {
            crowd.emplace_back([&, i] {
                // From four addresses, under the per-address connection limit.
                const int fd =
                    rawhttp::Connect(daemon.port(), "127.0.4." + std::to_string(2 + i / 16));
                const std::string body = R"({"account":"kim","password":"pw-kim"})";
                rawhttp::SendAll(fd, "POST /v1/sessions HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                         std::to_string(body.size()) + "\r\n\r\n" + body);
                if (rawhttp::Status(rawhttp::ReadAnswer(fd, std::chrono::milliseconds(120000))) ==
                    201)
                    ++ok;
                ::close(fd);
            });
        }
        for (auto& t : crowd) t.join();
        if (ok != 64) state.SkipWithError("a sign-in was refused");
        signIns += 64;
    }
    state.counters["signins_per_s"] =
        benchmark::Counter(static_cast<double>(signIns), benchmark::Counter::kIsRate);
    state.counters["peak_mb_above_idle"] =
        static_cast<double>(rawhttp::ProcStatusKb(daemon.pid(), "VmHWM") - before) / 1024.0;
    daemon.Stop();
}
BENCHMARK(BM_SignIns64AtOnce)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(ScratchDir(), ec);
    return 0;
}
