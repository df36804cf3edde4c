// A small internet made of network namespaces: a switch, the master on the "public" side with
// two addresses, a host with a public address, and home routers made with nftables:
//   r1: port-preserving masquerade (a port-restricted cone) with two devices on its LAN;
//   r2: masquerade random (a new port per destination, as a symmetric router does);
//   r3: port-preserving masquerade plus a port forward of the game port to its device;
//   r4: another port-restricted cone;
//   r5: a fixed one-to-one mapping of its device's game port to public port 30000 (a full cone);
//   r6: the same mapping, letting in only addresses its device has sent to (address restricted);
//   r7, r8: plain port-preserving masquerade with nothing dropped, so what a stranger sends
//           first reaches the router itself and leaves a connection-tracking entry there;
//   r9: a network that lets UDP out only to the master's addresses.
// Devices' sockets are opened inside their namespaces by this process; the master runs inside
// its own. Traffic stays inside these namespaces, and every namespace is deleted at the end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "master/MasterProcess.h"
#include "master/MasterServer.h"
#include "master/NamespaceNetwork.h"
#include "runtime/net/MasterClient.h"
#include "runtime/net/NetHostDatagramPort.h"
#include "runtime/net/NetTestPeer.h"
#include "runtime/net/UdpDatagramPort.h"

namespace zkm::test {
namespace {

constexpr uint16_t kGamePort = 26004;
constexpr uint16_t kMasterPort = 23466;
constexpr uint16_t kNatPort = 50005;

uint32_t Ip(const char* s) { return *ParseIp(s); }

class MasterNatTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const std::string why = NamespaceNetwork::Unavailable(); !why.empty())
            GTEST_SKIP() << why << "; skipped";
        NamespaceNetwork::RemoveStale();
        std::string why;
        if (!Build(why)) {
            TearDown();
            GTEST_SKIP() << "network namespaces cannot be made here (" << why << "); skipped";
        }
        ASSERT_TRUE(master_.Start({"--listen", "203.0.113.1", "--port", std::to_string(kMasterPort),
                                   "--nat-port", std::to_string(kNatPort), "--tester-address",
                                   "203.0.113.2", "--tester-outside", "203.0.113.3"},
                                  net_.Exec("m")))
            << "zandokai-master did not start in its namespace";
    }

    void TearDown() override {
        devices_.clear();
        master_.Stop();
        net_.Clear();
    }

    std::string Ns(const std::string& n) const { return net_.Ns(n); }
    bool Nft(const std::string& n, const std::string& rules) { return net_.Nft(n, rules); }
    bool Router(const std::string& r, const std::string& wan, const std::string& lan,
                const std::string& natRules) {
        return net_.Router(r, wan, lan, natRules);
    }
    bool Device(const std::string& d, const std::string& router, const std::string& cidr,
                const std::string& gw) {
        return net_.Device(d, router, cidr, gw);
    }
    static std::string Masquerade(bool random, const std::string& forward = "") {
        return NamespaceNetwork::Masquerade(random, forward, kGamePort);
    }
    static std::string StaticMapping(const std::string& device, const std::string& wanIp,
                                     bool restrictToContacted) {
        return NamespaceNetwork::StaticMapping(device, wanIp, restrictToContacted);
    }
    template <typename F>
    bool InNs(const std::string& ns, F f) {
        return net_.InNs(ns, f);
    }

    bool Build(std::string& why) {
        if (!net_.Switch()) return why = "ip netns add or bridge failed", false;
        if (!net_.PublicHost("m", {"203.0.113.1/24", "203.0.113.2/24", "203.0.113.3/24"}) ||
            !net_.PublicHost("p", {"203.0.113.20/24"})) {
            return why = "veth or address failed", false;
        }
        // The public host's firewall drops strangers on port 26005 only.
        if (!Nft("p",
                 "table inet filter {\n  chain in {\n    type filter hook input priority 0;\n"
                 "    udp dport 26005 ct state new drop\n  }\n}\n")) {
            return why = "nftables failed", false;
        }
        const bool ok =
            Router("r1", "203.0.113.11/24", "10.1.0.1/24", Masquerade(false)) &&
            Device("h1a", "r1", "10.1.0.2/24", "10.1.0.1") &&
            Device("h1b", "r1", "10.1.0.3/24", "10.1.0.1") &&
            Router("r2", "203.0.113.12/24", "10.2.0.1/24", Masquerade(true)) &&
            Device("h2", "r2", "10.2.0.2/24", "10.2.0.1") &&
            Router("r3", "203.0.113.13/24", "10.3.0.1/24", Masquerade(false, "10.3.0.2:26004")) &&
            Device("h3", "r3", "10.3.0.2/24", "10.3.0.1") &&
            Router("r4", "203.0.113.14/24", "10.4.0.1/24", Masquerade(false)) &&
            Device("h4", "r4", "10.4.0.2/24", "10.4.0.1") &&
            Router("r5", "203.0.113.15/24", "10.5.0.1/24",
                   StaticMapping("10.5.0.2", "203.0.113.15", false)) &&
            Device("h5", "r5", "10.5.0.2/24", "10.5.0.1") &&
            Router("r6", "203.0.113.16/24", "10.6.0.1/24",
                   StaticMapping("10.6.0.2", "203.0.113.16", true)) &&
            Device("h6", "r6", "10.6.0.2/24", "10.6.0.1") &&
            Router("r7", "203.0.113.17/24", "10.7.0.1/24",
                   NamespaceNetwork::Masquerade(false, "", kGamePort, false)) &&
            Device("h7", "r7", "10.7.0.2/24", "10.7.0.1") &&
            Router("r8", "203.0.113.18/24", "10.8.0.1/24",
                   NamespaceNetwork::Masquerade(false, "", kGamePort, false)) &&
            Device("h8", "r8", "10.8.0.2/24", "10.8.0.1") &&
            Router(
                "r9", "203.0.113.19/24", "10.9.0.1/24",
                NamespaceNetwork::UdpBlocked({"203.0.113.1", "203.0.113.2"}, "203.0.113.1:3478")) &&
            Device("h9", "r9", "10.9.0.2/24", "10.9.0.1");
        if (!ok) return why = "routers failed", false;
        return true;
    }

    // A game socket opened inside a device's namespace, with a master client on it.
    struct Dev {
        rt::UdpDatagramPort port;
        std::unique_ptr<rt::MasterClient> client;
        void Step() {
            port.Poll();
            client->Update(Now());
        }
    };
    Dev* Open(const std::string& ns, const char* ip, uint16_t port, uint64_t guid,
              int openingPunches = rt::MasterClient::Settings{}.openingPunches) {
        auto d = std::make_unique<Dev>();
        const bool ok = InNs(ns, [&] { return d->port.Open(Ip(ip), port); });
        EXPECT_TRUE(ok) << "socket in " << ns;
        if (!ok) return nullptr;
        rt::MasterClient::Settings s;
        s.master = {Ip("203.0.113.1"), kMasterPort};
        s.facilitator = {Ip("203.0.113.1"), kNatPort};
        s.lan = {{Ip(ip), d->port.LocalPort()}};
        s.resendInterval = 0.2;
        s.openingPunches = openingPunches;
        d->client = std::make_unique<rt::MasterClient>(d->port, s, guid);
        devices_.push_back(std::move(d));
        return devices_.back().get();
    }

    // A whole device: an engine with a real peer session whose ENet socket is opened in its
    // namespace, and a master client on that very socket.
    struct GameDev {
        std::unique_ptr<nettest::TestPeer> peer;
        std::unique_ptr<rt::NetHostDatagramPort> port;
        std::unique_ptr<rt::MasterClient> client;
        void Step() {
            peer->Step();
            port->Poll();
            client->Update(Now());
        }
    };
    std::unique_ptr<GameDev> OpenGame(const std::string& ns, const char* ip, bool server,
                                      uint64_t guid) {
        auto d = std::make_unique<GameDev>();
        rt::NetSettings settings;
        settings.bindAddress = ip;
        d->peer = std::make_unique<nettest::TestPeer>(settings);
        rt::NetSession* net = d->peer->net;
        const bool ok = InNs(ns, [&] {
            return (server ? net->InitializeServer(32, kGamePort) : net->OpenSocket()) ==
                   rt::ConnectError::NoError;
        });
        EXPECT_TRUE(ok) << "session socket in " << ns;
        if (!ok) return nullptr;
        d->port = std::make_unique<rt::NetHostDatagramPort>([net] { return net->host(); });
        rt::MasterClient::Settings s;
        s.master = {Ip("203.0.113.1"), kMasterPort};
        s.facilitator = {Ip("203.0.113.1"), kNatPort};
        s.lan = {{Ip(ip), d->port->LocalPort()}};
        s.resendInterval = 0.2;
        d->client = std::make_unique<rt::MasterClient>(*d->port, s, guid);
        return d;
    }

    TestResult Test(Dev* d, uint16_t gamePort, double* seconds = nullptr) {
        double start = Now();
        d->client->RequestConnectionTest(gamePort);
        PumpUntil([&] { d->Step(); },
                  [&] { return d->client->ConnectionTestResult() != TestResult::Undetermined; },
                  5.0);
        if (seconds) *seconds = Now() - start;
        return d->client->ConnectionTestResult();
    }

    // Registers `host`, introduces `client` to it, and returns both punch results.
    std::vector<rt::MasterClient::PunchResult> Meet(Dev* host, Dev* client) {
        std::vector<rt::MasterClient::PunchResult> results;
        host->client->onPunch = [&](const auto& r) { results.push_back(r); };
        client->client->onPunch = [&](const auto& r) { results.push_back(r); };
        host->client->RegisterHost("Zandokai", "Server1", "Open", 1);
        EXPECT_TRUE(
            PumpUntil([&] { host->Step(); }, [&] { return host->client->IsRegistered(); }, 3.0));
        client->client->RequestIntroduction(host->client->Guid());
        PumpUntil(
            [&] {
                host->Step();
                client->Step();
            },
            [&] { return results.size() == 2; }, 5.0);
        host->client->UnregisterHost();
        PumpUntil([&] { host->Step(); }, [] { return false; }, 0.3);
        host->client->onPunch = nullptr;
        client->client->onPunch = nullptr;
        return results;
    }

    NamespaceNetwork net_;
    MasterProcess master_;
    std::vector<std::unique_ptr<Dev>> devices_;
};

// The whole way a player takes, on real sessions: a host behind a router registers from its
// game socket; a client asks for an introduction by the host's unique id, punches, and makes a
// real connection to the endpoint that answered, handshake included. Calls then flow both ways
// through the routers. The time from the introduction request to connected is printed (the
// figure a player waits for; these links add no delay of their own).
TEST_F(MasterNatTest, ClientsConnectToHostsThroughPunchingWhereTheRoutersAllowAndOverTheLan) {
    struct Row {
        const char* network;
        const char* hostNs;
        const char* hostIp;
        const char* clientNs;
        const char* clientIp;
        const char* seenFrom;  // the host's endpoint as the master sees it
        Endpoint peer;         // what the client connects to
        bool viaLan;
    };
    const std::vector<Row> rows = {
        {"two port-restricted routers",
         "h1a",
         "10.1.0.2",
         "h4",
         "10.4.0.2",
         "203.0.113.11:26004",
         {Ip("203.0.113.11"), kGamePort},
         false},
        {"symmetric client, forwarded host",
         "h3",
         "10.3.0.2",
         "h2",
         "10.2.0.2",
         "203.0.113.13:26004",
         {Ip("203.0.113.13"), kGamePort},
         false},
        {"symmetric client, full-cone host",
         "h5",
         "10.5.0.2",
         "h2",
         "10.2.0.2",
         "203.0.113.15:30000",
         {Ip("203.0.113.15"), 30000},
         false},
        {"two devices behind one router",
         "h1a",
         "10.1.0.2",
         "h1b",
         "10.1.0.3",
         "203.0.113.11:26004",
         {Ip("10.1.0.2"), kGamePort},
         true},
    };
    uint64_t guid = 0x110;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.network);
        const uint64_t hostGuid = guid++;
        auto host = OpenGame(r.hostNs, r.hostIp, true, hostGuid);
        auto client = OpenGame(r.clientNs, r.clientIp, false, guid++);
        ASSERT_TRUE(host && client);
        auto both = [&] {
            host->Step();
            client->Step();
        };
        host->client->RegisterHost("Zandokai", "Server1", "Open", 1);
        ASSERT_TRUE(
            PumpUntil([&] { host->Step(); }, [&] { return host->client->IsRegistered(); }, 3.0));
        // Registered from the session's own socket: the master saw the endpoint peers must use.
        EXPECT_TRUE(master_.WaitForLine("registered " + GuidToString(hostGuid) +
                                            " \"Server1\" \"Open\" players 1 from " + r.seenFrom,
                                        2.0));

        std::optional<rt::MasterClient::PunchResult> punched;
        client->client->onPunch = [&](const auto& p) { punched = p; };
        const double start = Now();
        client->client->RequestIntroduction(hostGuid);
        ASSERT_TRUE(PumpUntil(
            both, [&] { return punched.has_value(); }, 5.0))
            << "no punch result";
        ASSERT_TRUE(punched->ok);
        EXPECT_EQ(punched->viaLan, r.viaLan);
        EXPECT_EQ(punched->peer, r.peer);
        ASSERT_EQ(client->peer->net->Connect(rt::NetAddress{punched->peer.ip, punched->peer.port}),
                  rt::ConnectError::NoError);
        ASSERT_TRUE(PumpUntil(
            both,
            [&] { return client->peer->net->IsClient() && host->peer->net->connections() == 1; },
            10.0))
            << "no connection";
        std::printf("  %-36s connect request to connected %.3f s\n", r.network, Now() - start);
        EXPECT_EQ(client->peer->rule->events, (std::vector<std::string>{"OnConnectedToServer"}));
        EXPECT_EQ(host->peer->rule->events,
                  (std::vector<std::string>{"OnServerInitialized", "OnPlayerConnected 1"}));

        host->peer->net->SendRpc(1, "ChatMsg", rt::RpcMode::Others, {std::string("from the host")});
        client->peer->net->SendRpc(1, "ChatMsg", rt::RpcMode::Others,
                                   {std::string("from the client")});
        ASSERT_TRUE(PumpUntil(
            both,
            [&] { return !host->peer->rule->calls.empty() && !client->peer->rule->calls.empty(); },
            3.0));
        EXPECT_EQ(host->peer->rule->calls[0].args,
                  (std::vector<rt::RpcValue>{std::string("from the client")}));
        EXPECT_EQ(client->peer->rule->calls[0].args,
                  (std::vector<rt::RpcValue>{std::string("from the host")}));

        client->peer->net->Disconnect();
        EXPECT_TRUE(PumpUntil(
            both, [&] { return host->peer->net->connections() == 0; }, 3.0));
        host->client->UnregisterHost();
        PumpUntil([&] { host->Step(); }, [] { return false; }, 0.3);
    }
}

TEST_F(MasterNatTest, TheTesterNamesEachKindOfNetwork) {
    struct Row {
        const char* network;
        const char* ns;
        const char* ip;
        uint16_t socketPort, gamePort;
        TestResult expected;
    };
    std::vector<Row> rows = {
        {"public address, server up", "p", "203.0.113.20", kGamePort, kGamePort,
         TestResult::PublicReachable},
        {"public address, firewalled game port", "p", "203.0.113.20", 26005, 26005,
         TestResult::PublicPortBlocked},
        {"public address, tested before the server runs", "p", "203.0.113.20", 40000, kGamePort,
         TestResult::PublicNoServer},
        {"port-restricted cone router", "h1a", "10.1.0.2", kGamePort, kGamePort,
         TestResult::LimitedPortRestricted},
        {"symmetric router", "h2", "10.2.0.2", kGamePort, kGamePort, TestResult::LimitedSymmetric},
        {"router with the game port forwarded", "h3", "10.3.0.2", kGamePort, kGamePort,
         TestResult::PublicReachable},
        {"full cone router", "h5", "10.5.0.2", kGamePort, kGamePort,
         TestResult::PunchThroughFullCone},
        {"address-restricted cone router", "h6", "10.6.0.2", kGamePort, kGamePort,
         TestResult::PunchThroughAddressRestricted},
        // The probes come from the master's own addresses, which such a network lets through:
        // only the check sent to the outside address tells it from a port-restricted router.
        {"UDP let out only to the master", "h9", "10.9.0.2", kGamePort, kGamePort,
         TestResult::Error},
    };
    uint64_t guid = 1;
    double slowest = 0;
    for (const auto& r : rows) {
        Dev* d = Open(r.ns, r.ip, r.socketPort, guid++);
        ASSERT_NE(d, nullptr);
        double seconds = 0;
        TestResult got = Test(d, r.gamePort, &seconds);
        slowest = std::max(slowest, seconds);
        std::printf("  %-48s %-38s %.2f s\n", r.network, std::string(TestResultName(got)).c_str(),
                    seconds);
        EXPECT_EQ(TestResultName(got), TestResultName(r.expected)) << r.network;
        devices_.clear();
    }
    EXPECT_LT(slowest, 3.0);
}

TEST_F(MasterNatTest, DevicesMeetThroughPunchingWhereTheRoutersAllowAndOverTheLanBehindOne) {
    // Two port-restricted cones: both punch, and each side's first datagram opens its router.
    Dev* host = Open("h1a", "10.1.0.2", kGamePort, 0x10);
    Dev* client = Open("h4", "10.4.0.2", kGamePort, 0x20);
    ASSERT_TRUE(host && client);
    auto results = Meet(host, client);
    ASSERT_EQ(results.size(), 2u) << "cone to cone";
    for (const auto& r : results) {
        EXPECT_TRUE(r.ok) << "cone to cone";
        EXPECT_FALSE(r.viaLan);
        EXPECT_EQ(r.peer, (Endpoint{Ip(r.asHost ? "203.0.113.14" : "203.0.113.11"), kGamePort}));
    }
    devices_.clear();

    // A symmetric client reaches a host whose game port is forwarded; the host answers the
    // port the client's router picked, which the master never saw.
    host = Open("h3", "10.3.0.2", kGamePort, 0x30);
    client = Open("h2", "10.2.0.2", kGamePort, 0x40);
    ASSERT_TRUE(host && client);
    results = Meet(host, client);
    ASSERT_EQ(results.size(), 2u) << "symmetric to forwarded";
    for (const auto& r : results) EXPECT_TRUE(r.ok) << "symmetric to forwarded";
    devices_.clear();

    // A symmetric client reaches a full-cone host too ...
    host = Open("h5", "10.5.0.2", kGamePort, 0x70);
    client = Open("h2", "10.2.0.2", kGamePort, 0x80);
    ASSERT_TRUE(host && client);
    results = Meet(host, client);
    ASSERT_EQ(results.size(), 2u) << "symmetric to full cone";
    for (const auto& r : results) EXPECT_TRUE(r.ok) << "symmetric to full cone";
    devices_.clear();

    // ... but not a port-restricted one: the host's answers go to a port the client's router
    // opened for the master only, and the client's punches come from a port the host's router
    // never sent to. Both give up after their punching time.
    host = Open("h1a", "10.1.0.2", kGamePort, 0x90);
    client = Open("h2", "10.2.0.2", kGamePort, 0xa0);
    ASSERT_TRUE(host && client);
    results = Meet(host, client);
    ASSERT_EQ(results.size(), 2u) << "symmetric to port-restricted";
    for (const auto& r : results) EXPECT_FALSE(r.ok) << "symmetric to port-restricted";
    devices_.clear();

    // Two devices behind one router meet on their LAN addresses.
    host = Open("h1a", "10.1.0.2", kGamePort, 0x50);
    client = Open("h1b", "10.1.0.3", kGamePort, 0x60);
    ASSERT_TRUE(host && client);
    results = Meet(host, client);
    ASSERT_EQ(results.size(), 2u) << "same router";
    for (const auto& r : results) {
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(r.viaLan);
        EXPECT_EQ(r.peer, (Endpoint{Ip(r.asHost ? "10.1.0.3" : "10.1.0.2"), kGamePort}));
    }
}

// Plain masquerade routers on both sides, no link delay: a datagram from the peer that
// arrives before this side has sent leaves an entry on the router that gives this side's
// punches another port, which the peer's router then drops. Punches that first open each
// side's own router with a short time-to-live meet; without them the same pair fails, which
// is the fault this guards.
TEST_F(MasterNatTest, PlainMasqueradeRoutersOnBothSidesMeetOnceEachSideOpensItsOwnFirst) {
    struct Row {
        const char* how;
        int openingPunches;
        uint16_t port;  // each row its own, so entries the row before left decide nothing
        bool meets;
    };
    const Row rows[] = {{"opening punches", 3, kGamePort, true},
                        {"no opening punches", 0, kGamePort + 100, false}};
    uint64_t guid = 0x700;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.how);
        Dev* host = Open("h7", "10.7.0.2", r.port, guid++, r.openingPunches);
        Dev* client = Open("h8", "10.8.0.2", r.port, guid++, r.openingPunches);
        ASSERT_TRUE(host && client);
        const auto results = Meet(host, client);
        ASSERT_EQ(results.size(), 2u);
        for (const auto& p : results) {
            EXPECT_EQ(p.ok, r.meets) << (p.asHost ? "host" : "client");
            if (r.meets) {
                EXPECT_EQ(p.peer,
                          (Endpoint{Ip(p.asHost ? "203.0.113.18" : "203.0.113.17"), r.port}));
            }
        }
        devices_.clear();
    }
}

}  // namespace
}  // namespace zkm::test
