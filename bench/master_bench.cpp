// zandokai-master's figures: datagrams per second for refreshes and for host lists against a
// bare UDP echo loop measured in the same run on the same machine, memory per registered host
// at 10,000 hosts, and the connection tester's time to a verdict on loopback.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "master/MasterDaemon.h"
#include "master/MemoryHostRegistry.h"
#include "runtime/net/MasterClient.h"
#include "runtime/net/UdpDatagramPort.h"

namespace {

constexpr uint32_t kLoopback = 0x7f000001;

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A socket that answers every datagram with the same bytes, served the way the master serves.
class EchoServer {
  public:
    EchoServer() {
        port_.Open(kLoopback, 0);
        thread_ = std::thread([this] {
            uint8_t buf[2048];
            while (!stop_) {
                pollfd p{port_.Fd(), POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                for (int k = 0; k < 256; ++k) {
                    sockaddr_in from{};
                    socklen_t len = sizeof from;
                    ssize_t n = ::recvfrom(port_.Fd(), buf, sizeof buf, 0,
                                           reinterpret_cast<sockaddr*>(&from), &len);
                    if (n < 0) break;
                    ::sendto(port_.Fd(), buf, static_cast<size_t>(n), 0,
                             reinterpret_cast<sockaddr*>(&from), len);
                }
            }
        });
    }
    ~EchoServer() {
        stop_ = true;
        thread_.join();
    }
    uint16_t Port() const { return port_.LocalPort(); }

  private:
    rt::UdpDatagramPort port_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class InProcessMaster {
  public:
    InProcessMaster() {
        zkm::DaemonOptions o;
        o.listen = "127.0.0.1";
        o.port = o.natPort = 0;
        o.testerAddress = "127.0.0.2";
        o.settings.ratePerSecond = o.settings.rateBurst = 1e12;  // one sender, many datagrams
        o.settings.maxHostsPerIp = 1000;
        daemon_ = std::make_unique<zkm::MasterDaemon>(o, [](const std::string&) {});
        daemon_->Open();
        thread_ = std::thread([this] { daemon_->Run(stop_); });
    }
    ~InProcessMaster() {
        stop_ = true;
        thread_.join();
    }
    zkm::Endpoint Main() const { return {kLoopback, daemon_->BoundPort(zkm::Socket::Main)}; }
    zkm::Endpoint Facilitator() const {
        return {kLoopback, daemon_->BoundPort(zkm::Socket::Facilitator)};
    }

  private:
    std::unique_ptr<zkm::MasterDaemon> daemon_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Sends one datagram and waits for one answer: a round trip, bounded by a timeout.
bool RoundTrip(rt::UdpDatagramPort& port, zkm::Endpoint to, const zkm::Bytes& bytes, uint8_t* buf,
               size_t cap) {
    port.Send(to, bytes);
    pollfd p{port.Fd(), POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) return false;
    return ::recv(port.Fd(), buf, cap, 0) > 0;
}

// Sends a window of datagrams, then reads the answers: throughput with many in flight. Returns
// how many answers came back (a lost one only costs the wait).
int Burst(rt::UdpDatagramPort& port, zkm::Endpoint to, const zkm::Bytes& bytes, int window) {
    for (int i = 0; i < window; ++i) port.Send(to, bytes);
    uint8_t buf[2048];
    int got = 0;
    while (got < window) {
        pollfd p{port.Fd(), POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) break;
        while (got<window&& ::recv(port.Fd(), buf, sizeof buf, MSG_DONTWAIT)> 0) ++got;
    }
    return got;
}

constexpr int kWindow = 32;

double EchoBurstRate(size_t size) {
    EchoServer echo;
    rt::UdpDatagramPort port;
    port.Open(kLoopback, 0);
    zkm::Bytes b(size, 0x5a);
    long n = 0;
    double start = Now();
    while (Now() - start < 0.5) n += Burst(port, {kLoopback, echo.Port()}, b, kWindow);
    return static_cast<double>(n) / (Now() - start);
}

// Round trips per second of the bare echo loop, with datagrams of `size` bytes.
double EchoRate(size_t size) {
    EchoServer echo;
    rt::UdpDatagramPort port;
    port.Open(kLoopback, 0);
    zkm::Bytes b(size, 0x5a);
    uint8_t buf[2048];
    for (int i = 0; i < 1000; ++i) RoundTrip(port, {kLoopback, echo.Port()}, b, buf, sizeof buf);
    int n = 0;
    double start = Now();
    while (Now() - start < 0.5) {
        RoundTrip(port, {kLoopback, echo.Port()}, b, buf, sizeof buf);
        ++n;
    }
    return n / (Now() - start);
}

zkm::Token Challenge(rt::UdpDatagramPort& port, zkm::Endpoint master, const zkm::ClientMessage& m) {
    uint8_t buf[2048];
    port.Send(master, zkm::Encode(m));
    pollfd p{port.Fd(), POLLIN, 0};
    ::poll(&p, 1, 1000);
    ssize_t n = ::recv(port.Fd(), buf, sizeof buf, 0);
    auto msg = zkm::DecodeServer({buf, static_cast<size_t>(n > 0 ? n : 0)});
    if (msg && std::holds_alternative<zkm::ChallengeMsg>(*msg))
        return std::get<zkm::ChallengeMsg>(*msg).token;
    return {};
}

void MasterRoundTrips(benchmark::State& state, bool list, bool burst) {
    InProcessMaster master;
    rt::UdpDatagramPort port;
    port.Open(kLoopback, 0);
    zkm::RegisterMsg reg{{}, 42, 1, "Zandokai", "Server12345678", "Open", {{0x0a000002, 26004}}};
    reg.token = Challenge(port, master.Main(), reg);
    uint8_t buf[2048];
    RoundTrip(port, master.Main(), zkm::Encode(zkm::ClientMessage(reg)), buf, sizeof buf);
    zkm::Bytes request;
    if (list) {
        // A host list of one full page: ten more hosts from this sender.
        for (uint64_t g = 100; g < 110; ++g) {
            reg.guid = g;
            RoundTrip(port, master.Main(), zkm::Encode(zkm::ClientMessage(reg)), buf, sizeof buf);
        }
        request = zkm::Encode(zkm::ClientMessage(zkm::ListRequestMsg{reg.token, 1, "Zandokai"}));
    } else {
        reg.guid = 42;
        request = zkm::Encode(zkm::ClientMessage(reg));
    }
    // The echo loop runs right before, with datagrams of the same size, in the same process.
    double echo = burst ? EchoBurstRate(request.size()) : EchoRate(request.size());
    int64_t lost = 0, answered = 0;
    double start = Now();
    for (auto _ : state) {
        if (burst) {
            int got = Burst(port, master.Main(), request, kWindow);
            answered += got;
            lost += kWindow - got;
        } else if (RoundTrip(port, master.Main(), request, buf, sizeof buf)) {
            ++answered;
        } else {
            ++lost;
        }
    }
    double rate = static_cast<double>(answered) / (Now() - start);
    state.counters["echo_round_trips_per_s"] = echo;
    state.counters["round_trips_per_s"] = rate;
    state.counters["vs_echo"] = rate / echo;
    state.counters["lost"] = static_cast<double>(lost);
}

// One request at a time (latency-bound), and 32 in flight (throughput-bound).
void BM_MasterRefresh(benchmark::State& state) { MasterRoundTrips(state, false, false); }
void BM_MasterList(benchmark::State& state) { MasterRoundTrips(state, true, false); }
void BM_MasterRefreshBurst(benchmark::State& state) { MasterRoundTrips(state, false, true); }
void BM_MasterListBurst(benchmark::State& state) { MasterRoundTrips(state, true, true); }

void BM_UdpEchoLoop(benchmark::State& state) {
    EchoServer echo;
    rt::UdpDatagramPort port;
    port.Open(kLoopback, 0);
    zkm::Bytes b(40, 0x5a);
    uint8_t buf[2048];
    double start = Now();
    for (auto _ : state) RoundTrip(port, {kLoopback, echo.Port()}, b, buf, sizeof buf);
    state.counters["round_trips_per_s"] = static_cast<double>(state.iterations()) / (Now() - start);
}

void BM_MemoryPerHost(benchmark::State& state) {
    constexpr int kHosts = 10000;
    double perHost = 0;
    for (auto _ : state) {
        malloc_trim(0);
        size_t before = mallinfo2().uordblks;
        auto reg = std::make_unique<zkm::MemoryHostRegistry>();
        for (int i = 0; i < kHosts; ++i) {
            zkm::HostRecord r;
            r.guid = 0x9e3779b97f4a7c15ull * static_cast<uint64_t>(i + 1);
            r.gameType = "Zandokai";
            r.gameName = "Server" + std::to_string(10000000 + i);
            r.comment = "Open";
            r.players = 1;
            r.publicEndpoint = {0x0b000000u + static_cast<uint32_t>(i), 26004};
            r.lan[0] = {0x0a000002, 26004};
            r.lanCount = 1;
            reg->Put(r, 4);
        }
        size_t after = mallinfo2().uordblks;
        perHost = static_cast<double>(after - before) / kHosts;
        benchmark::DoNotOptimize(reg->Size());
    }
    state.counters["bytes_per_host"] = perHost;
}

void BM_TesterTimeToVerdict(benchmark::State& state) {
    InProcessMaster master;
    double worst = 0, total = 0;
    int n = 0;
    for (auto _ : state) {
        rt::UdpDatagramPort port;
        port.Open(kLoopback, 0);
        rt::MasterClient::Settings s;
        s.master = master.Main();
        s.facilitator = master.Facilitator();
        s.lan = {{kLoopback, port.LocalPort()}};
        rt::MasterClient client(port, s, 7);
        double start = Now();
        client.RequestConnectionTest(port.LocalPort());
        while (client.ConnectionTestResult() == zkm::TestResult::Undetermined &&
               Now() - start < 5) {
            port.Wait(0.01);
            port.Poll();
            client.Update(Now());
        }
        double t = Now() - start;
        worst = std::max(worst, t);
        total += t;
        ++n;
    }
    state.counters["mean_s"] = total / n;
    state.counters["worst_s"] = worst;
}

}  // namespace

BENCHMARK(BM_UdpEchoLoop)->UseRealTime();
BENCHMARK(BM_MasterRefresh)->UseRealTime();
BENCHMARK(BM_MasterList)->UseRealTime();
BENCHMARK(BM_MasterRefreshBurst)->UseRealTime();
BENCHMARK(BM_MasterListBurst)->UseRealTime();
BENCHMARK(BM_MemoryPerHost)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TesterTimeToVerdict)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
