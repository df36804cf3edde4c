/*
 * Runs one network game over a NetHost, as its server or as a client. Poll drains the host's
 * events, checks messages against the handshake, the catalogue and the sender's rights, and then
 * changes the scene or calls its components; EndFrame sends states and clock requests. Both roles
 * share the peer table, the id-to-view index and the instance list. A client counts as connected
 * only once its Hello is answered by a Welcome. Bad input is counted in Refuse and may mark the
 * peer with `kick`; ProcessKicks removes marked peers later, so that refusing a message does not
 * erase the peer still being handled.
 */
#include "runtime/net/NetSession.h"

#include <algorithm>
#include <cmath>

#include "runtime/core/Log.h"
#include "runtime/core/SteadyClock.h"
#include "runtime/net/NetCodec.h"
#include "runtime/net/NetworkView.h"
#include "runtime/net/RemoteCallable.h"
#include "runtime/net/StateStream.h"
#include "runtime/scene/Scene.h"

namespace rt {

namespace {

// Disconnect codes on the wire (ENet's 32-bit disconnect data). A timeout arrives as 0.
constexpr uint32_t kCodeLost = 0;
// Sent by Disconnect on either side; the receiver reports it as DisconnectReason::Disconnected.
constexpr uint32_t kCodeDisconnected = 1;
constexpr uint32_t kCodeBadDatagrams = 2;
// A refusal travels as this base plus the ConnectError value: TooManyConnectedPlayers is 5 and
// goes out as 0x105. The base keeps refusals apart from the small codes above, and HandleEvent
// subtracts it again.
constexpr uint32_t kCodeRefusedBase = 0x100;

constexpr int kQuickExchanges = 8;
constexpr double kQuickExchangeInterval = 0.05;
// Instantiate and HandleInstantiate both apply this limit. The number of ids also has to fit the
// single byte it gets in the message.
constexpr size_t kMaxIdsPerInstance = 32;
// Bounds the work of one Poll, so that a steady stream of events cannot hold the frame in the loop
// without end.
constexpr int kMaxEventsPerPoll = 100000;

// Undoes AllocateViewId: player 2 numbers its ids from 3 * kIdsPerOwner + 1, the division gives 3,
// and one less is 2. Ids below kIdsPerOwner give -1, which matches no player.
int OwnerOfId(uint32_t id) { return static_cast<int>(id / NetSession::kIdsPerOwner) - 1; }

// Every network identity of an instance, root first, then its children depth first: both
// peers build the same template, so they meet the identities in the same order.
void CollectViews(GameObject& object, std::vector<NetworkView*>& out) {
    for (const auto& c : object.components()) {
        if (auto* v = dynamic_cast<NetworkView*>(c.get())) out.push_back(v);
    }
    for (Transform* child : object.transform().children()) CollectViews(child->gameObject(), out);
}

// Position and rotation of an instantiation are checked like a call's arguments.
const CallDecl& PlacementDecl() {
    // Built once, on the first call. Instantiate and HandleInstantiate share it, so both ends
    // judge a placement by the same rule.
    static const CallDecl decl{
        "", {{ArgType::Vector}, {ArgType::Rotation}}, RpcMode::Others, CallSender::AnyPeer};
    return decl;
}

}  // namespace

// An empty `clock` is replaced by SteadySeconds, so localClock_ can be called without a test.
NetSession::NetSession(NetSettings settings, const RemoteCallCatalogue& catalogue, LocalClock clock)
    : settings_(std::move(settings)),
      catalogue_(catalogue),
      localClock_(clock ? std::move(clock) : LocalClock(SteadySeconds)) {}

// Closes the socket without a goodbye and raises no message, unlike Disconnect; the peers notice
// only by their timeouts.
NetSession::~NetSession() { CloseHost(); }

// ---------------------------------------------------------------- transport

ConnectError NetSession::OpenHost(uint16_t port, size_t peers) {
    // Parse takes only dotted IPv4 text, so a host name in `bindAddress` ends here as
    // IncorrectParameters.
    const auto bind = NetAddress::Parse(settings_.bindAddress, port);
    if (!bind) return ConnectError::IncorrectParameters;
    std::string error;
    host_ = NetHost::Create(*bind, peers, &error);
    if (!host_) {
        Log::Warning("Network: " + error);
        return ConnectError::CreateSocketFailure;
    }
    return ConnectError::NoError;
}

// Goes back to having no role and no socket. It empties peers_, so a Peer reference is dead after
// this call. The scene's views and the queued events stay as they are: callers refresh the views
// and raise the closing message themselves.
void NetSession::CloseHost() {
    host_.reset();
    peers_.clear();
    role_ = Role::None;
    welcomed_ = false;
    clock_.Reset();
}

ConnectError NetSession::InitializeServer(int connections, uint16_t port) {
    if (role_ != Role::None) return ConnectError::AlreadyConnected;
    if (connections < 0 || connections > kMaxConnections) return ConnectError::IncorrectParameters;
    // OpenSocket may have left a host open with room for one peer. A server needs its own port and
    // more slots, so that host goes first.
    CloseHost();
    // One slot more than the most we admit, so that a player over the limit hears why.
    const ConnectError e = OpenHost(port, kMaxConnections + 1);
    if (e != ConnectError::NoError) return e;
    // Set before RefreshSceneViews, which derives `isMine` from the role.
    role_ = Role::Server;
    localPlayer_ = 0;
    allowed_ = connections;
    nextLocalId_ = 1;
    RefreshSceneViews();
    Log::Info("Network: server on " + host_->LocalAddress().ToString());
    Raise(kOnServerInitialized);
    return ConnectError::NoError;
}

// Opens a socket on a free port with room for one peer, the server, and leaves the role at None. A
// host that is already open is kept, so a later Connect uses the same socket and port.
ConnectError NetSession::OpenSocket() {
    if (host_) return ConnectError::NoError;
    return OpenHost(0, 1);
}

ConnectError NetSession::Connect(const NetAddress& server) {
    if (role_ != Role::None) return ConnectError::AlreadyConnected;
    if (server.ip == 0 || server.port == 0) return ConnectError::IncorrectParameters;
    const ConnectError e = OpenSocket();
    if (e != ConnectError::NoError) return e;
    const auto peer = host_->Connect(server, settings_.protocolVersion);
    if (!peer) return ConnectError::ConnectionFailed;
    // Until the welcome, the connect timeout rules. The minimum is cut to the maximum: with a
    // minimum of 5000 and a connect timeout of 3000, both become 3000. HandleWelcome then sets the
    // values for the running game.
    host_->SetTimeout(*peer, std::min(settings_.timeoutMinimumMs, settings_.connectTimeoutMs),
                      settings_.connectTimeoutMs);
    role_ = Role::Client;
    welcomed_ = false;
    serverPeer_ = *peer;
    // The server is player 0, which is what the sender checks expect of a host. It stays not ready
    // until its Welcome arrives.
    peers_[*peer] = Peer{*peer, 0, false};
    return ConnectError::NoError;
}

// Ends the game from this side. The peers get their code before CloseHost, because nothing can be
// sent once the host is gone. A client that was never welcomed raises no message, as it has not
// raised OnConnectedToServer either.
void NetSession::Disconnect() {
    if (!host_) return;
    const bool wasServer = role_ == Role::Server;
    const bool wasConnected = wasServer || welcomed_;
    for (auto& [handle, peer] : peers_) host_->DisconnectNow(handle, kCodeDisconnected);
    CloseHost();
    RefreshSceneViews();
    if (wasConnected) Raise(kOnDisconnectedFromServer, DisconnectReason::Disconnected);
}

// Peers still in the handshake do not count, so HandleHello compares only admitted players with
// the limit.
int NetSession::connections() const {
    if (role_ == Role::Client) return welcomed_ ? 1 : 0;
    return static_cast<int>(
        std::count_if(peers_.begin(), peers_.end(), [](const auto& p) { return p.second.ready; }));
}

// Time on the server's clock, made from the local clock and an offset. Until the clock has an
// estimate, the offset comes from the Welcome message and lags by the time that message took to
// arrive.
double NetSession::NetworkTime() const {
    if (role_ != Role::Client) return Now();
    return Now() + (clock_.HasEstimate() ? clock_.offset() : roughOffset_);
}

// ---------------------------------------------------------------- per frame

void NetSession::Poll(Scene& scene) {
    scene_ = &scene;
    polling_ = true;
    // Objects may have come or gone since the last frame, so the first lookup that misses in this
    // poll scans the scene again.
    indexFresh_ = false;
    std::vector<PendingEvent> queued;
    // Events raised outside a poll, such as OnServerInitialized, reach the scene before anything
    // the network brings this frame. The swap empties pending_ and lets the loop walk a list of
    // its own.
    queued.swap(pending_);
    for (const PendingEvent& ev : queued) Deliver(ev);
    // The host is tested in every round, because the last event may have closed it: a client loses
    // its server, or a handler calls Disconnect.
    for (int i = 0; i < kMaxEventsPerPoll && host_; ++i) {
        auto ev = host_->Poll();
        if (!ev) break;
        HandleEvent(*ev);
        // Removes the peers marked during this event, now that no handler holds a reference to
        // them.
        ProcessKicks();
    }
    if (IsServer()) DropSilentPeers();
    // What the events' handlers queued (a welcome, their calls) goes now; an empty flush sends
    // nothing.
    if (host_) host_->Flush();
    polling_ = false;
}

void NetSession::EndFrame() {
    // A state written in the next frame's poll would carry this frame's pose under a time one
    // frame later, and every mirror would run a frame further behind than it means to.
    if (host_ && scene_ != nullptr) {
        const double now = Now();
        if ((IsServer() || IsClient()) && settings_.sendRate > 0 && now >= nextSend_) {
            // At a rate of 20 the interval is 0.05 s. With nextSend_ at 1.00 and a frame at 1.02,
            // the next send is due at 1.05; after a long frame ending at 1.50 it is due at 1.50,
            // so one send follows and not ten.
            const double interval = 1.0 / settings_.sendRate;
            // Keep the cadence, but never try to catch up on sends missed in a long frame.
            nextSend_ = std::max(nextSend_ + interval, now);
            SendStates();
        }
        // The request goes last, so that its send time is read just before the datagram leaves.
        if (IsClient() && now >= nextTimeExchange_) {
            SendTimeRequest();
            const bool quick = quickExchangesLeft_ > 0;
            if (quick) --quickExchangesLeft_;
            nextTimeExchange_ =
                now + (quick ? kQuickExchangeInterval : settings_.timeExchangeInterval);
        }
        host_->Flush();
    }
}

// A connect starts the handshake: the server records a peer that is not ready yet, the client
// answers with Hello. A disconnect costs the server one player, but ends the whole session on a
// client, whose only peer is the server.
void NetSession::HandleEvent(const NetHost::Event& ev) {
    using T = NetHost::Event::Type;
    if (ev.type == T::Connect) {
        if (role_ == Role::Server) {
            // Handles are ENet's slot indexes and start at 0, while player 0 is the host, so slot
            // 0 becomes player 1. When a slot is taken again, its player number comes back with
            // it.
            Peer peer{ev.peer, static_cast<int>(ev.peer) + 1, false};
            peer.connectedAt = Now();
            peers_[ev.peer] = peer;
        } else if (role_ == Role::Client && ev.peer == serverPeer_) {
            ByteWriter w;
            w.U8(static_cast<uint8_t>(WireKind::Hello));
            w.U16(settings_.protocolVersion);
            w.U64(catalogue_.Hash());
            host_->Send(serverPeer_, NetChannel::Reliable, w.bytes());
        }
        return;
    }
    auto it = peers_.find(ev.peer);
    // A peer that ProcessKicks has removed has no entry any more, and whatever still turns up from
    // it is ignored.
    if (it == peers_.end()) return;
    if (ev.type == T::Receive) {
        HandleReceive(it->second, ev);
        return;
    }
    // Disconnect.
    if (role_ == Role::Server) {
        // Copied because the erase destroys the entry. The erase comes before the message, so
        // handlers already see the lower number of connections.
        const Peer gone = it->second;
        peers_.erase(it);
        if (gone.ready) {
            Log::Info("Network: player " + std::to_string(gone.player) + " left");
            const DisconnectReason why = ev.data == kCodeDisconnected
                                             ? DisconnectReason::Disconnected
                                             : DisconnectReason::LostConnection;
            Raise(kOnPlayerDisconnected, NetPlayer{gone.player, why});
        }
        return;
    }
    // CloseHost clears welcomed_, so it is saved first: it decides between a failed connect and a
    // lost connection.
    const bool wasWelcomed = welcomed_;
    CloseHost();
    RefreshSceneViews();
    if (!wasWelcomed) {
        ConnectError e = ConnectError::ConnectionFailed;
        // Only 0x101 to 0x107 map back to a ConnectError. A timeout's 0 and other codes stay
        // ConnectionFailed, and the range test keeps the cast within the enumerators.
        if (ev.data > kCodeRefusedBase &&
            ev.data <=
                kCodeRefusedBase + static_cast<uint32_t>(ConnectError::IncompatibleCatalogue)) {
            e = static_cast<ConnectError>(ev.data - kCodeRefusedBase);
        }
        Log::Info("Network: could not connect: " + std::string(ConnectErrorText(e)));
        Raise(kOnFailedToConnect, e);
    } else {
        DisconnectReason r = DisconnectReason::Disconnected;
        if (ev.data == kCodeLost) r = DisconnectReason::LostConnection;
        if (ev.data == kCodeBadDatagrams) r = DisconnectReason::TooManyBadDatagrams;
        Raise(kOnDisconnectedFromServer, r);
    }
}

void NetSession::HandleReceive(Peer& peer, const NetHost::Event& ev) {
    // When the datagram came in, not when this frame's poll got to it: the clock exchange
    // would otherwise take the wait for the poll, on either side, for travel.
    const double received = Now() - ev.age;
    const NetChannel channel = ev.channel;
    ByteReader r(ev.bytes);
    const auto kind = static_cast<WireKind>(r.U8());
    // An empty datagram makes U8 fail and yield zero, so this test has to come before `kind` is
    // used.
    if (!r.ok()) return Refuse(peer, Refusal::Malformed, "empty datagram");
    // Before the handshake is done, the server takes only Hello and the client only Welcome. A
    // second one after it matches no case below and is refused as unexpected.
    if (!peer.ready) {
        if (role_ == Role::Server && kind == WireKind::Hello) return HandleHello(peer, r);
        if (role_ == Role::Client && kind == WireKind::Welcome) return HandleWelcome(peer, r);
        return Refuse(peer, Refusal::Malformed, "datagram before the handshake");
    }
    const bool reliable = channel == NetChannel::Reliable;
    // A kind is tied to its channel or to this device's role. One that arrives another way leaves
    // the switch and meets the same refusal as an unknown kind.
    switch (kind) {
        case WireKind::Call:
            if (reliable) return HandleCall(peer, r);
            break;
        case WireKind::State:
            if (channel == NetChannel::Stream) return HandleState(peer, r);
            break;
        case WireKind::Instantiate:
            if (reliable) return HandleInstantiate(peer, r);
            break;
        case WireKind::Destroy:
            if (reliable) return HandleDestroy(peer, r);
            break;
        case WireKind::TimeRequest:
            if (role_ == Role::Server) return HandleTimeRequest(peer, r, received);
            break;
        case WireKind::TimeReply:
            if (role_ == Role::Client) return HandleTimeReply(peer, r, received);
            break;
        default:
            break;
    }
    Refuse(peer, Refusal::Malformed,
           "unexpected message kind " + std::to_string(static_cast<int>(kind)));
}

void NetSession::HandleHello(Peer& peer, ByteReader& r) {
    const uint16_t version = r.U16();
    const uint64_t hash = r.U64();
    if (!r.ok() || !r.AtEnd()) return Refuse(peer, Refusal::Malformed, "bad hello");
    ConnectError refusal = ConnectError::NoError;
    // The first mismatch decides what the player hears, and the version comes first. This peer is
    // not ready yet, so connections() counts the others: with allowed_ at 1 and one player in, 1
    // >= 1 turns the second away.
    if (version != settings_.protocolVersion) {
        refusal = ConnectError::IncompatibleVersion;
    } else if (hash != catalogue_.Hash()) {
        refusal = ConnectError::IncompatibleCatalogue;
    } else if (allowed_ == kOnlyConnected || connections() >= allowed_) {
        refusal = ConnectError::TooManyConnectedPlayers;
    }
    if (refusal != ConnectError::NoError) {
        Log::Info("Network: refused " + host_->PeerAddress(peer.handle).ToString() + ": " +
                  std::string(ConnectErrorName(refusal)));
        // ENet makes no disconnect event on this side for a peer dropped with DisconnectNow, so
        // the mark is what gets the entry out of peers_.
        peer.kick = true;
        host_->DisconnectNow(peer.handle, kCodeRefusedBase + static_cast<uint32_t>(refusal));
        return;
    }
    peer.ready = true;
    host_->SetTimeout(peer.handle, std::min(settings_.timeoutMinimumMs, settings_.timeoutMs),
                      settings_.timeoutMs);
    // The welcome must be the first message: the client refuses other kinds until it has it, and
    // the reliable channel keeps the order. The instances below and the calls made by
    // OnPlayerConnected handlers therefore come after it.
    ByteWriter w;
    w.U8(static_cast<uint8_t>(WireKind::Welcome));
    w.U16(static_cast<uint16_t>(peer.player));
    w.F64(NetworkTime());
    host_->Send(peer.handle, NetChannel::Reliable, w.bytes());
    // What this host instantiated before the player came, so that it sees the same objects.
    for (const Instance& inst : instances_) {
        // Only the host's own instances are replayed, since the client checks that the ids belong
        // to the player who sends them. Objects that are gone, or whose buffering was taken back,
        // are left out.
        if (inst.owner == localPlayer_ && inst.buffered && inst.object) {
            host_->Send(peer.handle, NetChannel::Reliable, inst.message);
        }
    }
    Log::Info("Network: player " + std::to_string(peer.player) + " joined from " +
              host_->PeerAddress(peer.handle).ToString());
    Raise(kOnPlayerConnected, NetPlayer{peer.player});
}

void NetSession::HandleWelcome(Peer& peer, ByteReader& r) {
    const uint16_t player = r.U16();
    const double hostTime = r.F64();
    // Zero is the host's own number and cannot be given to a client. A time that is not finite
    // would spoil every NetworkTime() built on the rough offset.
    if (!r.ok() || !r.AtEnd() || player == 0 || !std::isfinite(hostTime)) {
        return Refuse(peer, Refusal::Malformed, "bad welcome");
    }
    peer.ready = true;
    host_->SetTimeout(peer.handle, std::min(settings_.timeoutMinimumMs, settings_.timeoutMs),
                      settings_.timeoutMs);
    welcomed_ = true;
    localPlayer_ = player;
    // View ids are built from localPlayer_, so the count starts over within the block that belongs
    // to the new number.
    nextLocalId_ = 1;
    roughOffset_ = hostTime - Now();
    clock_.Reset();
    quickExchangesLeft_ = kQuickExchanges;
    // With the clock at zero or later, the next EndFrame sends the first quick request at once.
    nextTimeExchange_ = 0;
    RefreshSceneViews();
    Raise(kOnConnectedToServer);
}

// ---------------------------------------------------------------- refusals

void NetSession::Refuse(Peer& peer, Refusal kind, std::string_view detail) {
    // These counts are kept by player number and not in the Peer, so they outlive the connection.
    ++refusedTotal_;
    ++refused_[peer.player][static_cast<size_t>(kind)];
    // Only the first refusal of each kind is logged per connection, so that a peer repeating one
    // mistake does not fill the log.
    auto& logged = peer.logged[static_cast<size_t>(kind)];
    if (!logged) {
        logged = true;
        Log::Info("Network: dropped a datagram from player " + std::to_string(peer.player) + ": " +
                  std::string(RefusalName(kind)) + " (" + std::string(detail) + ")");
    }
    CountUnusable(peer);
}

// Counts bad datagrams in windows of one second; the first one after a window has run out opens
// the next. Passing the limit is what disconnects, not reaching it: with a limit of 50 it is the
// 51st. The test of `kick` keeps a peer that is already marked from being disconnected again.
void NetSession::CountUnusable(Peer& peer) {
    const double now = Now();
    if (now - peer.windowStart >= 1.0) {
        peer.windowStart = now;
        peer.windowCount = 0;
    }
    if (++peer.windowCount > settings_.badDatagramsPerSecond && !peer.kick) {
        Log::Info("Network: disconnecting player " + std::to_string(peer.player) + ": more than " +
                  std::to_string(settings_.badDatagramsPerSecond) + " bad datagrams in a second");
        peer.kick = true;
        host_->DisconnectNow(peer.handle, kCodeBadDatagrams);
    }
}

// A peer that keeps acknowledging but sends no Hello stays alive for ENet, so the session sets its
// own limit. The loop only marks peers; erasing them there would break the walk over peers_.
void NetSession::DropSilentPeers() {
    const double now = Now();
    for (auto& [handle, peer] : peers_) {
        if (!peer.ready && !peer.kick && now - peer.connectedAt > settings_.handshakeTimeout) {
            Log::Info("Network: " + host_->PeerAddress(handle).ToString() +
                      " did not complete the handshake");
            peer.kick = true;
            host_->DisconnectNow(
                handle, kCodeRefusedBase + static_cast<uint32_t>(ConnectError::ConnectionFailed));
        }
    }
    ProcessKicks();
}

uint64_t NetSession::RefusedCount(int player, Refusal kind) const {
    auto it = refused_.find(player);
    return it == refused_.end() ? 0 : it->second[static_cast<size_t>(kind)];
}

uint64_t NetSession::RefusedOfKind(Refusal kind) const {
    uint64_t total = 0;
    for (const auto& [player, counts] : refused_) total += counts[static_cast<size_t>(kind)];
    return total;
}

// Takes the marked peers out first and raises the messages from copies afterwards, because a
// handler may call Disconnect and empty peers_. On a client the marked peer is the server, so the
// whole session closes.
void NetSession::ProcessKicks() {
    if (!host_) return;
    std::vector<Peer> kicked;
    for (auto it = peers_.begin(); it != peers_.end();) {
        if (it->second.kick) {
            kicked.push_back(it->second);
            it = peers_.erase(it);
        } else {
            ++it;
        }
    }
    for (const Peer& p : kicked) {
        if (role_ == Role::Client) {
            CloseHost();
            RefreshSceneViews();
            if (p.ready) Raise(kOnDisconnectedFromServer, DisconnectReason::TooManyBadDatagrams);
            return;
        }
        if (p.ready) Raise(kOnPlayerDisconnected, NetPlayer{p.player});
    }
}

// ---------------------------------------------------------------- calls

void NetSession::SendRpc(uint32_t viewId, std::string_view name, RpcMode mode,
                         const std::vector<RpcValue>& args) {
    // A call has to be declared, sent in its declared mode, with arguments that fit and an
    // identity that exists. Failing any of these is logged once, and nothing is run or sent.
    const CallDecl* decl = catalogue_.FindCall(name);
    if (decl == nullptr)
        return LogOnce("Network: refused to send the undeclared call " + std::string(name));
    if (decl->mode != mode)
        return LogOnce("Network: " + decl->name + " sent with another delivery mode than declared");
    // This function has no player to send to; SendRpcTo is the way for these calls.
    if (mode == RpcMode::One)
        return LogOnce("Network: " + decl->name + " needs the player it goes to");
    const Refusal r = RemoteCallCatalogue::Check(*decl, args);
    if (r != Refusal::None) {
        return LogOnce("Network: refused to send " + decl->name + ": " +
                       std::string(RefusalName(r)));
    }
    NetworkView* view = FindView(viewId);
    if (view == nullptr)
        return LogOnce("Network: no identity " + std::to_string(viewId) + " for " + decl->name);
    SendCall(*view, *decl, args, -1);
}

void NetSession::SendRpcTo(uint32_t viewId, std::string_view name, int player,
                           const std::vector<RpcValue>& args) {
    const CallDecl* decl = catalogue_.FindCall(name);
    if (decl == nullptr)
        return LogOnce("Network: refused to send the undeclared call " + std::string(name));
    // A call to the other peers may also be addressed to just one of them.
    if (decl->mode != RpcMode::One && decl->mode != RpcMode::Others) {
        return LogOnce("Network: " + decl->name + " sent with another delivery mode than declared");
    }
    const Refusal r = RemoteCallCatalogue::Check(*decl, args);
    if (r != Refusal::None) {
        return LogOnce("Network: refused to send " + decl->name + ": " +
                       std::string(RefusalName(r)));
    }
    NetworkView* view = FindView(viewId);
    if (view == nullptr)
        return LogOnce("Network: no identity " + std::to_string(viewId) + " for " + decl->name);
    SendCall(*view, *decl, args, player);
}

// Runs the call here, sends it, or both. All runs it on this device too, with the local player as
// its sender, while Others goes to peers only. HandleCall does not pass calls on, so from a client
// a call reaches the server alone.
void NetSession::SendCall(const NetworkView& view, const CallDecl& decl,
                          const std::vector<RpcValue>& args, int target) {
    // The peer would drop it: say so here, where the programmer can see it.
    const bool allowed = decl.sender == CallSender::AnyPeer ||
                         (decl.sender == CallSender::Owner && view.owner == localPlayer_) ||
                         (decl.sender == CallSender::Host && role_ != Role::Client);
    if (!allowed) return LogOnce("Network: this device may not send " + decl.name);
    ++callsSent_[decl.name];
    if (decl.mode == RpcMode::All || target == localPlayer_) {
        Dispatch(const_cast<NetworkView&>(view), decl, args, localPlayer_);
    }
    // For a call to the local player the dispatch above was the whole delivery. The host is tested
    // only now, so that an All call still runs here without a network, and because a handler may
    // just have closed it.
    if (target == localPlayer_ || !host_) return;
    ByteWriter w;
    EncodeCall(w, view.viewId, decl, args);
    // A negative target becomes -2, which SendToPeers takes as every ready peer. Zero is a real
    // target, the host.
    SendToPeers(NetChannel::Reliable, w.bytes(), target >= 0 ? target : -2);
}

void NetSession::SendToPeers(NetChannel channel, const std::vector<uint8_t>& bytes,
                             int onlyPlayer) {
    if (!host_) return;
    for (const auto& [handle, peer] : peers_) {
        // A client still waiting for its Welcome would refuse the message; it gets the host's
        // buffered instances when it is admitted.
        if (!peer.ready || peer.kick) continue;
        if (onlyPlayer != -2 && peer.player != onlyPlayer) continue;
        host_->Send(handle, channel, bytes);
    }
}

// The sender is the player number of the connection and not a field of the message, so a peer
// cannot speak for another player. The call runs only after decoding, the identity and the
// sender's right have passed.
void NetSession::HandleCall(Peer& peer, ByteReader& r) {
    DecodedCall call;
    const Refusal refusal = DecodeCall(catalogue_, r, call);
    if (refusal != Refusal::None) {
        // Decoding can fail before a declaration is found; the log then just says "call".
        return Refuse(peer, refusal, call.decl ? call.decl->name : std::string("call"));
    }
    NetworkView* view = FindView(call.viewId);
    if (view == nullptr) return Refuse(peer, Refusal::UnknownIdentity, call.decl->name);
    const int sender = peer.player;
    const bool allowed = call.decl->sender == CallSender::AnyPeer ||
                         (call.decl->sender == CallSender::Owner && view->owner == sender) ||
                         (call.decl->sender == CallSender::Host && sender == 0);
    if (!allowed) return Refuse(peer, Refusal::SenderNotAllowed, call.decl->name);
    ++callsReceived_[call.decl->name];
    Dispatch(*view, *call.decl, call.args, sender);
}

void NetSession::Dispatch(NetworkView& view, const CallDecl& decl,
                          const std::vector<RpcValue>& args, int sender) {
    GameObject& object = view.gameObject();
    if (object.destroyed()) return;
    const MessageId id(decl.name);
    const RemoteCall call{decl.name, args, sender};
    // A handler may add components and so move the container. The list is taken beforehand, and
    // components added meanwhile do not get this call.
    std::vector<Component*> targets;
    for (const auto& c : object.components()) targets.push_back(c.get());
    for (Component* c : targets) {
        const auto* callable = dynamic_cast<const RemoteCallable*>(c);
        if (callable == nullptr) continue;
        // Each component with a handler for this name gets the call; the search does not stop at
        // the first.
        for (const MessageHandler& h : callable->RemoteCalls()) {
            if (h.id == id) h.fn(*c, MessageArg::Of(call));
        }
    }
}

// ---------------------------------------------------------------- identities

void NetSession::DeclareNetworkTemplate(std::string name, int perPlayer) {
    // `perPlayer` is how many live instances one player may own. A negative number means no limit,
    // and declaring a name again replaces its number.
    templates_[std::move(name)] = perPlayer;
}

// Counts only instances whose object still exists. With a limit of 2, one live instance lets
// another in and two do not; a limit of 0 allows none.
bool NetSession::BelowLimit(int player, const std::string& templateName, int perPlayer) const {
    if (perPlayer < 0) return true;
    const auto live = std::count_if(instances_.begin(), instances_.end(), [&](const Instance& i) {
        return i.owner == player && i.object && i.templateName == templateName;
    });
    return live < perPlayer;
}

// Walks the local player's block of ids, with n going from 1 to kIdsPerOwner - 1 and then back to
// 1. After the wrap an old object may still hold an id, so ids that FindView knows are passed
// over. Zero means that no id was free.
uint32_t NetSession::AllocateViewId() {
    for (uint32_t tries = 0; tries < kIdsPerOwner; ++tries) {
        const uint32_t n = nextLocalId_;
        nextLocalId_ = nextLocalId_ + 1 >= kIdsPerOwner ? 1 : nextLocalId_ + 1;
        const uint32_t id = static_cast<uint32_t>(localPlayer_ + 1) * kIdsPerOwner + n;
        if (FindView(id) == nullptr) return id;
    }
    return 0;
}

GameObject* NetSession::Instantiate(Scene& scene, std::string_view templateName, Vector3 position,
                                    Quaternion rotation, int group) {
    if (!IsServer() && !IsClient())
        return Network::Instantiate(scene, templateName, position, rotation, group);
    scene_ = &scene;
    auto t = templates_.find(templateName);
    if (t == templates_.end()) {
        LogOnce("Network: " + std::string(templateName) + " is not a network template");
        return nullptr;
    }
    // The receiver makes the same check. Failing here keeps this device from having an object that
    // its peers would turn down.
    if (RemoteCallCatalogue::Check(PlacementDecl(), {position, rotation}) != Refusal::None) {
        LogOnce("Network: refused to instantiate " + std::string(templateName) +
                " at a bad position or rotation");
        return nullptr;
    }
    if (!BelowLimit(localPlayer_, t->first, t->second)) {
        LogOnce("Network: this player already has as many " + t->first + " as allowed");
        return nullptr;
    }
    GameObject* object = scene.Instantiate(templateName, position, rotation);
    if (object == nullptr) return nullptr;
    std::vector<NetworkView*> views;
    CollectViews(*object, views);
    if (views.empty() || views.size() > kMaxIdsPerInstance) {
        LogOnce("Network: " + std::string(templateName) +
                " needs between 1 and 32 network identities");
        // The identities can be counted only once the object exists. Nothing has been sent yet, so
        // destroying it here is enough.
        scene.Destroy(*object);
        return nullptr;
    }
    Instance inst{std::string(templateName), localPlayer_, true, {}, object, {}};
    for (NetworkView* v : views) {
        // The ids follow the order of CollectViews, and the receiver gives the n-th id to its own
        // n-th view. The index is filled here as well, because FindView does not scan twice in one
        // poll and could miss the new views.
        v->viewId = AllocateViewId();
        v->owner = localPlayer_;
        v->isMine = true;
        v->group = group;
        inst.ids.push_back(v->viewId);
        views_[v->viewId] = v;
    }
    ByteWriter w;
    w.U8(static_cast<uint8_t>(WireKind::Instantiate));
    w.Str8(templateName);
    for (float f :
         {position.x, position.y, position.z, rotation.x, rotation.y, rotation.z, rotation.w})
        w.F32(f);
    w.VarI32(group);
    w.U8(static_cast<uint8_t>(inst.ids.size()));
    for (uint32_t id : inst.ids) w.VarU32(id);
    // Kept with the instance, so that HandleHello can send the same bytes to players who join
    // later.
    inst.message = w.Take();
    // Goes out before OnNetworkInstantiate runs, so that calls the handlers make on the new
    // identities arrive behind the instantiation.
    SendToPeers(NetChannel::Reliable, inst.message);
    instances_.push_back(std::move(inst));
    // A handler may destroy the object; the Ref then gives null where the plain pointer would
    // dangle.
    Ref<GameObject> made(object);
    object->SendMessage(kOnNetworkInstantiate);
    return made.get();
}

void NetSession::HandleInstantiate(Peer& peer, ByteReader& r) {
    const std::string name = r.Str8();
    float f[7];
    for (float& x : f) x = r.F32();
    const int32_t group = r.VarI32();
    const uint8_t count = r.U8();
    std::vector<uint32_t> ids;
    // The count can be as high as 255, and the loop stops as soon as the bytes run out.
    for (uint8_t i = 0; i < count && r.ok(); ++i) ids.push_back(r.VarU32());
    if (!r.ok() || !r.AtEnd()) return Refuse(peer, Refusal::Malformed, "instantiation");
    auto t = templates_.find(name);
    if (t == templates_.end()) return Refuse(peer, Refusal::UndeclaredTemplate, "instantiation");
    const Vector3 position(f[0], f[1], f[2]);
    // The rotation is written as x, y, z, w, but this constructor takes w first, hence f[6] in
    // front.
    const Quaternion rotation(f[6], f[3], f[4], f[5]);
    const Refusal placement = RemoteCallCatalogue::Check(PlacementDecl(), {position, rotation});
    if (placement != Refusal::None) return Refuse(peer, placement, name);
    if (ids.empty() || ids.size() > kMaxIdsPerInstance)
        return Refuse(peer, Refusal::Malformed, name);
    // The ids must come from the sender's own block and be unused, or they would take over the
    // index entry of another object.
    for (uint32_t id : ids) {
        if (OwnerOfId(id) != peer.player) return Refuse(peer, Refusal::NotOwner, name);
        if (FindView(id) != nullptr)
            return Refuse(peer, Refusal::Malformed, name + ": identity in use");
    }
    if (!BelowLimit(peer.player, name, t->second))
        return Refuse(peer, Refusal::InstanceLimit, name);
    if (scene_ == nullptr) return;
    GameObject* object = scene_->Instantiate(name, position, rotation);
    if (object == nullptr) return;
    std::vector<NetworkView*> views;
    CollectViews(*object, views);
    // The number of views is known only after the template is built. With a different count, ids
    // would land on the wrong views, so the object is taken back.
    if (views.size() != ids.size()) {
        scene_->Destroy(*object);
        return Refuse(peer, Refusal::Malformed, name + ": identities do not match the template");
    }
    Instance inst{name, peer.player, true, ids, object, {}};
    for (size_t i = 0; i < views.size(); ++i) {
        views[i]->viewId = ids[i];
        views[i]->owner = peer.player;
        views[i]->isMine = false;
        views[i]->group = group;
        views_[ids[i]] = views[i];
    }
    instances_.push_back(std::move(inst));
    object->SendMessage(kOnNetworkInstantiate);
}

void NetSession::NetworkDestroy(NetworkView& view) {
    GameObject& object = view.gameObject();
    if (role_ == Role::None || (!IsServer() && !IsClient())) {
        object.scene().Destroy(object);
        return;
    }
    // The host may destroy any object, a client only its own.
    if (view.owner != localPlayer_ && !IsServer()) {
        return LogOnce("Network: only the owner or the host destroys " + object.name());
    }
    ByteWriter w;
    w.U8(static_cast<uint8_t>(WireKind::Destroy));
    // One identity is enough, as the receiver destroys the game object that carries it.
    w.VarU32(view.viewId);
    SendToPeers(NetChannel::Reliable, w.bytes());
    // Keeps players who join later from being sent an instantiation for this object.
    RemoveRPCsOfView(view.viewId);
    object.scene().Destroy(object);
}

void NetSession::HandleDestroy(Peer& peer, ByteReader& r) {
    const uint32_t id = r.VarU32();
    if (!r.ok() || !r.AtEnd()) return Refuse(peer, Refusal::Malformed, "destroy");
    NetworkView* view = FindView(id);
    if (view == nullptr) return Refuse(peer, Refusal::UnknownIdentity, "destroy");
    // On a client the sender is the server, player 0, which may destroy any object. The players a
    // server hears from have numbers above 0 and must be the owner.
    if (view->owner != peer.player && peer.player != 0)
        return Refuse(peer, Refusal::SenderNotAllowed, "destroy");
    RemoveRPCsOfView(id);
    GameObject& object = view->gameObject();
    object.scene().Destroy(object);
}

// What this session buffers is instantiations, not calls. Clearing the flag only stops their
// replay to later players; the objects stay.
void NetSession::RemoveRPCs(int player) {
    for (Instance& inst : instances_) {
        if (inst.owner == player) inst.buffered = false;
    }
}

void NetSession::RemoveRPCsOfView(uint32_t viewId) {
    for (Instance& inst : instances_) {
        if (std::find(inst.ids.begin(), inst.ids.end(), viewId) != inst.ids.end())
            inst.buffered = false;
    }
}

void NetSession::DestroyPlayerObjects(int player) {
    std::vector<GameObject*> doomed;
    for (Instance& inst : instances_) {
        if (inst.owner != player || !inst.object) continue;
        inst.buffered = false;
        if (IsServer() && !inst.ids.empty()) {
            ByteWriter w;
            w.U8(static_cast<uint8_t>(WireKind::Destroy));
            // CollectViews puts the root's identities first, so the front id is the one nearest
            // the root of the instance.
            w.VarU32(inst.ids.front());
            SendToPeers(NetChannel::Reliable, w.bytes());
        }
        doomed.push_back(inst.object.get());
    }
    // Done after the walk, so that instances_ is not being iterated while the scene destroys
    // objects.
    for (GameObject* o : doomed) o->scene().Destroy(*o);
    // Drops every entry whose object is gone, whoever owned it. An object the scene still holds
    // keeps its entry until a later call.
    std::erase_if(instances_, [](const Instance& i) { return !i.object; });
}

void NetSession::RebuildViewIndex() {
    views_.clear();
    // Within a poll one scan is enough, and later misses are final. Outside a poll the flag stays
    // false, so each miss scans again.
    indexFresh_ = polling_;
    if (scene_ == nullptr) return;
    for (NetworkView* v : scene_->FindObjectsOfType<NetworkView>(true)) {
        if (v->viewId != 0) views_[v->viewId] = v;
    }
}

// An index entry counts only while its view lives and still carries the same id. A miss scans the
// scene, at most once per poll, so many messages with unknown ids cost a single scan. Id 0 means
// no identity.
NetworkView* NetSession::FindView(uint32_t viewId) {
    if (viewId == 0) return nullptr;
    auto it = views_.find(viewId);
    if (it != views_.end() && it->second && it->second->viewId == viewId) return it->second.get();
    if (indexFresh_) return nullptr;
    RebuildViewIndex();
    it = views_.find(viewId);
    return it != views_.end() && it->second ? it->second.get() : nullptr;
}

// Views with ids below kIdsPerOwner belong to the scene and not to a player's instantiation, and
// the host owns them. Without a role this device counts as their owner too. Run it after each
// change of role, or `isMine` keeps its old answer.
void NetSession::RefreshSceneViews() {
    if (scene_ == nullptr) return;
    for (NetworkView* v : scene_->FindObjectsOfType<NetworkView>(true)) {
        if (v->viewId >= kIdsPerOwner) continue;
        v->owner = 0;
        v->isMine = role_ != Role::Client;
    }
}

// ---------------------------------------------------------------- streams

void NetSession::SendStates() {
    if (scene_ == nullptr) return;
    // One stamp serves all states of this frame, so a receiver sees them as taken at the same
    // moment.
    const double stamp = NetworkTime();
    // A dead entry means objects went (or the scene was replaced by one at the same address):
    // scan again then too.
    const bool stale =
        sceneViews_.empty() || std::any_of(sceneViews_.begin(), sceneViews_.end(),
                                           [](const Ref<NetworkView>& r) { return !r; });
    if (stale || sceneViewsOf_ != scene_ || sceneViewsVersion_ != scene_->objectsVersion()) {
        sceneViews_.clear();
        for (NetworkView* v : scene_->FindObjectsOfType<NetworkView>(true))
            sceneViews_.emplace_back(v);
        sceneViewsOf_ = scene_;
        sceneViewsVersion_ = scene_->objectsVersion();
    }
    for (const Ref<NetworkView>& ref : sceneViews_) {
        NetworkView* v = ref.get();
        if (v == nullptr || v->gameObject().destroyed() || !v->gameObject().activeInHierarchy())
            continue;
        if (!v->isMine || v->viewId == 0 || v->observed == nullptr || !v->enabled()) continue;
        auto* observed = dynamic_cast<StreamObserved*>(v->observed);
        if (observed == nullptr) continue;
        const StreamDecl* decl = catalogue_.FindStream(observed->StreamName());
        if (decl == nullptr) {
            LogOnce("Network: no stream is declared for " + std::string(observed->StreamName()));
            continue;
        }
        // The same callback serves both directions: this writer collects the fields, and
        // HandleState hands the callback a reader.
        StateStream stream = StateStream::Writer();
        observed->OnSerializeNetworkView(stream, stamp);
        // Fields that do not fit the declaration are held back here, because a receiver would
        // count them as bad datagrams.
        if (!FitsStream(*decl, stream.values())) {
            LogOnce("Network: " + decl->name + " wrote fields that do not fit its declaration");
            continue;
        }
        ByteWriter w;
        w.U8(static_cast<uint8_t>(WireKind::State));
        w.VarU32(v->viewId);
        w.F64(stamp);
        EncodeStreamFields(w, *decl, stream.values());
        SendToPeers(NetChannel::Stream, w.bytes());
    }
}

void NetSession::HandleState(Peer& peer, ByteReader& r) {
    const uint32_t id = r.VarU32();
    const double stamp = r.F64();
    if (!r.ok()) return Refuse(peer, Refusal::Malformed, "state");
    if (!std::isfinite(stamp)) return Refuse(peer, Refusal::NotFinite, "state time stamp");
    NetworkView* view = FindView(id);
    // States and reliable messages use separate channels, so a state can arrive before its
    // object's instantiation or after its destruction. For an id in the sender's own block this is
    // not logged as a refusal, but it still counts towards the limit on bad datagrams.
    if (view == nullptr && OwnerOfId(id) == peer.player) {
        ++statesWithoutObject_;
        return CountUnusable(peer);
    }
    if (view == nullptr) return Refuse(peer, Refusal::UnknownIdentity, "state");
    if (view->owner != peer.player) return Refuse(peer, Refusal::NotOwner, "state");
    auto* observed = view->observed ? dynamic_cast<StreamObserved*>(view->observed) : nullptr;
    const StreamDecl* decl = observed ? catalogue_.FindStream(observed->StreamName()) : nullptr;
    if (decl == nullptr) return Refuse(peer, Refusal::UndeclaredStream, "state");
    std::vector<StreamValue> values;
    const Refusal refusal = DecodeStreamFields(r, *decl, values);
    if (refusal != Refusal::None) return Refuse(peer, refusal, decl->name);
    // The sequenced channel already drops late states; this also holds across reconnects.
    auto last = lastStateTime_.find(id);
    if (last != lastStateTime_.end() && stamp <= last->second) {
        ++staleStates_;
        return;
    }
    // Recorded only after the fields have decoded, so a refused state cannot block a good one with
    // an earlier stamp. With 12.50 stored, 12.50 and 12.45 are dropped and 12.55 is applied.
    lastStateTime_[id] = stamp;
    StateStream stream = StateStream::Reader(std::move(values));
    observed->OnSerializeNetworkView(stream, stamp);
}

// ---------------------------------------------------------------- clock

void NetSession::SendTimeRequest() {
    ByteWriter w;
    w.U8(static_cast<uint8_t>(WireKind::TimeRequest));
    w.F64(Now());
    host_->Send(serverPeer_, NetChannel::Time, w.bytes());
}

// Sends back the client's t0 untouched, with the arrival and departure times on the host's clock,
// so that the host's own delay can be told from travel. The flush at the end keeps the departure
// time close to the moment the datagram leaves.
void NetSession::HandleTimeRequest(Peer& peer, ByteReader& r, double received) {
    const double t0 = r.F64();
    if (!r.ok() || !r.AtEnd() || !std::isfinite(t0))
        return Refuse(peer, Refusal::Malformed, "time request");
    ByteWriter w;
    w.U8(static_cast<uint8_t>(WireKind::TimeReply));
    w.F64(t0);
    w.F64(received);
    w.F64(Now());
    host_->Send(peer.handle, NetChannel::Time, w.bytes());
    host_->Flush();
}

void NetSession::HandleTimeReply(Peer& peer, ByteReader& r, double received) {
    const double t0 = r.F64();
    const double t1 = r.F64();
    const double t2 = r.F64();
    // t0 and t3 are read from the client's clock, t1 and t2 from the host's. With 10.00, 50.03,
    // 50.04 and 10.07 the exchange took 0.07 s, of which the host held it for 0.01 s.
    const double t3 = received;
    if (!r.ok() || !r.AtEnd()) return Refuse(peer, Refusal::Malformed, "time reply");
    // A request sent after its reply arrived is impossible, so t0 > t3 is refused like a time that
    // is not finite.
    if (!std::isfinite(t0) || !std::isfinite(t1) || !std::isfinite(t2) || t0 > t3) {
        return Refuse(peer, Refusal::NotFinite, "time reply");
    }
    clock_.AddSample(t0, t1, t2, t3);
}

// ---------------------------------------------------------------- events

void NetSession::Raise(std::string_view name, EventArg arg) {
    PendingEvent ev{name, arg};
    // During a poll the scene hears the event at once. Elsewhere, as in InitializeServer called
    // from game code, it waits for the next Poll.
    if (polling_ && scene_ != nullptr) {
        Deliver(ev);
    } else {
        pending_.push_back(ev);
    }
}

void NetSession::Deliver(const PendingEvent& ev) {
    if (scene_ == nullptr) return;
    // The targets are fixed before the first handler runs: objects made by a handler do not get
    // this event, and those destroyed meanwhile turn null and are skipped.
    std::vector<Ref<GameObject>> targets;
    for (const auto& o : scene_->objects()) {
        if (!o->destroyed()) targets.emplace_back(o.get());
    }
    const MessageId id(ev.name);
    for (const Ref<GameObject>& target : targets) {
        GameObject* o = target.get();
        if (o == nullptr) continue;
        std::visit(
            [&](const auto& a) {
                using T = std::decay_t<decltype(a)>;
                if constexpr (std::is_same_v<T, std::monostate>) {
                    o->SendMessage(id);
                } else {
                    o->SendMessage(id, MessageArg::Of(a));
                }
            },
            ev.arg);
    }
}

// The whole text is the key, so the same complaint about another identity is still logged once.
// The list is kept as long as the session object, across reconnects.
void NetSession::LogOnce(const std::string& line) {
    if (std::find(loggedOnce_.begin(), loggedOnce_.end(), line) != loggedOnce_.end()) return;
    loggedOnce_.push_back(line);
    Log::Info(line);
}

}  // namespace rt
