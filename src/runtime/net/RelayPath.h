#pragma once
// This device's allocation on a TURN relay, spoken from the game's own socket. The TURN
// client's messages to the relay go out of the game socket (UDP) or a TCP connection kept here
// (for networks that let only TCP out); its messages back are taken off the socket before ENet
// sees them. A peer reached through the relay is known by its relayed endpoint: ENet sends to
// that address and hears from it, and the socket path routes both ways through the client.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runtime/net/NetHost.h"
#include "runtime/net/SocketPath.h"
#include "runtime/net/TurnClient.h"

namespace rt {

class RelayPath {
  public:
    // Opens nothing yet; Start allocates.
    RelayPath(NetHost& host, TurnCredentials credentials, TurnTransport transport);
    ~RelayPath();
    RelayPath(const RelayPath&) = delete;
    RelayPath& operator=(const RelayPath&) = delete;

    void Start();
    // Once a frame: the client's retransmits and renewals, and a TCP connection's progress.
    void Tick();

    TurnTransport transport() const { return transport_; }
    // Whether it speaks from `host`'s socket (and that socket is still open).
    bool On(NetHost& host) const;
    TurnClient::State state() const;
    bool ready() const { return state() == TurnClient::State::Ready; }
    bool failed() const;
    // Why the allocation failed, for the player's line and the log.
    std::string failure() const;
    // Where peers reach this device: the allocation's relayed endpoint, once it is ready.
    std::optional<NetAddress> relayed() const;
    // A peer at `relayed` (its own allocation's endpoint) is reached through this one from now
    // on, and heard from it.
    void Reach(const NetAddress& relayed);
    // Peers that reached this device through the relay first are answered through it too; a
    // host lets in any allocation on the same relay server.
    void AdmitRelayPeers();

    // Relayed payload bytes, each way, without the relay's own framing.
    uint64_t bytesOut() const { return bytesOut_; }
    uint64_t bytesIn() const { return bytesIn_; }
    // Everything exchanged with the relay server, framing and its own messages included.
    uint64_t wireOut() const { return wireOut_; }
    uint64_t wireIn() const { return wireIn_; }

  private:
    void ToServer(std::span<const uint8_t> bytes);
    void FromPeer(const zkm::Endpoint& peer, std::span<const uint8_t> bytes);
    void ReadStream();
    // A host admits the allocations of peers it has not heard from yet: the relay lets them in
    // by address, and a new one is permitted (and answered) before its first data is read.
    void AdmitNewPeer(std::span<const uint8_t> frame);
    void WriteStream();
    void Route(const NetAddress& peer);
    // The socket's path, or null once the socket has closed under the relay.
    SocketPath* Path() const;

    int socket_;
    uint64_t pathSerial_;
    NetAddress server_;
    TurnTransport transport_;
    std::unique_ptr<TurnClient> client_;
    int stream_ = -1;  // the TCP connection to the relay, when it carries the client
    bool streamUp_ = false;
    bool streamFailed_ = false;
    std::vector<uint8_t> streamOut_;
    double arrival_ = 0;  // the arrival of the relay message being unwrapped
    bool admitAll_ = false;
    std::optional<uint32_t> admittedIp_;
    turn::StreamReader peek_;  // the TCP stream cut into frames, only to find new peers
    std::vector<NetAddress> permitted_;
    uint64_t bytesOut_ = 0, bytesIn_ = 0, wireOut_ = 0, wireIn_ = 0;
};

}  // namespace rt
