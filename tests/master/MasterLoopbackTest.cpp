// A real zandokai-master on 127.0.0.1 with free ports, and game-side master clients on plain
// UDP sockets: registration through the challenge, paged lists, refresh and expiry,
// unregistration, introductions with punching, and the tester's verdicts on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "master/MasterDevice.h"
#include "master/MasterProcess.h"
#include "runtime/net/MasterClient.h"
#include "runtime/net/UdpDatagramPort.h"

namespace zkm::test {
namespace {

// Host byte order: 0x7f is 127 and the last byte is 1. Adding to it walks through other loopback
// addresses, so kLoopback + 10 is 127.0.0.11.
constexpr uint32_t kLoopback = 0x7f000001;

// gtest builds a new fixture for each test, so no master or host list carries over from one test
// to the next. No master runs until the test calls StartMaster, and its ports are only worth
// reading after that.
class MasterLoopbackTest : public ::testing::Test {
  protected:
    // Port 0 lets the system pick, so tests read the real numbers from master_.port and
    // master_.natPort afterwards. A failed ASSERT leaves only this helper, not the test that
    // called it.
    void StartMaster(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {
            "--listen",   "127.0.0.1", "--port",           "0",
            "--nat-port", "0",         "--tester-address", "127.0.0.2"};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(master_.Start(args)) << "zandokai-master did not start";
    }
    // Only the devices passed in are stepped; one left out gets no Step calls for the whole wait.
    // The result tells whether done became true in time, and a done that returns false forever
    // turns the call into a plain timed run.
    bool Pump(std::vector<Device*> devices, const std::function<bool()>& done,
              double seconds = 3.0) {
        return PumpUntil(
            [&] {
                for (auto* d : devices) d->Step();
            },
            done, seconds);
    }
    // Steps d alone, so hosts get no Step calls while the list is fetched. The wait is checked
    // with EXPECT because ASSERT cannot be used in a function that returns a value; on a timeout
    // the failure is recorded and whatever list the client holds is returned.
    std::vector<HostEntry> List(Device& d) {
        d.client->RequestHostList("Zandokai");
        EXPECT_TRUE(Pump({&d}, [&] { return d.client->HostListReady(); }));
        return d.client->HostList();
    }
    // The pointer leads into the caller's vector, so it is good only until that vector is assigned
    // again or destroyed. A null result means that the guid is not listed.
    static const HostEntry* FindHost(const std::vector<HostEntry>& list, uint64_t guid) {
        for (const auto& h : list) {
            if (h.guid == guid) return &h;
        }
        return nullptr;
    }

    MasterProcess master_;
};

TEST_F(MasterLoopbackTest, HostsRegisterReRegisterAndUnregisterAndClientsListThem) {
    // The short stats interval lets the stats line awaited near the end of the test turn up within
    // its 3 seconds.
    StartMaster({"--stats-every", "0.2"});
    Device host(kLoopback, master_, 0x1111);
    Device client(kLoopback, master_, 0x2222);

    host.client->RegisterHost("Zandokai", "Server123", "Open", 1);
    ASSERT_TRUE(Pump({&host}, [&] { return host.client->IsRegistered(); }));
    auto list = List(client);
    const HostEntry* h = FindHost(list, 0x1111);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->gameName, "Server123");
    EXPECT_EQ(h->comment, "Open");
    EXPECT_EQ(h->players, 1);

    // The same guid with new data must change the entry, not add one. Nothing steps the host while
    // the log is awaited, so this also relies on RegisterHost sending by itself; the same goes for
    // UnregisterHost below.
    host.client->RegisterHost("Zandokai", "kim", "Close", 2);
    ASSERT_TRUE(master_.WaitForLine("updated 0000000000001111 \"kim\" \"Close\" players 2", 3.0));
    list = List(client);
    // Assigning list has made the old h invalid, so the entry is looked up afresh.
    h = FindHost(list, 0x1111);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->comment, "Close");

    host.client->UnregisterHost();
    ASSERT_TRUE(master_.WaitForLine("unregistered 0000000000001111", 3.0));
    EXPECT_EQ(FindHost(List(client), 0x1111), nullptr);
    // The leading space matters: without it the pattern would also match inside "unregistered". A
    // count of one shows that the second RegisterHost was logged as an update and not as a new
    // registration.
    EXPECT_EQ(master_.CountLines(" registered 0000000000001111"), 1u);

    ASSERT_TRUE(master_.WaitForLine("stats: hosts 0, clients served ", 3.0))
        << master_.Lines().back();
    EXPECT_EQ(master_.Stop(), 0);
    EXPECT_NE(master_.Lines().back().find("zandokai-master stopping"), std::string::npos);
}

TEST_F(MasterLoopbackTest, AHostNameCannotForgeALogLine) {
    StartMaster();
    Device host(kLoopback, master_, 0x1212);
    // The name holds a line break followed by text shaped like a log entry, and the comment ends
    // in a carriage return. Written raw, the name would split into two log lines.
    host.client->RegisterHost("Zandokai", "Kim\n2027-01-03T00:00:00Z unregistered 0000000000000001",
                              "Open\r", 1);
    ASSERT_TRUE(Pump({&host}, [&] { return host.client->IsRegistered(); }));
    ASSERT_TRUE(master_.WaitForLine(" registered 0000000000001212 ", 3.0));
    // The one match is the registration line itself, which carries the word inside the quoted
    // name. A raw line break would give the same count, so the next check is the one that settles
    // it: the whole name must stand on a single line, with the break written as the four
    // characters \x0a.
    EXPECT_EQ(master_.CountLines("unregistered"), 1u);
    EXPECT_EQ(master_.CountLines(" registered 0000000000001212 \"Kim\\x0a2027-01-03T00:00:00Z "
                                 "unregistered 0000000000000001\" \"Open\\x0d\" players 1"),
              1u);
    for (const auto& line : master_.Lines()) EXPECT_EQ(line.find("\r"), std::string::npos);
}

TEST_F(MasterLoopbackTest, RefreshedHostsStayAndSilentOnesExpire) {
    StartMaster({"--host-timeout", "1.0"});
    // A refresh every 0.3 s against a timeout of 1.0 s leaves room for about three refreshes
    // before the host would expire.
    Device steady(kLoopback, master_, 0xa, /*refresh=*/0.3);
    // Held by pointer so that the device can be destroyed in the middle of the test.
    auto silent = std::make_unique<Device>(kLoopback, master_, 0xb);
    steady.client->RegisterHost("Zandokai", "steady", "Open", 1);
    silent->client->RegisterHost("Zandokai", "silent", "Open", 1);
    ASSERT_TRUE(Pump({&steady, silent.get()}, [&] {
        return steady.client->IsRegistered() && silent->client->IsRegistered();
    }));
    silent.reset();  // gone without a word, as a crashed game would be

    ASSERT_TRUE(Pump(
        {&steady}, [&] { return master_.CountLines("expired 000000000000000b") > 0; }, 3.0));
    // Runs the steady host for another half second. Both hosts registered at about the same time
    // and the silent one has just outlived its 1.0 s, so the steady one is now well past the point
    // where it would have expired without refreshes.
    Pump(
        {&steady}, [] { return false; }, 0.5);
    Device client(kLoopback, master_, 0xc);
    auto list = List(client);
    EXPECT_NE(FindHost(list, 0xa), nullptr);
    EXPECT_EQ(FindHost(list, 0xb), nullptr);
    EXPECT_EQ(master_.CountLines("expired 000000000000000a"), 0u);
}

// Nothing is stored: a master started again on the same ports fills up from the refreshes.
TEST_F(MasterLoopbackTest, ARestartedMasterFillsUpAgainFromRefreshes) {
    StartMaster();
    Device host(kLoopback, master_, 0x77, /*refresh=*/0.3);
    host.client->RegisterHost("Zandokai", "Server7", "Open", 1);
    ASSERT_TRUE(Pump({&host}, [&] { return host.client->IsRegistered(); }));
    // Saved before the stop because the host keeps sending to these ports; a new master on other
    // ports would never hear from it.
    uint16_t port = master_.port, natPort = master_.natPort;
    ASSERT_EQ(master_.Stop(), 0);

    MasterProcess again;
    ASSERT_TRUE(again.Start({"--listen", "127.0.0.1", "--port", std::to_string(port), "--nat-port",
                             std::to_string(natPort)}));
    // RegisterHost is not called again, so the entry has to come from what the host sends while it
    // is stepped.
    ASSERT_TRUE(Pump(
        {&host}, [&] { return again.CountLines(" registered 0000000000000077") > 0; }, 5.0));
    Device client(kLoopback, again, 0x78);
    auto list = List(client);
    ASSERT_NE(FindHost(list, 0x77), nullptr);
    EXPECT_EQ(FindHost(list, 0x77)->gameName, "Server7");
}

TEST_F(MasterLoopbackTest, AListLargerThanOneDatagramArrivesWhole) {
    StartMaster();
    std::vector<std::unique_ptr<Device>> hosts;
    std::vector<Device*> all;
    // Four hosts per address is the most an address may hold: spread 40 over 10 addresses.
    for (uint32_t i = 0; i < 40; ++i) {
        hosts.push_back(std::make_unique<Device>(kLoopback + 10 + i / 4, master_, 100 + i));
        hosts.back()->client->RegisterHost("Zandokai", std::string(50, 'n') + std::to_string(i),
                                           "Open", 1);
        all.push_back(hosts.back().get());
    }
    ASSERT_TRUE(Pump(
        all,
        [&] {
            for (auto& h : hosts) {
                if (!h->client->IsRegistered()) return false;
            }
            return true;
        },
        5.0));
    Device fifth(kLoopback + 10, master_, 999);
    fifth.client->RegisterHost("Zandokai", "one too many", "Open", 1);
    // The status is empty until the master answers. Stopping here on a timeout keeps the next line
    // from reading an empty optional.
    ASSERT_TRUE(Pump({&fifth}, [&] { return fifth.client->LastRegisterStatus().has_value(); }));
    EXPECT_EQ(*fifth.client->LastRegisterStatus(), RegisterStatus::TooManyHosts);

    Device client(kLoopback, master_, 1);
    auto list = List(client);
    EXPECT_EQ(list.size(), 40u);
    EXPECT_EQ(FindHost(list, 999), nullptr);
    // 40 entries of about 66 bytes cannot fit in one 1200-byte page.
    EXPECT_GT(40u * 66u, kMaxDatagram);
}

// A socket whose receive buffer overflowed once: the second list page that reaches it is lost.
class LosesOnePage final : public rt::DatagramPort {
  public:
    // Only a reference is kept, so the inner port must outlive this object.
    explicit LosesOnePage(rt::DatagramPort& inner) : inner_(inner) {}
    bool Send(Endpoint to, std::span<const uint8_t> bytes) override {
        return inner_.Send(to, bytes);
    }
    void SetReceiver(Receiver r) override {
        // The wrapper holds its own copy of r but also uses this object's counter, so the inner
        // port must not deliver anything once this object is gone.
        inner_.SetReceiver([this, r](Endpoint from, std::span<const uint8_t> bytes) {
            // The kind is tested first, so other datagrams neither count nor get lost. The count
            // rises for each list page, and only the one that makes it 2 is dropped; returning
            // true reports it as taken although r never saw it. A page sent again later arrives as
            // number 3 or higher and passes.
            if (PeekKind(bytes) == static_cast<uint8_t>(Kind::ListPage) && ++pages == 2) {
                return true;
            }
            return r ? r(from, bytes) : false;
        });
    }
    uint16_t LocalPort() const override { return inner_.LocalPort(); }
    void Poll() override { inner_.Poll(); }
    int pages = 0;

  private:
    rt::DatagramPort& inner_;
};

TEST_F(MasterLoopbackTest, TheClientFollowsTheCursorInSmallBurstsAndAsksAgainForALostPage) {
    StartMaster();
    std::vector<std::unique_ptr<Device>> hosts;
    std::vector<Device*> all;
    for (uint32_t i = 0; i < 40; ++i) {
        hosts.push_back(std::make_unique<Device>(kLoopback + 60 + i / 4, master_, 500 + i));
        hosts.back()->client->RegisterHost("Zandokai", std::string(60, 'n') + std::to_string(i),
                                           std::string(30, 'c'), 1);
        all.push_back(hosts.back().get());
    }
    ASSERT_TRUE(Pump(
        all,
        [&] {
            return std::all_of(hosts.begin(), hosts.end(),
                               [](const auto& h) { return h->client->IsRegistered(); });
        },
        5.0));

    rt::UdpDatagramPort udp;
    ASSERT_TRUE(udp.Open(kLoopback, 0));
    // Declared between the socket and the client, so destruction runs client, lossy, udp, and each
    // goes before the one it refers to.
    LosesOnePage lossy(udp);
    rt::MasterClient::Settings s;
    s.master = {kLoopback, master_.port};
    s.facilitator = {kLoopback, master_.natPort};
    s.resendInterval = 0.2;
    s.listBurstPages = 2;
    rt::MasterClient client(lossy, s, 0x999);
    client.RequestHostList("Zandokai");
    ASSERT_TRUE(PumpUntil(
        [&] {
            lossy.Poll();
            client.Update(Now());
        },
        [&] { return client.HostListReady(); }, 5.0));
    // About 4200 bytes in pages of 1200 make four pages. The dropped page is counted too and has
    // to come a second time, hence the minimum of five below.
    auto list = client.HostList();
    // 40 entries of about 105 bytes: four pages at least, so two bursts or more.
    EXPECT_GE(lossy.pages, 5);
    // Exactly 40 entries with all 40 guids present means that asking again left neither a gap nor
    // a duplicate.
    ASSERT_EQ(list.size(), 40u);
    for (uint32_t i = 0; i < 40; ++i) EXPECT_NE(FindHost(list, 500 + i), nullptr) << i;
}

TEST_F(MasterLoopbackTest, TheFacilitatorIntroducesAClientToAListedHostAndBothPunch) {
    StartMaster();
    Device host(kLoopback, master_, 0x4444);
    Device client(kLoopback, master_, 0x5555);
    std::vector<rt::MasterClient::PunchResult> results;
    // Both ends add to one vector, so the wait below needs a result from each, in either order;
    // asHost tells them apart.
    host.client->onPunch = [&](const auto& r) { results.push_back(r); };
    client.client->onPunch = [&](const auto& r) { results.push_back(r); };

    host.client->RegisterHost("Zandokai", "Server1", "Open", 1);
    ASSERT_TRUE(Pump({&host}, [&] { return host.client->IsRegistered(); }));
    client.client->RequestIntroduction(0x4444);
    ASSERT_TRUE(Pump({&host, &client}, [&] { return results.size() == 2; }));
    for (const auto& r : results) {
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.hostGuid, 0x4444u);
        // Both behind the same public address (here: the same machine), so they meet on the LAN.
        EXPECT_TRUE(r.viaLan);
        // Each side must report the other's port: the host's result names the client's socket and
        // the client's result names the host's.
        EXPECT_EQ(r.peer.port, r.asHost ? client.port.LocalPort() : host.port.LocalPort());
    }

    // No introduction to a host that is not listed.
    bool introduced = false;
    client.client->onIntroduction = [&](const auto&) { introduced = true; };
    client.client->RequestIntroduction(0x9999);
    // Waits for something that must not happen, so a passing run takes the full second. Both
    // devices are stepped so that an introduction, if one were sent, would be noticed.
    Pump(
        {&host, &client}, [&] { return introduced; }, 1.0);
    EXPECT_FALSE(introduced);
}

TEST_F(MasterLoopbackTest, TheTesterGivesThePrivateAddressVerdictsOnLoopback) {
    StartMaster();
    // From the game socket itself: every probe gets back.
    Device open(kLoopback, master_, 1);
    double start = Now();
    // The port under test is the one this socket is bound to.
    open.client->RequestConnectionTest(open.port.LocalPort());
    ASSERT_TRUE(Pump(
        {&open}, [&] { return open.client->ConnectionTestResult() != TestResult::Undetermined; }));
    // Names are compared instead of enum values so that a failure prints readable text.
    EXPECT_EQ(TestResultName(open.client->ConnectionTestResult()),
              TestResultName(TestResult::PrivateWithPunchThrough));
    EXPECT_LT(Now() - start, 3.0);

    // Behind a firewall that only lets the master's own ports through.
    rt::UdpDatagramPort raw;
    ASSERT_TRUE(raw.Open(kLoopback, 0));
    FilteredPort walled(raw, {{kLoopback, master_.port}, {kLoopback, master_.natPort}});
    rt::MasterClient::Settings s;
    s.master = {kLoopback, master_.port};
    s.facilitator = {kLoopback, master_.natPort};
    s.lan = {{kLoopback, raw.LocalPort()}};
    rt::MasterClient client(walled, s, 2);
    client.RequestConnectionTest(raw.LocalPort());
    ASSERT_TRUE(PumpUntil(
        [&] {
            walled.Poll();
            client.Update(Now());
        },
        [&] { return client.ConnectionTestResult() != TestResult::Undetermined; }, 3.0));
    EXPECT_EQ(TestResultName(client.ConnectionTestResult()),
              TestResultName(TestResult::PrivateNoPunchThrough));
}

// One master on loopback with its outside check on 127.0.0.3: a host whose check to that
// address is dropped (UDP let out to the master alone) is told Error, not a kind of router.
TEST_F(MasterLoopbackTest, TheOutsideCheckOnAThirdAddressTellsANetworkOpenOnlyToTheMaster) {
    StartMaster({"--tester-outside", "127.0.0.3"});
    ASSERT_TRUE(master_.WaitForLine("tester outside 127.0.0.3:", 1.0));
    // The messages are written by hand here instead of by a MasterClient, so that the first round
    // can leave out the check to the outside address. Each round has its own socket, token and
    // nonce.
    for (bool outsideReachable : {false, true}) {
        rt::UdpDatagramPort raw;
        ASSERT_TRUE(raw.Open(kLoopback, 0));
        Token token{};
        std::optional<TestResultMsg> last;
        // Keeps the latest token and verdict and answers nothing else. Probes therefore go without
        // a reply, which is why even the second round ends in PrivateNoPunchThrough.
        raw.SetReceiver([&](Endpoint, std::span<const uint8_t> b) {
            auto m = DecodeServer(b);
            if (m && std::holds_alternative<ChallengeMsg>(*m))
                token = std::get<ChallengeMsg>(*m).token;
            if (m && std::holds_alternative<TestResultMsg>(*m)) last = std::get<TestResultMsg>(*m);
            return true;
        });
        const Endpoint masterPort{kLoopback, master_.port};
        uint32_t nonce = outsideReachable ? 2 : 1;
        // Captures token by reference: the first call sends it as all zeros and draws a challenge,
        // and later calls carry the token from that challenge.
        auto ask = [&] {
            raw.Send(masterPort, Encode(ClientMessage(TestRequestMsg{
                                     token, nonce, raw.LocalPort(), {{kLoopback, 0}}, true})));
        };
        ask();
        ASSERT_TRUE(PumpUntil([&] { raw.Poll(); }, [&] { return token != Token{}; }, 2.0));
        ask();
        ASSERT_TRUE(PumpUntil([&] { raw.Poll(); }, [&] { return last.has_value(); }, 2.0));
        EXPECT_EQ(IpToString(last->outside.ip), "127.0.0.3");
        ASSERT_NE(last->outside.port, 0);
        // Encoded only now, since it must carry the token that the master handed out.
        Bytes check = Encode(ClientMessage(MappingCheckMsg{token, nonce}));
        raw.Send({kLoopback, master_.natPort}, check);
        if (outsideReachable) raw.Send(last->outside, check);
        double until = Now() + 3.0;
        // Asks again every 0.1 s until a verdict replaces Undetermined or 3 s have passed; the
        // receiver overwrites last while the socket is polled.
        while (last->result == TestResult::Undetermined && Now() < until) {
            ask();
            PumpUntil([&] { raw.Poll(); }, [] { return false; }, 0.1);
        }
        EXPECT_EQ(TestResultName(last->result),
                  TestResultName(outsideReachable ? TestResult::PrivateNoPunchThrough
                                                  : TestResult::Error));
    }
}

TEST_F(MasterLoopbackTest, ATestWithNoMasterAnsweringEndsInError) {
    rt::UdpDatagramPort closed;  // bound and never read: a master that is not there
    ASSERT_TRUE(closed.Open(kLoopback, 0));
    rt::UdpDatagramPort port;
    ASSERT_TRUE(port.Open(kLoopback, 0));
    rt::MasterClient::Settings s;
    s.master = s.facilitator = {kLoopback, closed.LocalPort()};
    // Five attempts 0.02 s apart come to about 0.1 s, far inside the 2 s allowed below.
    s.testPollInterval = 0.02;
    s.testAttempts = 5;
    rt::MasterClient client(port, s, 3);
    client.RequestConnectionTest(port.LocalPort());
    EXPECT_TRUE(PumpUntil(
        [&] {
            port.Poll();
            client.Update(Now());
        },
        [&] { return client.ConnectionTestResult() == TestResult::Error; }, 2.0));
}

}  // namespace
}  // namespace zkm::test

namespace zkm::test {
namespace {

TEST(MasterClientLocalEndpointsTest, ListsThisMachinesAddressesWithTheGamePortLoopbackLast) {
    auto eps = rt::LocalEndpoints(26004);
    ASSERT_FALSE(eps.empty());
    EXPECT_LE(eps.size(), kMaxLanEndpoints);
    for (const auto& e : eps) EXPECT_EQ(e.port, 26004);
    bool sawLoopback = false;
    for (const auto& e : eps) {
        // The top byte is 127 for the whole loopback range, not just 127.0.0.1. Once one such
        // address has been seen, any other kind after it fails; a list without loopback passes.
        if ((e.ip >> 24) == 127)
            sawLoopback = true;
        else
            EXPECT_FALSE(sawLoopback) << "a LAN address after loopback: " << ToString(e);
    }
}

}  // namespace
}  // namespace zkm::test
