#pragma once
// A TURN client (allocation, permissions, channels) for relaying the game's datagrams through a
// standard relay server when two players cannot reach each other directly. It never opens a
// socket: its owner hands it what the server sent and carries what it wants to send, so the
// relay can share the game's own UDP socket, or run over a TCP stream to the same server.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "master/MasterProtocol.h"
#include "runtime/net/TurnMessage.h"

namespace rt {

// Short-lived credentials the master hands out: a user name "<unix expiry>:<id>" and its
// password, valid at the relay `server` until `expiresAt` (unix seconds).
struct TurnCredentials {
    zkm::Endpoint server;
    std::string username, password;
    double expiresAt = 0;
    friend bool operator==(const TurnCredentials&, const TurnCredentials&) = default;
};

inline TurnCredentials ToTurnCredentials(const zkm::RelayCredentials& c) {
    return {c.server, c.username, c.password, static_cast<double>(c.expires)};
}

enum class TurnTransport : uint8_t { Udp, Tcp };

class TurnClient {
  public:
    using ToServer = std::function<void(std::span<const uint8_t>)>;
    using FromPeer = std::function<void(zkm::Endpoint peer, std::span<const uint8_t>)>;
    enum class State : uint8_t { Idle, Allocating, Ready, Failed, Closed };

    // Over UDP a request is sent again after firstResend, the wait doubling up to maxResend;
    // after maxSends sends and one more wait it has failed. Over TCP the stream is reliable,
    // so a request simply has tcpTimeout to be answered. The defaults keep a dead relay's
    // verdict under five seconds, so the player is told soon.
    struct Timing {
        double firstResend = 0.25;
        double maxResend = 1.0;
        int maxSends = 6;
        double tcpTimeout = 4.5;
        uint32_t lifetime = 600;       // the allocation's lifetime we ask for, seconds
        double refreshEvery = 300;     // at most; sooner when the relay grants less
        double permissionRenew = 240;  // permissions last 300 s on the server
        double channelRenew = 540;     // channel bindings last 600 s
    };

    TurnClient(TurnCredentials credentials, TurnTransport transport, ToServer toServer,
               FromPeer fromPeer);
    TurnClient(TurnCredentials credentials, TurnTransport transport, ToServer toServer,
               FromPeer fromPeer, Timing timing);
    ~TurnClient();
    TurnClient(const TurnClient&) = delete;
    TurnClient& operator=(const TurnClient&) = delete;

    // Sends the first Allocate; the server's 401 challenge is answered on its own.
    void Start(double now);
    // A datagram from the server (UDP) or any chunk of the stream (TCP).
    void OnServerBytes(std::span<const uint8_t> bytes, double now);
    // Retransmissions, the allocation's refresh and the renewals of permissions and channels.
    void Tick(double now);

    State state() const { return state_; }
    // Why the allocation failed, in words a player can read; empty otherwise.
    std::string failure() const { return failure_; }
    std::optional<zkm::Endpoint> relayed() const { return relayed_; }
    std::optional<zkm::Endpoint> mapped() const { return mapped_; }
    TurnTransport transport() const { return transport_; }
    const TurnCredentials& credentials() const { return credentials_; }

    // Lets `peer` send to our relayed address (CreatePermission) and binds it a channel, so
    // its data then travels in 4-byte ChannelData headers. Renewed on its own until Close.
    void Permit(zkm::Endpoint peer);
    // True once the server has confirmed the permission for `peer`.
    bool Permitted(zkm::Endpoint peer) const;
    // Relays a datagram to `peer`: ChannelData once the channel is bound, a Send indication
    // before. False when there is no allocation, or no permission asked for `peer`.
    bool SendTo(zkm::Endpoint peer, std::span<const uint8_t> bytes);
    // Gives the allocation back (a Refresh with lifetime 0).
    void Close();
    // Takes newer credentials from the master; the next request is signed with them, so an
    // allocation outlives the credentials it was made with.
    void UpdateCredentials(const TurnCredentials& credentials);

  private:
    struct Transaction {
        turn::TransactionId id{};
        turn::Method method = turn::Method::Allocate;
        std::vector<uint8_t> bytes;  // as last sent
        zkm::Endpoint peer;          // for permissions and channels
        uint16_t channel = 0;
        uint32_t lifetime = 0;  // for refreshes
        double nextSend = 0, deadline = 0, interval = 0;
        int sends = 0;
        int authRetries = 0;  // 401 and 438 answers taken for this request
    };
    struct Peer {
        zkm::Endpoint endpoint;
        uint16_t channel = 0;
        bool permitted = false, bound = false;
        bool permitPending = false, bindPending = false;
        double permitRenewAt = 0, bindRenewAt = 0;
    };

    void SendRequest(turn::Method method, zkm::Endpoint peer, uint16_t channel, uint32_t lifetime,
                     int authRetries = 0);
    std::vector<uint8_t> BuildRequest(const Transaction& t) const;
    void Transmit(Transaction& t);
    void Emit(std::span<const uint8_t> bytes);
    void HandleFrame(std::span<const uint8_t> bytes);
    void HandleResponse(const turn::Message& m, std::span<const uint8_t> raw);
    void OnSuccess(const Transaction& t, const turn::Message& m);
    void OnError(const Transaction& t, const turn::Message& m);
    void OnTimeout(const Transaction& t);
    void PermitNow(Peer& p);
    void Fail(std::string why);
    Peer* FindPeer(zkm::Endpoint e);
    const Peer* FindPeer(zkm::Endpoint e) const;

    TurnCredentials credentials_;
    TurnTransport transport_;
    ToServer toServer_;
    FromPeer fromPeer_;
    Timing timing_;
    State state_ = State::Idle;
    std::string failure_;
    std::optional<zkm::Endpoint> relayed_, mapped_;
    std::string realm_, nonce_;
    std::vector<uint8_t> key_;  // MD5(user:realm:password) once the realm is known
    uint32_t grantedLifetime_ = 0;
    double refreshAt_ = 0;
    double now_ = 0;
    std::vector<Transaction> pending_;
    std::vector<Peer> peers_;
    uint16_t nextChannel_ = 0x4000;
    turn::StreamReader stream_;  // TCP framing
    uint64_t transactionCounter_ = 0;
};

}  // namespace rt
