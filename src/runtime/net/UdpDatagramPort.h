#pragma once
#include "runtime/net/DatagramPort.h"

namespace rt {

// A plain non-blocking UDP socket as a datagram port.
class UdpDatagramPort final : public DatagramPort {
  public:
    UdpDatagramPort() = default;
    ~UdpDatagramPort() override;
    UdpDatagramPort(const UdpDatagramPort&) = delete;
    UdpDatagramPort& operator=(const UdpDatagramPort&) = delete;

    // Binds to ip:port (port 0: any free one). False when the socket cannot be made.
    bool Open(uint32_t ip, uint16_t port);
    bool Send(zkm::Endpoint to, std::span<const uint8_t> bytes) override;
    bool SendWithTtl(zkm::Endpoint to, std::span<const uint8_t> bytes, int ttl) override;
    void SetReceiver(Receiver receiver) override { receiver_ = std::move(receiver); }
    uint16_t LocalPort() const override { return port_; }
    void Poll() override;
    // Waits up to `seconds` for a datagram to arrive (tests use it to avoid busy loops).
    void Wait(double seconds) const;
    int Fd() const { return fd_; }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
    Receiver receiver_;
};

// One datagram from socket `fd` with its own IP time-to-live.
bool SendDatagramWithTtl(int fd, zkm::Endpoint to, std::span<const uint8_t> bytes, int ttl);

}  // namespace rt
