// The master client on the game's own ENet socket: its datagrams leave from the ENet host's
// port, and ENet's intercept hook hands the master's answers to it before ENet looks at them,
// while ENet's own traffic on the same socket still connects.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include "master/MasterProcess.h"
#include "runtime/net/EnetDatagramPort.h"
#include "runtime/net/MasterClient.h"

namespace zkm::test {
namespace {

TEST(MasterEnetPortTest, RegistersFromTheEnetSocketAndEnetStillConnectsOnIt) {
    ASSERT_EQ(enet_initialize(), 0);
    MasterProcess master;
    ASSERT_TRUE(master.Start({"--listen", "127.0.0.1", "--port", "0", "--nat-port", "0"}));

    ENetAddress address{};
    address.host = ENET_HOST_TO_NET_32(0x7f000001);
    address.port = 0;
    ENetHost* server = enet_host_create(&address, 4, 2, 0, 0);
    ASSERT_NE(server, nullptr);
    ENetHost* peerHost = enet_host_create(nullptr, 1, 2, 0, 0);
    ASSERT_NE(peerHost, nullptr);
    {
        rt::EnetDatagramPort port(server);
        uint16_t gamePort = port.LocalPort();
        ASSERT_NE(gamePort, 0);
        rt::MasterClient::Settings s;
        s.master = {0x7f000001, master.port};
        s.facilitator = {0x7f000001, master.natPort};
        s.lan = {{0x7f000001, gamePort}};
        s.resendInterval = 0.2;
        rt::MasterClient client(port, s, 0xe7e7);
        client.RegisterHost("Zandokai", "Server1", "Open", 1);

        ENetAddress to{};
        to.host = ENET_HOST_TO_NET_32(0x7f000001);
        to.port = gamePort;
        ENetPeer* peer = enet_host_connect(peerHost, &to, 2, 0);
        ASSERT_NE(peer, nullptr);
        bool serverSawPeer = false, peerConnected = false;
        ASSERT_TRUE(PumpUntil(
            [&] {
                ENetEvent e;
                while (enet_host_service(server, &e, 0) > 0) {
                    if (e.type == ENET_EVENT_TYPE_CONNECT) serverSawPeer = true;
                }
                while (enet_host_service(peerHost, &e, 0) > 0) {
                    if (e.type == ENET_EVENT_TYPE_CONNECT) peerConnected = true;
                }
                client.Update(Now());
            },
            [&] { return client.IsRegistered() && serverSawPeer && peerConnected; }, 5.0));
        // The master saw the ENet socket's own port.
        ASSERT_TRUE(master.WaitForLine("from 127.0.0.1:" + std::to_string(gamePort), 2.0));
    }
    EXPECT_EQ(server->intercept, nullptr);
    enet_host_destroy(peerHost);
    enet_host_destroy(server);
    enet_deinitialize();
}

}  // namespace
}  // namespace zkm::test
