// Two devices on loopback, each a real engine with a real ENet host: the handshake, every
// declared call in both directions, state streams, network instantiation and destruction,
// and the networking events in the order the scene sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "NetTestPeer.h"
#include "game/protocol/MatchProtocol.h"

namespace {

using nettest::NetRecorder;
using nettest::Pump;
using nettest::TestPeer;

std::vector<rt::RpcValue> ArgsFor(const rt::CallDecl& decl, int seed) {
    std::vector<rt::RpcValue> args;
    for (const rt::ArgDecl& a : decl.args) {
        switch (a.type) {
            case rt::ArgType::Int:
                args.emplace_back(std::clamp<int32_t>(seed, a.min, a.max));
                break;
            case rt::ArgType::Float:
                args.emplace_back(static_cast<float>(seed) + 0.5f);
                break;
            case rt::ArgType::String:
                args.emplace_back(std::to_string(seed) + ":7:5:3");
                break;
            case rt::ArgType::Vector:
                args.emplace_back(rt::Vector3(static_cast<float>(seed), 0, -1));
                break;
            case rt::ArgType::Rotation:
                args.emplace_back(rt::EulerDegrees(0, static_cast<float>(seed), 0));
                break;
        }
    }
    return args;
}

NetRecorder* RecorderOf(TestPeer& peer, uint32_t viewId) {
    rt::NetworkView* v = peer.net->FindView(viewId);
    return v ? v->GetComponent<NetRecorder>() : nullptr;
}

// A template's limit counts its own live instances of one player only: other templates do not
// use it up, and a destroyed instance frees its place.
TEST(NetLoopback, EachTemplateLimitsItsOwnLiveInstances) {
    TestPeer host;
    host.net->DeclareNetworkTemplate("NetWind", 2);
    ASSERT_EQ(host.net->InitializeServer(32, 0), rt::ConnectError::NoError);
    auto make = [&](const char* name) {
        return host.net->Instantiate(host.scene(), name, {}, rt::IdentityRotation(), 0);
    };
    ASSERT_NE(make("NetFighter"), nullptr);
    EXPECT_EQ(make("NetFighter"), nullptr);
    rt::GameObject* first = make("NetWind");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(make("NetWind"), nullptr);
    EXPECT_EQ(make("NetWind"), nullptr);
    host.net->NetworkDestroy(*first->GetComponent<rt::NetworkView>());
    host.Step();
    EXPECT_NE(make("NetWind"), nullptr);
    EXPECT_EQ(make("NetWind"), nullptr);
}

TEST(NetLoopback, WholeSessionBetweenTwoDevices) {
    TestPeer host;
    TestPeer client;
    ASSERT_EQ(host.net->InitializeServer(32, 0), rt::ConnectError::NoError);
    EXPECT_EQ(host.net->InitializeServer(32, 0), rt::ConnectError::AlreadyConnected);
    // The host's fighter exists before the client comes: the client still gets its copy.
    rt::GameObject* hostFighter = host.net->Instantiate(host.scene(), "NetFighter", {-1, 0, 0},
                                                        rt::LookRotation({1, 0, 0}), 0);
    ASSERT_NE(hostFighter, nullptr);
    ASSERT_EQ(client.net->Connect(host.address()), rt::ConnectError::NoError);
    ASSERT_TRUE(Pump({&host, &client}, [&] { return client.Objects("NetFighter").size() == 1; }));

    EXPECT_EQ(host.rule->events,
              (std::vector<std::string>{"OnServerInitialized", "OnPlayerConnected 1"}));
    EXPECT_EQ(client.rule->events, (std::vector<std::string>{"OnConnectedToServer"}));
    EXPECT_TRUE(host.net->IsServer());
    EXPECT_TRUE(client.net->IsClient());
    EXPECT_EQ(client.net->localPlayer(), 1);
    // The scene's own identity belongs to the host on both devices.
    EXPECT_TRUE(host.ruleView->isMine);
    EXPECT_FALSE(client.ruleView->isMine);
    EXPECT_EQ(client.ruleView->owner, 0);

    // --- network instantiation: ids in the owner's range, the copy owned by the sender
    rt::GameObject* clientFighter = client.net->Instantiate(client.scene(), "NetFighter", {1, 0, 0},
                                                            rt::LookRotation({-1, 0, 0}), 0);
    ASSERT_NE(clientFighter, nullptr);
    EXPECT_EQ(
        client.net->Instantiate(client.scene(), "NetFighter", {1, 0, 0}, rt::IdentityRotation(), 0),
        nullptr)
        << "a second fighter for one player";
    EXPECT_EQ(client.net->Instantiate(client.scene(), "LocalOnly", {}, rt::IdentityRotation(), 0),
              nullptr)
        << "not a network template";
    ASSERT_TRUE(Pump({&host, &client}, [&] { return host.Objects("NetFighter").size() == 2; }));
    auto* hostView = hostFighter->GetComponent<rt::NetworkView>();
    auto* clientView = clientFighter->GetComponent<rt::NetworkView>();
    EXPECT_EQ(hostView->viewId, rt::NetSession::kIdsPerOwner + 1);
    EXPECT_EQ(clientView->viewId, 2 * rt::NetSession::kIdsPerOwner + 1);
    for (auto [peer, view, owner] :
         {std::tuple{&client, hostView, 0}, std::tuple{&host, clientView, 1}}) {
        rt::NetworkView* copy = peer->net->FindView(view->viewId);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->owner, owner);
        EXPECT_FALSE(copy->isMine);
        EXPECT_EQ(copy->gameObject().transform().position(),
                  view->gameObject().transform().position());
        // The hand's identity follows the root's.
        EXPECT_NE(peer->net->FindView(view->viewId + 1), nullptr);
    }

    // --- every declared call, from each side, through the identity its sender rule allows
    struct Sent {
        uint32_t view;
        std::string name;
        std::vector<rt::RpcValue> args;
        int sender;
    };
    std::map<TestPeer*, std::vector<Sent>> expected;  // what each device must receive, in order
    int seed = 1;
    for (const rt::CallDecl& decl : matchprotocol::Catalogue().calls()) {
        for (auto [from, to, own] :
             {std::tuple{&host, &client, hostView}, std::tuple{&client, &host, clientView}}) {
            const uint32_t view = decl.sender == rt::CallSender::Owner ? own->viewId : 1;
            const auto args = ArgsFor(decl, seed++);
            const int sender = from->net->localPlayer();
            if (decl.sender == rt::CallSender::Host && from == &client) {
                // The client may not send it; nothing goes out.
                from->net->SendRpc(view, decl.name, decl.mode, args);
                continue;
            }
            if (decl.mode == rt::RpcMode::One) {
                from->net->SendRpcTo(view, decl.name, to->net->localPlayer(), args);
            } else {
                from->net->SendRpc(view, decl.name, decl.mode, args);
            }
            expected[to].push_back({view, decl.name, args, sender});
            if (decl.mode == rt::RpcMode::All)
                expected[from].push_back({view, decl.name, args, sender});
        }
    }
    auto receivedBy = [&](TestPeer& p) {
        size_t n = 0;
        for (uint32_t v : {uint32_t{1}, hostView->viewId, clientView->viewId})
            n += RecorderOf(p, v)->calls.size();
        return n;
    };
    ASSERT_TRUE(Pump({&host, &client}, [&] {
        return receivedBy(host) == expected[&host].size() &&
               receivedBy(client) == expected[&client].size();
    }));
    for (TestPeer* p : {&host, &client}) {
        // Calls from one sender through one identity arrive in the order they were sent.
        std::map<std::pair<uint32_t, int>, std::vector<nettest::ReceivedCall>> got;
        for (uint32_t v : {uint32_t{1}, hostView->viewId, clientView->viewId}) {
            for (const auto& c : RecorderOf(*p, v)->calls) got[{v, c.sender}].push_back(c);
        }
        std::map<std::pair<uint32_t, int>, size_t> next;
        for (const Sent& s : expected[p]) {
            const auto key = std::pair{s.view, s.sender};
            ASSERT_LT(next[key], got[key].size());
            const nettest::ReceivedCall& got1 = got[key][next[key]++];
            EXPECT_EQ(got1.name, s.name);
            EXPECT_EQ(got1.args, s.args) << s.name;
        }
        // A named message of the same name that is not declared remotely callable never ran.
        EXPECT_EQ(std::count(p->rule->events.begin(), p->rule->events.end(), "Secret"), 0);
    }
    EXPECT_EQ(host.net->RefusedTotal(), 0u);
    EXPECT_EQ(client.net->RefusedTotal(), 0u);

    // --- state streams: the owner writes at the send rate, the copy reads with time stamps
    auto* clientRecorder = clientFighter->GetComponent<NetRecorder>();
    auto* hostCopy = RecorderOf(host, clientView->viewId);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    while (std::chrono::steady_clock::now() < until) {
        clientRecorder->position.x += 0.01f;
        clientRecorder->hp = 90;
        clientRecorder->flags = 3;
        host.Step();
        client.Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(Pump({&host, &client}, [&] { return hostCopy->states.size() >= 6; }));
    for (size_t i = 1; i < hostCopy->states.size(); ++i) {
        EXPECT_GT(hostCopy->states[i].stamp, hostCopy->states[i - 1].stamp);
        EXPECT_GE(hostCopy->states[i].position.x, hostCopy->states[i - 1].position.x);
    }
    EXPECT_EQ(hostCopy->states.back().hp, 90);
    EXPECT_EQ(hostCopy->flags, 3);
    EXPECT_NEAR(hostCopy->states.back().stamp, host.net->NetworkTime(), 0.5);
    // 20 a second: about twelve in 0.6 s, never one per frame.
    EXPECT_LE(hostCopy->states.size(), 16u);
    // The host's own fighter is not overwritten by anyone: it reads nothing.
    EXPECT_TRUE(hostFighter->GetComponent<NetRecorder>()->states.empty());

    // --- a client's extra object, then destruction over the network
    ASSERT_NE(
        client.net->Instantiate(client.scene(), "NetWind", {0, 1, 0}, rt::IdentityRotation(), 0),
        nullptr);
    client.net->NetworkDestroy(*clientView);
    ASSERT_TRUE(Pump({&host, &client}, [&] {
        return host.Objects("NetFighter").size() == 1 && host.Objects("NetWind").size() == 1 &&
               client.Objects("NetFighter").size() == 1;
    }));
    // The client may not destroy the host's fighter.
    client.net->NetworkDestroy(*client.net->FindView(hostView->viewId));
    Pump(
        {&host, &client}, [] { return false; }, 0.1);
    EXPECT_EQ(host.Objects("NetFighter").size(), 1u);

    // --- the client leaves; the host clears what it left behind
    client.net->Disconnect();
    ASSERT_TRUE(Pump({&host, &client}, [&] {
        return host.net->connections() == 0 && client.rule->events.size() == 2;
    }));
    EXPECT_EQ(
        client.rule->events,
        (std::vector<std::string>{"OnConnectedToServer", "OnDisconnectedFromServer Disconnected"}));
    EXPECT_EQ(host.rule->events,
              (std::vector<std::string>{"OnServerInitialized", "OnPlayerConnected 1",
                                        "OnPlayerDisconnected 1"}));
    EXPECT_FALSE(client.net->IsClient());
    host.net->RemoveRPCs(1);
    host.net->DestroyPlayerObjects(1);
    host.Step();
    EXPECT_TRUE(host.Objects("NetWind").empty());
    EXPECT_EQ(host.Objects("NetFighter").size(), 1u);

    host.net->Disconnect();
    host.Step();
    EXPECT_EQ(host.rule->events.back(), "OnDisconnectedFromServer Disconnected");
    EXPECT_FALSE(host.net->IsServer());
}

// A peer of another version, another catalogue, or one too many is refused with a reason
// the player can read.
TEST(NetLoopback, HandshakeRefusals) {
    rt::NetSettings otherVersion = nettest::LoopbackSettings();
    otherVersion.protocolVersion = rt::kProtocolVersion + 1;
    auto calls = matchprotocol::Catalogue().calls();
    calls.pop_back();
    const rt::RemoteCallCatalogue otherCatalogue(calls, matchprotocol::Catalogue().streams());

    struct Case {
        const char* what;
        rt::NetSettings settings;
        const rt::RemoteCallCatalogue* catalogue;
        int allowed;
        rt::ConnectError expected;
    };
    const std::vector<Case> cases{
        {"version", otherVersion, &matchprotocol::Catalogue(), 32,
         rt::ConnectError::IncompatibleVersion},
        {"catalogue", nettest::LoopbackSettings(), &otherCatalogue, 32,
         rt::ConnectError::IncompatibleCatalogue},
        {"only those connected", nettest::LoopbackSettings(), &matchprotocol::Catalogue(),
         rt::NetSession::kOnlyConnected, rt::ConnectError::TooManyConnectedPlayers},
        {"none allowed", nettest::LoopbackSettings(), &matchprotocol::Catalogue(), 0,
         rt::ConnectError::TooManyConnectedPlayers},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TestPeer host;
        TestPeer client(k.settings, *k.catalogue);
        ASSERT_EQ(host.net->InitializeServer(32, 0), rt::ConnectError::NoError);
        host.net->SetAllowedConnections(k.allowed);
        ASSERT_EQ(client.net->Connect(host.address()), rt::ConnectError::NoError);
        ASSERT_TRUE(Pump({&host, &client}, [&] { return !client.rule->events.empty(); }));
        EXPECT_EQ(client.rule->events,
                  (std::vector<std::string>{"OnFailedToConnect " +
                                            std::string(rt::ConnectErrorName(k.expected))}));
        EXPECT_FALSE(client.net->IsClient());
        EXPECT_EQ(host.net->connections(), 0);
        EXPECT_EQ(host.rule->events, (std::vector<std::string>{"OnServerInitialized"}));
        EXPECT_FALSE(rt::ConnectErrorText(k.expected).empty());
    }
}

// "Allow 2" after the match: a second client may come in while the first is still there.
TEST(NetLoopback, AllowedConnectionsCanChange) {
    TestPeer host;
    TestPeer first;
    TestPeer second;
    nettest::ConnectPair(host, first);
    host.net->SetAllowedConnections(rt::NetSession::kOnlyConnected);
    ASSERT_EQ(second.net->Connect(host.address()), rt::ConnectError::NoError);
    ASSERT_TRUE(Pump({&host, &first, &second}, [&] { return !second.rule->events.empty(); }));
    EXPECT_EQ(second.rule->events.back(), "OnFailedToConnect TooManyConnectedPlayers");
    host.net->SetAllowedConnections(2);
    ASSERT_EQ(second.net->Connect(host.address()), rt::ConnectError::NoError);
    ASSERT_TRUE(Pump({&host, &first, &second}, [&] { return second.net->IsClient(); }));
    EXPECT_EQ(host.net->connections(), 2);
    EXPECT_EQ(second.net->localPlayer(), 2);
    EXPECT_EQ(host.rule->events.back(), "OnPlayerConnected 2");
}

// What the host instantiated reaches a player who joins later, unless its buffered
// instantiation was removed.
TEST(NetLoopback, LateJoinersGetBufferedInstantiationsUntilRemoved) {
    TestPeer host;
    TestPeer client;
    EXPECT_EQ(host.net->InitializeServer(33, 0), rt::ConnectError::IncorrectParameters);
    ASSERT_EQ(host.net->InitializeServer(32, 0), rt::ConnectError::NoError);
    ASSERT_NE(
        host.net->Instantiate(host.scene(), "NetFighter", {-1, 0, 0}, rt::IdentityRotation(), 0),
        nullptr);
    rt::GameObject* wind =
        host.net->Instantiate(host.scene(), "NetWind", {0, 1, 0}, rt::IdentityRotation(), 0);
    ASSERT_NE(wind, nullptr);
    host.net->RemoveRPCsOfView(wind->GetComponent<rt::NetworkView>()->viewId);
    ASSERT_EQ(client.net->Connect(host.address()), rt::ConnectError::NoError);
    ASSERT_TRUE(Pump({&host, &client}, [&] { return client.Objects("NetFighter").size() == 1; }));
    Pump(
        {&host, &client}, [] { return false; }, 0.2);
    EXPECT_TRUE(client.Objects("NetWind").empty());
    // Removing the host's own buffered calls keeps the next joiner from seeing the fighter too.
    host.net->RemoveRPCs(0);
    TestPeer late;
    ASSERT_EQ(late.net->Connect(host.address()), rt::ConnectError::NoError);
    ASSERT_TRUE(Pump({&host, &client, &late}, [&] { return late.net->IsClient(); }));
    Pump(
        {&host, &client, &late}, [] { return false; }, 0.2);
    EXPECT_TRUE(late.Objects("NetFighter").empty());
}

// Nobody answers: the attempt ends in a failure event, not in silence.
TEST(NetLoopback, ConnectingToNobodyFails) {
    TestPeer client;
    // A bound socket that never answers keeps the port from being reused meanwhile.
    std::string error;
    auto silent = rt::NetHost::Create(rt::NetAddress{0x7f000001, 0}, 1, &error);
    ASSERT_NE(silent, nullptr) << error;
    const rt::NetAddress target{0x7f000001, silent->LocalAddress().port};
    ASSERT_EQ(client.net->Connect(target), rt::ConnectError::NoError);
    EXPECT_TRUE(client.net->connecting());
    ASSERT_TRUE(Pump(
        {&client}, [&] { return !client.rule->events.empty(); }, 20));
    EXPECT_EQ(client.rule->events,
              (std::vector<std::string>{"OnFailedToConnect ConnectionFailed"}));
    EXPECT_FALSE(client.net->connecting());
}

// The host vanishes without a goodbye: the client hears of it as a lost connection.
TEST(NetLoopback, LostHostIsReportedAsLostConnection) {
    auto host = std::make_unique<TestPeer>();
    TestPeer client;
    nettest::ConnectPair(*host, client);
    host.reset();
    ASSERT_TRUE(Pump(
        {&client}, [&] { return client.rule->events.size() == 2; }, 60));
    EXPECT_EQ(client.rule->events.back(), "OnDisconnectedFromServer LostConnection");
}

// A game polls its network once a frame, so every datagram waits in the socket until the
// next frame gets to it. That wait is no travel time: whatever the phase between the two
// devices' frames, their network clocks agree.
TEST(NetLoopback, NetworkClocksAgreeWhenEachDevicePollsOnceAFrame) {
    using Clock = std::chrono::steady_clock;
    const auto steady = [] {
        return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    };
    constexpr double kFrame = 1.0 / 60.0;
    for (const double hostLag : {0.003, 0.015}) {
        SCOPED_TRACE("host polls " + std::to_string(hostLag * 1000) + " ms after the client");
        TestPeer host;
        // The client's own clock is 2.5 s ahead of the host's.
        TestPeer client(nettest::LoopbackSettings(), matchprotocol::Catalogue(),
                        [steady] { return steady() + 2.5; });
        nettest::ConnectPair(host, client);
        const Clock::time_point start = Clock::now();
        const auto at = [&](double s) {
            return start +
                   std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
        };
        for (int frame = 0; frame < 90; ++frame) {
            std::this_thread::sleep_until(at(frame * kFrame));
            client.Step();
            std::this_thread::sleep_until(at(frame * kFrame + hostLag));
            host.Step();
        }
        ASSERT_GE(client.net->clock().samples(), 8u);
        const double apart = client.net->NetworkTime() - host.net->NetworkTime();
        EXPECT_NEAR(apart, 0.0, 0.002) << "network clocks " << apart * 1000 << " ms apart";
    }
}

// Writes into the owner's stream, every Update, how far into the run (network time) that
// Update ran: each state then says which frame's pose it carries.
class FrameClock : public rt::Component {
  public:
    NetRecorder* recorder = nullptr;
    rt::NetSession* net = nullptr;
    double base = 0;
    void Update() override { recorder->position.x = static_cast<float>(net->NetworkTime() - base); }
};

// A state leaves with the pose of the frame that wrote it and that frame's time: a pose
// carried over to the next frame's send would be stamped a frame late, and every mirror
// would show it a frame further behind.
TEST(NetLoopback, AStateCarriesItsFramesPoseUnderItsFramesTime) {
    TestPeer host;
    TestPeer client;
    nettest::ConnectPair(host, client);
    rt::GameObject* fighter =
        host.net->Instantiate(host.scene(), "NetFighter", {0, 0, 0}, rt::IdentityRotation(), 0);
    ASSERT_NE(fighter, nullptr);
    auto& frameClock = fighter->AddComponent<FrameClock>();
    frameClock.recorder = fighter->GetComponent<NetRecorder>();
    frameClock.net = host.net;
    frameClock.base = host.net->NetworkTime();
    ASSERT_TRUE(Pump({&host, &client}, [&] { return client.Objects("NetFighter").size() == 1; }));
    NetRecorder* copy = client.Objects("NetFighter").front()->GetComponent<NetRecorder>();
    const size_t before = copy->states.size();
    // Frames some way apart, as a game's are.
    for (int frame = 0; frame < 40; ++frame) {
        host.Step();
        client.Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(12));
    }
    ASSERT_GT(copy->states.size(), before + 5);
    for (size_t i = before; i < copy->states.size(); ++i) {
        const double late = copy->states[i].stamp - (frameClock.base + copy->states[i].position.x);
        EXPECT_GE(late, -0.0005) << "state " << i;
        EXPECT_LT(late, 0.003) << "state " << i << " stamped " << late * 1000
                               << " ms after its pose";
    }
}

}  // namespace
