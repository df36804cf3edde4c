#pragma once
// The master's logic, without sockets: datagrams go in with the socket they arrived on, and
// answers go out through a send function. The daemon wires it to real sockets; tests and the
// benchmark drive it directly or through the daemon.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "master/ConnectionTester.h"
#include "master/HostRegistry.h"
#include "master/MasterProtocol.h"
#include "master/RateLimiter.h"

namespace zkm {

// The master's sockets. Main takes registrations, lists and tests; Facilitator takes
// introductions and the tester's mapping check; the two tester sockets send probes only;
// Outside, on an address of its own, takes only the tester's outside check.
enum class Socket : uint8_t {
    Main = 0,
    Facilitator = 1,
    TesterPort = 2,
    TesterAddress = 3,
    Outside = 4
};
constexpr size_t kSocketCount = 5;

struct MasterSettings {
    double hostTimeout = 45.0;      // a host silent this long is dropped
    double challengePeriod = 30.0;  // a token is good for this period and the one after
    int maxHostsPerIp = 4;
    double ratePerSecond = 20.0;  // datagrams per second per address, after the burst
    double rateBurst = 40.0;
    double testWindow = 1.0;        // how long the tester waits for its probes to come back
    bool haveSecondAddress = true;  // whether the TesterAddress socket has an address of its own
    // The relay this master hands out credentials for (none: no relay), the secret it shares
    // with it and how long each set of credentials lasts.
    std::optional<Endpoint> relayServer;
    std::string relaySecret;
    uint32_t relayTtl = 3600;
};

// Counters the daemon prints with --stats-every.
struct MasterStats {
    uint64_t datagramsIn = 0;
    uint64_t clientsServed = 0;  // host lists and introductions answered
    uint64_t listsBuilt = 0;     // host lists built from the registry
    uint64_t registrationsAccepted = 0;
    uint64_t relayGrants = 0;  // relay credentials handed out
    // Dropped datagrams, by reason.
    uint64_t droppedMalformed = 0;
    uint64_t droppedRateLimited = 0;
    uint64_t droppedUnknownHost = 0;
    uint64_t droppedTooManyHosts = 0;
    uint64_t droppedIdTaken = 0;
    uint64_t droppedUnmatched = 0;  // probe answers or checks for no running test
    uint64_t droppedOversizedAnswer =
        0;                             // an answer to an unverified sender would exceed its request
    uint64_t registryUnavailable = 0;  // registrations the shared registry did not take
    // Dropped datagrams by the kind byte they carried (0: no magic).
    std::array<uint64_t, 256> droppedByKind{};
    // Bytes in and out per kind byte for senders not yet verified (index: the kind byte; 0 for
    // datagrams without the magic).
    std::array<uint64_t, 256> unverifiedIn{};
    std::array<uint64_t, 256> unverifiedOut{};
};

class MasterServer {
  public:
    using SendFn = std::function<bool(Socket, Endpoint, std::span<const uint8_t>)>;
    using LogFn = std::function<void(std::string_view)>;

    MasterServer(MasterSettings settings, std::unique_ptr<HostRegistry> registry, SendFn send,
                 LogFn log);

    void OnDatagram(Socket socket, Endpoint from, std::span<const uint8_t> bytes, double now);
    // Drops silent hosts and settles connection tests whose window has passed.
    void Tick(double now);

    const MasterStats& Stats() const { return stats_; }
    const HostRegistry& Registry() const { return *registry_; }
    size_t RunningTests() const { return tester_.Running(); }
    // The token a sender at `from` must echo at time `now`.
    Token TokenFor(Endpoint from, double now) const;
    // The endpoint of the Outside socket, named in every test answer (none by default).
    void SetOutsideEndpoint(Endpoint e) { outside_ = e; }
    // This process's name among the masters sharing a registry: random, made at start.
    const std::string& InstanceId() const { return instanceId_; }

  private:
    bool Verified(const Token& token, Endpoint from, double now) const;
    void Reply(Socket socket, Endpoint to, const ServerMessage& msg);
    void HandleRegister(const RegisterMsg& m, Endpoint from, double now);
    void HandleUnregister(const UnregisterMsg& m, Endpoint from);
    void HandleList(Socket socket, const ListRequestMsg& m, Endpoint from, double now);

    // A game type's host list as built pages, shared by every list request until the table
    // changes (and then at most once per rebuild period while it is large), so a request
    // costs the pages it is sent and a search of the ids, whatever else is registered.
    struct BuiltList {
        double builtAt = 0, usedAt = 0;
        uint64_t generation = 0;
        std::vector<HostEntry> hosts;   // by ascending id
        std::vector<size_t> pageStart;  // index in `hosts` of each page's first host
        std::vector<Bytes> pages;       // encoded, stamped per answer
    };
    const BuiltList& ListFor(const std::string& gameType, double now);
    void HandleIntro(Socket socket, const IntroRequestMsg& m, Endpoint from);
    // Fresh relay credentials for `to`, named after `id`, when a relay is configured.
    void GrantRelay(Socket socket, Endpoint to, const std::string& id);

    MasterSettings settings_;
    std::unique_ptr<HostRegistry> registry_;
    SendFn send_;
    LogFn log_;
    std::array<uint8_t, 16> secret_{};
    // Verified senders and the rest are counted apart: a datagram forged with a victim's
    // source address carries no valid token, so it can only spend the budget for challenges.
    RateLimiter verifiedLimiter_, unverifiedLimiter_;
    ConnectionTester tester_;
    MasterStats stats_;
    double lastSweep_ = 0;
    double nextRelayPoll_ = 0;
    std::unordered_map<std::string, BuiltList> lists_;
    Endpoint outside_;
    std::string instanceId_;
    uint64_t generation_ = 1;  // moves on with every change to the table made here
};

std::string GuidToString(uint64_t guid);
// Text from outside (a host's name or comment) for a log line: within double quotes, with
// every control character written as an escape (\xNN for C0 controls and DEL, \uNNNN for
// C1 controls and the Unicode line and paragraph separators) and a quote or backslash with a
// backslash before it, so that no name can end its field, end its line or start another.
std::string QuoteForLog(std::string_view text);
// The same escapes for C0 controls and DEL alone, for a whole line before it is written.
std::string EscapeControls(std::string_view line);

}  // namespace zkm
