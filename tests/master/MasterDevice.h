#pragma once
// One device for the master's process tests: a UDP socket on a loopback address and the
// game's master client on it, pointed at a running master.
#include <gtest/gtest.h>

#include <memory>

#include "master/MasterProcess.h"
#include "runtime/net/MasterClient.h"
#include "runtime/net/UdpDatagramPort.h"

namespace zkm::test {

struct Device {
    rt::UdpDatagramPort port;
    std::unique_ptr<rt::MasterClient> client;

    Device(uint32_t ip, const MasterProcess& master, uint64_t guid, double refresh = 15.0) {
        EXPECT_TRUE(port.Open(ip, 0));
        rt::MasterClient::Settings s;
        s.master = {0x7f000001, master.port};
        s.facilitator = {0x7f000001, master.natPort};
        s.lan = {{ip, port.LocalPort()}};
        s.refreshInterval = refresh;
        s.resendInterval = 0.2;
        client = std::make_unique<rt::MasterClient>(port, s, guid);
    }
    void Step() {
        port.Poll();
        client->Update(Now());
    }
};

}  // namespace zkm::test
