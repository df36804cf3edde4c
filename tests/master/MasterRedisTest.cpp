// The host table shared through a real redis-server that each test starts on a free loopback
// port and stops: the registry's own rules against the store, and two zandokai-master
// processes answering with one host list, introducing across each other, one of them killed.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "master/MasterDevice.h"
#include "master/MasterProcess.h"
#include "master/RedisHostRegistry.h"
#include "master/RedisProcess.h"
#include "runtime/net/MasterClient.h"
#include "runtime/net/UdpDatagramPort.h"

namespace zkm::test {
namespace {

constexpr uint32_t kLoopback = 0x7f000001;

class MasterRedisTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (RedisProcess::Executable().empty()) {
            GTEST_SKIP() << "redis-server is not installed (Debian package redis-server); the "
                            "shared registry is not tested here";
        }
        std::string error;
        ASSERT_TRUE(redis_.Start(error)) << error;
    }
    std::unique_ptr<RedisHostRegistry> Registry(double hostTimeout = 45.0) {
        RedisHostRegistry::Settings s;
        s.port = redis_.Port();
        s.prefix = "zkt:";
        s.hostTimeout = hostTimeout;
        auto r = std::make_unique<RedisHostRegistry>(
            s, [this](std::string_view line) { lines_.emplace_back(line); });
        std::string error;
        EXPECT_TRUE(r->Connect(error)) << error;
        return r;
    }
    static HostRecord Record(uint64_t guid, Endpoint from, std::string type = "Zandokai") {
        HostRecord r;
        r.guid = guid;
        r.gameType = std::move(type);
        r.gameName = "Server" + std::to_string(guid);
        r.comment = "Open";
        r.publicEndpoint = from;
        r.lan[0] = {0x0a000002, 26004};
        r.lanCount = 1;
        r.players = 1;
        r.via = "a";
        return r;
    }

    RedisProcess redis_;
    std::vector<std::string> lines_;
};

TEST_F(MasterRedisTest, TheSharedTableKeepsTheRegistrysRulesAndItsHostsExpireOnTheirOwn) {
    auto a = Registry(0.6), b = Registry(0.6);
    const Endpoint host{0xcb007101, 26004};
    EXPECT_EQ(a->Put(Record(1, host), 4), PutResult::Added);
    EXPECT_EQ(b->Put(Record(1, host), 4), PutResult::Refreshed);
    HostRecord renamed = Record(1, host, "Other");
    EXPECT_EQ(b->Put(renamed, 4), PutResult::Changed);
    EXPECT_TRUE(a->List("Zandokai").empty());
    ASSERT_EQ(a->List("Other").size(), 1u);
    EXPECT_EQ(a->Put(Record(1, {host.ip, 26005}), 4), PutResult::IdTaken);
    EXPECT_FALSE(b->Remove(1, {host.ip, 26005}));
    for (uint64_t g = 2; g <= 4; ++g) {
        EXPECT_EQ(a->Put(Record(g, {host.ip, static_cast<uint16_t>(g)}), 4), PutResult::Added);
    }
    EXPECT_EQ(b->Put(Record(5, {host.ip, 5}), 4), PutResult::TooManyHosts);

    auto found = b->Find(1);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->publicEndpoint, host);
    EXPECT_EQ(found->LanEndpoints(), renamed.LanEndpoints());
    EXPECT_EQ(found->gameName, "Server1");
    EXPECT_EQ(found->via, "a");
    EXPECT_EQ(a->Size(), 4u);
    EXPECT_TRUE(a->Remove(4, {host.ip, 4}));
    EXPECT_FALSE(b->Find(4));

    // Nobody refreshes: the keys go by themselves, and of two masters sweeping, one logs each.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_FALSE(a->Find(1));
    EXPECT_TRUE(b->List("Zandokai").empty());
    auto gone = a->Expire(0);
    auto goneToo = b->Expire(0);
    EXPECT_EQ(gone.size() + goneToo.size(), 3u);
    EXPECT_EQ(a->Size(), 0u);
    // And the address's share is free again.
    EXPECT_EQ(b->Put(Record(5, {host.ip, 5}), 4), PutResult::Added);
}

TEST_F(MasterRedisTest, ARegistryWhoseStoreIsGoneRefusesAndSaysSo) {
    auto a = Registry();
    EXPECT_EQ(a->Put(Record(1, {0xcb007101, 1}), 4), PutResult::Added);
    uint16_t port = redis_.Port();
    redis_.Stop();
    EXPECT_EQ(a->Put(Record(1, {0xcb007101, 1}), 4), PutResult::Unavailable);
    EXPECT_FALSE(a->Find(1));
    EXPECT_TRUE(a->List("Zandokai").empty());
    ASSERT_FALSE(lines_.empty());
    EXPECT_NE(lines_.back().find(":" + std::to_string(port)), std::string::npos) << lines_.back();
}

TEST_F(MasterRedisTest, TwoMastersAnswerWithOneListIntroduceAcrossAndOutliveEachOther) {
    auto start = [&](MasterProcess& m) {
        return m.Start({"--listen", "127.0.0.1", "--port", "0", "--nat-port", "0", "--host-timeout",
                        "1.5", "--redis", redis_.Address(), "--redis-prefix", "zkt:"});
    };
    MasterProcess first, second;
    ASSERT_TRUE(start(first));
    ASSERT_TRUE(start(second));
    EXPECT_EQ(first.CountLines("registry redis " + redis_.Address()), 1u);

    Device viaFirst(kLoopback, first, 0x1001, 0.3), viaSecond(kLoopback, second, 0x2002, 0.3);
    Device client(kLoopback, second, 0x3003), otherClient(kLoopback, first, 0x4004);
    std::vector<Device*> all = {&viaFirst, &viaSecond, &client, &otherClient};
    auto pump = [&](const std::function<bool()>& done, double seconds) {
        return PumpUntil(
            [&] {
                for (auto* d : all) d->Step();
            },
            done, seconds);
    };
    auto listed = [&](Device& d) {
        d.client->RequestHostList("Zandokai");
        EXPECT_TRUE(pump([&] { return d.client->HostListReady(); }, 3.0));
        std::vector<uint64_t> ids;
        for (const auto& h : d.client->HostList()) ids.push_back(h.guid);
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    viaFirst.client->RegisterHost("Zandokai", "first", "Open", 1);
    viaSecond.client->RegisterHost("Zandokai", "second", "Open", 1);
    ASSERT_TRUE(pump(
        [&] { return viaFirst.client->IsRegistered() && viaSecond.client->IsRegistered(); }, 3.0));
    EXPECT_EQ(listed(client), (std::vector<uint64_t>{0x1001, 0x2002}));
    EXPECT_EQ(listed(otherClient), (std::vector<uint64_t>{0x1001, 0x2002}));

    // The second master introduces its client to a host that refreshes through the first:
    // the host hears of it from the first master's port, and both punch through.
    std::optional<rt::MasterClient::PunchResult> hostSide, clientSide;
    viaFirst.client->onPunch = [&](const auto& r) { hostSide = r; };
    client.client->onPunch = [&](const auto& r) { clientSide = r; };
    client.client->RequestIntroduction(0x1001);
    ASSERT_TRUE(pump([&] { return hostSide && clientSide; }, 4.0));
    EXPECT_TRUE(hostSide->ok);
    EXPECT_TRUE(clientSide->ok);
    EXPECT_EQ(clientSide->peer, (Endpoint{kLoopback, viaFirst.port.LocalPort()}));

    // The first master dies without a word. Its host's refreshes go nowhere, so its key
    // expires on its own and the second master stops listing it; the other host stays.
    kill(first.Pid(), SIGKILL);
    first.Stop();
    ASSERT_TRUE(pump([&] { return second.CountLines("expired 0000000000001001") > 0; }, 5.0));
    EXPECT_EQ(listed(client), (std::vector<uint64_t>{0x2002}));
    EXPECT_EQ(second.CountLines("expired 0000000000002002"), 0u);
    EXPECT_EQ(second.Stop(), 0);
}

}  // namespace
}  // namespace zkm::test
