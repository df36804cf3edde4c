// A home router that maps ports on request: miniupnpd (its nftables back end) in a router
// namespace, with the master on the public side. A device behind it asks for its game port by
// UPnP-IGD and by NAT-PMP through the runtime's port mapper, which then holds a mapping the
// router's own rules show, renews it before the lease ends and takes it away when it stops; a
// host with the mapping tests as reachable from the internet.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "master/MasterProcess.h"
#include "master/NamespaceNetwork.h"
#include "runtime/net/MasterClient.h"
#include "runtime/net/PortMapper.h"
#include "runtime/net/UdpDatagramPort.h"
#include "runtime/platform/TempDir.h"
#include "support/ChildProcess.h"

namespace zkm::test {
namespace {

constexpr uint16_t kGamePort = 26004;

uint32_t Ip(const char* s) { return *ParseIp(s); }

// The rules miniupnpd added to the router's nat chain, as nft prints them.
std::string MappingRules(const NamespaceNetwork& net) {
    zktest::ChildProcess nft;
    std::vector<std::string> argv = net.Exec("u");
    for (const char* a : {"nft", "list", "chain", "inet", "filter", "prerouting_miniupnpd"})
        argv.push_back(a);
    if (!nft.Start(argv)) return {};
    nft.Wait(std::chrono::seconds(10));
    return nft.Output();
}

class NatPortMapping : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const std::string why = NamespaceNetwork::Unavailable(); !why.empty())
            GTEST_SKIP() << why << "; skipped";
        if (!std::filesystem::exists("/usr/sbin/miniupnpd"))
            GTEST_SKIP() << "miniupnpd is not installed; skipped";
        NamespaceNetwork::RemoveStale();
        const bool built = net_.Switch() &&
                           net_.PublicHost("m", {"203.0.113.1/24", "203.0.113.2/24"}) &&
                           net_.Router("u", std::string(NamespaceNetwork::kUpnpWanIp) + "/32",
                                       "10.7.0.1/24", NamespaceNetwork::UpnpRouter()) &&
                           net_.Device("hu", "u", "10.7.0.2/24", "10.7.0.1");
        if (!built) {
            net_.Clear();
            GTEST_SKIP() << "network namespaces cannot be made here; skipped";
        }
        const std::string config = (dir_ / "miniupnpd.conf").string();
        rt::test::WriteBytes(config, NamespaceNetwork::MiniupnpdConfig((dir_ / "leases").string()));
        ASSERT_TRUE(upnpd_.Start(net_.Miniupnpd("u", config))) << "miniupnpd did not start";
        ASSERT_TRUE(master_.Start({"--listen", "203.0.113.1", "--port", "23466", "--nat-port",
                                   "50005", "--tester-address", "203.0.113.2"},
                                  net_.Exec("m")));
        // miniupnpd answers once it has read its interfaces.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(upnpd_.Running()) << "miniupnpd stopped:\n" << upnpd_.Output();
    }
    void TearDown() override {
        master_.Stop();
        upnpd_.Stop(std::chrono::seconds(3));
        net_.Clear();
    }

    // A port mapper whose worker lives in the device's namespace (a thread keeps the
    // namespace of the thread that made it).
    void StartInDevice(rt::PortMapper& mapper, rt::PortMapper::Settings settings) {
        ASSERT_TRUE(net_.InNs("hu", [&] {
            mapper.Start(kGamePort, settings);
            return true;
        }));
    }

    rt::test::TempDir dir_;
    NamespaceNetwork net_;
    zktest::ChildProcess upnpd_;
    MasterProcess master_;
};

TEST_F(NatPortMapping, EachWayMapsTheGamePortRenewsItAndTakesItAwayOnStop) {
    struct Row {
        const char* way;
        bool upnp, natPmp;
        rt::PortMapper::Method method;
    };
    const Row rows[] = {{"UPnP-IGD", true, false, rt::PortMapper::Method::Upnp},
                        {"NAT-PMP", false, true, rt::PortMapper::Method::NatPmp},
                        {"both offered: UPnP first", true, true, rt::PortMapper::Method::Upnp}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.way);
        rt::PortMapper mapper;
        rt::PortMapper::Settings s;
        s.description = "mapping test";
        s.leaseSeconds = 4;
        s.useUpnp = r.upnp;
        s.useNatPmp = r.natPmp;
        StartInDevice(mapper, s);
        ASSERT_TRUE(zktest::PollUntil(zktest::Seconds(10), [&] { return mapper.Settled(); }));
        const auto m = mapper.Current();
        ASSERT_TRUE(m.has_value()) << mapper.Failure() << "\nminiupnpd:\n" << upnpd_.Output();
        EXPECT_EQ(m->method, r.method);
        EXPECT_EQ(m->external, (Endpoint{Ip(NamespaceNetwork::kUpnpWanIp), kGamePort}));
        EXPECT_NE(MappingRules(net_).find("dport 26004"), std::string::npos) << MappingRules(net_);
        // Renewed at half the lease, before the router would drop it.
        EXPECT_TRUE(zktest::PollUntil(zktest::Seconds(6), [&] {
            const auto now = mapper.Current();
            return now && now->renewals >= 1;
        }));
        mapper.Stop();
        EXPECT_FALSE(mapper.Current().has_value());
        EXPECT_EQ(MappingRules(net_).find("dport 26004"), std::string::npos)
            << "the mapping outlived its host: " << MappingRules(net_);
        const auto notes = mapper.TakeNotes();
        ASSERT_FALSE(notes.empty());
        EXPECT_EQ(notes.back().rfind("Port mapping removed: ", 0), 0u) << notes.back();
    }
}

// Without a mapping the router drops the tester's unsolicited probe to the game port; with
// one the probe reaches the device, which then tests as reachable.
TEST_F(NatPortMapping, AHostWithItsPortMappedTestsAsReachable) {
    auto test = [&] {
        rt::UdpDatagramPort port;
        EXPECT_TRUE(net_.InNs("hu", [&] { return port.Open(Ip("10.7.0.2"), kGamePort); }));
        rt::MasterClient::Settings s;
        s.master = {Ip("203.0.113.1"), 23466};
        s.facilitator = {Ip("203.0.113.1"), 50005};
        s.lan = {{Ip("10.7.0.2"), kGamePort}};
        rt::MasterClient client(port, s, 0x5151);
        client.RequestConnectionTest(kGamePort);
        PumpUntil(
            [&] {
                port.Poll();
                client.Update(Now());
            },
            [&] { return client.ConnectionTestResult() != TestResult::Undetermined; }, 5.0);
        return client.ConnectionTestResult();
    };
    EXPECT_EQ(TestResultName(test()), TestResultName(TestResult::LimitedPortRestricted));
    rt::PortMapper mapper;
    StartInDevice(mapper, {"mapping test"});
    ASSERT_TRUE(zktest::PollUntil(zktest::Seconds(10), [&] { return mapper.Settled(); }));
    ASSERT_TRUE(mapper.Current().has_value()) << mapper.Failure();
    EXPECT_EQ(TestResultName(test()), TestResultName(TestResult::PublicReachable));
}

// With no router that maps ports the mapper settles without a mapping, and says why.
TEST_F(NatPortMapping, NoRouterThatMapsSettlesWithoutAMappingInItsBound) {
    upnpd_.Stop(std::chrono::seconds(3));
    rt::PortMapper mapper;
    rt::PortMapper::Settings s;
    s.discoverMilliseconds = 500;
    s.natPmpMilliseconds = 1000;
    const double start = Now();
    StartInDevice(mapper, s);
    ASSERT_TRUE(zktest::PollUntil(zktest::Seconds(5), [&] { return mapper.Settled(); }));
    EXPECT_LT(Now() - start, 3.0);
    EXPECT_FALSE(mapper.Current().has_value());
    EXPECT_NE(mapper.Failure().find("no UPnP router answered"), std::string::npos)
        << mapper.Failure();
}

}  // namespace
}  // namespace zkm::test
