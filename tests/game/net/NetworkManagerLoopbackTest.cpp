// Two devices meet through a real zandokai-master on loopback. The host (this process) tests
// its connection, launches, registers as "Open"; a second process lists it, fails to meet a
// host that is not listed, connects to this one by its unique id, exchanges every declared
// call both ways, streams its fighter's state, makes and destroys network templates, and
// leaves again. Statuses, events, log lines and chat lines are those a player and a developer see.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "NetExchange.h"
#include "NetGame.h"
#include "game/match/ChatText.h"
#include "master/MasterProcess.h"
#include "runtime/core/Log.h"
#include "runtime/ui/Image.h"
#include "support/ChildProcess.h"
#include "support/FreePort.h"

namespace nmtest {
namespace {

using Status = NetworkManager::Status;

using zktest::FreeUdpPort;

std::vector<std::string> Settings(uint16_t masterPort, uint16_t natPort, uint16_t serverPort) {
    return {"net.masterServerHost=127.0.0.1", "net.masterServerFallback=127.0.0.1",
            "net.masterServerPort=" + std::to_string(masterPort),
            "net.natFacilitatorPort=" + std::to_string(natPort),
            "net.serverPort=" + std::to_string(serverPort)};
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Records every status the manager passes through.
struct StatusTrail {
    std::vector<std::string> seen;
    void Note(Status s) {
        const std::string name = NetworkManager::StatusName(s);
        if (seen.empty() || seen.back() != name) seen.push_back(name);
    }
};

// The client's side, run as a second process by the test below (skipped otherwise). It
// prints what it sees as "NM ..." lines.
TEST(NetworkManagerClientProcess, Run) {
    const char* env = std::getenv("ZK_NM_CLIENT");
    if (env == nullptr) GTEST_SKIP() << "runs only as the client process of NetworkManagerLoopback";
    unsigned masterPort = 0, natPort = 0;
    ASSERT_EQ(std::sscanf(env, "%u %u", &masterPort, &natPort), 2);
    auto say = [](const std::string& line) {
        std::printf("NM %s\n", line.c_str());
        std::fflush(stdout);
    };
    rt::Log::StartCapture();
    NetGame game(Settings(static_cast<uint16_t>(masterPort), static_cast<uint16_t>(natPort), 0));
    NetworkManager& nm = game.nm();
    nettest::NetRecorder& probe = AddProbe(game);
    StatusTrail trail;
    auto step = [&] {
        game.Step();
        trail.Note(nm.status());
    };
    step();

    // The list, asked again now and then until the host shows up.
    NetworkManager::HostData host;
    auto listed = [&] {
        for (const auto& h : nm.GetHostList()) {
            if (h.comment == "Open") host = h;
        }
        return !host.guid.empty();
    };
    bool found = false;
    for (int round = 0; round < 15 && !found; ++round) {
        nm.UpdateHostList();
        found = PumpFor(step, listed, 1.0);
    }
    ASSERT_TRUE(found);
    say("listed " + host.gameName + " " + host.comment + " " +
        std::to_string(host.connectedPlayers) + " " + host.guid);

    // A host that is not listed is never introduced: the attempt fails.
    nm.introductionTimeout = 1.5;
    nm.ConnectToServer("00000000000000ff");
    ASSERT_TRUE(PumpFor(
        step, [&] { return nm.status() == Status::ConnectToServerFailed; }, 5.0));
    say("failed startgame " + std::to_string(game.rule().StartGame) + " log " +
        std::to_string(rt::Log::CountCaptured("FailedToConnect: ConnectionFailed")));

    nm.introductionTimeout = 10.0;
    nm.ConnectToServer(host.guid);
    ASSERT_TRUE(PumpFor(
        step, [&] { return nm.status() == Status::ConnectedToServer; }, 15.0));
    say("connected startgame " + std::to_string(game.rule().StartGame) + " client " +
        std::to_string(game.session()->IsClient() ? 1 : 0) + " log " +
        std::to_string(rt::Log::CountCaptured("OnConnectedToServer")));

    // A fighter each; then every call this side may send, and every call the host sends back.
    rt::NetSession& net = *game.session();
    const int me = net.localPlayer();
    rt::GameObject* mine = net.Instantiate(game.engine().scene(), "NetFighter", {1, 0, 0},
                                           rt::LookRotation({-1, 0, 0}), 0);
    ASSERT_NE(mine, nullptr);
    auto* myView = mine->GetComponent<rt::NetworkView>();
    auto* myRecorder = mine->GetComponent<nettest::NetRecorder>();
    ASSERT_TRUE(PumpFor(
        step, [&] { return FighterOf(game, 0) != nullptr; }, 5.0));
    rt::NetworkView* hostView = FighterOf(game, 0);
    auto* hostCopy = hostView->GetComponent<nettest::NetRecorder>();
    SendPlan(net, CallPlan(me, myView->viewId), 0);
    const auto hostPlan = CallPlan(0, hostView->viewId);
    ASSERT_TRUE(PumpFor(
        step, [&] { return Count(Received(probe, hostCopy, 0)) >= hostPlan.size(); }, 5.0));
    PumpFor(
        step, [] { return false; }, 0.2);  // nothing more comes
    const std::string callFault = Compare(hostPlan, Received(probe, hostCopy, 0));
    say("calls " + std::to_string(hostPlan.size()) + " " + (callFault.empty() ? "ok" : callFault) +
        " refused " + std::to_string(net.RefusedTotal()));

    // Both fighters stream while this one moves; the host moves its own all along. States go
    // out at most once a poll and 20 times a second, so on a loaded machine the loop runs until
    // this side has had at least 12 chances to send and has heard 8 of the host's.
    int sendChances = 0;
    auto lastChance = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    PumpFor(
        [&] {
            myRecorder->position.x += 0.01f;
            myRecorder->hp = 77;
            step();
            const auto now = std::chrono::steady_clock::now();
            if (now - lastChance >= std::chrono::milliseconds(55)) {
                ++sendChances;
                lastChance = now;
            }
        },
        [&] { return sendChances >= 12 && hostCopy->states.size() >= 8; }, 15.0);
    const std::string streamFault = StreamFault(hostCopy->states);
    say(std::string("stream ") + (hostCopy->states.size() >= 8 ? "many" : "few") + " " +
        (streamFault.empty() ? "ok" : streamFault) + " hp " +
        std::to_string(hostCopy->states.empty() ? 0 : hostCopy->states.back().hp));

    // A second template of this player's, then its fighter destroyed over the network.
    ASSERT_NE(
        net.Instantiate(game.engine().scene(), "NetWind", {0, 1, 0}, rt::IdentityRotation(), 0),
        nullptr);
    net.NetworkDestroy(*myView);
    PumpFor(
        step, [] { return false; }, 0.6);
    say("templates fighters " + std::to_string(Live(game, "NetFighter").size()) + " winds " +
        std::to_string(Live(game, "NetWind").size()));

    // Leaving a running match would reload the scene (the match flow's rule); this side only
    // looks at how the connection manager reports its own disconnect, in the scene it has.
    game.rule().OnConnectedToHost();
    game.session()->Disconnect();
    ASSERT_TRUE(PumpFor(
        step, [&] { return nm.status() == Status::DisconnectedFromServer; }, 5.0));
    say("disconnected log " +
        std::to_string(rt::Log::CountCaptured("DisconnectedFromServer: Disconnected")));
    std::string events;
    for (const std::string& e : probe.events) {
        if (e != "Secret") events += " " + e;
    }
    say("events" + events);
    std::istringstream lines(game.chat());
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) say("chat" + line);
    }
    std::string statuses;
    for (const std::string& s : trail.seen) statuses += " " + s;
    say("statuses" + statuses);
    say("done");
    rt::Log::StopCapture();
}

// The client side above, run as a second process of this test binary; its output is the
// test's log, read line by line as it comes.
class ClientProcess {
  public:
    ClientProcess(uint16_t masterPort, uint16_t natPort) {
        zktest::ChildOptions options;
        options.env = {"ZK_NM_CLIENT=" + std::to_string(masterPort) + " " +
                       std::to_string(natPort)};
        started_ = child_.Start(zktest::ThisTestBinary("NetworkManagerClientProcess.Run"),
                                std::move(options));
    }
    // It ends by itself once its side is done, as a second device would.
    ~ClientProcess() { child_.Wait(std::chrono::seconds(10)); }
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;
    bool running() const { return started_; }
    // Reads what has arrived; keeps the "NM " lines.
    void Read() {
        lines.clear();
        all_.clear();
        for (const std::string& line : child_.OutputLines()) {
            all_ += line + "\n";
            if (line.rfind("NM ", 0) == 0) lines.push_back(line.substr(3));
        }
    }
    bool Saw(const std::string& prefix) const {
        for (const auto& l : lines) {
            if (l.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }
    std::vector<std::string> lines;
    std::string all_;

  private:
    zktest::ChildProcess child_;
    bool started_ = false;
};

TEST(NetworkManagerLoopback, AHostLaunchesIsListedAndAClientConnectsByIdAndLeaves) {
    zkm::test::MasterProcess master;
    ASSERT_TRUE(master.Start({"--listen", "127.0.0.1", "--port", "0", "--nat-port", "0"}));
    rt::Log::StartCapture();
    std::string hostGuid;
    {
        NetGame game(Settings(master.port, master.natPort, FreeUdpPort()));
        NetworkManager& nm = game.nm();
        nettest::NetRecorder& probe = AddProbe(game);
        StatusTrail trail;
        auto step = [&] {
            game.Step();
            trail.Note(nm.status());
        };
        step();
        hostGuid = nm.guid();
        nm.LaunchServer("Server1");
        trail.Note(nm.status());
        // On loopback the tester reports a private address; it decides after holding 2 s.
        ASSERT_TRUE(PumpFor(
            step, [&] { return nm.status() == Status::ServerLaunched; }, 12.0));
        EXPECT_EQ(trail.seen,
                  (std::vector<std::string>{"NoError", "LaunchingServer", "ServerLaunched"}));
        EXPECT_EQ(rt::Log::CountCaptured("Start LaunchServer Server1"), 1);
        EXPECT_EQ(rt::Log::CountCaptured("Host Start"), 1);
        EXPECT_EQ(
            rt::Log::CountCaptured("Error in test routine, got PrivateIPNoNATPunchthrough") +
                rt::Log::CountCaptured("Error in test routine, got PrivateIPHasNATPunchThrough"),
            1);
        EXPECT_TRUE(Has(game.chat(), ">> Host Start"));
        EXPECT_TRUE(game.session()->IsServer());
        // Registered from the game's own socket: the master saw the server's port.
        const std::string serverPort = std::to_string(game.session()->host()->LocalAddress().port);
        EXPECT_TRUE(
            master.WaitForLine("registered " + hostGuid +
                                   " \"Server1\" \"Open\" players 1 from 127.0.0.1:" + serverPort,
                               5.0));

        ClientProcess client(master.port, master.natPort);
        ASSERT_TRUE(client.running());
        // The host's half of the exchange, driven by what its scene shows.
        nettest::NetRecorder* hostRecorder = nullptr;
        std::vector<PlannedCall> clientPlan;
        std::string callFault = "no calls", streamFault = "no stream";
        size_t states = 0;
        int32_t lastHp = 0;
        bool sawClientFighter = false, windAlone = false;
        auto exchange = [&] {
            if (!hostRecorder && game.session()->connections() == 1) {
                rt::GameObject* f =
                    game.session()->Instantiate(game.engine().scene(), "NetFighter", {-1, 0, 0},
                                                rt::LookRotation({1, 0, 0}), 0);
                if (f) hostRecorder = f->GetComponent<nettest::NetRecorder>();
            }
            if (hostRecorder) {
                hostRecorder->position.x += 0.01f;
                hostRecorder->hp = 88;
            }
            rt::NetworkView* theirs = FighterOf(game, 1);
            if (theirs && hostRecorder && clientPlan.empty()) {
                SendPlan(*game.session(),
                         CallPlan(0, hostRecorder->GetComponent<rt::NetworkView>()->viewId), 1);
                clientPlan = CallPlan(1, theirs->viewId);
            }
            if (theirs) {
                sawClientFighter = true;
                auto* copy = theirs->GetComponent<nettest::NetRecorder>();
                callFault = Compare(clientPlan, Received(probe, copy, 1));
                streamFault = StreamFault(copy->states);
                states = copy->states.size();
                if (!copy->states.empty()) lastHp = copy->states.back().hp;
            } else if (sawClientFighter && Live(game, "NetWind").size() == 1) {
                windAlone = true;
            }
        };
        const bool done = PumpFor(
            [&] {
                step();
                exchange();
                client.Read();
            },
            [&] {
                return client.Saw("done") || client.Saw("statuses") ||
                       Has(client.all_, "[  FAILED  ]");
            },
            60.0);
        ASSERT_TRUE(done) << client.all_;
        ASSERT_TRUE(client.Saw("done")) << client.all_;
        EXPECT_TRUE(client.Saw("listed Server1 Open 1 " + hostGuid)) << client.all_;
        EXPECT_TRUE(client.Saw("failed startgame 0 log 1")) << client.all_;
        EXPECT_TRUE(client.Saw("connected startgame 1 client 1 log 1")) << client.all_;
        EXPECT_TRUE(client.Saw("calls " + std::to_string(CallPlan(0, 0).size()) + " ok refused 0"))
            << client.all_;
        EXPECT_TRUE(client.Saw("stream many ok hp 88")) << client.all_;
        EXPECT_TRUE(client.Saw("templates fighters 1 winds 1")) << client.all_;
        EXPECT_TRUE(client.Saw("disconnected log 1")) << client.all_;
        // A host that was never introduced fails inside the connection manager: the scene's
        // other components hear only of the real connection.
        EXPECT_TRUE(client.Saw("events OnConnectedToServer OnDisconnectedFromServer Disconnected"))
            << client.all_;
        // What the host received from the client: every call it may send, in order, a stream
        // that never went back, and its fighter destroyed while its wind stayed.
        EXPECT_FALSE(clientPlan.empty());
        EXPECT_EQ(callFault, "");
        EXPECT_EQ(streamFault, "");
        EXPECT_GE(states, 8u);
        EXPECT_EQ(lastHp, 77);
        EXPECT_TRUE(windAlone);
        EXPECT_EQ(game.session()->RefusedTotal(), 0u);
        // The host's answer to the greeting started the match and cleared the panel for it.
        EXPECT_TRUE(client.Saw("chat # Start Game  ( j )")) << client.all_;
        EXPECT_TRUE(client.Saw("chat >> Disconnected From Server")) << client.all_;
        EXPECT_TRUE(client.Saw(
            "statuses NoError ConnectingToServer ConnectToServerFailed ConnectingToServer "
            "ConnectedToServer DisconnectedFromServer"))
            << client.all_;

        // The host hears the player come and go, and opens itself again under the account name.
        ASSERT_TRUE(PumpFor(
            step, [&] { return rt::Log::CountCaptured("OnPlayerDisconnected: 0") == 1; }, 5.0));
        EXPECT_EQ(rt::Log::CountCaptured("OnPlayerConnected: 1 (1 connected)"), 1);
        // The player's objects go with the player; the host's own fighter stays.
        EXPECT_TRUE(Live(game, "NetWind").empty());
        EXPECT_EQ(Live(game, "NetFighter").size(), 1u);
        std::vector<std::string> events;
        for (const std::string& e : probe.events) {
            if (e != "Secret") events.push_back(e);
        }
        EXPECT_EQ(events, (std::vector<std::string>{"OnServerInitialized", "OnPlayerConnected 1",
                                                    "OnPlayerDisconnected 1"}));
        EXPECT_TRUE(Has(game.chat(), ">> Disconnected From Network"));
        EXPECT_EQ(game.rule().StartGame, 0);
        EXPECT_EQ(game.session()->allowedConnections(), 2);
        EXPECT_EQ(game.engine()
                      .scene()
                      .Find("TouchControl/Host/Face")
                      ->GetComponent<rt::Image>()
                      ->texture,
                  "button_busy");
        EXPECT_EQ(nm.status(), Status::ServerLaunched);  // the host's status stays
        int ends = 0;
        for (const auto& s : game.engine().audio().Played()) ends += s.clip == "end" ? 1 : 0;
        EXPECT_EQ(ends, 2);  // the connection manager's, then the network game over's
        EXPECT_TRUE(master.WaitForLine(
            "updated " + hostGuid + " \"" + game.rule().UserName + "\" \"Open\"", 5.0));
    }
    // Leaving the match scene as host takes the game off the list.
    EXPECT_TRUE(master.WaitForLine("unregistered " + hostGuid, 5.0));
    rt::Log::StopCapture();
    EXPECT_EQ(master.Stop(), 0);
}

TEST(NetworkManagerLoopback, AHostWhosePortIsTakenSaysSoAndRegistersNothing) {
    zkm::test::MasterProcess master;
    ASSERT_TRUE(master.Start({"--listen", "127.0.0.1", "--port", "0", "--nat-port", "0"}));
    // Another program holds the game port on every address.
    const uint16_t port = FreeUdpPort();
    const int holder = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    rt::Log::StartCapture();
    {
        NetGame game(Settings(master.port, master.natPort, port));
        NetworkManager& nm = game.nm();
        game.Step();
        nm.LaunchServer("Server1");
        ASSERT_TRUE(PumpFor([&] { game.Step(); },
                            [&] { return nm.status() != Status::LaunchingServer; }, 12.0));
        EXPECT_EQ(nm.status(), Status::LaunchServerFailed);
        EXPECT_EQ(rt::Log::CountCaptured("Can't Launch Server"), 1);
        // Wider than the panel: all of it is there, broken into rows.
        EXPECT_TRUE(Has(game.chat(), chattext::Rows(*game.rule().ChatObject,
                                                    ">> Can't Launch Server: This device could "
                                                    "not open its network port.")))
            << game.chat();
        EXPECT_FALSE(game.session()->IsServer());
    }
    rt::Log::StopCapture();
    close(holder);
    EXPECT_FALSE(master.WaitForLine("registered ", 1.0)) << "a host that is not up was listed";
    EXPECT_EQ(master.Stop(), 0);
}

}  // namespace
}  // namespace nmtest
