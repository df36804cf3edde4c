#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "master/MasterProtocol.h"
#include "runtime/net/Matchmaker.h"
#include "runtime/net/NetEvents.h"
#include "runtime/scene/Component.h"
#include "runtime/scene/Routine.h"
#include "runtime/scene/Singleton.h"

namespace rt {
class NetSession;
class RelayPath;
}  // namespace rt
class MatchLink;

// The match scene's single owner of the peer connection: it points the matchmaker at the
// master server and the NAT facilitator, launches the host after a connection test, connects
// the client by a host's unique id, and turns the networking events into a status and the
// lines the players see, handing a lost peer to the match controller. It sits on the match
// controller's object and uses its network identity.
class NetworkManager : public rt::Component, public rt::SceneSingleton<NetworkManager> {
  public:
    static constexpr const char* kClassName = "NetworkManager";

    enum class Status {
        NoError = 0,
        LaunchingServer = 1,
        ServerLaunched = 2,
        LaunchServerFailed = 3,
        ConnectingToServer = 4,
        ConnectedToServer = 5,
        ConnectToServerFailed = 6,
        DisconnectedFromServer = 7,
    };

    // One host of the master server's list.
    struct HostData {
        std::string gameName;
        std::string comment;
        int connectedPlayers = 0;
        std::string guid;  // 16 lower-case hex digits
    };

    using ResolvedAddress = rt::Matchmaker::ResolvedAddress;
    using Resolver = rt::Matchmaker::Resolver;

    const std::string gameTypeName = "Zandokai";
    std::string masterServerIP;
    std::string masterServerHost;
    int serverPort = 26004;
    int masterServerPort = 23466;
    int natFacilitatorPort = 50005;
    std::string playerName = "user";
    std::string serverName;
    // Kept for what the connection test decided; the server itself needs no flag, since the
    // punch runs over the master client on the same socket.
    bool useNat = false;
    // The last connection test's verdict as the tester names it; empty before the first.
    std::string connectionTest;

    // How long the master server's name may take to resolve before the fallback is used.
    double resolveTimeout = 3.0;
    // How long a private-address test result must hold before the launch acts on it.
    double privateResultHold = 2.0;
    // A client that is not introduced to the host in this time fails to connect, and so does
    // one whose punching neither ends nor answers in as long again (the wall-clock lengths at
    // scale 1, whatever the time scale). The master answers in a round trip: a host it has not
    // introduced in 4 s is gone, and the player hears so well within 5 s.
    double introductionTimeout = 4.0;
    // Whether a host asks its router to map its game port (UPnP-IGD, NAT-PMP). From
    // "net.portMapping".
    bool portMapping = true;
    // "ADDR:PORT" to reach the host through (a relay in front of it) instead of the address the
    // master introduced; empty connects straight to the host. From "net.connectVia".
    std::string connectVia;
    // Which way a join goes: empty tries every way in turn (the punch-through the master
    // arranges, then the relay over UDP, then over TCP); "relay-udp" or "relay-tcp" goes only
    // that way, and a host then allocates over that transport. From "net.forcePath".
    std::string forcePath;
    // How long an allocation on the relay may take before that attempt counts as failed.
    double relayAllocateTimeout = 3.0;
    // Set before the component starts to replace the system's look-up (tests).
    Resolver resolver;
    // Set to read connection-test results from elsewhere than the master (tests).
    std::function<zkm::TestResult()> testResultSource;
    // Set to answer host-list requests from elsewhere than the master (tests): each request
    // takes a fresh list from it at once.
    std::function<std::vector<HostData>()> hostListSource;
    // Set to take connect requests instead of connecting (tests); the status still moves to
    // ConnectingToServer, and the test reports the outcome through the event handlers.
    std::function<void(const std::string& guid)> connectHook;
    // Set to open the host's server in its place (tests): what it answers is the launch's outcome.
    std::function<rt::ConnectError()> launchHook;
    // Set to take unregister requests instead of sending them to the master (tests).
    std::function<void()> unregisterHook;

    NetworkManager();
    ~NetworkManager() override;

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;
    const rt::MessageTable& Messages() const override;

    Status status() const { return status_; }
    void status(Status s);
    Status GetStatus() const { return status_; }
    static const char* StatusName(Status s);
    std::string GetPlayerName() const { return playerName; }

    std::string gethostbyname(const std::string& host);
    static bool IsIPv4(const std::string& text) { return rt::Matchmaker::IsIPv4(text); }
    // True once the master server's address is settled (resolved, given, or fallen back).
    bool masterAddressKnown() const { return addressKnown_; }

    void UpdateHostList();
    std::vector<HostData> GetHostList() const { return hostList_; }
    // Whether the master has answered the last host-list request (an empty list included).
    bool hostListAnswered() const { return hostListAnswered_; }
    void LaunchServer(const std::string& gameName);
    void ConnectToServer(const std::string& guid);
    // Gives up a connect that is still waiting for its introduction (the player left the join).
    void StopConnecting();
    void UnregisterHost();
    // Whether the master lists this host now, and whether its registration goes unanswered
    // (the master is out of reach; it is asked again until it answers).
    bool hostListed() const { return matchmaker_ && matchmaker_->HostListed(); }
    bool hostRegistrationUnanswered() const {
        return matchmaker_ && matchmaker_->HostRegistrationUnanswered();
    }
    // Registers this host (again) under a game name with a comment ("Open" or "Close").
    void RegisterHost(const std::string& gameName, const std::string& comment);
    // This device's id at the master server, as host lists show it.
    std::string guid() const;
    // The way the connection to the peer went: "punch", "relay-udp" or "relay-tcp" (or what
    // the punch found: "lan", "direct"); empty before a connection.
    const std::string& path() const { return path_; }
    // The relay allocation in use, if any.
    const rt::RelayPath* relay() const { return matchmaker_ ? matchmaker_->relay() : nullptr; }

    // Networking events.
    void OnServerInitialized();
    void OnConnectedToServer();
    void OnFailedToConnect(rt::ConnectError error);
    void OnPlayerConnected(rt::NetPlayer player);
    void OnPlayerDisconnected(rt::NetPlayer player);
    void OnDisconnectedFromServer(rt::DisconnectReason reason);

  private:
    rt::Routine LaunchRoutine(std::string gameName);
    rt::Routine ConnectRoutine(uint64_t hostGuid);
    rt::NetSession* Session();
    MatchLink* Rule();
    void PollLookup();
    // Points the matchmaker at the master's address in use, once it is known.
    void SyncMaster();

    Status status_ = Status::NoError;
    bool addressKnown_ = false;
    std::string masterServerFallback;
    std::vector<HostData> hostList_;
    bool hostListAnswered_ = false;
    std::unique_ptr<rt::Matchmaker> matchmaker_;
    rt::RoutineId launchRoutine_ = 0, connectRoutine_ = 0;
    std::optional<rt::Matchmaker::JoinStep> lastJoinStep_;  // of the attempt under way
    std::string path_;
};
