// zandokai-master's figures: datagrams per second for refreshes and for host lists against a
// bare UDP echo loop measured in the same run on the same machine, memory per registered host
// at 10,000 hosts, the connection tester's time to a verdict on loopback, and at 100,000
// registered hosts: lists per second for a matching and a non-matching game type, the time to
// read the whole list through its cursor, and the share of a legitimate client's lists answered
// while 30 verified addresses list at their full rate.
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
#include <utility>

#include "master/MasterDaemon.h"
#include "master/MemoryHostRegistry.h"
#include "runtime/net/MasterClient.h"
#include "runtime/net/UdpDatagramPort.h"

namespace {

constexpr uint32_t kLoopback = 0x7f000001;

// Seconds on the monotonic clock. Only differences between two calls mean anything, and a change
// of the wall clock can't disturb them.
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

zkm::MasterSettings Unlimited() {
    zkm::MasterSettings s;
    s.ratePerSecond = s.rateBurst = 1e12;  // one sender, many datagrams
    s.maxHostsPerIp = 1000;
    s.hostTimeout = 600;  // nobody refreshes during a run
    return s;
}

class InProcessMaster {
  public:
    explicit InProcessMaster(zkm::MasterSettings settings = Unlimited()) {
        zkm::DaemonOptions o;
        o.listen = "127.0.0.1";
        o.port = o.natPort = 0;
        o.testerAddress = "127.0.0.2";
        o.settings = std::move(settings);
        o.settings.haveSecondAddress = true;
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

// The echo loop and the master get the same window, so their burst rates compare like with like.
constexpr int kWindow = 32;

// Counts answers, not sends, for at least half a second. The last burst may run past that mark, so
// the division uses the time really elapsed.
double EchoBurstRate(size_t size) {
    EchoServer echo;
    rt::UdpDatagramPort port;
    port.Open(kLoopback, 0);
    // Only the length matters here: the echo server sends the bytes back without reading them.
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
    // A thousand untimed round trips come first, so thread start-up and cold caches don't weigh on
    // the rate.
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
        request =
            zkm::Encode(zkm::ClientMessage(zkm::ListRequestMsg{reg.token, 1, "Zandokai", 0, 1}));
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
        // glibc's count of bytes in allocated blocks. Read before and after the fill, its growth
        // is what the registry holds.
        size_t before = mallinfo2().uordblks;
        auto reg = std::make_unique<zkm::MemoryHostRegistry>();
        for (int i = 0; i < kHosts; ++i) {
            zkm::HostRecord r;
            // Multiplying by an odd constant modulo 2^64 maps different inputs to different
            // results, so the 10,000 guids are distinct as well as spread over the whole range.
            r.guid = 0x9e3779b97f4a7c15ull * static_cast<uint64_t>(i + 1);
            r.gameType = "Zandokai";
            // Starting at 10000000 keeps the number at eight digits up to 10009999, so each name
            // has the same length and needs the same storage.
            r.gameName = "Server" + std::to_string(10000000 + i);
            r.comment = "Open";
            r.players = 1;
            r.publicEndpoint = {0x0b000000u + static_cast<uint32_t>(i), 26004};
            r.lan[0] = {0x0a000002, 26004};
            r.lanCount = 1;
            reg->Put(r, 4);
        }
        // Read while the registry is still alive but after the last `r` has gone, so the loop's
        // own record isn't counted.
        size_t after = mallinfo2().uordblks;
        // Overwritten in each iteration, so the last one is reported. Growth of 5,000,000 bytes
        // would give 500 per host.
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

// ---- at 100,000 registered hosts ----

constexpr int kManyHosts = 100000;

// Registers `count` hosts of "Zandokai", `perAddress` from each loopback address 127.1.x.y in
// turn (one socket per address, the challenge, then the registrations in windows of 32).
// Returns how many were acknowledged.
int RegisterHosts(zkm::Endpoint master, int count, int perAddress) {
    int acked = 0;
    uint8_t buf[2048];
    for (int a = 0; a * perAddress < count; ++a) {
        rt::UdpDatagramPort port;
        auto ip = static_cast<uint32_t>(0x7f010001 + (a / 250) * 256 + a % 250);
        if (!port.Open(ip, 0)) break;
        zkm::RegisterMsg reg{{}, 0, 1, "Zandokai", "", "Open", {{0x0a000002, 26004}}};
        reg.guid = 1;
        reg.token = Challenge(port, master, reg);
        int n = std::min(perAddress, count - a * perAddress);
        for (int i = 0; i < n; i += 32) {
            int window = std::min(32, n - i);
            for (int k = 0; k < window; ++k) {
                uint64_t index = static_cast<uint64_t>(a) * perAddress + i + k;
                reg.guid = 0x9e3779b97f4a7c15ull * (index + 1);
                reg.gameName = "Server" + std::to_string(10000000 + index);
                port.Send(master, zkm::Encode(zkm::ClientMessage(reg)));
            }
            for (int got = 0; got < window;) {
                pollfd p{port.Fd(), POLLIN, 0};
                if (::poll(&p, 1, 500) <= 0) break;
                while (got<window&& ::recv(port.Fd(), buf, sizeof buf, MSG_DONTWAIT)> 0) {
                    ++got;
                    ++acked;
                }
            }
        }
    }
    return acked;
}

// Reads every answer waiting on the socket; counts the pages of request `requestId` and
// remembers the last page's cursor.
struct PageReader {
    int pages = 0, hosts = 0;
    bool more = false, sawLast = false;
    uint64_t next = 0;
    void Drain(rt::UdpDatagramPort& port, uint32_t requestId) {
        uint8_t buf[2048];
        ssize_t n;
        while ((n = ::recv(port.Fd(), buf, sizeof buf, MSG_DONTWAIT)) > 0) {
            auto m = zkm::DecodeServer({buf, static_cast<size_t>(n)});
            if (!m || !std::holds_alternative<zkm::ListPageMsg>(*m)) continue;
            const auto& p = std::get<zkm::ListPageMsg>(*m);
            if (p.requestId != requestId) continue;
            ++pages;
            hosts += static_cast<int>(p.hosts.size());
            if (p.page + 1 == p.pageCount) {
                sawLast = true;
                more = p.more;
                next = p.next;
            }
        }
    }
};

// Lists per second for one game type at 100,000 hosts, 8 requests in flight, each asking for a
// whole burst (16 pages); against the echo loop with datagrams of the request's size.
void ListsAtManyHosts(benchmark::State& state, const char* gameType) {
    InProcessMaster master;
    int registered = RegisterHosts(master.Main(), kManyHosts, 1000);
    rt::UdpDatagramPort port;
    port.Open(kLoopback, 0);
    int buffer = 4 << 20;
    ::setsockopt(port.Fd(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    zkm::ListRequestMsg ask{{}, 1, gameType, 0, zkm::kMaxBurstPages};
    ask.token = Challenge(port, master.Main(), ask);
    zkm::Bytes request = zkm::Encode(zkm::ClientMessage(ask));
    double echo = EchoBurstRate(request.size());
    constexpr int kInFlight = 8;
    long lists = 0, pages = 0;
    double start = Now();
    for (auto _ : state) {
        for (int i = 0; i < kInFlight; ++i) port.Send(master.Main(), request);
        PageReader r;
        double until = Now() + 1.0;
        int expectPages = std::string(gameType) == "Zandokai" ? zkm::kMaxBurstPages : 1;
        while (r.pages < kInFlight * expectPages && Now() < until) {
            port.Wait(0.05);
            r.Drain(port, 1);
        }
        pages += r.pages;
        lists += r.pages / expectPages;
    }
    double elapsed = Now() - start;
    state.counters["registered_hosts"] = registered;
    state.counters["echo_round_trips_per_s"] = echo;
    state.counters["lists_per_s"] = static_cast<double>(lists) / elapsed;
    state.counters["pages_per_s"] = static_cast<double>(pages) / elapsed;
    state.counters["lists_vs_echo"] = static_cast<double>(lists) / elapsed / echo;
}

void BM_ListMatchingAt100kHosts(benchmark::State& state) { ListsAtManyHosts(state, "Zandokai"); }
void BM_ListNonMatchingAt100kHosts(benchmark::State& state) { ListsAtManyHosts(state, "Other"); }

// One client reads the whole list of 100,000 hosts through its cursor, a burst at a time.
void BM_WholeListThroughTheCursorAt100kHosts(benchmark::State& state) {
    InProcessMaster master;
    RegisterHosts(master.Main(), kManyHosts, 1000);
    rt::UdpDatagramPort port;
    port.Open(kLoopback, 0);
    int buffer = 4 << 20;
    ::setsockopt(port.Fd(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    zkm::ListRequestMsg ask{{}, 0, "Zandokai", 0, zkm::kMaxBurstPages};
    ask.token = Challenge(port, master.Main(), ask);
    long hosts = 0;
    for (auto _ : state) {
        hosts = 0;
        ask.cursor = 0;
        for (int bursts = 0; bursts < 100000; ++bursts) {
            ++ask.requestId;
            port.Send(master.Main(), zkm::Encode(zkm::ClientMessage(ask)));
            PageReader r;
            double until = Now() + 1.0;
            while (!r.sawLast && Now() < until) {
                port.Wait(0.05);
                r.Drain(port, ask.requestId);
            }
            hosts += r.hosts;
            if (!r.sawLast || !r.more) break;
            ask.cursor = r.next;
        }
    }
    state.counters["hosts_read"] = static_cast<double>(hosts);
}

// 30 verified addresses each list the 100,000-host game type at the default rate limit (20 a
// second), while one more client lists 5 times a second for 5 s: the share it gets answered
// (its first page within 1 s).
void BM_LegitimateClientUnderListLoadAt100kHosts(benchmark::State& state) {
    zkm::MasterSettings s;  // the defaults: 20 a second after a burst of 40, per address
    s.maxHostsPerIp = 40;
    s.hostTimeout = 600;
    InProcessMaster master(s);
    int registered = RegisterHosts(master.Main(), kManyHosts, 40);
    std::vector<std::unique_ptr<rt::UdpDatagramPort>> loaders;
    std::vector<zkm::Bytes> loads;
    for (uint32_t i = 0; i < 30; ++i) {
        auto p = std::make_unique<rt::UdpDatagramPort>();
        p->Open(0x7f020001 + i, 0);
        int small = 16 << 10;  // they never read: the kernel drops what does not fit
        ::setsockopt(p->Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        zkm::ListRequestMsg ask{{}, 1, "Zandokai", 0, zkm::kMaxBurstPages};
        ask.token = Challenge(*p, master.Main(), ask);
        loads.push_back(zkm::Encode(zkm::ClientMessage(ask)));
        loaders.push_back(std::move(p));
    }
    rt::UdpDatagramPort client;
    client.Open(0x7f030001, 0);
    zkm::ListRequestMsg ask{{}, 0, "Zandokai", 0, 4};
    ask.token = Challenge(client, master.Main(), ask);
    int asked = 0, answered = 0;
    long loadSent = 0;
    for (auto _ : state) {
        std::vector<double> sentAt(1, 0.0);  // by request id
        std::vector<bool> heard(1, true);
        double start = Now(), nextLoad = start, nextAsk = start + 0.1;
        uint8_t buf[2048];
        // Five seconds of load, then a second for the last answers.
        while (Now() - start < 6.0) {
            double now = Now();
            bool loading = now - start < 5.0;
            if (loading && now >= nextLoad) {
                for (size_t i = 0; i < loaders.size(); ++i) {
                    loaders[i]->Send(master.Main(), loads[i]);
                    ++loadSent;
                }
                nextLoad += 0.05;
            }
            if (loading && now >= nextAsk) {
                ask.requestId = static_cast<uint32_t>(sentAt.size());
                sentAt.push_back(now);
                heard.push_back(false);
                client.Send(master.Main(), zkm::Encode(zkm::ClientMessage(ask)));
                nextAsk += 0.2;
            }
            client.Wait(0.005);
            ssize_t n;
            while ((n = ::recv(client.Fd(), buf, sizeof buf, MSG_DONTWAIT)) > 0) {
                auto m = zkm::DecodeServer({buf, static_cast<size_t>(n)});
                if (!m || !std::holds_alternative<zkm::ListPageMsg>(*m)) continue;
                auto id = static_cast<size_t>(std::get<zkm::ListPageMsg>(*m).requestId);
                if (id < sentAt.size() && !heard[id] && Now() - sentAt[id] <= 1.0) {
                    heard[id] = true;
                    ++answered;
                }
            }
        }
        asked = static_cast<int>(sentAt.size()) - 1;
    }
    state.counters["registered_hosts"] = registered;
    state.counters["load_lists_per_s"] = static_cast<double>(loadSent) / 5.0;
    state.counters["client_lists_asked"] = asked;
    state.counters["client_lists_answered"] = answered;
    state.counters["answered_share"] = asked ? static_cast<double>(answered) / asked : 0;
}

}  // namespace

BENCHMARK(BM_UdpEchoLoop)->UseRealTime();
BENCHMARK(BM_MasterRefresh)->UseRealTime();
BENCHMARK(BM_MasterList)->UseRealTime();
BENCHMARK(BM_MasterRefreshBurst)->UseRealTime();
BENCHMARK(BM_MasterListBurst)->UseRealTime();
BENCHMARK(BM_MemoryPerHost)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TesterTimeToVerdict)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListMatchingAt100kHosts)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ListNonMatchingAt100kHosts)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_WholeListThroughTheCursorAt100kHosts)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LegitimateClientUnderListLoadAt100kHosts)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
