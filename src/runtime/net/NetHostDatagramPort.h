#pragma once
#include <functional>

#include "runtime/net/DatagramPort.h"
#include "runtime/net/NetHost.h"

namespace rt {

// The master-server client's port on the game's own transport socket. Sends leave from the
// host's socket, so the master records the endpoint peers must use; the host's raw handler
// gives the receiver every datagram before the transport sees it. The host comes from a
// source because the session opens and closes it (a server, a client, a disconnect): each
// call finds the one in use, and a port without a host sends nothing.
class NetHostDatagramPort final : public DatagramPort {
  public:
    using HostSource = std::function<NetHost*()>;
    explicit NetHostDatagramPort(HostSource source) : source_(std::move(source)) {}
    ~NetHostDatagramPort() override;
    NetHostDatagramPort(const NetHostDatagramPort&) = delete;
    NetHostDatagramPort& operator=(const NetHostDatagramPort&) = delete;

    bool Send(zkm::Endpoint to, std::span<const uint8_t> bytes) override;
    bool SendWithTtl(zkm::Endpoint to, std::span<const uint8_t> bytes, int ttl) override;
    void SetReceiver(Receiver receiver) override;
    uint16_t LocalPort() const override;
    // Puts the receiver on the host in use (a new socket after a reconnect gets it too).
    void Poll() override;

  private:
    HostSource source_;
    Receiver receiver_;
    NetHost* attached_ = nullptr;
};

}  // namespace rt
