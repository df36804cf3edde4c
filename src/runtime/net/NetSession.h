#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/net/NetClock.h"
#include "runtime/net/NetEvents.h"
#include "runtime/net/NetHost.h"
#include "runtime/net/Network.h"
#include "runtime/net/RemoteCallCatalogue.h"
#include "runtime/scene/GameObject.h"

namespace rt {

class NetworkView;
class ByteReader;

// Raised whenever the wire format changes; peers of another version refuse each other.
inline constexpr uint16_t kProtocolVersion = 1;

struct NetSettings {
    uint16_t protocolVersion = kProtocolVersion;
    // State stream sends per second on the owner.
    double sendRate = 20;
    // A peer that sends more bad datagrams than this within one second is disconnected.
    int badDatagramsPerSecond = 200;
    // Seconds between clock exchanges once the first quick ones are done.
    double timeExchangeInterval = 0.25;
    // A connection attempt that hears nothing for this long fails; an established
    // connection is given up after `timeoutMs` without acknowledgements.
    uint32_t connectTimeoutMs = 8000;
    // A peer that connects but does not complete the handshake in this many seconds is
    // dropped, so that idle connections cannot fill the server's slots.
    double handshakeTimeout = 5;
    // Short, so that the player left standing hears within a few seconds that the other side
    // is gone (the transport pings twice a second when nothing else goes out); a link known
    // to be bad is given longer through the configuration.
    uint32_t timeoutMs = 2000;
    // An established peer is never given up sooner than this without acknowledgements.
    uint32_t timeoutMinimumMs = 2000;
    // The address the ENet socket binds; tests keep it on loopback.
    std::string bindAddress = "0.0.0.0";
};

// Peer networking over ENet: one host per device, the handshake, network identities and
// instantiation, remote calls checked against their declarations, state streams, the
// shared network clock, and the networking events on the scene's objects.
//
// Player ids: the host is 0, a client is its connection's slot + 1. View ids live in the
// owner's own range ((player + 1) << 20 | n); ids below 1 << 20 belong to objects placed in
// the scene, which the host owns.
class NetSession : public Network {
  public:
    using LocalClock = std::function<double()>;
    static constexpr int kOnlyConnected = -1;
    static constexpr int kMaxConnections = 32;
    static constexpr uint32_t kIdsPerOwner = 1u << 20;

    // The catalogue declares every call and stream the peers may exchange; it must outlive the
    // session, and both peers must be made with the same one.
    NetSession(NetSettings settings, const RemoteCallCatalogue& catalogue, LocalClock clock = {});
    ~NetSession() override;
    NetSession(const NetSession&) = delete;
    NetSession& operator=(const NetSession&) = delete;

    // --- transport
    // Starts a server for `connections` clients on `port` (0 picks a free one). The event
    // OnServerInitialized follows on the next Poll. Punch-through is the master client's work
    // over the raw hooks of host(); the server itself needs nothing for it.
    ConnectError InitializeServer(int connections, uint16_t port);
    // Opens this device's socket without connecting (a client talks to the master server
    // from it before it knows where to connect).
    ConnectError OpenSocket();
    ConnectError Connect(const NetAddress& server);
    void Disconnect() override;
    // How many clients the server takes: a count, or kOnlyConnected to admit no one new.
    void SetAllowedConnections(int count) { allowed_ = count; }
    int allowedConnections() const { return allowed_; }
    // Connected clients on a server; 1 on a client that the server has welcomed.
    int connections() const;
    bool IsServer() const override { return role_ == Role::Server; }
    bool IsClient() const override { return role_ == Role::Client && welcomed_; }
    bool connecting() const { return role_ == Role::Client && !welcomed_; }
    int localPlayer() const { return localPlayer_; }
    // This device's ENet host, or null before a socket is open. Do not keep the pointer:
    // Disconnect closes the host.
    NetHost* host() { return host_.get(); }

    // --- network time: seconds, the same on every peer (the host's clock)
    double NetworkTime() const;
    const NetClock& clock() const { return clock_; }

    // --- identities
    // Only declared templates may be created over the network, each at most `perPlayer` times
    // alive at once for one player (a player's avatar, say, once).
    static constexpr int kNoLimit = -1;
    void DeclareNetworkTemplate(std::string name, int perPlayer = kNoLimit);
    GameObject* Instantiate(Scene& scene, std::string_view templateName, Vector3 position,
                            Quaternion rotation, int group) override;
    // Destroys the object of `view` here and on the peers (owner or host only).
    void NetworkDestroy(NetworkView& view);
    // Forgets the instantiations of a player (or of one identity) kept for later joiners.
    void RemoveRPCs(int player);
    void RemoveRPCsOfView(uint32_t viewId);
    // Destroys every object the player instantiated over the network.
    void DestroyPlayerObjects(int player);
    NetworkView* FindView(uint32_t viewId);

    // --- remote calls
    void SendRpc(uint32_t viewId, std::string_view name, RpcMode mode,
                 const std::vector<RpcValue>& args) override;
    void SendRpcTo(uint32_t viewId, std::string_view name, int player,
                   const std::vector<RpcValue>& args) override;

    // --- per frame
    void Poll(Scene& scene) override;
    void EndFrame() override;
    void SetSendRate(double perSecond) { settings_.sendRate = perSecond; }
    double sendRate() const { return settings_.sendRate; }

    // --- refused datagrams, per player and kind (kept after the player leaves)
    uint64_t RefusedCount(int player, Refusal kind) const;
    uint64_t RefusedTotal() const { return refusedTotal_; }
    // Of one kind, from every player together.
    uint64_t RefusedOfKind(Refusal kind) const;
    // States that arrived after a newer one of the same identity and were not applied.
    uint64_t staleStates() const { return staleStates_; }
    // States of the sender's own identities that are not here: sent before the object's
    // instantiation arrived, or after its destruction was sent. The state stream and the
    // reliable channel do not keep order with each other, so on a lossy link a state can
    // overtake the instantiation that is being resent; it is not applied, and not refused.
    uint64_t statesWithoutObject() const { return statesWithoutObject_; }

    // --- remote calls by name: sent by this device, and taken in from peers (after the checks)
    const std::map<std::string, uint64_t, std::less<>>& callsSent() const { return callsSent_; }
    const std::map<std::string, uint64_t, std::less<>>& callsReceived() const {
        return callsReceived_;
    }

    const RemoteCallCatalogue& catalogue() const { return catalogue_; }

  private:
    enum class Role { None, Server, Client };
    struct Peer {
        NetHost::PeerHandle handle = 0;
        int player = 0;
        bool ready = false;
        std::array<bool, static_cast<size_t>(Refusal::Count)> logged{};
        double windowStart = 0;
        int windowCount = 0;
        bool kick = false;
        double connectedAt = 0;
    };
    struct Instance {
        std::string templateName;
        int owner = 0;
        bool buffered = true;
        std::vector<uint32_t> ids;
        Ref<GameObject> object;
        std::vector<uint8_t> message;
    };
    using EventArg = std::variant<std::monostate, ConnectError, NetPlayer, DisconnectReason>;
    struct PendingEvent {
        std::string_view name;
        EventArg arg;
    };

    double Now() const { return localClock_(); }
    ConnectError OpenHost(uint16_t port, size_t peers);
    void CloseHost();
    void HandleEvent(const NetHost::Event& ev);
    void HandleReceive(Peer& peer, const NetHost::Event& ev);
    void HandleHello(Peer& peer, ByteReader& r);
    void HandleWelcome(Peer& peer, ByteReader& r);
    void HandleCall(Peer& peer, ByteReader& r);
    void HandleState(Peer& peer, ByteReader& r);
    void HandleInstantiate(Peer& peer, ByteReader& r);
    void HandleDestroy(Peer& peer, ByteReader& r);
    void HandleTimeRequest(Peer& peer, ByteReader& r, double received);
    void HandleTimeReply(Peer& peer, ByteReader& r, double received);
    void Refuse(Peer& peer, Refusal kind, std::string_view detail);
    // Counts a datagram that was of no use against the peer's allowance per second.
    void CountUnusable(Peer& peer);
    void ProcessKicks();
    void DropSilentPeers();
    void SendCall(const NetworkView& view, const CallDecl& decl, const std::vector<RpcValue>& args,
                  int target);
    void SendToPeers(NetChannel channel, const std::vector<uint8_t>& bytes, int onlyPlayer = -2);
    void SendStates();
    void SendTimeRequest();
    void Dispatch(NetworkView& view, const CallDecl& decl, const std::vector<RpcValue>& args,
                  int sender);
    void Raise(std::string_view name, EventArg arg = {});
    void Deliver(const PendingEvent& ev);
    void RefreshSceneViews();
    void RebuildViewIndex();
    // Whether the player may have one more live instance of the template.
    bool BelowLimit(int player, const std::string& templateName, int perPlayer) const;
    uint32_t AllocateViewId();
    void LogOnce(const std::string& line);

    NetSettings settings_;
    const RemoteCallCatalogue& catalogue_;
    LocalClock localClock_;
    std::unique_ptr<NetHost> host_;
    Role role_ = Role::None;
    bool welcomed_ = false;
    NetHost::PeerHandle serverPeer_ = 0;
    int localPlayer_ = 0;
    int allowed_ = kMaxConnections;
    std::map<NetHost::PeerHandle, Peer> peers_;
    Scene* scene_ = nullptr;
    bool polling_ = false;
    std::vector<PendingEvent> pending_;
    std::map<std::string, int, std::less<>> templates_;  // name, live instances per player
    std::vector<Instance> instances_;
    std::map<uint32_t, Ref<NetworkView>> views_;
    // Every identity of the scene, for the state sends: the scan of the whole scene is the
    // costly part of a send, so it runs again only once objects or components have changed.
    std::vector<Ref<NetworkView>> sceneViews_;
    const Scene* sceneViewsOf_ = nullptr;
    uint64_t sceneViewsVersion_ = 0;
    // A miss rescans the scene at most once a frame, so a flood of unknown ids stays cheap.
    bool indexFresh_ = false;
    std::map<uint32_t, double> lastStateTime_;
    uint32_t nextLocalId_ = 1;
    double nextSend_ = 0;
    double nextTimeExchange_ = 0;
    int quickExchangesLeft_ = 0;
    NetClock clock_;
    double roughOffset_ = 0;
    std::map<int, std::array<uint64_t, static_cast<size_t>(Refusal::Count)>> refused_;
    uint64_t refusedTotal_ = 0;
    uint64_t staleStates_ = 0;
    uint64_t statesWithoutObject_ = 0;
    std::map<std::string, uint64_t, std::less<>> callsSent_;
    std::map<std::string, uint64_t, std::less<>> callsReceived_;
    std::vector<std::string> loggedOnce_;
};

}  // namespace rt
