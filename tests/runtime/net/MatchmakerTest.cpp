// Two bare devices of a game the matchmaker has never heard of meet through a real
// zandokai-master on loopback: the host's connection test gives its port back to the server,
// the host is listed under its own game type only, the client connects by the host's id, and
// a host that is not listed fails the connect in its time.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "NetTestPeer.h"
#include "master/MasterProcess.h"
#include "runtime/net/Matchmaker.h"
#include "support/FreePort.h"

namespace {

using nettest::Pump;
using nettest::TestPeer;

constexpr uint64_t kHostGuid = 0x1111;
constexpr uint64_t kClientGuid = 0x2222;

struct Device {
    TestPeer peer;
    rt::Matchmaker mm;
    explicit Device(uint64_t guid) : mm([this] { return peer.net; }, guid) {}
    void Step() {
        peer.Step();
        mm.Update();
    }
};

// Steps both devices until the client has a host list of `gameType`.
std::vector<zkm::HostEntry> ListOf(Device& host, Device& client, const std::string& gameType) {
    std::optional<std::vector<zkm::HostEntry>> list;
    client.mm.WantHostList(gameType, true);
    Pump({}, [&] {
        host.Step();
        client.Step();
        if (!list) list = client.mm.TakeHostList();
        return list.has_value();
    });
    return list.value_or(std::vector<zkm::HostEntry>{});
}

TEST(Matchmaker, DevicesOfAnyGameMeetThroughTheMaster) {
    zkm::test::MasterProcess master;
    ASSERT_TRUE(master.Start({"--listen", "127.0.0.1", "--port", "0", "--nat-port", "0"}));
    Device host(kHostGuid), client(kClientGuid);
    for (Device* d : {&host, &client}) d->mm.SetMaster(0x7f000001, master.port, master.natPort);

    // The test runs on the game port before the server opens it, and lets it go when done.
    const uint16_t gamePort = zktest::FreeUdpPort();
    rt::Matchmaker::TestOutcome test;
    host.peer.rule->StartRoutine(host.mm.ConnectionTest(gamePort, {}, 0.2, test));
    ASSERT_TRUE(Pump(
        {},
        [&] {
            host.Step();
            return test.result != zkm::TestResult::Undetermined;
        },
        12.0));
    host.Step();  // the routine ends on the frame after its decision
    ASSERT_EQ(host.peer.net->InitializeServer(2, gamePort), rt::ConnectError::NoError);
    EXPECT_EQ(host.peer.net->host()->LocalAddress().port, gamePort);

    host.mm.RegisterHost("Checkers", "Board 1", "Open", 1);
    ASSERT_TRUE(Pump(
        {},
        [&] {
            host.Step();
            return master.CountLines("\"Board 1\"") > 0;
        },
        5.0));
    EXPECT_TRUE(ListOf(host, client, "Chess").empty()) << "another game's hosts are not listed";
    const std::vector<zkm::HostEntry> hosts = ListOf(host, client, "Checkers");
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_EQ(hosts[0].guid, kHostGuid);
    EXPECT_EQ(hosts[0].gameName, "Board 1");
    EXPECT_EQ(hosts[0].comment, "Open");

    std::vector<rt::ConnectError> failures;
    auto failed = [&](rt::ConnectError e) { failures.push_back(e); };
    // A host nobody registered: no punch answers, and the connect gives up in its time.
    client.peer.rule->StartRoutine(client.mm.Connect(0x9999, 1.0, std::nullopt, failed));
    ASSERT_TRUE(Pump(
        {},
        [&] {
            host.Step();
            client.Step();
            return !failures.empty();
        },
        10.0));
    EXPECT_EQ(failures, std::vector<rt::ConnectError>{rt::ConnectError::ConnectionFailed});
    EXPECT_FALSE(client.peer.net->connecting());

    failures.clear();
    client.peer.rule->StartRoutine(client.mm.Connect(kHostGuid, 10.0, std::nullopt, failed));
    ASSERT_TRUE(Pump(
        {},
        [&] {
            host.Step();
            client.Step();
            return client.peer.net->IsClient() && host.peer.net->connections() == 1;
        },
        15.0));
    EXPECT_TRUE(failures.empty());

    host.mm.UnregisterHost();
    EXPECT_TRUE(Pump(
        {},
        [&] {
            host.Step();
            return master.CountLines("unregistered") > 0;
        },
        5.0));
    EXPECT_TRUE(ListOf(host, client, "Checkers").empty());
    host.mm.Close();
    client.mm.Close();
}

}  // namespace
