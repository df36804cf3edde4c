// The game's side: every datagram reaching the game socket is offered to the master client,
// which decodes it and acts on it (challenges, pages, introductions, probes, punches).
#include <cstddef>
#include <cstdint>

#include "master/MasterProtocol.h"
#include "runtime/net/DatagramPort.h"
#include "runtime/net/MasterClient.h"

namespace {

// Swallows outgoing datagrams and reports each as sent, so the client's send paths run without a
// socket.
class NullPort final : public rt::DatagramPort {
  public:
    bool Send(zkm::Endpoint, std::span<const uint8_t>) override { return true; }
    void SetReceiver(Receiver) override {}
    uint16_t LocalPort() const override { return 26004; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    // Whatever decodes must encode back to exactly the input bytes, length included.
    if (auto m = zkm::DecodeServer(bytes)) {
        zkm::Bytes again = zkm::Encode(*m);
        if (again.size() != size || !std::equal(again.begin(), again.end(), data)) __builtin_trap();
    }
    static NullPort port;
    // Static, so one client lives through all inputs of the process and a failure can depend on
    // earlier ones.
    static rt::MasterClient client = [] {
        rt::MasterClient::Settings s;
        s.master = {0x7f000001, 23466};
        s.facilitator = {0x7f000001, 50005};
        return rt::MasterClient(port, s, 1);
    }();
    static bool started = [] {
        client.RegisterHost("Zandokai", "Server1", "Open", 1);
        client.RequestHostList("Zandokai");
        client.RequestConnectionTest(26004);
        return true;
    }();
    (void)started;
    static double now = 0;
    // Simulated clock: twenty inputs make one second, whatever the real speed.
    now += 0.05;
    // An odd first byte makes the datagram come from the master's port, an even one or empty input
    // from the facilitator's.
    client.HandleDatagram(
        {0x7f000001, static_cast<uint16_t>(size > 0 && data[0] & 1 ? 23466 : 50005)}, bytes);
    client.Update(now);
    return 0;
}
