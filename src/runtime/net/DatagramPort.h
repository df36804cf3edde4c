#pragma once
#include <cstdint>
#include <functional>
#include <span>

#include "master/MasterProtocol.h"

namespace rt {

// One UDP socket as the master-server client sees it: it sends bytes to an address, and hands
// every datagram it receives to a receiver that says whether it took it. The game plugs in its
// own transport socket, so the master sees the address and port peers must use.
class DatagramPort {
  public:
    // Returns true when the datagram was for the receiver (the transport then ignores it).
    using Receiver = std::function<bool(zkm::Endpoint from, std::span<const uint8_t> bytes)>;

    virtual ~DatagramPort() = default;
    virtual bool Send(zkm::Endpoint to, std::span<const uint8_t> bytes) = 0;
    // Sends with an IP time-to-live of `ttl` hops for this one datagram: enough to open this
    // device's own routers, too few to reach the peer's. Ports that cannot set it send as usual.
    virtual bool SendWithTtl(zkm::Endpoint to, std::span<const uint8_t> bytes, int ttl) {
        (void)ttl;
        return Send(to, bytes);
    }
    virtual void SetReceiver(Receiver receiver) = 0;
    virtual uint16_t LocalPort() const = 0;
    // Reads what is waiting, for ports that are not pumped by a transport of their own.
    virtual void Poll() {}
};

}  // namespace rt
