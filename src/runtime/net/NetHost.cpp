#include "runtime/net/NetHost.h"

#include <arpa/inet.h>
#include <enet/enet.h>
#include <enet/time.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <ctime>
#include <mutex>

#include "runtime/net/SocketPath.h"
#include "runtime/net/UdpDatagramPort.h"

namespace rt {

namespace {

// ENet must be initialised before the first host is created; call_once allows Create to run
// repeatedly and from several threads.
void InitialiseEnetOnce() {
    static std::once_flag once;
    std::call_once(once, [] { enet_initialize(); });
}

ENetAddress ToEnet(const NetAddress& a) {
    ENetAddress e{};
    e.host = htonl(a.ip);
    e.port = a.port;
    return e;
}

NetAddress FromEnet(const ENetAddress& e) { return NetAddress{ntohl(e.host), e.port}; }

// ENet's hook has no user pointer; the host being serviced is the one the hook is for.
thread_local NetHost::Impl* g_servicing = nullptr;

double RealSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

// Every datagram waits in the socket until the next poll, and a game polls once a frame: a
// message's arrival is when its datagram reached the socket, not when the frame got to it.
// ENet reads a whole batch of datagrams in one service call and makes its packets then, so
// each datagram's time stamp goes onto the packets made from it (their user data points at
// the datagram's entry here) before the next datagram is read. The socket path reads the
// socket in batches and keeps each datagram's kernel time stamp.
struct NetHost::Impl {
    ENetHost* host = nullptr;
    std::unique_ptr<SocketPath> path;
    RawHandler raw;
    // A service call reads at most 256 datagrams, and its packets are all handed out before
    // the next call reads more.
    std::array<double, 512> arrivals{};
    size_t nextArrival = 0;
    double* lastArrival = nullptr;

    ENetPeer* PeerOf(PeerHandle handle) const {
        return handle < host->peerCount ? &host->peers[handle] : nullptr;
    }

    // Called as each datagram comes in: the packets the previous one made are ready to be
    // handed out, and carry no time stamp yet.
    void NoteArrival() {
        for (size_t i = 0; i < host->peerCount && lastArrival != nullptr; ++i) {
            ENetList& ready = host->peers[i].dispatchedCommands;
            for (ENetListIterator it = enet_list_begin(&ready); it != enet_list_end(&ready);
                 it = enet_list_next(it)) {
                ENetPacket* packet = reinterpret_cast<ENetIncomingCommand*>(it)->packet;
                if (packet != nullptr && packet->userData == nullptr)
                    packet->userData = lastArrival;
            }
        }
        double& slot = arrivals[nextArrival++ % arrivals.size()];
        slot = path->lastArrival();
        lastArrival = &slot;
    }

    // Seconds since `packet`'s datagram arrived; one without a stamp came in the last datagram.
    double AgeOf(const ENetPacket& packet) const {
        const auto* at = static_cast<const double*>(packet.userData);
        if (at == nullptr) at = lastArrival;
        return at ? std::clamp(RealSeconds() - *at, 0.0, 1.0) : 0.0;
    }
};

namespace {
int Intercept(ENetHost* host, ENetEvent* /*event*/) {
    NetHost::Impl* self = g_servicing;
    if (self == nullptr || self->host != host) return 0;
    self->NoteArrival();
    if (!self->raw) return 0;
    const std::span<const uint8_t> bytes(host->receivedData, host->receivedDataLength);
    return self->raw(FromEnet(host->receivedAddress), bytes) ? 1 : 0;
}
}  // namespace

std::optional<NetAddress> NetAddress::Parse(std::string_view dotted, uint16_t port) {
    uint32_t ip = 0;
    const char* p = dotted.data();
    const char* end = dotted.data() + dotted.size();
    for (int part = 0; part < 4; ++part) {
        unsigned v = 0;
        auto [next, ec] = std::from_chars(p, end, v);
        if (ec != std::errc{} || next == p || v > 255) return std::nullopt;
        ip = (ip << 8) | v;
        p = next;
        if (part < 3) {
            if (p == end || *p != '.') return std::nullopt;
            ++p;
        }
    }
    if (p != end) return std::nullopt;
    return NetAddress{ip, port};
}

std::string NetAddress::ToString() const {
    return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 255) + "." +
           std::to_string((ip >> 8) & 255) + "." + std::to_string(ip & 255) + ":" +
           std::to_string(port);
}

std::unique_ptr<NetHost> NetHost::Create(const NetAddress& bind, size_t maxPeers,
                                         std::string* error) {
    InitialiseEnetOnce();
    const ENetAddress address = ToEnet(bind);
    ENetHost* host =
        enet_host_create(&address, maxPeers, static_cast<size_t>(NetChannel::Count), 0, 0);
    if (host == nullptr) {
        if (error) *error = "could not open a UDP socket on " + bind.ToString();
        return nullptr;
    }
    host->intercept = &Intercept;
    auto impl = std::make_unique<Impl>();
    impl->host = host;
    impl->path = std::make_unique<SocketPath>(host->socket);
    return std::unique_ptr<NetHost>(new NetHost(std::move(impl)));
}

NetHost::NetHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

NetHost::~NetHost() {
    // The path lets go of the socket before ENet closes it, so a new socket that gets the same
    // number is not taken for it.
    impl_->path.reset();
    enet_host_destroy(impl_->host);
}

SocketPath& NetHost::path() { return *impl_->path; }

// Asks the socket itself, so after binding to port 0 this gives the port the system chose.
NetAddress NetHost::LocalAddress() const {
    ENetAddress a{};
    enet_socket_get_address(impl_->host->socket, &a);
    return FromEnet(a);
}

std::optional<NetHost::PeerHandle> NetHost::Connect(const NetAddress& to, uint32_t data) {
    const ENetAddress address = ToEnet(to);
    ENetPeer* peer =
        enet_host_connect(impl_->host, &address, static_cast<size_t>(NetChannel::Count), data);
    if (peer == nullptr) return std::nullopt;
    return static_cast<PeerHandle>(peer - impl_->host->peers);
}

void NetHost::Send(PeerHandle handle, NetChannel channel, std::span<const uint8_t> bytes) {
    ENetPeer* peer = impl_->PeerOf(handle);
    if (peer == nullptr || peer->state != ENET_PEER_STATE_CONNECTED) return;
    uint32_t flags = 0;
    if (channel == NetChannel::Reliable) flags = ENET_PACKET_FLAG_RELIABLE;
    if (channel == NetChannel::Time) flags = ENET_PACKET_FLAG_UNSEQUENCED;
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), flags);
    if (packet == nullptr) return;
    if (enet_peer_send(peer, static_cast<uint8_t>(channel), packet) != 0)
        enet_packet_destroy(packet);
}

void NetHost::DisconnectNow(PeerHandle handle, uint32_t reason) {
    ENetPeer* peer = impl_->PeerOf(handle);
    if (peer == nullptr || peer->state == ENET_PEER_STATE_DISCONNECTED) return;
    // enet_peer_disconnect_now resets the peer and discards its queues, so packets already queued
    // must go out first. It raises no local Disconnect event, so the caller has to do its own
    // cleanup.
    enet_host_flush(impl_->host);
    enet_peer_disconnect_now(peer, reason);
}

namespace {
// ENet doubles a reliable command's retransmission timeout on every loss, without a
// ceiling. On a lossy link one unlucky command then waits for many seconds, and every later
// call of the ordered channel waits behind it. A fighting game would rather resend early:
// no command waits more than twice the round trip (100 ms to 1 s) before going out again.
// Giving the peer up is left to the peer timeout.
void CapRetransmitTimeouts(ENetPeer& peer) {
    const enet_uint32 ceiling = std::clamp<enet_uint32>(2 * peer.roundTripTime, 100, 1000);
    for (ENetList* list : {&peer.sentReliableCommands, &peer.outgoingCommands}) {
        const bool inFlight = list == &peer.sentReliableCommands;
        for (ENetListIterator it = enet_list_begin(list); it != enet_list_end(list);
             it = enet_list_next(it)) {
            auto* command = reinterpret_cast<ENetOutgoingCommand*>(it);
            if (command->roundTripTimeout > ceiling) command->roundTripTimeout = ceiling;
            // ENet looks at the commands in flight only at the peer's next timeout, which it
            // set from the doubled timeout when it resent them: bring that forward too, or a
            // capped command still waits out the doubled time.
            const enet_uint32 due = command->sentTime + command->roundTripTimeout;
            if (inFlight && ENET_TIME_LESS(due, peer.nextTimeout)) peer.nextTimeout = due;
        }
    }
}
}  // namespace

std::optional<NetHost::Event> NetHost::Poll() {
    // Every peer with a command in flight, the handshake's own included: a host answers a
    // connect with a reliable command of its own and counts the peer connected only once
    // that answer is acknowledged. The client acknowledges it once, unreliably, per copy it
    // gets; left to double, a host's answer goes out again after 0.5, 1, 2, 4 and 8 s, and
    // a lossy link loses the whole connect in the few copies that fit the connect timeout.
    for (size_t i = 0; i < impl_->host->peerCount; ++i) {
        ENetPeer& peer = impl_->host->peers[i];
        if (peer.state != ENET_PEER_STATE_DISCONNECTED && peer.state != ENET_PEER_STATE_ZOMBIE) {
            CapRetransmitTimeouts(peer);
        }
    }
    ENetEvent e{};
    g_servicing = impl_.get();
    const int got = enet_host_service(impl_->host, &e, 0);
    g_servicing = nullptr;
    if (got <= 0) return std::nullopt;
    Event out;
    out.peer = static_cast<PeerHandle>(e.peer - impl_->host->peers);
    out.data = e.data;
    switch (e.type) {
        case ENET_EVENT_TYPE_CONNECT:
            // The state stream is a few small datagrams at a fixed rate. ENet's throttle would
            // drop them on the sending side whenever round trips wobble (a busy machine, a
            // jittery link), starving the mirror of the very updates that fix it; never let it
            // fall below full rate.
            enet_peer_throttle_configure(e.peer, ENET_PEER_PACKET_THROTTLE_INTERVAL,
                                         ENET_PEER_PACKET_THROTTLE_SCALE, 0);
            out.type = Event::Type::Connect;
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            out.type = Event::Type::Disconnect;
            break;
        case ENET_EVENT_TYPE_RECEIVE:
            out.type = Event::Type::Receive;
            out.channel = static_cast<NetChannel>(e.channelID);
            out.bytes.assign(e.packet->data, e.packet->data + e.packet->dataLength);
            out.age = impl_->AgeOf(*e.packet);
            enet_packet_destroy(e.packet);
            break;
        case ENET_EVENT_TYPE_NONE:
            return std::nullopt;
    }
    return out;
}

void NetHost::Flush() {
    enet_host_flush(impl_->host);
    // The frame's reads are done once the host flushes; the next poll asks the socket again.
    impl_->path->Rearm();
}

void NetHost::SetTimeout(PeerHandle handle, uint32_t minimumMs, uint32_t maximumMs) {
    // Zero selects ENet's default for the retransmission limit; only the two time bounds are
    // changed.
    if (ENetPeer* peer = impl_->PeerOf(handle)) enet_peer_timeout(peer, 0, minimumMs, maximumMs);
}

NetAddress NetHost::PeerAddress(PeerHandle handle) const {
    const ENetPeer* peer = impl_->PeerOf(handle);
    return peer ? FromEnet(peer->address) : NetAddress{};
}

uint32_t NetHost::PeerRoundTripMs(PeerHandle handle) const {
    const ENetPeer* peer = impl_->PeerOf(handle);
    return peer ? peer->roundTripTime : 0;
}

bool NetHost::SendRaw(const NetAddress& to, std::span<const uint8_t> bytes) {
    const ENetAddress address = ToEnet(to);
    ENetBuffer buffer{};
    buffer.data = const_cast<uint8_t*>(bytes.data());
    buffer.dataLength = bytes.size();
    return enet_socket_send(impl_->host->socket, &address, &buffer, 1) ==
           static_cast<int>(bytes.size());
}

bool NetHost::SendRawWithTtl(const NetAddress& to, std::span<const uint8_t> bytes, int ttl) {
    return SendDatagramWithTtl(impl_->host->socket, zkm::Endpoint{to.ip, to.port}, bytes, ttl);
}

// An empty handler leaves every datagram to ENet.
void NetHost::SetRawHandler(RawHandler handler) { impl_->raw = std::move(handler); }

// Both totals come from ENet's own sending, so SendRaw traffic is not counted.
uint64_t NetHost::sentBytes() const { return impl_->host->totalSentData; }
uint64_t NetHost::sentDatagrams() const { return impl_->host->totalSentPackets; }

}  // namespace rt
