// zandokai-master under a flood of malformed, truncated and forged datagrams from many source
// addresses (127.0.0.2 onwards, each socket bound to its own address), and of list and
// introduction requests from senders that never answer the challenge. The master must stay up
// with bounded memory, keep its verified host listed, and never send an unverified address more
// bytes than it received from it.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>

#include "master/MasterProcess.h"
#include "runtime/net/MasterClient.h"
#include "runtime/net/UdpDatagramPort.h"

namespace zkm::test {
namespace {

// The loopback address as an integer with its first octet in the top byte, so adding a small
// number steps to a neighbouring loopback address.
constexpr uint32_t kLoopback = 0x7f000001;

// Counts for one kind of datagram, seen from the senders: sent and received are bytes, and
// datagrams counts only the sends that succeeded.
struct Tally {
    uint64_t sent = 0, received = 0, datagrams = 0;
};

TEST(MasterAbuseTest, FloodsLeaveTheMasterUpBoundedAndNeverAmplified) {
    MasterProcess master;
    // Port 0 lets the system pick free ports, so the real numbers are taken from master.port and
    // master.natPort once Start has returned.
    ASSERT_TRUE(master.Start({"--listen", "127.0.0.1", "--port", "0", "--nat-port", "0",
                              "--tester-address", "127.0.0.2", "--stats-every", "0.5"}));
    rt::MasterClient::Settings s;
    s.master = {kLoopback, master.port};
    s.facilitator = {kLoopback, master.natPort};
    // Short enough for the registration to be renewed while the flood runs: the ten settling waits
    // of 0.15 s alone last 1.5 s, five of these intervals.
    s.refreshInterval = 0.3;
    s.resendInterval = 0.2;
    rt::UdpDatagramPort hostPort;
    ASSERT_TRUE(hostPort.Open(kLoopback, 0));
    s.lan = {{kLoopback, hostPort.LocalPort()}};
    // The forged register, unregister and introduction datagrams below carry this same guid, so
    // they aim at this live entry.
    rt::MasterClient host(hostPort, s, 0xfeed);
    host.RegisterHost("Zandokai", "Server1", "Open", 1);
    auto stepHost = [&] {
        hostPort.Poll();
        host.Update(Now());
    };
    ASSERT_TRUE(PumpUntil(
        stepHost, [&] { return host.IsRegistered(); }, 3.0));
    // Measured after the host has registered, so that startup and the first registration don't
    // count as growth caused by the flood.
    long rssBefore = master.RssKb();

    // Attackers: one socket on each of 127.0.0.2 .. 127.0.0.61.
    std::vector<std::unique_ptr<rt::UdpDatagramPort>> attackers;
    for (uint32_t i = 0; i < 60; ++i) {
        auto p = std::make_unique<rt::UdpDatagramPort>();
        ASSERT_TRUE(p->Open(kLoopback + 1 + i, 0));
        attackers.push_back(std::move(p));
    }
    std::map<std::string, Tally> table;
    // The receivers read this by reference and credit arriving bytes to whichever kind it names at
    // that moment, so it may change only once the previous kind's answers have been drained.
    std::string current;
    for (auto& a : attackers) {
        a->SetReceiver([&](Endpoint, std::span<const uint8_t> b) {
            table[current].received += b.size();
            return true;
        });
    }
    // A fixed seed repeats the same sequence of lengths, contents and port choices on each run, so
    // a failure can be reproduced.
    std::mt19937 rng(12345);
    Token forged{};
    auto randomBytes = [&](size_t n) {
        Bytes b(n);
        for (auto& x : b) x = static_cast<uint8_t>(rng());
        return b;
    };
    using Maker = std::function<Bytes()>;
    // Each maker runs once per datagram, not once per kind, so the random ones differ from sender
    // to sender. Lengths for the first kind run from 1 to 1400 bytes.
    std::vector<std::pair<std::string, Maker>> kinds = {
        {"random bytes", [&] { return randomBytes(1 + rng() % 1400); }},
        {"magic + random",
         [&] {
             // Between 5 and 204 bytes. Index 4, which MasterDocTest reads as the message kind,
             // therefore exists and stays random after the magic is copied over the front.
             Bytes b = randomBytes(5 + rng() % 200);
             std::copy(kMagic.begin(), kMagic.end(), b.begin());
             return b;
         }},
        {"truncated register",
         [&] {
             Bytes b =
                 Encode(ClientMessage(RegisterMsg{forged, 1, 1, "Zandokai", "x", "Open", {}}));
             // The remainder is below the full size, so the result is shorter than a whole message
             // by at least one byte and may be empty.
             b.resize(rng() % b.size());
             return b;
         }},
        {"register, forged token",
         [&] {
             // Refilled for each datagram, so no two senders share a guess. Were one accepted, the
             // live host's name would become "taken" and the Server1 check at the end would fail.
             for (auto& t : forged) t = static_cast<uint8_t>(rng());
             return Encode(
                 ClientMessage(RegisterMsg{forged, 0xfeed, 9, "Zandokai", "taken", "Open", {}}));
         }},
        {"unregister, forged token",
         [&] {
             for (auto& t : forged) t = static_cast<uint8_t>(rng());
             // Names the live host's guid, so an accepted one would drop it from the list and log
             // an "unregistered" line, both of which are checked after the flood.
             return Encode(ClientMessage(UnregisterMsg{forged, 0xfeed}));
         }},
        {"list, unverified",
         [&] {
             return Encode(ClientMessage(ListRequestMsg{{}, 1, "Zandokai"}));
         }},
        {"list, empty type",
         [&] {
             return Encode(ClientMessage(ListRequestMsg{{}, 1, ""}));
         }},
        {"introduction, unverified",
         [&] {
             return Encode(ClientMessage(IntroRequestMsg{{}, 0xfeed, 1, {}}));
         }},
        {"test, unverified",
         [&] {
             return Encode(ClientMessage(TestRequestMsg{{}, 1, 26004, {}}));
         }},
        {"answer kinds sent back",
         [&] {
             // A message the master itself would send, encoded correctly but travelling the wrong
             // way; it must draw no reply.
             return Encode(ServerMessage(PunchMsg{1, false}));
         }},
    };
    for (const auto& [name, make] : kinds) {
        current = name;
        // Twenty rounds over 60 sockets make up to 1200 datagrams of each kind.
        for (int round = 0; round < 20; ++round) {
            for (auto& a : attackers) {
                Bytes b = make();
                // One random bit picks the port whatever the kind, so messages also reach the port
                // they aren't meant for.
                bool toFacilitator = rng() % 2 == 0;
                // Bytes are counted only when the send succeeds; otherwise a datagram that never
                // left would raise the limit that replies are held to.
                if (a->Send({kLoopback, toFacilitator ? master.natPort : master.port}, b)) {
                    table[name].sent += b.size();
                    ++table[name].datagrams;
                }
            }
            stepHost();
            for (auto& a : attackers) a->Poll();
        }
        // Let every answer to this kind arrive before the next kind starts.
        PumpUntil(
            [&] {
                // The stop condition is constantly false, so this loop runs for its full 0.15 s,
                // with the host still being serviced.
                stepHost();
                for (auto& a : attackers) a->Poll();
            },
            [] { return false; }, 0.15);
    }

    ASSERT_TRUE(master.Running());
    std::printf("\n  %-26s %10s %10s %10s\n", "kind (unverified)", "datagrams", "bytes in",
                "bytes out");
    for (const auto& [name, t] : table) {
        std::printf("  %-26s %10llu %10llu %10llu\n", name.c_str(),
                    static_cast<unsigned long long>(t.datagrams),
                    static_cast<unsigned long long>(t.sent),
                    static_cast<unsigned long long>(t.received));
        // Checked for each kind separately, so a kind that draws large replies can't hide behind
        // the bulk of another.
        EXPECT_LE(t.received, t.sent) << name;
    }
    EXPECT_EQ(table["random bytes"].received, 0u);
    EXPECT_EQ(table["answer kinds sent back"].received, 0u);

    // Still up, the host still listed under its own name, memory bounded.
    rt::UdpDatagramPort clientPort;
    ASSERT_TRUE(clientPort.Open(kLoopback, 0));
    rt::MasterClient client(clientPort, s, 0xbeef);
    client.RequestHostList("Zandokai");
    ASSERT_TRUE(PumpUntil(
        [&] {
            stepHost();
            clientPort.Poll();
            client.Update(Now());
        },
        [&] { return client.HostListReady(); }, 3.0));
    // The forged registers used the same game type, so an accepted one would show up here as an
    // extra or renamed entry.
    ASSERT_EQ(client.HostList().size(), 1u);
    EXPECT_EQ(client.HostList()[0].gameName, "Server1");
    EXPECT_EQ(client.HostList()[0].players, 1);
    long rssAfter = master.RssKb();
    std::printf("  master RSS before %ld kB, after %ld kB\n", rssBefore, rssAfter);
    // RssKb counts in kB, so this allows 8 MB of growth.
    EXPECT_LT(rssAfter - rssBefore, 8 * 1024);
    // The leading space keeps "unregistered" from matching. One line is expected for the whole
    // run: renewals by the host must not log again.
    EXPECT_EQ(master.CountLines(" registered "), 1u);
    EXPECT_EQ(master.CountLines("unregistered"), 0u);
    EXPECT_EQ(master.Stop(), 0);
    // Read after Stop, so this is the final line of output, where the drop counts are expected.
    const std::string last = master.Lines().back();
    std::printf("  %s\n", last.c_str());
    EXPECT_NE(last.find("dropped by kind unknown "), std::string::npos);
    EXPECT_NE(last.find(" register "), std::string::npos);
}

}  // namespace
}  // namespace zkm::test
