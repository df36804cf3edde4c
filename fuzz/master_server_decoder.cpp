// The daemon's side: every datagram from the network goes through the master's whole intake
// (rate limit, decoder, challenge check, handlers) with a recording send function. Whatever
// decodes must encode back to the same bytes.
#include <cstddef>
#include <cstdint>

#include "master/MasterProtocol.h"
#include "master/MasterServer.h"
#include "master/MemoryHostRegistry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    if (auto m = zkm::DecodeClient(bytes)) {
        zkm::Bytes again = zkm::Encode(*m);
        if (again.size() != size || !std::equal(again.begin(), again.end(), data)) __builtin_trap();
    }
    static zkm::MasterSettings settings = [] {
        zkm::MasterSettings s;
        s.ratePerSecond = s.rateBurst = 1e12;  // the rate limit would hide the handlers
        return s;
    }();
    static zkm::MasterServer server(
        settings, std::make_unique<zkm::MemoryHostRegistry>(),
        [](zkm::Socket, zkm::Endpoint, std::span<const uint8_t>) { return true; },
        [](std::string_view) {});
    static double now = 0;
    now += 0.01;
    // The first bytes pick the sender, so a token found by the fuzzer for one sender cannot
    // be replayed from a fixed one by accident.
    zkm::Endpoint from{0x7f000001, static_cast<uint16_t>(size > 0 ? data[0] : 0)};
    server.OnDatagram(zkm::Socket::Main, from, bytes, now);
    // Also with the right token in place, so the handlers behind the check are reached.
    if (size >= 13 && zkm::PeekKind(bytes)) {
        zkm::Bytes withToken(data, data + size);
        zkm::Token t = server.TokenFor(from, now);
        std::copy(t.begin(), t.end(), withToken.begin() + 5);
        server.OnDatagram(zkm::Socket::Facilitator, from, withToken, now);
        server.OnDatagram(zkm::Socket::Outside, from, withToken, now);
    }
    server.Tick(now);
    return 0;
}
