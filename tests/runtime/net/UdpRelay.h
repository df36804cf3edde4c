#pragma once
// A seeded lossy link for tests: a UDP relay on 127.0.0.1 that drops, delays and reorders
// datagrams between one client and one server. The client sends to address(); the relay
// forwards from a second socket of its own to the server, and back.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "runtime/net/NetHost.h"

namespace nettest {

struct LinkProfile {
    double loss = 0;     // share of datagrams dropped, each way
    double delay = 0;    // seconds, one way
    double reorder = 0;  // share of datagrams held back behind later ones
    // Seconds for which nothing of the client's gets through once the server has first
    // answered: every acknowledgement of the server's answer to a connect is lost.
    double clientMuteAfterAnswer = 0;
};

class UdpRelay {
  public:
    UdpRelay(rt::NetAddress server, LinkProfile profile, uint32_t seed,
             double lifetimeSeconds = 900);
    ~UdpRelay();
    UdpRelay(const UdpRelay&) = delete;
    UdpRelay& operator=(const UdpRelay&) = delete;

    bool ok() const { return clientSide_ >= 0 && serverSide_ >= 0; }
    rt::NetAddress address() const { return address_; }
    uint64_t forwarded() const { return forwarded_; }
    uint64_t dropped() const { return dropped_; }
    uint64_t reordered() const { return reordered_; }

  private:
    void Run(uint32_t seed, double lifetimeSeconds);

    rt::NetAddress server_;
    LinkProfile profile_;
    int clientSide_ = -1;
    int serverSide_ = -1;
    rt::NetAddress address_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> forwarded_{0}, dropped_{0}, reordered_{0};
    std::thread thread_;
};

}  // namespace nettest
