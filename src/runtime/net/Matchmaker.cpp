/*
 * Brings a host and its clients together through a master server, over the socket that the session
 * owns. Update must be called regularly: it feeds the master client, keeps the relay alive and
 * sends wanted list requests, while Connect and ConnectThroughRelay wait over frames for the state
 * this changes. A host sets the master, may map a router port and run ConnectionTest, then
 * registers. A client takes a host list, then joins by introduction and punching or through the
 * host's relayed address. The master client lives only as long as the session's socket and is made
 * again when next needed.
 */
#include "runtime/net/Matchmaker.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <span>
#include <thread>

#include "runtime/core/Log.h"
#include "runtime/core/SteadyClock.h"
#include "runtime/net/MasterClient.h"
#include "runtime/net/NetHostDatagramPort.h"
#include "runtime/net/NetSession.h"
#include "runtime/net/PortMapper.h"
#include "runtime/net/RelayPath.h"
#include "runtime/net/SocketPath.h"
#include "runtime/net/UdpDatagramPort.h"

namespace rt {

namespace {

MasterClient::Settings MasterSettings() {
    MasterClient::Settings settings;
    const double stretch = GiveUpStretch();
    auto stretched = [stretch](int attempts) {
        return static_cast<int>(std::ceil(attempts * stretch));
    };
    settings.maxAttempts = stretched(settings.maxAttempts);
    settings.testAttempts = stretched(settings.testAttempts);
    settings.punchAttempts = stretched(settings.punchAttempts);
    // The opening rounds must outlast the gap between the two sides' introductions in wall
    // time, or a peer's first full punch reaches a router its own device has not opened yet.
    settings.openingPunches = stretched(settings.openingPunches);
    return settings;
}

bool IsLoopback(uint32_t ip) { return (ip >> 24) == 127; }

// The relay's allocation is bounded in wall time: a relay that has not allocated in this long
// over UDP is taken as blocked, and the TCP relay is tried.
constexpr double kHostAllocateBound = 4.0;

// Ignores the scale of the steady clock, and a change of the system's date does not move it. The
// relay's limits are measured with it.
double WallSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

// A loaded machine holds a process off the CPU for a moment now and then, and a sped-up run
// must not take that for a host that does not answer; a failed host is not tried again.
double GiveUpStretch() { return std::max(1.0, SteadyClockScale()); }

// Takes only a dotted IPv4 address and a port from 1 to 65535. A name, an IPv6 address, a missing
// port or text after the digits gives nullopt.
std::optional<NetAddress> ParseAddressWithPort(const std::string& text) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    uint16_t port = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data() + colon + 1, end, port);
    // A port such as 70000 does not fit 16 bits and comes back as an error from from_chars. Text
    // like 80x stops before the end and fails the second test.
    if (ec != std::errc() || ptr != end || port == 0) return std::nullopt;
    const std::string ip = text.substr(0, colon);
    if (!Matchmaker::IsIPv4(ip)) return std::nullopt;
    return NetAddress::Parse(ip, port);
}

// The answer of a look-up running on a worker thread. The worker keeps its own share, so a
// look-up that outlives the matchmaker (or its bound) writes to nobody.
struct Matchmaker::Lookup {
    // Guards both fields below, which the worker writes and PollLookup reads.
    std::mutex lock;
    bool done = false;
    // Empty after done means that the resolver failed, which differs from a list with no addresses
    // in it.
    std::optional<std::vector<ResolvedAddress>> answer;
};

Matchmaker::Matchmaker(SessionSource session, uint64_t guid)
    : session_(std::move(session)), guid_(guid) {}

Matchmaker::~Matchmaker() { Close(); }

// ---------------------------------------------------------------- names

Matchmaker::Resolver Matchmaker::SystemResolver() {
    // The returned function blocks for as long as the system's look-up takes, so StartLookup runs
    // it on its own thread.
    return [](const std::string& host) -> std::optional<std::vector<ResolvedAddress>> {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        // Naming one socket type keeps getaddrinfo from listing each address once per type.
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

// Splits at every dot, keeping empty pieces, so that a doubled or trailing dot is refused, either
// by the count of four or because an empty piece has no number.
bool Matchmaker::IsIPv4(const std::string& text) {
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
        // Also refuses an empty piece, a number too large for 32 bits, and any character after the
        // digits.
        if (ec != std::errc{} || end != p.data() + p.size()) return false;
        // Printed back it must read the same: no leading zeros, signs or blanks.
        if (std::to_string(value).size() != p.size()) return false;
        // The length test lets a negative such as -5 through, since it prints back as two
        // characters, so the sign is caught here.
        if (value < 0 || value > 255) return false;
    }
    return true;
}

// The fallback is returned as it is, without a check, both for a failed look-up and for an answer
// that holds no IPv4 address.
std::string Matchmaker::FirstIPv4(const std::optional<std::vector<ResolvedAddress>>& answer,
                                  const std::string& fallback) {
    if (!answer) return fallback;
    for (const ResolvedAddress& a : *answer) {
        // The text is checked as well as the flag, because the answer may come from a resolver the
        // caller supplied.
        if (a.ipv4 && IsIPv4(a.text)) return a.text;
    }
    return fallback;
}

// A second call replaces lookup_, and the first worker then finishes into a share that nobody
// reads. An empty resolver means the system's own.
void Matchmaker::StartLookup(const std::string& host, Resolver resolver) {
    auto lookup = std::make_shared<Lookup>();
    lookup_ = lookup;
    lookupStarted_ = SteadySeconds();
    Resolver resolve = resolver ? std::move(resolver) : SystemResolver();
    // Everything is captured by value and this is not captured, so the detached thread may outlive
    // the matchmaker.
    std::thread([lookup, resolve, host] {
        auto answer = resolve(host);
        // The lock is taken only after the resolver returns, so PollLookup never waits for a slow
        // look-up.
        std::lock_guard<std::mutex> hold(lookup->lock);
        lookup->answer = std::move(answer);
        lookup->done = true;
    }).detach();
}

// Gives nullopt both while the look-up runs and when there is none. An outcome is handed out once,
// and lookup_ is empty afterwards.
std::optional<Matchmaker::LookupOutcome> Matchmaker::PollLookup(double timeout) {
    if (!lookup_) return std::nullopt;
    LookupOutcome outcome;
    {
        std::lock_guard<std::mutex> hold(lookup_->lock);
        if (lookup_->done) {
            // A finished answer is tested before the time limit, so one that came late but before
            // this poll is still used.
            outcome.answer = std::move(lookup_->answer);
        } else if (SteadySeconds() - lookupStarted_ < timeout) {
            return std::nullopt;
        } else {
            outcome.timedOut = true;
        }
    }
    // Stands after the block so that the lock is released first. This may be the last share, and
    // the mutex would otherwise be destroyed while held.
    lookup_.reset();
    return outcome;
}

// ---------------------------------------------------------------- master client

void Matchmaker::SetMaster(uint32_t ip, uint16_t masterPort, uint16_t facilitatorPort) {
    // These values are read when a client is made. A master client that already exists keeps the
    // endpoints it was built with. The ip is in host byte order.
    masterSet_ = true;
    masterIp_ = ip;
    masterPort_ = masterPort;
    facilitatorPort_ = facilitatorPort;
}

// Builds the endpoints that peers on the same network are told to try, best one first, and no more
// than the protocol carries.
std::vector<zkm::Endpoint> Matchmaker::LanEndpoints(uint16_t port) const {
    // Peers that meet through a master on this machine are on this machine too.
    if (IsLoopback(masterIp_)) return {zkm::Endpoint{0x7f000001, port}};
    // Anywhere else a loopback endpoint only makes a peer punch its own port.
    std::vector<zkm::Endpoint> lan = LocalEndpoints(port);
    std::erase_if(lan, [](const zkm::Endpoint& e) { return IsLoopback(e.ip); });
    // The router's mapping goes first: strangers reach this device there whatever their
    // router does (the client punches it once, should it also be the endpoint the master saw).
    if (const auto mapped = MappedEndpoint(); mapped && mapped->port == port)
        lan.insert(lan.begin(), *mapped);
    // LocalEndpoints has already cut its list to the limit, so the mapping added in front can make
    // it one too long. The cut then takes the last address, not the mapping.
    if (lan.size() > zkm::kMaxLanEndpoints) lan.resize(zkm::kMaxLanEndpoints);
    return lan;
}

// Can be called before every use. It returns false, and makes nothing, while there is no master,
// no session or no open socket.
bool Matchmaker::EnsureMasterClient() {
    if (master_) return true;
    NetSession* session = session_();
    if (!masterSet_ || !session || session->host() == nullptr) return false;
    // The port asks for the host anew at each use instead of keeping a pointer, since the session
    // may close its socket at any time.
    port_ = std::make_unique<NetHostDatagramPort>([this]() -> NetHost* {
        NetSession* s = session_();
        return s ? s->host() : nullptr;
    });
    MasterClient::Settings settings = MasterSettings();
    settings.master = MasterEndpoint(masterPort_);
    settings.facilitator = MasterEndpoint(facilitatorPort_);
    // Uses the port the socket really has, as that is where peers must send.
    settings.lan = LanEndpoints(port_->LocalPort());
    master_ = std::make_unique<MasterClient>(*port_, settings, guid_);
    master_->onPunch = [this](const MasterClient::PunchResult& r) {
        // A host's own punches go unreported here, because these fields belong to the join that
        // Connect is waiting for.
        if (r.asHost) return;
        // Empty means that the punch is still running and false that it failed. Connect relies on
        // the difference.
        punched_ = r.ok;
        punchedPeer_ = r.peer;
        punchedViaLan_ = r.viaLan;
    };
    master_->onIntroduction = [this](const zkm::IntroductionMsg& m) {
        if (m.toHost) return;
        introduced_ = true;
        // True when the peer lists its public endpoint among its own, either because it holds that
        // address or because its router maps the port. Connect then reports Direct instead of
        // Punched.
        peerIsPublic_ =
            std::find(m.peerLan.begin(), m.peerLan.end(), m.peerPublic) != m.peerLan.end();
    };
    return true;
}

// Drops a client whose socket has closed before anything else uses it, then runs the master
// client, the relay and the wanted list in that order, so that credentials received now can serve
// the relay in the same call.
void Matchmaker::Update() {
    if (mapper_) {
        for (const std::string& note : mapper_->TakeNotes()) Log::Info(note);
    }
    NetSession* session = session_();
    if (master_ && session && session->host() == nullptr) {
        // The socket closed (a disconnect): its client goes with it, a new socket gets a new one.
        master_.reset();
        // Comes after the client, whose destructor still calls the port to remove its receiver.
        port_.reset();
        // The answer can no longer arrive, and a flag left set would keep ConnectThroughRelay from
        // asking again.
        listPending_ = false;
    }
    if (master_) {
        // Polled first, so that an answer it delivers can close a request before Update sends it
        // again or gives it up.
        port_->Poll();
        master_->Update(SteadySeconds());
    }
    UpdateRelay();
    // The wish stays until it can be sent, so a list asked for before there is a socket goes out
    // in a later frame. Only a caller that allowed it makes this open one.
    if (listWanted_ && masterSet_ && session) {
        if (session->host() == nullptr && listMayOpenSocket_) session->OpenSocket();
        if (session->host() != nullptr && EnsureMasterClient()) {
            master_->RequestHostList(*listWanted_);
            listWanted_.reset();
            listPending_ = true;
        }
    }
}

void Matchmaker::RegisterHost(const std::string& gameType, const std::string& gameName,
                              const std::string& comment, uint16_t players) {
    // Without a client nothing is kept for later, so the socket must be open before a host
    // registers.
    if (!EnsureMasterClient()) return;
    // Kept because UpdateRelay hands a relayed endpoint to the master client only while a
    // registration exists.
    registration_ = Registration{gameType, gameName, comment, players};
    master_->RegisterHost(gameType, gameName, comment, players);
}

// Also removes the router's mapping, which is of no use once the host is no longer listed.
void Matchmaker::UnregisterHost() {
    registration_.reset();
    if (master_) master_->UnregisterHost();
    StopPortMapping();
}

// ---------------------------------------------------------------- port mapping

void Matchmaker::StartPortMapping(uint16_t port, const std::string& description) {
    // One mapping exists at a time, so an earlier one is stopped even when the next line decides
    // that none is needed. With a loopback master all peers are on this machine.
    StopPortMapping();
    if (!masterSet_ || IsLoopback(masterIp_)) return;
    mapper_ = std::make_unique<PortMapper>();
    PortMapper::Settings settings;
    settings.description = description;
    // A host without such a router waits this long before its test: keep it short. A router
    // on the LAN answers in milliseconds; half a second is two NAT-PMP tries.
    settings.discoverMilliseconds = 500;
    settings.natPmpMilliseconds = 500;
    mapper_->Start(port, settings);
}

// No mapper counts as settled, so a host that never asked for a mapping does not wait.
bool Matchmaker::PortMappingSettled() const { return !mapper_ || mapper_->Settled(); }

std::optional<zkm::Endpoint> Matchmaker::MappedEndpoint() const {
    if (!mapper_) return std::nullopt;
    const auto m = mapper_->Current();
    if (!m) return std::nullopt;
    return m->external;
}

// Notes are taken after Stop, so those written while stopping are logged, and before the mapper
// that holds them is gone.
void Matchmaker::StopPortMapping() {
    if (!mapper_) return;
    mapper_->Stop();
    for (const std::string& note : mapper_->TakeNotes()) Log::Info(note);
    mapper_.reset();
}

bool Matchmaker::HostListed() const { return master_ && master_->IsRegistered(); }

bool Matchmaker::HostRegistrationUnanswered() const {
    return master_ && master_->RegistrationUnanswered();
}

// Only notes the wish, and Update sends it. A later call replaces one not yet sent. The game type
// is also remembered so that ConnectThroughRelay can ask for the same list again.
void Matchmaker::WantHostList(const std::string& gameType, bool mayOpenSocket) {
    listWanted_ = gameType;
    lastGameType_ = gameType;
    listMayOpenSocket_ = mayOpenSocket;
}

// Hands each finished list out once. Nullopt means that nothing new is ready, while an empty
// vector is a real answer with no hosts.
std::optional<std::vector<zkm::HostEntry>> Matchmaker::TakeHostList() {
    if (!listPending_ || !master_ || !master_->HostListReady()) return std::nullopt;
    listPending_ = false;
    // Built afresh from each list, so a host that no longer names a relay loses its old entry.
    listedRelays_.clear();
    for (const zkm::HostEntry& e : master_->HostList()) {
        if (e.relayed)
            listedRelays_.emplace_back(e.guid, NetAddress{e.relayed->ip, e.relayed->port});
    }
    return master_->HostList();
}

// ---------------------------------------------------------------- connection test

Routine Matchmaker::ConnectionTest(uint16_t port, std::function<zkm::TestResult()> source,
                                   double privateHold, TestOutcome& outcome) {
    // The outcome is written through a reference, so the caller must keep it until the routine
    // ends. With a source given, results come from there and no socket is opened.
    outcome = TestOutcome{};
    if (!source) {
        // The test runs on the port the server will listen on, before the server takes it, so
        // the tester sees this device's game port as strangers will.
        testPort_ = std::make_unique<UdpDatagramPort>();
        // With a master on this machine the test socket is bound to loopback. Otherwise zero binds
        // it on all interfaces.
        const uint32_t bindIp = IsLoopback(masterIp_) ? 0x7f000001 : 0;
        // When the port cannot be opened, port 0 lets the system choose one, and the test goes on
        // from there.
        if (!testPort_->Open(bindIp, port)) testPort_->Open(bindIp, 0);
        MasterClient::Settings settings = MasterSettings();
        settings.master = MasterEndpoint(masterPort_);
        settings.facilitator = MasterEndpoint(facilitatorPort_);
        settings.lan = LanEndpoints(port);
        testClient_ = std::make_unique<MasterClient>(*testPort_, settings, guid_);
        testPort_->SetReceiver(
            [client = testClient_.get()](zkm::Endpoint from, std::span<const uint8_t> bytes) {
                return client->HandleDatagram(from, bytes);
            });
        testClient_->RequestConnectionTest(port);
    }
    // A negative value means that no private result is being held at the moment.
    double privateSince = -1;
    zkm::TestResult last = zkm::TestResult::Undetermined;
    for (;;) {
        if (testClient_) {
            testPort_->Poll();
            testClient_->Update(SteadySeconds());
        }
        const zkm::TestResult r = source ? source() : testClient_->ConnectionTestResult();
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
                // Punch-through is turned on for failures and blocked ports too, so only a result
                // that shows the port reachable, or private without punching, leaves it off.
                outcome.punchThrough = true;
                break;
            case zkm::TestResult::PublicReachable:
                outcome.punchThrough = false;
                break;
            case zkm::TestResult::Undetermined:
                decisive = false;
                break;
            case zkm::TestResult::PrivateNoPunchThrough:
            case zkm::TestResult::PrivateWithPunchThrough: {
                // A host on a LAN, or beside the master, hears this for good: once it has held
                // a moment it decides, and only a mapping that punches asks for punch-through.
                const double now = SteadySeconds();
                // The hold starts again when one private result changes to the other, and the log
                // line is written then and not each frame.
                if (privateSince < 0 || r != last) {
                    privateSince = now;
                    Log::Info("Error in test routine, got " + name);
                }
                // With a hold of 2 seconds, a result first seen at 10.0 is accepted in the first
                // frame at or after 12.0.
                decisive = now - privateSince >= privateHold;
                if (decisive) outcome.punchThrough = r == zkm::TestResult::PrivateWithPunchThrough;
                break;
            }
            default:
                decisive = false;
                if (r != last)
                    Log::Info("Error in test routine, got " + std::to_string(static_cast<int>(r)));
                break;
        }
        if (r != zkm::TestResult::PrivateNoPunchThrough &&
            r != zkm::TestResult::PrivateWithPunchThrough) {
            // Any other result in between breaks the hold, so a private result has to last without
            // a gap.
            privateSince = -1;
        }
        last = r;
        if (decisive) {
            // Written one frame before the routine ends. The test socket is still open at that
            // point, so a server must wait for the end and not for the outcome.
            outcome.result = r;
            Log::Info(
                "Connection test: " + name +
                (outcome.punchThrough ? ", NAT punch-through on" : ", NAT punch-through off"));
        }
        co_await NextFrame();
        if (decisive) break;
    }
    // The client goes before the port it refers to. Closing the port then leaves it free for the
    // server.
    testClient_.reset();
    testPort_.reset();
}

// ---------------------------------------------------------------- client connect

const char* Matchmaker::JoinStepName(JoinStep step) {
    switch (step) {
        case JoinStep::Introduction:
            return "Introduction";
        case JoinStep::PunchThrough:
            return "PunchThrough";
        case JoinStep::Lan:
            return "Lan";
        case JoinStep::Direct:
            return "Direct";
        case JoinStep::Punched:
            return "Punched";
        case JoinStep::Relay:
            return "Relay";
        case JoinStep::NotIntroduced:
            return "NotIntroduced";
        case JoinStep::NoWayThrough:
            return "NoWayThrough";
    }
    // Reached only by a value that is none of the steps above.
    return "Introduction";
}

// Asks for an introduction, waits for it, waits for the punch, then connects to the endpoint that
// answered. With via set the punch must still succeed, but the session connects to via instead.
// onFailed must be callable and is called at most once, while onStep may be empty.
Routine Matchmaker::Connect(uint64_t hostGuid, double introductionTimeout,
                            std::optional<NetAddress> via,
                            std::function<void(ConnectError)> onFailed,
                            std::function<void(JoinStep)> onStep) {
    auto step = [&onStep](JoinStep s) {
        if (onStep) onStep(s);
    };
    NetSession* session = session_();
    const ConnectError opened = session ? session->OpenSocket() : ConnectError::CreateSocketFailure;
    if (opened != ConnectError::NoError || !EnsureMasterClient()) {
        // The socket's own error is passed on. CreateSocketFailure stands in when the socket
        // opened but no master client could be made.
        onFailed(opened != ConnectError::NoError ? opened : ConnectError::CreateSocketFailure);
        co_return;
    }
    // Both are cleared before the request, so an earlier join's result cannot end the waits below.
    punched_.reset();
    introduced_ = false;
    step(JoinStep::Introduction);
    master_->RequestIntroduction(hostGuid);
    // Stretched like the attempt counts: a timeout of 5 seconds at a clock scale of 4 becomes 20
    // seconds of that clock, which is still 5 of wall time.
    const double deadline = SteadySeconds() + introductionTimeout * GiveUpStretch();
    co_await WaitUntil([this, deadline] {
        // The punch is tested as well, since introduction and punch may both have happened before
        // this is looked at again.
        return introduced_ || punched_.has_value() || SteadySeconds() >= deadline;
    });
    if (introduced_ && !punched_) {
        step(JoinStep::PunchThrough);
        // The punch ends by itself, answered or not; the bound only guards a lost session.
        const double punchEnd = SteadySeconds() + introductionTimeout * GiveUpStretch();
        co_await WaitUntil(
            [this, punchEnd] { return punched_.has_value() || SteadySeconds() >= punchEnd; });
    }
    // A punch that failed and one that never reported are treated alike. The step tells whether
    // the introduction was missing or the way was closed.
    if (!punched_.value_or(false)) {
        step(introduced_ ? JoinStep::NoWayThrough : JoinStep::NotIntroduced);
        onFailed(ConnectError::ConnectionFailed);
        co_return;
    }
    // The first match wins, so a relay is named even when the peer answered on the LAN, and LAN
    // goes before a public peer.
    step(via              ? JoinStep::Relay
         : punchedViaLan_ ? JoinStep::Lan
         : peerIsPublic_  ? JoinStep::Direct
                          : JoinStep::Punched);
    // Looked up again because frames have passed since the first look, and the session may have
    // changed or gone.
    session = session_();
    const NetAddress target = via ? *via : NetAddress{punchedPeer_.ip, punchedPeer_.port};
    const ConnectError e = session ? session->Connect(target) : ConnectError::ConnectionFailed;
    if (e != ConnectError::NoError) onFailed(e);
}

// ---------------------------------------------------------------- the relay

std::optional<TurnCredentials> Matchmaker::Credentials() const {
    // The credentials live in the master client and go with it when the socket closes, so callers
    // read them again after a wait.
    if (!master_) return std::nullopt;
    return master_->LatestTurnCredentials();
}

std::optional<NetAddress> Matchmaker::ListedRelay(uint64_t hostGuid) const {
    for (const auto& [guid, relayed] : listedRelays_)
        if (guid == hostGuid) return relayed;
    return std::nullopt;
}

// True only when the relay belongs to the socket in use now and that socket has a route for the
// peer.
bool Matchmaker::ReachedThroughRelay(const NetAddress& peer) const {
    NetSession* session = session_();
    NetHost* host = session ? session->host() : nullptr;
    return relay_ && host != nullptr && relay_->On(*host) && host->path().HasRoute(peer);
}

// Sets the host's wish and makes UpdateRelay start over, including after it had given up. A relay
// made for a client's join is left alone.
void Matchmaker::SetHostRelay(bool wanted, TurnTransport transport) {
    if (!wanted && relayForHost_) {
        relay_.reset();
        relayForHost_ = false;
        // Takes the endpoint out of the registration, so that the list stops sending clients to an
        // allocation that is gone.
        if (master_) master_->SetRelayedEndpoint(std::nullopt);
    }
    hostRelayWanted_ = wanted;
    hostRelayTransport_ = transport;
    // Starting with TCP counts as having tried it, so a single failure then ends the attempts.
    // Starting with UDP leaves TCP as a second try.
    hostRelayTriedTcp_ = transport == TurnTransport::Tcp;
    relayGaveUp_ = false;
    registeredRelay_.reset();
}

// Works in steps over many frames: create the relay, wait for its allocation, admit peers,
// register the endpoint. A failed UDP try is followed by one over TCP.
void Matchmaker::UpdateRelay() {
    NetSession* session = session_();
    NetHost* host = session ? session->host() : nullptr;
    if (relay_ && (host == nullptr || !relay_->On(*host))) {
        // The socket it spoke from is gone; a new socket gets an allocation of its own.
        relay_.reset();
        relayForHost_ = false;
        registeredRelay_.reset();
    }
    // Ticked for a client's relay too, before the tests that apply only to a host.
    if (relay_) relay_->Tick();
    if (!hostRelayWanted_ || host == nullptr || !session->IsServer()) return;
    if (!relay_) {
        if (relayGaveUp_) return;
        const auto credentials = Credentials();
        // Credentials come with the master's answers, so their absence is not a failure and is
        // looked at again in the next call.
        if (!credentials) return;
        const TurnTransport transport =
            hostRelayTriedTcp_ ? TurnTransport::Tcp : hostRelayTransport_;
        relay_ = std::make_unique<RelayPath>(*host, *credentials, transport);
        relayForHost_ = true;
        relayStarted_ = WallSeconds();
        relayAdmitted_ = false;
        relay_->Start();
        return;
    }
    // A client's relay has its own waiting and time limit in ConnectThroughRelay.
    if (!relayForHost_) return;
    if (relay_->ready()) {
        // Done once per allocation. The flag is cleared whenever a new host relay is made.
        if (!relayAdmitted_) {
            relay_->AdmitRelayPeers();
            relayAdmitted_ = true;
        }
        const auto relayed = relay_->relayed();
        // When the relay is ready before the host has registered, this stays open and passes in a
        // later frame. Comparing with the last endpoint keeps it from registering again in every
        // frame.
        if (relayed && registeredRelay_ != relayed && master_ && registration_) {
            // Clients that cannot punch through find the relayed endpoint in the host list.
            registeredRelay_ = relayed;
            // The master client registers again with it at once.
            master_->SetRelayedEndpoint(zkm::Endpoint{relayed->ip, relayed->port});
            Log::Info("Relay: hosting also at " + relayed->ToString() +
                      (relay_->transport() == TurnTransport::Tcp ? " (over TCP)" : " (over UDP)"));
        }
        return;
    }
    // Each transport gets 4 seconds of wall time, so a relay that answers on neither is given up
    // about 8 seconds after the first try.
    if (relay_->failed() || WallSeconds() - relayStarted_ > kHostAllocateBound) {
        Log::Info("Relay: no allocation over " +
                  std::string(relay_->transport() == TurnTransport::Tcp ? "TCP" : "UDP") + ": " +
                  relay_->failure());
        // Reset only after the log line has read its failure. The next call then makes the TCP
        // relay, or stops at relayGaveUp_ until SetHostRelay clears it.
        relay_.reset();
        relayForHost_ = false;
        if (!hostRelayTriedTcp_) {
            hostRelayTriedTcp_ = true;
        } else {
            relayGaveUp_ = true;
        }
    }
}

Routine Matchmaker::ConnectThroughRelay(uint64_t hostGuid, TurnTransport transport,
                                        double allocateTimeout,
                                        std::function<void(ConnectError)> onFailed,
                                        std::string& why) {
    // The reason is written through a reference that must live until the routine ends. It stays
    // empty unless one of the steps before the session's own Connect fails.
    why.clear();
    NetSession* session = session_();
    const ConnectError opened = session ? session->OpenSocket() : ConnectError::CreateSocketFailure;
    if (opened != ConnectError::NoError || !EnsureMasterClient()) {
        why = "no socket";
        onFailed(opened != ConnectError::NoError ? opened : ConnectError::CreateSocketFailure);
        co_return;
    }
    // The credentials come with the master's answers: a client that has listed hosts has them,
    // unless the master names no relay, and then there is nothing to wait for.
    if (!Credentials()) {
        why = "the master named no relay";
        onFailed(ConnectError::ConnectionFailed);
        co_return;
    }
    // A host registers its relayed endpoint a moment after it opens: a list read before that
    // does not have it yet, so ask for fresh ones for a while.
    const double listDeadline = WallSeconds() + allocateTimeout;
    // Lives in the coroutine's frame, so the condition below can keep a reference to it over the
    // frames it waits.
    double nextList = 0;
    co_await WaitUntil([this, hostGuid, listDeadline, &nextList] {
        // ListedRelay sees only lists taken through TakeHostList, so something must go on taking
        // them while this waits. That call also clears listPending_, which lets the next request
        // go out.
        if (ListedRelay(hostGuid) || WallSeconds() >= listDeadline) return true;
        // One request is in flight at a time, and a new one is made no sooner than half a second
        // after the last.
        if (lastGameType_ && WallSeconds() >= nextList && !listPending_) {
            WantHostList(*lastGameType_, false);
            nextList = WallSeconds() + 0.5;
        }
        return false;
    });
    // Read again after the wait, since a closed socket takes the master client and its credentials
    // with it.
    const auto credentials = Credentials();
    const auto target = ListedRelay(hostGuid);
    session = session_();
    if (!credentials || !target || !session || session->host() == nullptr) {
        why = !credentials ? "the master named no relay" : "the host has no relayed address";
        onFailed(ConnectError::ConnectionFailed);
        co_return;
    }
    relay_ = std::make_unique<RelayPath>(*session->host(), *credentials, transport);
    // Keeps UpdateRelay from handling this one as a host's: it is only ticked there, and dropped
    // if its socket goes away.
    relayForHost_ = false;
    relay_->Start();
    const double deadline = WallSeconds() + allocateTimeout;
    co_await WaitUntil([this, deadline] {
        // The empty test comes first because UpdateRelay may drop the relay during the wait, when
        // the socket closes or changes.
        return !relay_ || relay_->ready() || relay_->failed() || WallSeconds() >= deadline;
    });
    if (!relay_ || !relay_->ready()) {
        // The text is copied before the relay that owns it is reset.
        why = relay_ && !relay_->failure().empty() ? relay_->failure() : "no answer from the relay";
        relay_.reset();
        onFailed(ConnectError::ConnectionFailed);
        co_return;
    }
    // The relay is told of the host's address before the session connects to it, so that the first
    // packets can already take that route.
    relay_->Reach(*target);
    Log::Info("Relay: reaching the host at " + target->ToString() + " from " +
              relay_->relayed().value_or(NetAddress{}).ToString());
    session = session_();
    const ConnectError e = session ? session->Connect(*target) : ConnectError::ConnectionFailed;
    if (e != ConnectError::NoError) onFailed(e);
}

// Also run by the destructor, and harmless when called twice, since each step does nothing once
// its object is gone.
void Matchmaker::Close() {
    StopPortMapping();
    relay_.reset();
    // The socket's raw handler points at this client: take it off first.
    master_.reset();
    port_.reset();
    // Here too the client goes first, because its destructor calls the port.
    testClient_.reset();
    testPort_.reset();
}

}  // namespace rt
