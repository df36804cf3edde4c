#pragma once
#include <enet/enet.h>

#include "runtime/net/DatagramPort.h"

namespace rt {

// The game's ENet socket as a datagram port. Sending writes straight to the host's socket;
// ENet's intercept hook hands every received datagram to the receiver first, and whatever the
// receiver takes never reaches ENet's own protocol. The host is pumped by its owner
// (enet_host_service), so Poll does nothing.
class EnetDatagramPort final : public DatagramPort {
  public:
    explicit EnetDatagramPort(ENetHost* host);
    ~EnetDatagramPort() override;
    EnetDatagramPort(const EnetDatagramPort&) = delete;
    EnetDatagramPort& operator=(const EnetDatagramPort&) = delete;

    bool Send(zkm::Endpoint to, std::span<const uint8_t> bytes) override;
    void SetReceiver(Receiver receiver) override { receiver_ = std::move(receiver); }
    uint16_t LocalPort() const override;

    // Offers one received datagram to the receiver; true when it took it.
    bool Offer(zkm::Endpoint from, std::span<const uint8_t> bytes) const;

  private:
    ENetHost* host_;
    Receiver receiver_;
};

}  // namespace rt
