// What the relay costs a datagram: the round trip on loopback through a real coturn, over UDP
// and over TCP, against the same exchange between two plain sockets in the same run, and the
// bytes the relay adds to each datagram. Needs /usr/bin/turnserver (Debian's coturn).
#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <vector>

#include "master/TurnCredentials.h"
#include "runtime/net/TurnClient.h"
#include "runtime/net/TurnServerProcess.h"
#include "runtime/net/UdpDatagramPort.h"
#include "support/PollUntil.h"

namespace {

constexpr const char* kSecret = "bench-secret";
constexpr size_t kPayload = 120;  // about one online frame's datagram

rt::TurnCredentials Credentials(zkm::Endpoint server, const char* id) {
    auto c = zkm::IssueRelayCredentials(kSecret, server, id,
                                        static_cast<uint64_t>(std::time(nullptr)), 3600);
    return rt::ToTurnCredentials(c);
}

void BM_DirectRoundTrip(benchmark::State& state) {
    rt::UdpDatagramPort a, b;
    if (!a.Open(0x7f000001, 0) || !b.Open(0x7f000001, 0)) {
        state.SkipWithError("no loopback sockets");
        return;
    }
    zkm::Endpoint toA{0x7f000001, a.LocalPort()}, toB{0x7f000001, b.LocalPort()};
    int aGot = 0;
    b.SetReceiver([&](zkm::Endpoint, std::span<const uint8_t> bytes) {
        b.Send(toA, bytes);
        return true;
    });
    a.SetReceiver([&](zkm::Endpoint, std::span<const uint8_t>) {
        ++aGot;
        return true;
    });
    std::vector<uint8_t> payload(kPayload, 0x5a);
    int lost = 0;
    for (auto _ : state) {
        int before = aGot;
        a.Send(toB, payload);
        bool back = zktest::PollUntil(
            zktest::Seconds(1),
            [&] {
                b.Poll();
                a.Poll();
                return aGot > before;
            },
            std::chrono::microseconds(0));
        if (!back) ++lost;
    }
    state.counters["lost"] = lost;
    state.counters["wire_bytes_per_datagram"] = static_cast<double>(kPayload);
}

void BM_RelayedRoundTrip(benchmark::State& state) {
    if (zktest::TurnServerProcess::Executable().empty()) {
        state.SkipWithError("turnserver is not installed (Debian package coturn)");
        return;
    }
    const auto transport = state.range(0) == 0 ? rt::TurnTransport::Udp : rt::TurnTransport::Tcp;
    zktest::TurnServerProcess relay;
    if (!relay.Start(kSecret, {"--no-software-attribute"})) {
        state.SkipWithError("turnserver did not start");
        return;
    }
    zktest::RelayedPeer a, b;
    if (!a.Open(Credentials(relay.Endpoint(), "a"), transport) ||
        !b.Open(Credentials(relay.Endpoint(), "b"), transport)) {
        state.SkipWithError("no connection to the relay");
        return;
    }
    auto pump = [&] {
        double now = zktest::WallSeconds();
        a.Pump(now);
        b.Pump(now);
    };
    a.client->Start(zktest::WallSeconds());
    b.client->Start(zktest::WallSeconds());
    zktest::PollUntil(zktest::Seconds(10), [&] {
        pump();
        return a.client->relayed() && b.client->relayed();
    });
    if (!a.client->relayed() || !b.client->relayed()) {
        state.SkipWithError("no allocation");
        return;
    }
    const zkm::Endpoint toA = *a.client->relayed(), toB = *b.client->relayed();
    a.client->Permit(toB);
    b.client->Permit(toA);
    zktest::PollUntil(zktest::Seconds(10), [&] {
        pump();
        return a.client->Permitted(toB) && b.client->Permitted(toA);
    });
    std::vector<uint8_t> payload(kPayload, 0x5a);
    int lost = 0;
    for (auto _ : state) {
        a.received.clear();
        b.received.clear();
        a.client->SendTo(toB, payload);
        bool back = zktest::PollUntil(
            zktest::Seconds(1),
            [&] {
                pump();
                if (!b.received.empty() && b.received.size() == 1) {
                    b.client->SendTo(toA, b.received.front().second);
                    b.received.push_back({});
                }
                return !a.received.empty();
            },
            std::chrono::microseconds(0));
        if (!back) ++lost;
    }
    state.counters["lost"] = lost;
    // ChannelData adds 4 bytes, padded to 4 on a stream.
    const size_t framed =
        transport == rt::TurnTransport::Tcp ? (kPayload + 4 + 3) / 4 * 4 : kPayload + 4;
    state.counters["wire_bytes_per_datagram"] = static_cast<double>(framed);
}

BENCHMARK(BM_DirectRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RelayedRoundTrip)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("tcp")
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
