// The relay client against a real coturn on loopback, with the master's shared-secret
// credentials: allocations over UDP and TCP, permissions and channels, data both ways, the
// allocation kept alive past every lifetime the relay gives it, and credentials refused.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "master/TurnCredentials.h"
#include "runtime/net/TurnClient.h"
#include "runtime/net/TurnServerProcess.h"
#include "runtime/net/UdpDatagramPort.h"
#include "support/PollUntil.h"

namespace {

using zktest::RelayedPeer;
using zktest::TurnServerProcess;
using zktest::WallSeconds;
using State = rt::TurnClient::State;

constexpr const char* kSecret = "relay-secret-for-tests";

#define SKIP_WITHOUT_TURNSERVER()                                                           \
    if (TurnServerProcess::Executable().empty())                                            \
    GTEST_SKIP() << "turnserver is not installed (Debian package coturn); the relay tests " \
                    "need it"

rt::TurnCredentials Credentials(const TurnServerProcess& relay, const std::string& id,
                                int64_t ttl = 600, const std::string& secret = kSecret) {
    auto now = static_cast<uint64_t>(std::time(nullptr));
    auto c = zkm::IssueRelayCredentials(secret, relay.Endpoint(), id,
                                        static_cast<uint64_t>(static_cast<int64_t>(now)), 0);
    c.expires = static_cast<uint64_t>(static_cast<int64_t>(now) + ttl);
    c.username = std::to_string(c.expires) + ":" + id;
    c.password = zkm::TurnPassword(secret, c.username);
    return rt::ToTurnCredentials(c);
}

bool PumpUntil(std::vector<RelayedPeer*> peers, const std::function<bool()>& done, double seconds) {
    return zktest::PollUntil(
        zktest::Seconds(seconds),
        [&] {
            for (auto* p : peers) p->Pump(WallSeconds());
            return done();
        },
        std::chrono::milliseconds(2));
}

std::vector<uint8_t> Payload(uint8_t tag, size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(tag + i * 7);
    return v;
}

// Both peers allocate, each lets the other's relayed address in, and the pair is ready when
// both channels are bound.
void Meet(RelayedPeer& a, RelayedPeer& b) {
    a.client->Start(WallSeconds());
    b.client->Start(WallSeconds());
    ASSERT_TRUE(PumpUntil(
        {&a, &b},
        [&] {
            return a.client->state() != State::Allocating && b.client->state() != State::Allocating;
        },
        10))
        << "the relay never answered";
    ASSERT_EQ(a.client->state(), State::Ready) << a.client->failure();
    ASSERT_EQ(b.client->state(), State::Ready) << b.client->failure();
    ASSERT_TRUE(a.client->relayed() && b.client->relayed());
    EXPECT_NE(*a.client->relayed(), *b.client->relayed());
    ASSERT_TRUE(a.client->mapped());
    EXPECT_EQ(a.client->mapped()->ip, 0x7f000001u);  // our socket, as the relay saw it
    a.client->Permit(*b.client->relayed());
    b.client->Permit(*a.client->relayed());
    ASSERT_TRUE(PumpUntil(
        {&a, &b},
        [&] {
            return a.client->Permitted(*b.client->relayed()) &&
                   b.client->Permitted(*a.client->relayed());
        },
        10));
}

// Sends `count` datagrams each way and waits for all of them: loopback loses none.
void Exchange(RelayedPeer& a, RelayedPeer& b, int count) {
    a.received.clear();
    b.received.clear();
    zkm::Endpoint toB = *b.client->relayed(), toA = *a.client->relayed();
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(a.client->SendTo(toB, Payload(static_cast<uint8_t>(i), 40 + i * 37)));
        ASSERT_TRUE(b.client->SendTo(toA, Payload(static_cast<uint8_t>(100 + i), 1 + i * 53)));
    }
    ASSERT_TRUE(PumpUntil(
        {&a, &b},
        [&] {
            return a.received.size() >= static_cast<size_t>(count) &&
                   b.received.size() >= static_cast<size_t>(count);
        },
        10))
        << "a got " << a.received.size() << ", b got " << b.received.size();
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(b.received[i].first, toA);
        EXPECT_EQ(b.received[i].second, Payload(static_cast<uint8_t>(i), 40 + i * 37));
        EXPECT_EQ(a.received[i].first, toB);
        EXPECT_EQ(a.received[i].second, Payload(static_cast<uint8_t>(100 + i), 1 + i * 53));
    }
}

struct Pairing {
    const char* name;
    rt::TurnTransport a, b;
};

class TurnRelay : public ::testing::TestWithParam<Pairing> {};

TEST_P(TurnRelay, TwoClientsAllocateBindAndExchangeDataBothWays) {
    SKIP_WITHOUT_TURNSERVER();
    TurnServerProcess relay;
    ASSERT_TRUE(relay.Start(kSecret)) << relay.Output();
    RelayedPeer a, b;
    ASSERT_TRUE(a.Open(Credentials(relay, "host"), GetParam().a));
    ASSERT_TRUE(b.Open(Credentials(relay, "client"), GetParam().b));
    Meet(a, b);
    if (HasFatalFailure()) return;
    // Sizes from 1 byte to past an ENet datagram, odd ones too, so padding on the stream is
    // taken off right.
    Exchange(a, b, 30);
    a.client->Close();
    b.client->Close();
    EXPECT_EQ(a.client->state(), State::Closed);
}

INSTANTIATE_TEST_SUITE_P(
    Transports, TurnRelay,
    ::testing::Values(Pairing{"UdpUdp", rt::TurnTransport::Udp, rt::TurnTransport::Udp},
                      Pairing{"TcpTcp", rt::TurnTransport::Tcp, rt::TurnTransport::Tcp},
                      Pairing{"UdpTcp", rt::TurnTransport::Udp, rt::TurnTransport::Tcp}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TurnRelayPeer, TheShippedRelayConfigurationTakesTheMastersCredentials) {
    // The operator's file as the package installs it; only its addresses and folders are
    // moved for the test.
    SKIP_WITHOUT_TURNSERVER();
    TurnServerProcess relay;
    ASSERT_TRUE(
        relay.Start(kSecret, {}, std::string(ZK_ASSET_DIR) + "/../packaging/etc/turnserver.conf"))
        << relay.Output();
    RelayedPeer a, b;
    ASSERT_TRUE(a.Open(Credentials(relay, "host"), rt::TurnTransport::Udp));
    ASSERT_TRUE(b.Open(Credentials(relay, "client"), rt::TurnTransport::Tcp));
    Meet(a, b);
    if (HasFatalFailure()) return;
    Exchange(a, b, 5);
}

TEST(TurnRelayPeer, AClientOverTcpReachesAPlainUdpHostThroughItsRelayedAddress) {
    // The host has no relay of its own: it answers whoever sent, as a game socket does.
    SKIP_WITHOUT_TURNSERVER();
    TurnServerProcess relay;
    ASSERT_TRUE(relay.Start(kSecret)) << relay.Output();
    rt::UdpDatagramPort host;
    ASSERT_TRUE(host.Open(0x7f000001, 0));
    zkm::Endpoint hostEndpoint{0x7f000001, host.LocalPort()};
    std::vector<zkm::Endpoint> hostHeard;
    host.SetReceiver([&](zkm::Endpoint from, std::span<const uint8_t> bytes) {
        hostHeard.push_back(from);
        std::vector<uint8_t> echo(bytes.rbegin(), bytes.rend());
        host.Send(from, echo);
        return true;
    });
    RelayedPeer client;
    ASSERT_TRUE(client.Open(Credentials(relay, "client"), rt::TurnTransport::Tcp));
    client.client->Start(WallSeconds());
    ASSERT_TRUE(PumpUntil(
        {&client}, [&] { return client.client->state() == State::Ready; }, 10))
        << client.client->failure();
    client.client->Permit(hostEndpoint);
    // Before the permission is confirmed the datagram still goes, as a Send indication; the
    // relay takes it once the permission is in, which comes first on the stream.
    std::vector<uint8_t> hello = {'h', 'e', 'l', 'l', 'o'};
    ASSERT_TRUE(client.client->SendTo(hostEndpoint, hello));
    ASSERT_TRUE(PumpUntil(
        {&client},
        [&] {
            host.Poll();
            return !client.received.empty();
        },
        10));
    ASSERT_FALSE(hostHeard.empty());
    EXPECT_EQ(hostHeard.front(), *client.client->relayed());
    EXPECT_EQ(client.received.front().first, hostEndpoint);
    EXPECT_EQ(client.received.front().second, std::vector<uint8_t>({'o', 'l', 'l', 'e', 'h'}));
}

TEST(TurnRelayLifetime, AnAllocationOutlivesEveryLifetimeTheRelayGivesIt) {
    // A relay that keeps nothing long: permissions and channels last a few seconds and nonces
    // go stale after two, so within ten seconds every one of them has had to be renewed, some
    // with a stale nonce answered on the way. (Allocations last at least ten minutes on this
    // relay whatever is asked; the client refreshes every two seconds here instead.)
    SKIP_WITHOUT_TURNSERVER();
    TurnServerProcess relay;
    ASSERT_TRUE(relay.Start(kSecret,
                            {"--stale-nonce=2", "--permission-lifetime=3", "--channel-lifetime=4"}))
        << relay.Output();
    rt::TurnClient::Timing quick;
    quick.refreshEvery = 2;
    quick.permissionRenew = 1.5;
    quick.channelRenew = 2;
    RelayedPeer a, b;
    ASSERT_TRUE(a.Open(Credentials(relay, "host"), rt::TurnTransport::Udp, quick));
    ASSERT_TRUE(b.Open(Credentials(relay, "client"), rt::TurnTransport::Tcp, quick));
    Meet(a, b);
    if (HasFatalFailure()) return;
    const double start = WallSeconds();
    PumpUntil(
        {&a, &b}, [&] { return WallSeconds() - start > 10; }, 12);
    ASSERT_EQ(a.client->state(), State::Ready) << a.client->failure();
    ASSERT_EQ(b.client->state(), State::Ready) << b.client->failure();
    Exchange(a, b, 5);
    // What the relay saw: refreshes of both allocations, and stale nonces answered.
    auto count = [&](const std::string& part) {
        size_t n = 0;
        std::string out = relay.Output();
        for (size_t at = out.find(part); at != std::string::npos; at = out.find(part, at + 1)) ++n;
        return n;
    };
    EXPECT_GE(count("REFRESH processed, success"), 6u);
    EXPECT_GE(count("error 438"), 2u);
}

struct Refusal {
    const char* name;
    int64_t ttl;
    const char* secret;
    const char* password;  // replaces the issued one when set
};

class TurnRelayRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(TurnRelayRefuses, CredentialsTheMasterDidNotIssueOrThatExpired) {
    SKIP_WITHOUT_TURNSERVER();
    TurnServerProcess relay;
    ASSERT_TRUE(relay.Start(kSecret)) << relay.Output();
    const auto& p = GetParam();
    auto credentials = Credentials(relay, "guest", p.ttl, p.secret);
    if (p.password) credentials.password = p.password;
    for (auto transport : {rt::TurnTransport::Udp, rt::TurnTransport::Tcp}) {
        RelayedPeer peer;
        ASSERT_TRUE(peer.Open(credentials, transport));
        peer.client->Start(WallSeconds());
        ASSERT_TRUE(PumpUntil(
            {&peer}, [&] { return peer.client->state() != State::Allocating; }, 10));
        EXPECT_EQ(peer.client->state(), State::Failed);
        EXPECT_EQ(peer.client->failure(), "the relay refused our credentials");
        EXPECT_FALSE(peer.client->relayed());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TurnRelayRefuses,
    ::testing::Values(Refusal{"WrongPassword", 600, kSecret, "c29tZXRoaW5nIGVsc2U="},
                      Refusal{"AnotherSecret", 600, "not-the-relays-secret", nullptr},
                      Refusal{"Expired", -5, kSecret, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
