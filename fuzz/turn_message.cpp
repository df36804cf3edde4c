// What a relay, or anyone who can reach the game's socket, may send: STUN/TURN messages and
// ChannelData, as datagrams and as a TCP stream cut anywhere. The codec must refuse what is
// malformed without reading past the input, and the client must stay in bounds whatever it is
// handed mid-conversation.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/net/TurnClient.h"
#include "runtime/net/TurnMessage.h"

namespace {

rt::TurnClient& Client(rt::TurnTransport transport) {
    static rt::TurnCredentials credentials{{0x7f000001, 3478}, "1767225600:fuzz", "pw", 0};
    static rt::TurnClient udp(
        credentials, rt::TurnTransport::Udp, [](std::span<const uint8_t>) {},
        [](zkm::Endpoint, std::span<const uint8_t>) {});
    static rt::TurnClient tcp(
        credentials, rt::TurnTransport::Tcp, [](std::span<const uint8_t>) {},
        [](zkm::Endpoint, std::span<const uint8_t>) {});
    static bool started = [] {
        udp.Start(0);
        tcp.Start(0);
        udp.Permit({0x7f000001, 26004});
        tcp.Permit({0x7f000001, 26004});
        return true;
    }();
    (void)started;
    return transport == rt::TurnTransport::Udp ? udp : tcp;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    if (auto m = rt::turn::Decode(bytes)) {
        for (const auto& a : m->attributes)
            if (a.value.data() < data || a.value.data() + a.value.size() > data + size)
                __builtin_trap();
        (void)m->Address(rt::turn::attr::XorRelayedAddress);
        (void)m->Error();
        (void)m->Channel();
        (void)rt::turn::CheckIntegrity(*m, bytes, std::vector<uint8_t>{1, 2, 3});
        (void)rt::turn::CheckFingerprint(*m, bytes);
        if (!rt::turn::IsTurnTraffic(bytes)) __builtin_trap();
    }
    if (auto cd = rt::turn::DecodeChannelData(bytes)) {
        if (cd->data.size() + 4 > size) __builtin_trap();
    }
    // The same bytes as a stream, in two pieces cut where the first byte says.
    rt::turn::StreamReader reader;
    size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    reader.Append(bytes.first(cut));
    int frames = 0;
    while (auto f = reader.Next()) {
        if (f->empty() || ++frames > 1 + static_cast<int>(size) / 4) __builtin_trap();
    }
    reader.Append(bytes.subspan(cut));
    while (auto f = reader.Next()) {
        if (f->empty() || ++frames > 1 + static_cast<int>(size) / 4) __builtin_trap();
    }
    Client(rt::TurnTransport::Udp).OnServerBytes(bytes, 0.1);
    Client(rt::TurnTransport::Tcp).OnServerBytes(bytes, 0.1);
    return 0;
}
