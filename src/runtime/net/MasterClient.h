#pragma once
// The game's side of zandokai-master: registration of a host, the host list, introductions
// through the NAT facilitator with the punching that follows, and the connection test. Every
// datagram goes out of one datagram port, which in the game is the transport's own socket, so
// the master records the endpoint that peers must use. Requests are re-sent until answered,
// a bounded number of times; the answer to a challenge is re-sent at once.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "master/MasterProtocol.h"
#include "runtime/net/DatagramPort.h"
#include "runtime/net/TurnClient.h"

namespace rt {

class MasterClient {
  public:
    struct Settings {
        zkm::Endpoint master;            // the master server's port
        zkm::Endpoint facilitator;       // the NAT facilitator's port, same address
        std::vector<zkm::Endpoint> lan;  // this device's own addresses, with its game port
        double refreshInterval = 15.0;
        // After a registration that went unanswered, the wait before it is tried afresh.
        double retryInterval = 1.0;
        double resendInterval = 0.5;
        int maxAttempts = 10;
        double testPollInterval = 0.2;
        int testAttempts = 25;
        double punchInterval = 0.1;
        int punchAttempts = 30;
        // The first punches to a peer's public endpoint carry this short time-to-live: they
        // open this device's own router and die before the peer's router, where they would
        // leave an entry that makes it give the peer's own punches another port.
        int openingPunches = 3;
        int openingTtl = 2;
        uint8_t listBurstPages = 8;  // list pages asked for at once
    };

    struct PunchResult {
        uint32_t nonce = 0;
        uint64_t hostGuid = 0;
        bool ok = false;
        bool asHost = false;
        bool viaLan = false;
        zkm::Endpoint peer;  // the endpoint that answered first
    };

    MasterClient(DatagramPort& port, Settings settings, uint64_t guid);
    ~MasterClient();
    MasterClient(const MasterClient&) = delete;
    MasterClient& operator=(const MasterClient&) = delete;

    uint64_t Guid() const { return guid_; }

    // Registers this device as a host, or re-registers it with new values; refreshed on its own
    // until UnregisterHost. A master that does not answer is asked again and again, so a host
    // that started while its master was down is listed as soon as the master is back.
    void RegisterHost(std::string_view gameType, std::string_view gameName,
                      std::string_view comment, uint16_t players);
    void UnregisterHost();
    // The master acknowledged the latest registration and has not since left a refresh
    // unanswered.
    bool IsRegistered() const { return registered_; }
    // A registration is wanted (between RegisterHost and UnregisterHost) and its last round of
    // attempts went unanswered: the master is unreachable for now.
    bool RegistrationUnanswered() const { return refreshing_ && unanswered_; }

    // The host's allocation on the relay, listed with it so that clients that cannot reach
    // it otherwise can send there; a registered host registers again at once with it.
    void SetRelayedEndpoint(std::optional<zkm::Endpoint> relayed);

    // The relay credentials the master handed out last (with a registration's answer or a
    // host list), or none when its operator runs no relay.
    const std::optional<TurnCredentials>& LatestTurnCredentials() const { return turn_; }
    std::optional<zkm::RegisterStatus> LastRegisterStatus() const { return registerStatus_; }

    // Clears the cached list and asks for the hosts of a game type, a burst of pages at a time
    // from where the last burst ended; HostListReady turns true when the last page has arrived.
    void RequestHostList(std::string_view gameType);
    const std::vector<zkm::HostEntry>& HostList() const { return hostList_; }
    bool HostListReady() const { return hostListReady_; }

    // Asks the facilitator to introduce this device to a listed host; both sides then punch,
    // and onPunch reports the endpoint that answered first (or a failure).
    void RequestIntroduction(uint64_t hostGuid);
    std::function<void(const PunchResult&)> onPunch;
    std::function<void(const zkm::IntroductionMsg&)> onIntroduction;

    // Starts a connection test for the game port; the result stays Undetermined until the
    // tester decides, and becomes Error when the master never answers.
    void RequestConnectionTest(uint16_t gamePort);
    zkm::TestResult ConnectionTestResult() const { return testResult_; }

    // Re-sends, refreshes and punches that are due. `now` is any steady clock in seconds.
    void Update(double now);
    // Takes a received datagram; true when it was ours (master protocol or a punch).
    bool HandleDatagram(zkm::Endpoint from, std::span<const uint8_t> bytes);

  private:
    struct Pending {
        bool active = false;
        zkm::ClientMessage msg;
        zkm::Endpoint to;
        double nextSend = 0;
        int attempts = 0;
        int maxAttempts = 0;
        double interval = 0;
    };
    struct PunchSession {
        uint32_t nonce = 0;
        uint64_t hostGuid = 0;
        bool asHost = false;
        std::vector<zkm::Endpoint> candidates;
        size_t lanCount = 0;  // how many of the first candidates are LAN endpoints
        double nextSend = 0;
        int attempts = 0;
        bool done = false;
    };

    void Start(Pending& p, zkm::ClientMessage msg, zkm::Endpoint to, int maxAttempts,
               double interval);
    void Send(Pending& p);
    void Resend(zkm::Kind kind);
    Pending* SlotFor(zkm::Kind kind);
    zkm::Token& TokenFor(zkm::Endpoint to);
    void OnServerMessage(zkm::Endpoint from, const zkm::ServerMessage& msg);
    void StartPunch(const zkm::IntroductionMsg& m);
    void FinishPunch(PunchSession& s, bool ok, zkm::Endpoint peer);
    bool FromMaster(zkm::Endpoint from) const;

    DatagramPort& port_;
    Settings settings_;
    uint64_t guid_;
    double now_ = 0;
    zkm::Token masterToken_{}, facilitatorToken_{};

    Pending register_, unregister_, list_, intro_, test_, mapping_;
    bool registered_ = false;
    bool refreshing_ = false;
    bool unanswered_ = false;
    double nextRefresh_ = 0;
    std::optional<zkm::RegisterStatus> registerStatus_;
    std::optional<zkm::Endpoint> relayed_;
    std::optional<TurnCredentials> turn_;

    void TakeListPages();
    void AskListFrom(uint64_t cursor);

    uint32_t listRequestId_ = 0;
    std::string listGameType_;
    uint64_t listCursor_ = 0;  // where the pages not yet taken start
    size_t pagesTaken_ = 0;    // of the burst in flight
    std::vector<std::optional<zkm::ListPageMsg>> pages_;
    std::vector<zkm::HostEntry> hostList_;
    bool hostListReady_ = false;

    uint32_t introNonce_ = 0;
    std::vector<PunchSession> punches_;

    uint32_t testNonce_ = 0;
    zkm::TestResult testResult_ = zkm::TestResult::Undetermined;
    zkm::Endpoint testOutside_;  // where the tester hears from networks open past the master
    zkm::Token outsideToken_{};  // a symmetric router's mapping there is a new endpoint
    void SendOutsideCheck();
};

// This machine's IPv4 interface addresses (loopback last), each with `port`.
std::vector<zkm::Endpoint> LocalEndpoints(uint16_t port);

}  // namespace rt
