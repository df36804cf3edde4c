/*
 * Carries an online match from finding the master server's address to hosting or joining, and
 * reports the outcomes to the match through MatchLink. Awake builds the matchmaker from the
 * configuration, Start begins the look-up, and Update then steps it, passes the resolved address
 * in and takes host lists out. Launching and joining run as routines that first wait for
 * addressKnown_, so either may be asked for before the look-up ends. Session events arrive through
 * the message table and move the status on; a join that fails inside its routine calls the same
 * failure handler directly.
 */
#include "game/net/NetworkManager.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <random>

#include "game/fighter/MatchView.h"
#include "game/net/MatchLink.h"
#include "game/protocol/MatchProtocol.h"
#include "runtime/audio/Audio.h"
#include "runtime/core/Log.h"
#include "runtime/net/NetSession.h"
#include "runtime/net/NetworkView.h"
#include "runtime/net/RelayPath.h"
#include "runtime/platform/DeviceInfo.h"
#include "runtime/scene/Engine.h"
#include "runtime/scene/Message.h"
#include "runtime/storage/Config.h"

namespace {

// Names and ids come from their own source: the scene's seeded random numbers belong to the
// bout, and drawing from them here would change how an offline bout plays.
std::mt19937_64& NameRandom() {
    // Seeded once, at the first call; the guid and the two names are successive draws from this
    // one sequence.
    static std::mt19937_64 random{std::random_device{}()};
    return random;
}

std::optional<uint32_t> ParseDotted(const std::string& text) {
    if (!NetworkManager::IsIPv4(text)) return std::nullopt;
    const auto address = rt::NetAddress::Parse(text, 0);
    if (!address) return std::nullopt;
    return address->ip;
}

// Pads with zeros to 16 digits, so 255 becomes 00000000000000ff; the 17th character is the
// terminator. ConnectToServer reads this form back.
std::string Hex16(uint64_t v) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

}  // namespace

NetworkManager::NetworkManager() = default;
NetworkManager::~NetworkManager() = default;

const rt::MessageTable& NetworkManager::Messages() const {
    static const rt::MessageTable table{
        rt::On<&NetworkManager::OnServerInitialized>(rt::kOnServerInitialized),
        rt::On<&NetworkManager::OnConnectedToServer>(rt::kOnConnectedToServer),
        rt::On<&NetworkManager::OnFailedToConnect>(rt::kOnFailedToConnect),
        rt::On<&NetworkManager::OnPlayerConnected>(rt::kOnPlayerConnected),
        rt::On<&NetworkManager::OnPlayerDisconnected>(rt::kOnPlayerDisconnected),
        rt::On<&NetworkManager::OnDisconnectedFromServer>(rt::kOnDisconnectedFromServer),
    };
    return table;
}

// ---------------------------------------------------------------- start-up

void NetworkManager::Awake() {
    // The player's fighter is the one template the match creates over the network.
    if (rt::NetSession* session = Session()) {
        // Only a component on the same object is asked here, without the MatchView that Rule falls
        // back on; if there is none, the template is OnPlayer.
        const MatchLink* rule = GetComponent<MatchLink>();
        session->DeclareNetworkTemplate(rule ? rule->NetworkFighterTemplate() : "OnPlayer",
                                        matchprotocol::kFightersPerPlayer);
    }
    const rt::Config& config = engine().config();
    // The screen's sleep and running in the background are the desktop window's defaults.

    // The defaults are the shipped configuration's.
    masterServerHost = config.GetString("net.masterServerHost");
    masterServerFallback = config.GetString("net.masterServerFallback");
    connectVia = config.GetString("net.connectVia");
    portMapping = config.GetBool("net.portMapping", true);
    forcePath = config.GetString("net.forcePath");
    masterServerPort = config.GetInt("net.masterServerPort");
    natFacilitatorPort = config.GetInt("net.natFacilitatorPort");
    serverPort = config.GetInt("net.serverPort");
    // The fallback is in place before any look-up, and PollLookup hands it to FirstIPv4 beside the
    // answer.
    masterServerIP = masterServerFallback;
    uint64_t deviceGuid = NameRandom()();
    // Zero cannot serve as an id: ConnectToServer refuses a guid that parses to 0, so a host that
    // had drawn it could not be joined.
    if (deviceGuid == 0) deviceGuid = 1;
    // The session is asked for at each use rather than stored, so the matchmaker follows whichever
    // network the engine has at that moment. Start and Update use matchmaker_ without a test, so
    // it must exist by the end of Awake.
    matchmaker_ = std::make_unique<rt::Matchmaker>([this] { return Session(); }, deviceGuid);
}

void NetworkManager::Start() {
    if (IsIPv4(masterServerHost)) {
        masterServerIP = masterServerHost;
        addressKnown_ = true;
        rt::Log::Info("Master server " + masterServerIP + " (from an address)");
    } else {
        // The look-up runs beside the frame; the launch and the host list wait for it.
        matchmaker_->StartLookup(masterServerHost, resolver);
    }
    // Both ends are included and the number is not padded, so names run from Player0 to
    // Player99999998. Nothing here compares them with other devices' names, so two may be equal.
    std::uniform_int_distribution<int> number(0, 99999998);
    playerName = "Player" + std::to_string(number(NameRandom()));
    serverName = "Server" + std::to_string(number(NameRandom()));
    // The start-up list request goes out once this device opens its game socket (to host
    // or to join), so a match that never goes online sends nothing.
    hostList_.clear();
    // A supplied source stands in for the master: its list counts as answered at once and no
    // request is queued.
    if (hostListSource) {
        hostListAnswered_ = true;
        hostList_ = hostListSource();
        return;
    }
    matchmaker_->WantHostList(gameTypeName, false);
}

void NetworkManager::PollLookup() {
    const auto outcome = matchmaker_->PollLookup(resolveTimeout);
    // No outcome yet means trying again next frame. A time-out does not stop here: it goes on to
    // mark the address known, which releases the launch and join routines even when the name never
    // resolved.
    if (!outcome) return;
    if (outcome->timedOut) {
        rt::Log::Info("Master server name " + masterServerHost + " did not resolve in time");
    }
    masterServerIP = rt::Matchmaker::FirstIPv4(outcome->answer, masterServerIP);
    addressKnown_ = true;
    rt::Log::Info("Master server " + masterServerIP + " (from the name " + masterServerHost + ")");
}

std::string NetworkManager::gethostbyname(const std::string& host) {
    // Calls the resolver directly, so the caller waits for the answer, unlike the look-up begun in
    // Start. The result is only returned; masterServerIP stays as it was.
    const Resolver resolve = resolver ? resolver : rt::Matchmaker::SystemResolver();
    return rt::Matchmaker::FirstIPv4(resolve(host), masterServerIP);
}

void NetworkManager::SyncMaster() {
    // masterServerIP already holds the fallback while the look-up runs; without this test the
    // matchmaker would be pointed at it too early.
    if (!addressKnown_) return;
    // Text that is not a dotted IPv4 address is passed on as address 0.
    matchmaker_->SetMaster(ParseDotted(masterServerIP).value_or(0),
                           static_cast<uint16_t>(masterServerPort),
                           static_cast<uint16_t>(natFacilitatorPort));
}

// ---------------------------------------------------------------- per frame

void NetworkManager::Update() {
    // The order lets an address that arrives in this frame reach the matchmaker before its own
    // step in the same frame.
    PollLookup();
    SyncMaster();
    matchmaker_->Update();
    if (auto hosts = matchmaker_->TakeHostList()) {
        hostListAnswered_ = true;
        // A new list replaces the old one whole, even when it is empty; until one comes, the
        // entries stay.
        hostList_.clear();
        for (const zkm::HostEntry& h : *hosts) {
            // The guid is kept as the text ConnectToServer accepts, so an entry's id can be passed
            // to it unchanged.
            hostList_.push_back({h.gameName, h.comment, h.players, Hex16(h.guid)});
        }
    }
}

rt::NetSession* NetworkManager::Session() {
    // Null when the engine's network is not a peer session, so the result must be tested before
    // use.
    return dynamic_cast<rt::NetSession*>(&engine().network());
}

MatchLink* NetworkManager::Rule() {
    // A MatchLink on this object wins; otherwise the current MatchView serves if it implements the
    // interface. The result may be null, and it is looked up at each call, so a routine that has
    // waited does not hold on to an old one.
    if (auto* sibling = GetComponent<MatchLink>()) return sibling;
    return dynamic_cast<MatchLink*>(MatchView::Get());
}

std::string NetworkManager::guid() const { return Hex16(matchmaker_->guid()); }

void NetworkManager::status(Status s) { status_ = s; }

const char* NetworkManager::StatusName(Status s) {
    // There is no default case, so a compiler can warn when a new Status lacks a name; the return
    // after the switch covers values outside the enum.
    switch (s) {
        case Status::NoError:
            return "NoError";
        case Status::LaunchingServer:
            return "LaunchingServer";
        case Status::ServerLaunched:
            return "ServerLaunched";
        case Status::LaunchServerFailed:
            return "LaunchServerFailed";
        case Status::ConnectingToServer:
            return "ConnectingToServer";
        case Status::ConnectedToServer:
            return "ConnectedToServer";
        case Status::ConnectToServerFailed:
            return "ConnectToServerFailed";
        case Status::DisconnectedFromServer:
            return "DisconnectedFromServer";
    }
    return "NoError";
}

// ---------------------------------------------------------------- host list and registration

void NetworkManager::UpdateHostList() {
    hostList_.clear();
    if (hostListSource) {
        hostList_ = hostListSource();
        hostListAnswered_ = true;
        return;
    }
    // Cleared until Update takes the reply, so that an empty list can be told from one still
    // awaited.
    hostListAnswered_ = false;
    matchmaker_->WantHostList(gameTypeName, true);
}

void NetworkManager::RegisterHost(const std::string& gameName, const std::string& comment) {
    rt::NetSession* session = Session();
    if (!session) return;
    SyncMaster();
    // The host counts itself as a player: with two connections it registers 3.
    matchmaker_->RegisterHost(gameTypeName, gameName, comment,
                              static_cast<uint16_t>(session->connections() + 1));
}

void NetworkManager::UnregisterHost() {
    if (unregisterHook) return unregisterHook();
    matchmaker_->UnregisterHost();
}

// ---------------------------------------------------------------- host launch

void NetworkManager::LaunchServer(const std::string& gameName) {
    rt::Log::Info("Start LaunchServer " + gameName);
    status(Status::LaunchingServer);
    // An earlier launch is stopped first, so that two routines never try to open the host side by
    // side.
    if (launchRoutine_ != 0) StopRoutine(launchRoutine_);
    launchRoutine_ = StartRoutine(LaunchRoutine(gameName));
}

// The name is taken by value because the routine outlives the call that started it; a reference
// could dangle after the first wait.
rt::Routine NetworkManager::LaunchRoutine(std::string gameName) {
    co_await rt::WaitUntil([this] { return addressKnown_; });
    SyncMaster();
    useNat = false;
    rt::Matchmaker::TestOutcome test;
    std::function<zkm::TestResult()> source;
    // Left empty when no test result is supplied, which also lets the port mapping below go ahead.
    if (testResultSource) source = [this] { return testResultSource(); };
    // A router that maps the game port makes the host reachable: ask before the test, so
    // the test sees the mapping, and register the mapped endpoint.
    if (portMapping && !source) {
        matchmaker_->StartPortMapping(static_cast<uint16_t>(serverPort), "Zandokai");
        co_await rt::WaitUntil([this] { return matchmaker_->PortMappingSettled(); });
    }
    co_await matchmaker_->ConnectionTest(static_cast<uint16_t>(serverPort), std::move(source),
                                         privateResultHold, test);
    // The test writes its outcome into a local of this routine, which survives the wait, so it is
    // read only once the wait is over.
    useNat = test.punchThrough;
    connectionTest = zkm::TestResultName(test.result);
    // A network that lets UDP reach only the master looks like a router to the tester's
    // probes; the outside check says otherwise, and the player hears that strangers may not
    // get through rather than nothing.
    if (test.result == zkm::TestResult::Error) {
        // This only warns: the launch goes on after an undetermined test.
        if (MatchLink* rule = Rule())
            rule->ChatMsg(
                ">> Network test undetermined: UDP may be blocked here, players may not "
                "reach this host");
    }
    rt::NetSession* session = Session();
    // The hook comes before the session. With neither, the launch counts as a socket that could
    // not be created and takes the same failure path.
    const rt::ConnectError error =
        launchHook ? launchHook()
        : session  ? session->InitializeServer(32, static_cast<uint16_t>(serverPort))
                   : rt::ConnectError::CreateSocketFailure;
    if (error != rt::ConnectError::NoError) {
        rt::Log::Info("Can't Launch Server");
        // The log is off on a player's device: the chat tells the player the host is not up.
        if (MatchLink* rule = Rule()) {
            rule->ChatMsg(">> Can't Launch Server: " + std::string(rt::ConnectErrorText(error)));
        }
        // Set before OnHostLaunchFailed, so the match finds the failed status if it asks during
        // that call.
        status(Status::LaunchServerFailed);
        if (MatchLink* rule = Rule()) rule->OnHostLaunchFailed();
        co_return;
    }
    // Registered only once the host is open, so a failed launch is not offered to other players.
    // ServerLaunched is set by the OnServerInitialized event, not here.
    RegisterHost(gameName, "Open");
    // Clients that cannot punch through reach the host on the relay.
    matchmaker_->SetHostRelay(
        true, forcePath == "relay-tcp" ? rt::TurnTransport::Tcp : rt::TurnTransport::Udp);
}

// ---------------------------------------------------------------- client connect

void NetworkManager::ConnectToServer(const std::string& guid) {
    status(Status::ConnectingToServer);
    // Otherwise OnConnectedToServer could log a step left over from an earlier attempt as this
    // one's path.
    lastJoinStep_.reset();
    if (connectHook) {
        connectHook(guid);
        return;
    }
    uint64_t id = 0;
    const auto [end, ec] = std::from_chars(guid.data(), guid.data() + guid.size(), id, 16);
    // The whole text must be a hexadecimal number other than zero: 1f gives 31, while an empty
    // text, 1fz, 0x1f (reading stops at the x) and a value beyond 64 bits are all refused.
    if (ec != std::errc{} || end != guid.data() + guid.size() || id == 0) {
        OnFailedToConnect(rt::ConnectError::IncorrectParameters);
        return;
    }
    if (connectRoutine_ != 0) StopRoutine(connectRoutine_);
    connectRoutine_ = StartRoutine(ConnectRoutine(id));
}

void NetworkManager::StopConnecting() {
    if (connectRoutine_ != 0) StopRoutine(connectRoutine_);
    // Zero stands for no routine, so a second call does nothing. The status is left alone and the
    // match gets no failure event.
    connectRoutine_ = 0;
}

// Tries the direct way first, then the relay over UDP, then over TCP, as far as forcePath allows.
// It ends either with path_ set or with one call to OnFailedToConnect; a success is announced by
// the session's own event.
rt::Routine NetworkManager::ConnectRoutine(uint64_t hostGuid) {
    co_await rt::WaitUntil([this] { return addressKnown_; });
    SyncMaster();
    path_.clear();
    auto step = [this](rt::Matchmaker::JoinStep s) {
        rt::Log::Info("Join step: " + std::string(rt::Matchmaker::JoinStepName(s)));
        lastJoinStep_ = s;
        if (MatchLink* rule = Rule()) rule->OnJoinStep(s);
    };
    std::optional<rt::ConnectError> failed;
    // An attempt has succeeded when this was not called, so an empty failed means connected. Both
    // are locals of the routine, which keeps the captured reference valid across the waits.
    auto fail = [&failed](rt::ConnectError e) { failed = e; };
    const bool relayOnly = forcePath == "relay-udp" || forcePath == "relay-tcp";
    if (!relayOnly) {
        co_await matchmaker_->Connect(hostGuid, introductionTimeout,
                                      rt::ParseAddressWithPort(connectVia), fail, step);
        if (!failed) {
            // With a connectVia address set, the path is named punch even if the matchmaker
            // reports the local network.
            path_ = connectVia.empty() && matchmaker_->punchedViaLan() ? "lan" : "punch";
            co_return;
        }
        // Only a host that could not be reached is worth the relay (a socket that did not
        // open fails the same way there), and only when the master names one.
        if (*failed != rt::ConnectError::ConnectionFailed || !matchmaker_->relayAvailable()) {
            OnFailedToConnect(*failed);
            co_return;
        }
    }
    // The relay over UDP, then over TCP for networks that let only TCP out.
    for (const rt::TurnTransport transport : {rt::TurnTransport::Udp, rt::TurnTransport::Tcp}) {
        const bool tcp = transport == rt::TurnTransport::Tcp;
        // With relay-tcp forced, the UDP round is skipped and TCP is the first attempt; with no
        // relay forced, both rounds may run.
        if ((forcePath == "relay-udp" && tcp) || (forcePath == "relay-tcp" && !tcp)) continue;
        step(rt::Matchmaker::JoinStep::Relay);
        if (MatchLink* rule = Rule())
            rule->SearchLine(tcp ? ">> Trying the relay over TCP..." : ">> Trying the relay...");
        // It may still hold the error of the direct attempt or of the UDP round; left there, a
        // relay that connected would be taken for a failure.
        failed.reset();
        std::string why;
        co_await matchmaker_->ConnectThroughRelay(hostGuid, transport, relayAllocateTimeout, fail,
                                                  why);
        if (!failed) {
            path_ = tcp ? "relay-tcp" : "relay-udp";
            co_return;
        }
        rt::Log::Info(std::string(tcp ? "Relay over TCP" : "Relay over UDP") + " failed: " + why);
        // A host without a relayed endpoint is not reached over TCP either.
        if (!matchmaker_->ListedRelay(hostGuid)) break;
    }
    // The match hears the error of the last round tried, not that of the direct attempt before it.
    OnFailedToConnect(failed.value_or(rt::ConnectError::ConnectionFailed));
}

// ---------------------------------------------------------------- networking events

void NetworkManager::OnServerInitialized() {
    rt::Log::Info("Host Start");
    if (MatchLink* rule = Rule()) rule->ChatMsg(">> Host Start");
    status(Status::ServerLaunched);
}

void NetworkManager::OnConnectedToServer() {
    status(Status::ConnectedToServer);
    if (lastJoinStep_) {
        rt::Log::Info("Join path: " + std::string(rt::Matchmaker::JoinStepName(*lastJoinStep_)));
    }
    MatchLink* rule = Rule();
    if (rule) {
        // The match is told before its name and score are read, so anything it changes in this
        // call still goes into the greeting.
        rule->OnConnectedToHost();
        if (auto* view = GetComponent<rt::NetworkView>()) {
            view->Send(matchprotocol::kGameStat, 0, rule->GreetingName(), rule->ScoreText());
        }
        rule->ChatMsg("OnConnectedToServer");
    }
    rt::Log::Info("OnConnectedToServer");
}

// Reached both from the session's event and directly from the join code, so a malformed guid ends
// in the same status and report as a host that did not answer.
void NetworkManager::OnFailedToConnect(rt::ConnectError error) {
    rt::Log::Info("FailedToConnect: " + std::string(rt::ConnectErrorName(error)));
    status(Status::ConnectToServerFailed);
    if (MatchLink* rule = Rule()) rule->OnConnectFailed(error);
}

void NetworkManager::OnPlayerConnected(rt::NetPlayer player) {
    rt::NetSession* session = Session();
    // A peer heard on the host's allocation came through the relay.
    const rt::RelayPath* relayed = matchmaker_->relay();
    // An allocation alone does not mean the relay was used: with no bytes in, the path is direct.
    // There is one path_ for the whole host, so each new player's path replaces the last.
    path_ = relayed && relayed->bytesIn() > 0
                ? (relayed->transport() == rt::TurnTransport::Tcp ? "relay-tcp" : "relay-udp")
                : "direct";
    rt::Log::Info("OnPlayerConnected: " + std::to_string(player.id) + " (" +
                  std::to_string(session ? session->connections() : 0) + " connected)");
}

void NetworkManager::OnPlayerDisconnected(rt::NetPlayer player) {
    rt::NetSession* session = Session();
    if (session) {
        // The leaver's calls and objects go first, so OnPlayerLeft finds the session already
        // cleared of them.
        session->RemoveRPCs(player.id);
        session->DestroyPlayerObjects(player.id);
    }
    MatchLink* rule = Rule();
    if (rule) rule->ChatMsg(">> Disconnected From Network");
    rt::Log::Info("OnPlayerDisconnected: " + std::to_string(session ? session->connections() : 0));
    if (rule) rule->OnPlayerLeft(player);
}

void NetworkManager::OnDisconnectedFromServer(rt::DisconnectReason reason) {
    rt::Log::Info("DisconnectedFromServer: " + std::string(rt::DisconnectReasonName(reason)));
    // Changed before the match is told, so OnHostLost already sees the new status.
    status(Status::DisconnectedFromServer);
    MatchLink* rule = Rule();
    if (rule) rule->ChatMsg(">> Disconnected From Server");
    if (rule) rule->OnHostLost(reason);
}

void NetworkManager::OnDestroy() {
    rt::NetSession* session = Session();
    // Only a host has an entry to withdraw, and it does so before its session closes. The relay
    // and the matchmaker are shut down in either role.
    if (session && session->IsServer()) {
        UnregisterHost();
        session->Disconnect();
    }
    matchmaker_->SetHostRelay(false, rt::TurnTransport::Udp);
    // Comes last, because withdrawing the entry and ending the relay both still go through the
    // matchmaker.
    matchmaker_->Close();
}
