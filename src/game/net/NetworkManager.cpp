#include "game/net/NetworkManager.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>

#include "game/fighter/MatchView.h"
#include "game/net/MatchLink.h"
#include "runtime/audio/Audio.h"
#include "runtime/core/Log.h"
#include "runtime/core/SteadyClock.h"
#include "runtime/net/MasterClient.h"
#include "runtime/net/NetHostDatagramPort.h"
#include "runtime/net/NetSession.h"
#include "runtime/net/NetworkView.h"
#include "runtime/net/UdpDatagramPort.h"
#include "runtime/platform/Config.h"
#include "runtime/platform/DeviceInfo.h"
#include "runtime/scene/Engine.h"
#include "runtime/scene/Message.h"

namespace {

// The run's scaled steady clock: a run with a time scale times out and retries that much sooner.
double SteadySeconds() { return rt::SteadySeconds(); }

// How many times longer, on the scaled clock, a give-up window of the transport lasts: the
// master's retries, the connection test and a punch-through resend as often as the time scale
// says, but give up only after the wall time they take at scale 1. A loaded machine holds a
// process off the CPU for a moment now and then, and a sped-up run must not take that for a
// host that does not answer; a failed host is not tried again.
double GiveUpStretch() { return std::max(1.0, rt::SteadyClockScale()); }

rt::MasterClient::Settings MasterSettings() {
    rt::MasterClient::Settings settings;
    const double stretch = GiveUpStretch();
    auto stretched = [stretch](int attempts) {
        return static_cast<int>(std::ceil(attempts * stretch));
    };
    settings.maxAttempts = stretched(settings.maxAttempts);
    settings.testAttempts = stretched(settings.testAttempts);
    settings.punchAttempts = stretched(settings.punchAttempts);
    return settings;
}

// Names and ids come from their own source: the scene's seeded random numbers belong to the
// bout, and drawing from them here would change how an offline bout plays.
std::mt19937_64& NameRandom() {
    static std::mt19937_64 random{std::random_device{}()};
    return random;
}

std::optional<uint32_t> ParseDotted(const std::string& text) {
    if (!NetworkManager::IsIPv4(text)) return std::nullopt;
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
    return ntohl(a.s_addr);
}

std::string Hex16(uint64_t v) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

// "a.b.c.d:port", or nothing.
std::optional<rt::NetAddress> ParseAddressWithPort(const std::string& text) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    uint16_t port = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data() + colon + 1, end, port);
    if (ec != std::errc() || ptr != end || port == 0) return std::nullopt;
    const std::string ip = text.substr(0, colon);
    if (!NetworkManager::IsIPv4(ip)) return std::nullopt;
    return rt::NetAddress::Parse(ip, port);
}

bool IsLoopback(uint32_t ip) { return (ip >> 24) == 127; }

}  // namespace

// The answer of a look-up running on a worker thread. The worker keeps its own share, so a
// look-up that outlives the component (or its bound) writes to nobody.
struct NetworkManager::Lookup {
    std::mutex lock;
    bool done = false;
    std::optional<std::vector<ResolvedAddress>> answer;
};

NetworkManager::NetworkManager() = default;
NetworkManager::~NetworkManager() = default;

NetworkManager::Resolver NetworkManager::SystemResolver() {
    return [](const std::string& host) -> std::optional<std::vector<ResolvedAddress>> {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* list = nullptr;
        if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || list == nullptr)
            return std::nullopt;
        std::vector<ResolvedAddress> out;
        for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
            char text[INET6_ADDRSTRLEN] = {};
            if (a->ai_family == AF_INET) {
                inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, text,
                          sizeof text);
                out.push_back({true, text});
            } else if (a->ai_family == AF_INET6) {
                inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr, text,
                          sizeof text);
                out.push_back({false, text});
            }
        }
        freeaddrinfo(list);
        return out;
    };
}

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
        const MatchLink* rule = GetComponent<MatchLink>();
        session->DeclareNetworkTemplate(rule ? rule->NetworkFighterTemplate() : "OnPlayer", true);
    }
    const rt::Config& config = engine().config();
    // The screen's sleep and running in the background are the desktop window's defaults.

    // The defaults are the shipped configuration's.
    masterServerHost = config.GetString("net.masterServerHost");
    masterServerFallback = config.GetString("net.masterServerFallback");
    connectVia = config.GetString("net.connectVia");
    masterServerPort = config.GetInt("net.masterServerPort");
    natFacilitatorPort = config.GetInt("net.natFacilitatorPort");
    serverPort = config.GetInt("net.serverPort");
    masterServerIP = masterServerFallback;
    guid_ = NameRandom()();
    if (guid_ == 0) guid_ = 1;
}

void NetworkManager::Start() {
    if (IsIPv4(masterServerHost)) {
        masterServerIP = masterServerHost;
        addressKnown_ = true;
        rt::Log::Info("Master server " + masterServerIP + " (from an address)");
    } else {
        // The look-up runs beside the frame; the launch and the host list wait for it.
        StartLookup();
    }
    std::uniform_int_distribution<int> number(0, 99999998);
    playerName = "Player" + std::to_string(number(NameRandom()));
    serverName = "Server" + std::to_string(number(NameRandom()));
    // The start-up list request goes out once this device opens its game socket (to host
    // or to join), so a match that never goes online sends nothing.
    hostList_.clear();
    if (hostListSource) {
        hostList_ = hostListSource();
        return;
    }
    listWanted_ = true;
    listMayOpenSocket_ = false;
}

void NetworkManager::StartLookup() {
    auto lookup = std::make_shared<Lookup>();
    lookup_ = lookup;
    lookupStarted_ = SteadySeconds();
    Resolver resolve = resolver ? resolver : SystemResolver();
    std::thread([lookup, resolve, host = masterServerHost] {
        auto answer = resolve(host);
        std::lock_guard<std::mutex> hold(lookup->lock);
        lookup->answer = std::move(answer);
        lookup->done = true;
    }).detach();
}

void NetworkManager::PollLookup() {
    if (!lookup_) return;
    std::optional<std::vector<ResolvedAddress>> answer;
    {
        std::lock_guard<std::mutex> hold(lookup_->lock);
        if (lookup_->done) {
            answer = std::move(lookup_->answer);
        } else if (SteadySeconds() - lookupStarted_ < resolveTimeout) {
            return;
        } else {
            rt::Log::Info("Master server name " + masterServerHost + " did not resolve in time");
        }
    }
    lookup_.reset();
    masterServerIP = FirstIPv4(answer, masterServerIP);
    addressKnown_ = true;
    rt::Log::Info("Master server " + masterServerIP + " (from the name " + masterServerHost + ")");
}

std::string NetworkManager::FirstIPv4(const std::optional<std::vector<ResolvedAddress>>& answer,
                                      const std::string& fallback) {
    if (!answer) return fallback;
    for (const ResolvedAddress& a : *answer) {
        if (a.ipv4 && IsIPv4(a.text)) return a.text;
    }
    return fallback;
}

std::string NetworkManager::gethostbyname(const std::string& host) {
    const Resolver resolve = resolver ? resolver : SystemResolver();
    return FirstIPv4(resolve(host), masterServerIP);
}

bool NetworkManager::IsIPv4(const std::string& text) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t dot = text.find('.', from);
        parts.push_back(
            text.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
        if (dot == std::string::npos) break;
        from = dot + 1;
    }
    if (parts.size() != 4) return false;
    for (const std::string& p : parts) {
        int32_t value = 0;
        const auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), value);
        if (ec != std::errc{} || end != p.data() + p.size()) return false;
        // Printed back it must read the same: no leading zeros, signs or blanks.
        if (std::to_string(value).size() != p.size()) return false;
        if (value < 0 || value > 255) return false;
    }
    return true;
}

// ---------------------------------------------------------------- per frame

void NetworkManager::Update() {
    PollLookup();
    rt::NetSession* session = Session();
    if (master_ && session && session->host() == nullptr) {
        // The socket closed (a disconnect): its client goes with it, a new socket gets a new one.
        master_.reset();
        port_.reset();
        listPending_ = false;
    }
    const double now = SteadySeconds();
    if (master_) {
        port_->Poll();
        master_->Update(now);
    }
    if (listWanted_ && addressKnown_ && session) {
        if (session->host() == nullptr && listMayOpenSocket_) session->OpenSocket();
        if (session->host() != nullptr && EnsureMasterClient()) {
            master_->RequestHostList(gameTypeName);
            listWanted_ = false;
            listPending_ = true;
        }
    }
    if (listPending_ && master_ && master_->HostListReady()) {
        listPending_ = false;
        hostList_.clear();
        for (const zkm::HostEntry& h : master_->HostList()) {
            hostList_.push_back({h.gameName, h.comment, h.players, Hex16(h.guid)});
        }
    }
}

rt::NetSession* NetworkManager::Session() {
    return dynamic_cast<rt::NetSession*>(&engine().network());
}

MatchLink* NetworkManager::Rule() {
    if (auto* sibling = GetComponent<MatchLink>()) return sibling;
    return dynamic_cast<MatchLink*>(MatchView::Get());
}

zkm::Endpoint NetworkManager::MasterEndpoint(int port) const {
    return zkm::Endpoint{ParseDotted(masterServerIP).value_or(0), static_cast<uint16_t>(port)};
}

std::vector<zkm::Endpoint> NetworkManager::LanEndpoints(uint16_t port) const {
    // Peers that meet through a master on this machine are on this machine too.
    if (IsLoopback(MasterEndpoint(0).ip)) return {zkm::Endpoint{0x7f000001, port}};
    std::vector<zkm::Endpoint> lan = rt::LocalEndpoints(port);
    if (lan.size() > zkm::kMaxLanEndpoints) lan.resize(zkm::kMaxLanEndpoints);
    return lan;
}

bool NetworkManager::EnsureMasterClient() {
    if (master_) return true;
    rt::NetSession* session = Session();
    if (!session || session->host() == nullptr || !addressKnown_) return false;
    port_ = std::make_unique<rt::NetHostDatagramPort>([this]() -> rt::NetHost* {
        rt::NetSession* s = Session();
        return s ? s->host() : nullptr;
    });
    rt::MasterClient::Settings settings = MasterSettings();
    settings.master = MasterEndpoint(masterServerPort);
    settings.facilitator = MasterEndpoint(natFacilitatorPort);
    settings.lan = LanEndpoints(port_->LocalPort());
    master_ = std::make_unique<rt::MasterClient>(*port_, settings, guid_);
    master_->onPunch = [this](const rt::MasterClient::PunchResult& r) {
        if (r.asHost) return;
        punched_ = r.ok;
        punchedPeer_ = r.peer;
    };
    return true;
}

std::string NetworkManager::guid() const { return Hex16(guid_); }

void NetworkManager::status(Status s) { status_ = s; }

const char* NetworkManager::StatusName(Status s) {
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
        return;
    }
    listWanted_ = true;
    listMayOpenSocket_ = true;
}

void NetworkManager::RegisterHost(const std::string& gameName, const std::string& comment) {
    rt::NetSession* session = Session();
    if (!session || !EnsureMasterClient()) return;
    master_->RegisterHost(gameTypeName, gameName, comment,
                          static_cast<uint16_t>(session->connections() + 1));
}

void NetworkManager::UnregisterHost() {
    if (master_) master_->UnregisterHost();
}

// ---------------------------------------------------------------- host launch

void NetworkManager::LaunchServer(const std::string& gameName) {
    rt::Log::Info("Start LaunchServer " + gameName);
    status(Status::LaunchingServer);
    if (launchRoutine_ != 0) StopRoutine(launchRoutine_);
    launchRoutine_ = StartRoutine(LaunchRoutine(gameName));
}

rt::Routine NetworkManager::LaunchRoutine(std::string gameName) {
    co_await rt::WaitUntil([this] { return addressKnown_; });
    co_await NatTestRoutine();
    rt::NetSession* session = Session();
    const rt::ConnectError error =
        session ? session->InitializeServer(32, static_cast<uint16_t>(serverPort), useNat)
                : rt::ConnectError::CreateSocketFailure;
    if (error != rt::ConnectError::NoError) {
        rt::Log::Info("Can't Launch Server");
        // The log is off on a player's device: the chat tells the player the host is not up.
        if (MatchLink* rule = Rule()) {
            rule->ChatMsg(">> Can't Launch Server: " + std::string(rt::ConnectErrorText(error)));
        }
        status(Status::LaunchServerFailed);
        co_return;
    }
    RegisterHost(gameName, "Open");
}

rt::Routine NetworkManager::NatTestRoutine() {
    useNat = false;
    if (!testResultSource) {
        // The test runs on the port the server will listen on, before the server takes it, so
        // the tester sees this device's game port as strangers will.
        testPort_ = std::make_unique<rt::UdpDatagramPort>();
        const uint32_t bindIp = IsLoopback(MasterEndpoint(0).ip) ? 0x7f000001 : 0;
        if (!testPort_->Open(bindIp, static_cast<uint16_t>(serverPort))) testPort_->Open(bindIp, 0);
        rt::MasterClient::Settings settings = MasterSettings();
        settings.master = MasterEndpoint(masterServerPort);
        settings.facilitator = MasterEndpoint(natFacilitatorPort);
        settings.lan = LanEndpoints(static_cast<uint16_t>(serverPort));
        testClient_ = std::make_unique<rt::MasterClient>(*testPort_, settings, guid_);
        testPort_->SetReceiver(
            [client = testClient_.get()](zkm::Endpoint from, std::span<const uint8_t> bytes) {
                return client->HandleDatagram(from, bytes);
            });
        testClient_->RequestConnectionTest(static_cast<uint16_t>(serverPort));
    }
    double privateSince = -1;
    zkm::TestResult last = zkm::TestResult::Undetermined;
    for (;;) {
        if (testClient_) {
            testPort_->Poll();
            testClient_->Update(SteadySeconds());
        }
        const zkm::TestResult r =
            testResultSource ? testResultSource() : testClient_->ConnectionTestResult();
        const std::string name(zkm::TestResultName(r));
        bool decisive = true;
        switch (r) {
            case zkm::TestResult::Error:
            case zkm::TestResult::PublicPortBlocked:
            case zkm::TestResult::PublicNoServer:
            case zkm::TestResult::LimitedPortRestricted:
            case zkm::TestResult::LimitedSymmetric:
            case zkm::TestResult::PunchThroughFullCone:
            case zkm::TestResult::PunchThroughAddressRestricted:
                useNat = true;
                break;
            case zkm::TestResult::PublicReachable:
                useNat = false;
                break;
            case zkm::TestResult::Undetermined:
                decisive = false;
                break;
            case zkm::TestResult::PrivateNoPunchThrough:
            case zkm::TestResult::PrivateWithPunchThrough: {
                // A host on a LAN, or beside the master, hears this for good: once it has held
                // a moment it decides, and only a mapping that punches asks for punch-through.
                const double now = SteadySeconds();
                if (privateSince < 0 || r != last) {
                    privateSince = now;
                    rt::Log::Info("Error in test routine, got " + name);
                }
                decisive = now - privateSince >= privateResultHold;
                if (decisive) useNat = r == zkm::TestResult::PrivateWithPunchThrough;
                break;
            }
            default:
                decisive = false;
                if (r != last)
                    rt::Log::Info("Error in test routine, got " +
                                  std::to_string(static_cast<int>(r)));
                break;
        }
        if (r != zkm::TestResult::PrivateNoPunchThrough &&
            r != zkm::TestResult::PrivateWithPunchThrough) {
            privateSince = -1;
        }
        last = r;
        if (decisive) {
            rt::Log::Info("Connection test: " + name +
                          (useNat ? ", NAT punch-through on" : ", NAT punch-through off"));
        }
        co_await rt::NextFrame();
        if (decisive) break;
    }
    testClient_.reset();
    testPort_.reset();
}

// ---------------------------------------------------------------- client connect

void NetworkManager::ConnectToServer(const std::string& guid, bool /*flag*/) {
    status(Status::ConnectingToServer);
    if (connectHook) {
        connectHook(guid);
        return;
    }
    uint64_t id = 0;
    const auto [end, ec] = std::from_chars(guid.data(), guid.data() + guid.size(), id, 16);
    if (ec != std::errc{} || end != guid.data() + guid.size() || id == 0) {
        OnFailedToConnect(rt::ConnectError::IncorrectParameters);
        return;
    }
    if (connectRoutine_ != 0) StopRoutine(connectRoutine_);
    connectRoutine_ = StartRoutine(ConnectRoutine(id));
}

void NetworkManager::StopConnecting() {
    if (connectRoutine_ != 0) StopRoutine(connectRoutine_);
    connectRoutine_ = 0;
}

rt::Routine NetworkManager::ConnectRoutine(uint64_t hostGuid) {
    co_await rt::WaitUntil([this] { return addressKnown_; });
    rt::NetSession* session = Session();
    const rt::ConnectError opened =
        session ? session->OpenSocket() : rt::ConnectError::CreateSocketFailure;
    if (opened != rt::ConnectError::NoError || !EnsureMasterClient()) {
        OnFailedToConnect(
            opened != rt::ConnectError::NoError ? opened : rt::ConnectError::CreateSocketFailure);
        co_return;
    }
    punched_.reset();
    master_->RequestIntroduction(hostGuid);
    const double deadline = SteadySeconds() + introductionTimeout * GiveUpStretch();
    co_await rt::WaitUntil(
        [this, deadline] { return punched_.has_value() || SteadySeconds() >= deadline; });
    if (!punched_.value_or(false)) {
        OnFailedToConnect(rt::ConnectError::ConnectionFailed);
        co_return;
    }
    session = Session();
    rt::NetAddress target{punchedPeer_.ip, punchedPeer_.port};
    if (const auto via = ParseAddressWithPort(connectVia)) target = *via;
    const rt::ConnectError e =
        session ? session->Connect(target) : rt::ConnectError::ConnectionFailed;
    if (e != rt::ConnectError::NoError) OnFailedToConnect(e);
}

// ---------------------------------------------------------------- networking events

void NetworkManager::OnServerInitialized() {
    rt::Log::Info("Host Start");
    if (MatchLink* rule = Rule()) rule->ChatMsg(">> Host Start");
    status(Status::ServerLaunched);
}

void NetworkManager::OnConnectedToServer() {
    status(Status::ConnectedToServer);
    MatchLink* rule = Rule();
    if (rule) {
        rule->OnConnectedToHost();
        if (auto* view = GetComponent<rt::NetworkView>()) {
            view->RPC("GameStat", rt::RpcMode::Others,
                      {int32_t{0}, rule->GreetingName(), rule->ScoreText()});
        }
        rule->ChatMsg("OnConnectedToServer");
    }
    rt::Log::Info("OnConnectedToServer");
}

void NetworkManager::OnFailedToConnect(rt::ConnectError error) {
    rt::Log::Info("FailedToConnect: " + std::string(rt::ConnectErrorName(error)));
    status(Status::ConnectToServerFailed);
    if (MatchLink* rule = Rule()) rule->OnConnectFailed();
}

void NetworkManager::OnPlayerConnected(rt::NetPlayer player) {
    rt::NetSession* session = Session();
    rt::Log::Info("OnPlayerConnected: " + std::to_string(player.id) + " (" +
                  std::to_string(session ? session->connections() : 0) + " connected)");
}

void NetworkManager::OnPlayerDisconnected(rt::NetPlayer player) {
    rt::NetSession* session = Session();
    if (session) {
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
    status(Status::DisconnectedFromServer);
    MatchLink* rule = Rule();
    if (rule) rule->ChatMsg(">> Disconnected From Server");
    if (rule) rule->OnHostLost();
}

void NetworkManager::OnDestroy() {
    rt::NetSession* session = Session();
    if (session && session->IsServer()) {
        UnregisterHost();
        session->Disconnect();
    }
    // The socket's raw handler points at this component's client: take it off first.
    master_.reset();
    port_.reset();
    testClient_.reset();
    testPort_.reset();
}
