// Calls, streams and the clock over a seeded lossy link (the UdpRelay), at three grades of
// bad network. Each setting runs ZK_NET_SOAK_SECONDS (10 unless set; `make bench` runs 60).
// And a connect whose last step is lost again and again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "NetTestPeer.h"
#include "UdpRelay.h"
#include "game/protocol/MatchProtocol.h"

namespace {

using nettest::LinkProfile;
using nettest::NetRecorder;
using nettest::TestPeer;

// Joins a host and a client through a relay that drops, delays and reorders datagrams, then checks
// what still arrives. In the parameterised case each side owns a fighter, and two Direction
// records pair the owner's recorder with its copy on the other peer. One loop sends numbered
// calls, moves the fighters, steps both peers and compares their network times; after a drain the
// recorded calls and states are checked in order. The separate connect case uses the same relay
// but looks only at how the handshake ends.
double SoakSeconds() {
    const char* env = std::getenv("ZK_NET_SOAK_SECONDS");
    const double s = env ? std::atof(env) : 10.0;
    // atof gives 0 for text that is no number, so "abc", "0" and "-5" all fall back to 10 seconds.
    return s > 0 ? s : 10.0;
}

// Seconds on the monotonic clock, so a change of the wall clock cannot stretch the run. Only
// differences between two readings mean anything.
double Steady() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct LossyCase {
    // Becomes part of the test's name as well as the label of the printed line, so it must be
    // unique and made of characters googletest accepts in a name.
    const char* name;
    LinkProfile link;
};

class LossyLink : public ::testing::TestWithParam<LossyCase> {};

// Checks one direction: sequence numbers of the reliable calls, and the stream's order.
struct Direction {
    NetRecorder* sender = nullptr;  // the owner's fighter
    NetRecorder* copy = nullptr;    // its copy on the other device
    rt::NetSession* from = nullptr;
    // The id under which both devices know the same fighter.
    uint32_t view = 0;
    // Counts the calls and numbers them too: it is raised before sending, so the first call
    // carries 1.
    int32_t sent = 0;
    // Entry i is the sending time of call number i + 1, on the same clock as the receiver's time
    // of arrival.
    std::vector<std::chrono::steady_clock::time_point> sentAt;
};

TEST_P(LossyLink, CallsArriveOnceInOrderStreamsNeverGoBackClockHolds) {
    const LossyCase& c = GetParam();
    TestPeer host;
    // The client's own clock is 3.5 s ahead of the host's; network time must hide that.
    TestPeer client(nettest::LoopbackSettings(), matchprotocol::Catalogue(),
                    [] { return Steady() + 3.5; });
    // Port 0 lets the system choose a free port, so the relay can be built only after this, from
    // the host's actual address.
    ASSERT_EQ(host.net->InitializeServer(32, 0), rt::ConnectError::NoError);
    nettest::UdpRelay relay(host.address(), c.link, 20261224);
    ASSERT_TRUE(relay.ok());
    // The client is given the relay's address and not the host's; otherwise its traffic would
    // bypass the bad link.
    ASSERT_EQ(client.net->Connect(relay.address()), rt::ConnectError::NoError);
    ASSERT_TRUE(nettest::Pump(
        {&host, &client}, [&] { return client.net->IsClient(); }, 20));

    rt::GameObject* hf =
        host.net->Instantiate(host.scene(), "NetFighter", {-1, 0, 0}, rt::IdentityRotation(), 0);
    rt::GameObject* cf =
        client.net->Instantiate(client.scene(), "NetFighter", {1, 0, 0}, rt::IdentityRotation(), 0);
    ASSERT_NE(hf, nullptr);
    ASSERT_NE(cf, nullptr);
    const uint32_t hv = hf->GetComponent<rt::NetworkView>()->viewId;
    const uint32_t cv = cf->GetComponent<rt::NetworkView>()->viewId;
    // Both copies must exist before the Direction records are filled, since those dereference what
    // FindView returns.
    ASSERT_TRUE(nettest::Pump(
        {&host, &client}, [&] { return host.net->FindView(cv) && client.net->FindView(hv); }, 20));

    Direction dirs[2];
    dirs[0] = {hf->GetComponent<NetRecorder>(),
               client.net->FindView(hv)->GetComponent<NetRecorder>(),
               host.net,
               hv,
               0,
               {}};
    dirs[1] = {cf->GetComponent<NetRecorder>(),
               host.net->FindView(cv)->GetComponent<NetRecorder>(),
               client.net,
               cv,
               0,
               {}};

    const double seconds = SoakSeconds();
    const double start = Steady();
    double nextCall = start;
    double worstClock = 0;
    size_t clockChecks = 0;
    while (Steady() - start < seconds) {
        const double now = Steady();
        if (now >= nextCall) {
            // Steps on from the planned time and not from now, so a slow pass is made up by the
            // next ones. At 0.05 s apart, a 10 s run sends about 200 calls each way.
            nextCall += 0.05;
            for (Direction& d : dirs) {
                ++d.sent;
                d.sentAt.push_back(std::chrono::steady_clock::now());
                d.from->SendRpc(d.view, "RPC_Punch3", rt::RpcMode::All,
                                {d.sent, int32_t{0}, int32_t{0}});
            }
        }
        // The owner's x only grows, so a smaller x at the copy can only be an older state applied
        // after a newer one.
        for (Direction& d : dirs) d.sender->position.x += 1.0f;
        host.Step();
        client.Step();
        // The first 3 s are left out while the clock estimate settles. A run must therefore last
        // longer than that, or the check on clockChecks below fails.
        if (now - start > 3.0) {
            worstClock = std::max(worstClock,
                                  std::fabs(client.net->NetworkTime() - host.net->NetworkTime()));
            ++clockChecks;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Let what is still in flight land.
    const bool landed = nettest::Pump(
        {&host, &client},
        [&] {
            return static_cast<int32_t>(dirs[0].copy->calls.size()) == dirs[0].sent &&
                   static_cast<int32_t>(dirs[1].copy->calls.size()) == dirs[1].sent;
        },
        30);
    EXPECT_EQ(host.rule->events,
              (std::vector<std::string>{"OnServerInitialized", "OnPlayerConnected 1"}));
    EXPECT_EQ(client.rule->events, (std::vector<std::string>{"OnConnectedToServer"}));
    // This has to stop the test when calls are missing, because the loop below indexes the copy's
    // calls up to the number sent.
    ASSERT_TRUE(landed) << dirs[0].copy->calls.size() << " of " << dirs[0].sent << " and "
                        << dirs[1].copy->calls.size() << " of " << dirs[1].sent << " calls arrived";

    double worstCallDelay = 0;
    for (const Direction& d : dirs) {
        for (int32_t i = 0; i < d.sent; ++i) {
            const auto& got = d.copy->calls[static_cast<size_t>(i)];
            // A lost, doubled or swapped call shifts the numbers: with 1, 2, 2 received, index 2
            // holds 2 where 3 is expected.
            ASSERT_EQ(std::get<int32_t>(got.args[0]), i + 1) << "call " << i;
            worstCallDelay = std::max(
                worstCallDelay,
                std::chrono::duration<double>(got.at - d.sentAt[static_cast<size_t>(i)]).count());
        }
        // Also makes sure that the comparison of neighbours below has something to compare.
        ASSERT_GT(d.copy->states.size(), 10u);
        for (size_t i = 1; i < d.copy->states.size(); ++i) {
            // Time stamps must strictly rise, so a state delivered twice fails here as well as one
            // that comes late.
            ASSERT_GT(d.copy->states[i].stamp, d.copy->states[i - 1].stamp);
            ASSERT_GE(d.copy->states[i].position.x, d.copy->states[i - 1].position.x);
        }
    }
    EXPECT_GT(clockChecks, 0u);
    EXPECT_LE(worstClock, 0.010) << "network time apart by " << worstClock * 1000 << " ms";
    // Shows that the relay really did harm; on a link that lost and swapped nothing, the checks
    // above would prove little.
    EXPECT_GT(relay.dropped(), 0u);
    EXPECT_GT(relay.reordered(), 0u);
    std::printf(
        "[ %s ] %.0f s: %d + %d calls, %zu + %zu states, worst clock error %.2f ms, round trip "
        "%.0f ms, "
        "slowest call %.0f ms, relay forwarded %llu dropped %llu reordered %llu\n",
        c.name, seconds, dirs[0].sent, dirs[1].sent, dirs[0].copy->states.size(),
        dirs[1].copy->states.size(), worstClock * 1000, client.net->clock().roundTrip() * 1000,
        worstCallDelay * 1000, static_cast<unsigned long long>(relay.forwarded()),
        static_cast<unsigned long long>(relay.dropped()),
        static_cast<unsigned long long>(relay.reordered()));
}

// A host counts a player connected once its answer to the connect is acknowledged, and the
// player acknowledges each copy of that answer just once. With the acknowledgements of the
// first four seconds of answers lost, the connect must still complete within the connect
// timeout: the host has to keep answering often, not after ever longer waits.
TEST(LossyConnect, CompletesWhenTheAcknowledgementsOfTheHostsAnswerAreLost) {
    TestPeer host;
    rt::NetSettings settings = nettest::LoopbackSettings();
    // Leaves about 3 s after the 4 s of lost acknowledgements, so a host whose retries have grown
    // far apart would miss the deadline.
    settings.connectTimeoutMs = 7000;
    TestPeer client(settings);
    ASSERT_EQ(host.net->InitializeServer(32, 0), rt::ConnectError::NoError);
    LinkProfile link;
    link.clientMuteAfterAnswer = 4.0;
    nettest::UdpRelay relay(host.address(), link, 1);
    ASSERT_TRUE(relay.ok());
    ASSERT_EQ(client.net->Connect(relay.address()), rt::ConnectError::NoError);
    const bool settled = nettest::Pump(
        {&host, &client},
        [&] {
            // Any client event ends the wait too, so a failed connect shows up in the event lists
            // below without using up the 12 s.
            return (client.net->IsClient() && host.net->connections() == 1) ||
                   !client.rule->events.empty();
        },
        12);
    EXPECT_TRUE(settled);
    EXPECT_EQ(client.rule->events, (std::vector<std::string>{"OnConnectedToServer"}));
    EXPECT_EQ(host.rule->events,
              (std::vector<std::string>{"OnServerInitialized", "OnPlayerConnected 1"}));
    EXPECT_GT(relay.dropped(), 0u);
}

// Each link is given as share lost, delay in seconds and share reordered: {0.20, 0.100, 0.04} is
// 20 % loss, 100 ms and 4 %.
INSTANTIATE_TEST_SUITE_P(Settings, LossyLink,
                         ::testing::Values(LossyCase{"Loss20Delay100Reorder4", {0.20, 0.100, 0.04}},
                                           LossyCase{"Loss5Delay50Reorder2", {0.05, 0.050, 0.02}},
                                           LossyCase{"Loss1Delay25Reorder1", {0.01, 0.025, 0.01}}),
                         [](const ::testing::TestParamInfo<LossyCase>& info) {
                             return info.param.name;
                         });

}  // namespace
