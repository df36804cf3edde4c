#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

class SocketPath;

// An IPv4 endpoint. `ip` is in host byte order (127.0.0.1 is 0x7f000001).
struct NetAddress {
    uint32_t ip = 0;
    uint16_t port = 0;
    static std::optional<NetAddress> Parse(std::string_view dotted, uint16_t port);
    std::string ToString() const;
    bool operator==(const NetAddress&) const = default;
};

// The ENet channels every peer connection has.
enum class NetChannel : uint8_t {
    Reliable = 0,  // remote calls, instantiation, destruction, the handshake: reliable and ordered
    Stream = 1,  // state streams: unreliable, sequenced (a late state never overtakes a newer one)
    Time = 2,    // clock exchanges: unreliable, unsequenced
    Count = 3
};

// One ENet host: this device's single UDP socket for peers, and for the master server's
// datagrams through the raw hooks.
class NetHost {
  public:
    using PeerHandle = uint32_t;
    struct Event {
        enum class Type { Connect, Disconnect, Receive } type = Type::Receive;
        PeerHandle peer = 0;
        uint32_t data = 0;
        NetChannel channel = NetChannel::Reliable;
        std::vector<uint8_t> bytes;
        // A received message: seconds between its datagram reaching the socket and this
        // event, which a frame's single poll can make up to a frame long (0 when unknown).
        double age = 0;
    };
    // Gets every datagram on the socket before ENet does. Return true when it was yours (a
    // master-server answer, a punch datagram): ENet then never sees it.
    using RawHandler = std::function<bool(const NetAddress& from, std::span<const uint8_t> bytes)>;

    // Binds `bind` (port 0 picks a free one) with room for `maxPeers` connections.
    static std::unique_ptr<NetHost> Create(const NetAddress& bind, size_t maxPeers,
                                           std::string* error);
    ~NetHost();
    NetHost(const NetHost&) = delete;
    NetHost& operator=(const NetHost&) = delete;

    NetAddress LocalAddress() const;
    std::optional<PeerHandle> Connect(const NetAddress& to, uint32_t data);
    void Send(PeerHandle peer, NetChannel channel, std::span<const uint8_t> bytes);
    // Sends what is queued for this peer, then tells it goodbye with `reason` at once.
    void DisconnectNow(PeerHandle peer, uint32_t reason);
    // The next event, if any; never blocks.
    std::optional<Event> Poll();
    void Flush();
    // How long ENet waits for acknowledgements before it gives the peer up, in milliseconds.
    void SetTimeout(PeerHandle peer, uint32_t minimumMs, uint32_t maximumMs);
    NetAddress PeerAddress(PeerHandle peer) const;
    uint32_t PeerRoundTripMs(PeerHandle peer) const;

    // Sends one datagram from this host's own socket, outside any ENet connection.
    bool SendRaw(const NetAddress& to, std::span<const uint8_t> bytes);
    // The same with an IP time-to-live of `ttl` for this datagram only.
    bool SendRawWithTtl(const NetAddress& to, std::span<const uint8_t> bytes, int ttl);
    // Installs (or, with an empty function, removes) the handler of non-ENet datagrams.
    void SetRawHandler(RawHandler handler);

    // The socket's reads and writes: batches, time stamps, and the routes to relayed peers.
    SocketPath& path();

    uint64_t sentBytes() const;
    uint64_t sentDatagrams() const;

    // ENet's own state, kept out of this header so that nothing above the runtime sees ENet.
    struct Impl;

  private:
    explicit NetHost(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace rt
