// Costs and sizes of the peer protocol: a move call and a fighter's state through the
// codec, and what one state datagram weighs on the wire between two real ENet hosts.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "game/protocol/MatchProtocol.h"
#include "runtime/net/NetCodec.h"
#include "runtime/net/NetSession.h"
#include "runtime/net/NetworkView.h"
#include "runtime/net/RemoteCallCatalogue.h"
#include "runtime/net/StateStream.h"
#include "runtime/scene/Engine.h"
#include "runtime/scene/Scene.h"

namespace {

// The list is a function-local static, built on the first call and then handed out by reference,
// so the timed loops measure the codec and not the building of arguments.
const std::vector<rt::RpcValue>& MoveArgs() {
    static const std::vector<rt::RpcValue> args{rt::Vector3(-1.25f, 0.0f, 0.5f),
                                                rt::EulerDegrees(0, 90, 0)};
    return args;
}

// The order is position, rotation, then the four integers, the same order in which Streamer
// serializes its fields below. Change both together, or the codec figures and the wire figures no
// longer describe the same state.
const std::vector<rt::StreamValue>& FighterState() {
    static const std::vector<rt::StreamValue> values{rt::Vector3(-1.25f, 0.0f, 0.5f),
                                                     rt::EulerDegrees(0, 90, 0),
                                                     int32_t{100},
                                                     int32_t{50},
                                                     int32_t{30},
                                                     int32_t{1}};
    return values;
}

void BM_EncodeMoveCall(benchmark::State& state) {
    const rt::CallDecl& decl = *matchprotocol::Catalogue().FindCall("RPC_Punch1");
    rt::ByteWriter w;
    for (auto _ : state) {
        // Clearing at the start of a pass, not at its end, leaves the last message in the writer,
        // so the size read after the loop is that of exactly one call.
        w.Clear();
        rt::EncodeCall(w, rt::NetSession::kIdsPerOwner + 1, decl, MoveArgs());
        benchmark::DoNotOptimize(w.bytes().data());
    }
    state.counters["bytes"] = static_cast<double>(w.size());
}
BENCHMARK(BM_EncodeMoveCall);

void BM_DecodeMoveCall(benchmark::State& state) {
    rt::ByteWriter w;
    rt::EncodeCall(w, rt::NetSession::kIdsPerOwner + 1,
                   *matchprotocol::Catalogue().FindCall("RPC_Punch1"), MoveArgs());
    rt::DecodedCall call;
    for (auto _ : state) {
        // Reading moves the reader forward, so each pass needs a new one at the front of the same
        // bytes.
        rt::ByteReader r(w.bytes());
        // DecodeCall starts after the leading byte of the message, so that byte is consumed here
        // first.
        r.U8();
        benchmark::DoNotOptimize(rt::DecodeCall(matchprotocol::Catalogue(), r, call));
    }
}
BENCHMARK(BM_DecodeMoveCall);

void BM_EncodeFighterState(benchmark::State& state) {
    const rt::StreamDecl& decl = *matchprotocol::Catalogue().FindStream("CharaSynchronizer");
    rt::ByteWriter w;
    for (auto _ : state) {
        w.Clear();
        // EncodeStreamFields writes the fields alone, so the header is written by hand: a kind
        // byte, a variable-length id and an eight-byte time. The payload_bytes counter therefore
        // includes the header.
        w.U8(static_cast<uint8_t>(rt::WireKind::State));
        w.VarU32(rt::NetSession::kIdsPerOwner + 1);
        w.F64(1234.5);
        rt::EncodeStreamFields(w, decl, FighterState());
        benchmark::DoNotOptimize(w.bytes().data());
    }
    state.counters["payload_bytes"] = static_cast<double>(w.size());
}
BENCHMARK(BM_EncodeFighterState);

void BM_DecodeFighterState(benchmark::State& state) {
    const rt::StreamDecl& decl = *matchprotocol::Catalogue().FindStream("CharaSynchronizer");
    rt::ByteWriter w;
    // Only the fields are encoded here, so the reader needs no header skipped, and the time is for
    // the fields alone, unlike the encoding benchmark above.
    rt::EncodeStreamFields(w, decl, FighterState());
    std::vector<rt::StreamValue> values;
    for (auto _ : state) {
        rt::ByteReader r(w.bytes());
        benchmark::DoNotOptimize(rt::DecodeStreamFields(r, decl, values));
    }
}
BENCHMARK(BM_DecodeFighterState);

// The owner side of a fighter's stream: writes the six fields.
class Streamer : public rt::Component, public rt::StreamObserved {
  public:
    std::string_view StreamName() const override { return "CharaSynchronizer"; }
    // The values go through locals that are never stored back, so a side that is not writing
    // leaves its fighter where it stands.
    void OnSerializeNetworkView(rt::StateStream& s, double) override {
        rt::Vector3 p = transform().position();
        rt::Quaternion q = transform().rotation();
        int32_t hp = 100, mantal = 50, move = 30, flags = 1;
        s.Serialize(p);
        s.Serialize(q);
        s.Serialize(hp);
        s.Serialize(mantal);
        s.Serialize(move);
        s.Serialize(flags);
        // The step comes after the position was serialized: a fighter at x = -1 sends -1, moves to
        // -0.99 and sends that next time. Successive writes thus carry different positions.
        if (s.isWriting()) transform().SetPosition(p + rt::Vector3(0.01f, 0, 0));
    }
};

struct Device {
    explicit Device(bool fighterTemplate) {
        rt::NetSettings settings;
        settings.bindAddress = "127.0.0.1";
        settings.timeExchangeInterval =
            1e9;  // only the first quick exchanges: measure streams alone
        rt::EngineServices services;
        auto session = std::make_unique<rt::NetSession>(settings, matchprotocol::Catalogue());
        // The raw pointer must be taken before the move below empties the unique_ptr. The engine's
        // services own the session from then on, so net is good only as long as engine lives.
        net = session.get();
        services.network = std::move(session);
        engine = std::make_unique<rt::Engine>(std::move(services));
        if (fighterTemplate) {
            engine->RegisterTemplate(
                "Fighter", [](rt::Scene& s, rt::Vector3 p, rt::Quaternion r) -> rt::GameObject& {
                    rt::GameObject& o = s.CreateObject("Fighter");
                    o.transform().SetPosition(p);
                    o.transform().SetRotation(r);
                    auto& view = o.AddComponent<rt::NetworkView>();
                    view.observed = &o.AddComponent<Streamer>();
                    return o;
                });
            net->DeclareNetworkTemplate("Fighter", 1);
        }
    }
    rt::NetSession* net;
    std::unique_ptr<rt::Engine> engine;
};

// One fighter streaming from host to client at the default send rate; the client's socket
// counts every datagram that reaches it. The stream's datagrams are by far the most common
// size, so that size is the stream datagram.
void BM_StreamDatagramOnTheWire(benchmark::State& state) {
    Device host(true), client(true);
    host.net->InitializeServer(32, 0);
    client.net->Connect({0x7f000001, host.net->host()->LocalAddress().port});
    // Both engines are stepped in turn on this one thread, so neither side makes progress outside
    // a pump. The length is wall-clock time, not the sum of the steps: with 2 ms of sleep a pass,
    // 0.5 s gives at most 250 passes.
    auto pump = [&](double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            host.engine->Step(0.01f);
            client.engine->Step(0.01f);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    pump(0.5);
    if (!client.net->IsClient()) {
        state.SkipWithError("no connection on loopback");
        return;
    }
    host.net->Instantiate(host.engine->scene(), "Fighter", {-1, 0, 0}, rt::IdentityRotation(), 0);
    // The handler is installed only after this second, which keeps the traffic around the
    // fighter's creation out of the counts.
    pump(1.0);
    std::map<size_t, int> sizes;
    size_t totalBytes = 0;
    int datagrams = 0;
    bool counting = true;
    client.net->host()->SetRawHandler([&](const rt::NetAddress&, std::span<const uint8_t> bytes) {
        if (counting) {
            ++sizes[bytes.size()];
            totalBytes += bytes.size();
            ++datagrams;
        }
        return false;
    });
    const double seconds = 5.0;
    for (auto _ : state) pump(seconds);
    counting = false;
    size_t common = 0;
    int commonCount = 0;
    for (auto [size, count] : sizes) {
        // The map runs from small to large and the comparison is strict, so on a tie the smaller
        // size wins. If nothing arrived, both values stay 0 and the size counter shows the bare 28
        // bytes of headers.
        if (count > commonCount) {
            common = size;
            commonCount = count;
        }
    }
    // The handler sees UDP payloads only, so the 8-byte UDP and 20-byte IPv4 headers are added to
    // each datagram. For example, 75 datagrams of 60 bytes in 5 s make (60 + 28) * 75 / 5 = 1320
    // bytes per second.
    constexpr size_t kUdpIpv4 = 8 + 20;
    state.counters["stream_datagram_bytes_on_wire"] = static_cast<double>(common + kUdpIpv4);
    state.counters["stream_datagrams_per_s"] = commonCount / seconds;
    state.counters["stream_bytes_per_s"] =
        static_cast<double>(common + kUdpIpv4) * commonCount / seconds;
    state.counters["all_bytes_per_s_on_wire"] =
        (static_cast<double>(totalBytes) + kUdpIpv4 * static_cast<double>(datagrams)) / seconds;
    // The handler refers to locals declared after client, which are destroyed before it. Removing
    // it here keeps a datagram handled during teardown from touching them.
    client.net->host()->SetRawHandler({});
}
// The single iteration is required: the rates divide by the length of one pump, so a second pass
// would double the counts and the reported rates.
BENCHMARK(BM_StreamDatagramOnTheWire)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
