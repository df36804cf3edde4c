#pragma once
// How two devices find each other before the peer session takes over: the look-up of the
// master server's name, the master client on the session's own socket (registration and the
// host list), the connection test a host runs before it opens its server, and the client's
// connect to a listed host through an introduction and a punch. It knows no game: the game
// type, names, comments and ports are what its caller passes.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "master/MasterProtocol.h"
#include "runtime/net/NetEvents.h"
#include "runtime/net/NetHost.h"
#include "runtime/net/TurnClient.h"
#include "runtime/scene/Routine.h"

namespace rt {

class MasterClient;
class NetHostDatagramPort;
class PortMapper;
class NetSession;
class RelayPath;
class UdpDatagramPort;

class Matchmaker {
  public:
    // One address of a name look-up, in the resolver's order.
    struct ResolvedAddress {
        bool ipv4 = false;
        std::string text;  // dotted IPv4, or IPv6 text
    };
    // Looks a name up; nothing on failure. It runs on a worker thread and may block.
    using Resolver =
        std::function<std::optional<std::vector<ResolvedAddress>>(const std::string& host)>;
    static Resolver SystemResolver();
    // Four dot-separated decimal parts of 0..255, each printed back exactly as written.
    static bool IsIPv4(const std::string& text);
    // The first IPv4 address of a look-up's answer, else `fallback`.
    static std::string FirstIPv4(const std::optional<std::vector<ResolvedAddress>>& answer,
                                 const std::string& fallback);

    // How a finished look-up ended: its answer (none when it failed), or that it took too long.
    struct LookupOutcome {
        std::optional<std::vector<ResolvedAddress>> answer;
        bool timedOut = false;
    };

    // What the connection test decided: the tester's last result, and whether a host with it
    // asks for punch-through (every host does, unless its public address is reachable).
    struct TestOutcome {
        zkm::TestResult result = zkm::TestResult::Undetermined;
        bool punchThrough = false;
    };

    // What a client's connect is doing, step by step, for the player's join line.
    enum class JoinStep {
        Introduction,   // the master is asked to introduce this device to the host
        PunchThrough,   // introduced: both sides punch
        Lan,            // the host answered on its LAN address: connecting there
        Direct,         // the host answered on its public address, which is its own
        Punched,        // the punches got through both routers: connecting
        Relay,          // connecting through the relay in front of the host
        NotIntroduced,  // the master never introduced the host (it left, or the master is gone)
        NoWayThrough,   // introduced, but no punch got an answer
    };
    static const char* JoinStepName(JoinStep step);

    using SessionSource = std::function<NetSession*()>;
    // `session` yields the session in use, or null; `guid` is this device's id at the master.
    Matchmaker(SessionSource session, uint64_t guid);
    ~Matchmaker();
    Matchmaker(const Matchmaker&) = delete;
    Matchmaker& operator=(const Matchmaker&) = delete;

    uint64_t guid() const { return guid_; }

    // --- the master server's name, looked up beside the frame
    void StartLookup(const std::string& host, Resolver resolver);
    // The outcome once the answer is in or `timeout` seconds have passed; nothing before, and
    // nothing again after it was taken.
    std::optional<LookupOutcome> PollLookup(double timeout);

    // --- the master server and its NAT facilitator, on the same address
    void SetMaster(uint32_t ip, uint16_t masterPort, uint16_t facilitatorPort);
    zkm::Endpoint MasterEndpoint(uint16_t port) const { return zkm::Endpoint{masterIp_, port}; }
    // The master client on the session's socket, made when the socket is open; false until then.
    bool EnsureMasterClient();
    // Once a frame: takes the master's datagrams, re-sends what is due, sends a wanted host-list
    // request as soon as it can. A closed socket takes its client with it.
    void Update();
    void RegisterHost(const std::string& gameType, const std::string& gameName,
                      const std::string& comment, uint16_t players);
    void UnregisterHost();
    // Whether the master has this host listed now, and whether its registration goes
    // unanswered (the master is down or out of reach; it is being tried again meanwhile).
    bool HostListed() const;
    bool HostRegistrationUnanswered() const;
    // Asks for the hosts of a game type as soon as the master is reachable; `mayOpenSocket` lets
    // the request open the session's socket for it.
    void WantHostList(const std::string& gameType, bool mayOpenSocket);
    // The list once every page has arrived; nothing before, and nothing again after it was taken.
    std::optional<std::vector<zkm::HostEntry>> TakeHostList();

    // --- the host's port mapping on its router, asked for beside the frame before the test;
    // registration offers the mapped endpoint to clients. Nothing is asked for when the master
    // is on loopback (no router between).
    void StartPortMapping(uint16_t port, const std::string& description);
    // The first attempt ended (or none was made).
    bool PortMappingSettled() const;
    std::optional<zkm::Endpoint> MappedEndpoint() const;
    // Takes the mapping away; unregistering and closing do it too.
    void StopPortMapping();

    // --- the host's connection test on `port`, before its server takes the port. `source`, when
    // set, replaces the tester. The routine ends on the first frame after a decisive result; a
    // private address is decisive once it has held for `privateHold` seconds.
    Routine ConnectionTest(uint16_t port, std::function<zkm::TestResult()> source,
                           double privateHold, TestOutcome& outcome);

    // --- the client's connect: an introduction to the host, the punch, then the session's
    // connect to the endpoint that answered (or to `via`, a relay in front of the host). A punch
    // that does not answer in `introductionTimeout` seconds fails with ConnectionFailed.
    // `onStep` hears each step as it starts, and why the attempt failed before `onFailed`.
    Routine Connect(uint64_t hostGuid, double introductionTimeout, std::optional<NetAddress> via,
                    std::function<void(ConnectError)> onFailed,
                    std::function<void(JoinStep)> onStep = {});

    // --- the relay: an allocation on the TURN server the master names, spoken from the
    // session's own socket, for the pairs that cannot meet any other way.
    // A host keeps one while it hosts (`wanted`), over `transport` first and over TCP when that
    // fails; clients that cannot punch through reach it there. Its relayed endpoint goes into
    // the registration as soon as it is known.
    void SetHostRelay(bool wanted, TurnTransport transport);
    // The client's connect through the relay: its own allocation over `transport`, a route to
    // the host's relayed endpoint from the last host list, then the session's connect there.
    // Fails with ConnectionFailed (and `why` says so) when there are no credentials, the host
    // listed no relayed endpoint, or the allocation does not succeed in `allocateTimeout`.
    Routine ConnectThroughRelay(uint64_t hostGuid, TurnTransport transport, double allocateTimeout,
                                std::function<void(ConnectError)> onFailed, std::string& why);
    // Whether the last punch was answered on one of the host's LAN addresses.
    bool punchedViaLan() const { return punchedViaLan_; }
    // Whether the master has named a relay (its credentials came with an answer).
    bool relayAvailable() const { return Credentials().has_value(); }
    // The allocation in use on the session's socket, if any.
    const RelayPath* relay() const { return relay_.get(); }
    // Whether the session's peer at `peer` is reached through the relay.
    bool ReachedThroughRelay(const NetAddress& peer) const;
    // The host's relayed endpoint from the last host list, if it listed one.
    std::optional<NetAddress> ListedRelay(uint64_t hostGuid) const;

    // Drops the master clients and their ports (the raw handler of the socket points at one).
    void Close();

  private:
    struct Lookup;

    std::vector<zkm::Endpoint> LanEndpoints(uint16_t port) const;
    // Makes, keeps or drops the relay as the session's socket and the host's wish say.
    void UpdateRelay();
    std::optional<TurnCredentials> Credentials() const;

    SessionSource session_;
    uint64_t guid_;
    bool masterSet_ = false;
    uint32_t masterIp_ = 0;
    uint16_t masterPort_ = 0, facilitatorPort_ = 0;
    std::shared_ptr<Lookup> lookup_;
    double lookupStarted_ = 0;
    std::unique_ptr<NetHostDatagramPort> port_;
    std::unique_ptr<MasterClient> master_;
    std::unique_ptr<PortMapper> mapper_;
    std::unique_ptr<UdpDatagramPort> testPort_;
    std::unique_ptr<MasterClient> testClient_;
    std::optional<std::string> listWanted_;  // the game type of a request not yet sent
    bool listMayOpenSocket_ = false;
    bool listPending_ = false;
    std::optional<bool> punched_;  // the client's punch result: ok or not
    zkm::Endpoint punchedPeer_;
    bool punchedViaLan_ = false;
    bool introduced_ = false;
    bool peerIsPublic_ = false;  // the introduced host's public address is one of its own
    // The relay, on the socket it was made for.
    std::unique_ptr<RelayPath> relay_;
    bool hostRelayWanted_ = false;
    TurnTransport hostRelayTransport_ = TurnTransport::Udp;
    bool hostRelayTriedTcp_ = false;
    bool relayForHost_ = false;
    bool relayAdmitted_ = false;
    bool relayGaveUp_ = false;
    double relayStarted_ = 0;
    std::optional<NetAddress> registeredRelay_;  // the relayed endpoint the registration carries
    struct Registration {
        std::string gameType, gameName, comment;
        uint16_t players = 0;
    };
    std::optional<Registration> registration_;
    std::vector<std::pair<uint64_t, NetAddress>> listedRelays_;
    std::optional<std::string> lastGameType_;  // of the last host list asked for
};

// How many times longer, on the scaled clock, a give-up window of the transport lasts: the
// master's retries, the connection test and a punch-through resend as often as the time scale
// says, but give up only after the wall time they take at scale 1.
double GiveUpStretch();

// "a.b.c.d:port", or nothing.
std::optional<NetAddress> ParseAddressWithPort(const std::string& text);

}  // namespace rt
