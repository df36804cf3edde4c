#include "runtime/net/RelayPath.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "runtime/net/SocketPath.h"

namespace rt {

namespace {

// The relay's lifetimes and retransmits are the server's wall-clock seconds, whatever time
// scale the run plays at.
double WallSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double RealSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

NetAddress FromEndpoint(const zkm::Endpoint& e) { return NetAddress{e.ip, e.port}; }
zkm::Endpoint ToEndpoint(const NetAddress& a) { return zkm::Endpoint{a.ip, a.port}; }

// A relay connection's stream never holds more than this unsent; past it the relay is too
// slow for a match and what does not fit is dropped, as a congested UDP path would drop it.
constexpr size_t kMaxStreamBacklog = size_t{256} * 1024;

}  // namespace

RelayPath::RelayPath(NetHost& host, TurnCredentials credentials, TurnTransport transport)
    : socket_(host.path().socket()),
      pathSerial_(host.path().serial()),
      server_(FromEndpoint(credentials.server)),
      transport_(transport) {
    client_ = std::make_unique<TurnClient>(
        std::move(credentials), transport,
        [this](std::span<const uint8_t> bytes) { ToServer(bytes); },
        [this](zkm::Endpoint peer, std::span<const uint8_t> bytes) { FromPeer(peer, bytes); });
    SocketPath& path = host.path();
    if (transport_ == TurnTransport::Udp) {
        // The relay's answers share the game socket with ENet and the master.
        path.SetUnwrapper(
            [this](const NetAddress& from, std::span<const uint8_t> bytes, double at) {
                if (!(from == server_) || !turn::IsTurnTraffic(bytes)) return false;
                wireIn_ += bytes.size();
                arrival_ = at;
                AdmitNewPeer(bytes);
                client_->OnServerBytes(bytes, WallSeconds());
                return true;
            });
    } else {
        // Whatever the relay sent down the stream is read whenever the game socket is.
        path.SetReadHook([this] { ReadStream(); });
    }
}

RelayPath::~RelayPath() {
    // The allocation is given back while the socket is still there to say so; a relay whose
    // socket is gone lets the allocation lapse at the server.
    if (client_) client_->Close();
    WriteStream();
    if (SocketPath* path = Path()) {
        path->SetUnwrapper({});
        path->SetReadHook({});
        for (const NetAddress& peer : permitted_) path->ClearRoute(peer);
    }
    if (stream_ >= 0) close(stream_);
}

SocketPath* RelayPath::Path() const { return SocketPath::Find(socket_, pathSerial_); }

bool RelayPath::On(NetHost& host) const {
    return host.path().serial() == pathSerial_ && Path() != nullptr;
}

void RelayPath::Start() {
    if (transport_ == TurnTransport::Tcp) {
        stream_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (stream_ < 0) {
            streamFailed_ = true;
            return;
        }
        // Game datagrams are small and late ones are worthless: never hold one back to fill a
        // segment.
        const int on = 1;
        setsockopt(stream_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(server_.port);
        to.sin_addr.s_addr = htonl(server_.ip);
        if (connect(stream_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 &&
            errno != EINPROGRESS) {
            streamFailed_ = true;
            return;
        }
    }
    client_->Start(WallSeconds());
}

void RelayPath::Tick() {
    // The stream is read with the game socket; here only the connect's progress and what the
    // relay could not take at once.
    if (transport_ == TurnTransport::Tcp && (!streamUp_ || !streamOut_.empty())) WriteStream();
    client_->Tick(WallSeconds());
}

TurnClient::State RelayPath::state() const {
    return streamFailed_ ? TurnClient::State::Failed : client_->state();
}

bool RelayPath::failed() const {
    const TurnClient::State s = state();
    return s == TurnClient::State::Failed || s == TurnClient::State::Closed;
}

std::string RelayPath::failure() const {
    if (streamFailed_) return "the relay's TCP port did not answer";
    return client_->failure();
}

std::optional<NetAddress> RelayPath::relayed() const {
    if (!ready()) return std::nullopt;
    const auto r = client_->relayed();
    if (!r) return std::nullopt;
    return FromEndpoint(*r);
}

void RelayPath::Route(const NetAddress& peer) {
    if (std::find(permitted_.begin(), permitted_.end(), peer) != permitted_.end()) return;
    permitted_.push_back(peer);
    if (SocketPath* path = Path()) {
        path->SetRoute(peer, [this, peer](std::span<const uint8_t> bytes) {
            bytesOut_ += bytes.size();
            return client_->SendTo(ToEndpoint(peer), bytes);
        });
    }
}

void RelayPath::Reach(const NetAddress& relayed) {
    client_->Permit(ToEndpoint(relayed));
    Route(relayed);
}

void RelayPath::AdmitRelayPeers() {
    admitAll_ = true;
    // A permission opens the relay to every port of an address. Every peer that comes through
    // this relay sends from an allocation of its own on the same server, on the address this
    // allocation has: permitting that address lets them all in.
    if (const auto own = relayed()) {
        client_->Permit(ToEndpoint(*own));
        admittedIp_ = own->ip;
    }
}

void RelayPath::AdmitNewPeer(std::span<const uint8_t> frame) {
    if (!admitAll_ || !admittedIp_ || frame.empty() || (frame[0] & 0xC0) != 0) return;
    const auto m = turn::Decode(frame);
    if (!m || m->cls != turn::Class::Indication || m->method != turn::Method::Data) return;
    const auto peer = m->Address(turn::attr::XorPeerAddress);
    if (!peer || peer->ip != *admittedIp_) return;
    const NetAddress from = FromEndpoint(*peer);
    if (std::find(permitted_.begin(), permitted_.end(), from) != permitted_.end()) return;
    client_->Permit(*peer);
    Route(from);
}

void RelayPath::FromPeer(const zkm::Endpoint& peer, std::span<const uint8_t> bytes) {
    SocketPath* path = Path();
    if (path == nullptr) return;
    const NetAddress from = FromEndpoint(peer);
    bytesIn_ += bytes.size();
    path->Deliver(from, bytes, transport_ == TurnTransport::Udp ? arrival_ : RealSeconds());
}

void RelayPath::ToServer(std::span<const uint8_t> bytes) {
    wireOut_ += bytes.size();
    if (transport_ == TurnTransport::Udp) {
        if (SocketPath* path = Path()) path->SendDirect(server_, bytes);
        return;
    }
    if (streamOut_.size() + bytes.size() > kMaxStreamBacklog) return;
    streamOut_.insert(streamOut_.end(), bytes.begin(), bytes.end());
    WriteStream();
}

void RelayPath::WriteStream() {
    if (stream_ < 0 || streamFailed_) return;
    if (!streamUp_) {
        pollfd p{stream_, POLLOUT, 0};
        if (poll(&p, 1, 0) <= 0) return;
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(stream_, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0 || (p.revents & (POLLERR | POLLHUP)) != 0) {
            streamFailed_ = true;
            return;
        }
        streamUp_ = true;
    }
    while (!streamOut_.empty()) {
        const ssize_t sent = send(stream_, streamOut_.data(), streamOut_.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) streamFailed_ = true;
            return;
        }
        streamOut_.erase(streamOut_.begin(), streamOut_.begin() + sent);
    }
}

void RelayPath::ReadStream() {
    if (stream_ < 0 || streamFailed_) return;
    if (!streamUp_) {
        WriteStream();
        if (!streamUp_) return;
    }
    std::array<uint8_t, 16384> chunk;
    // Bounded: a pump takes at most this much off the stream; the rest waits for the next.
    for (int i = 0; i < 16; ++i) {
        const ssize_t got = recv(stream_, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (got == 0) {
            streamFailed_ = true;
            return;
        }
        if (got < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) streamFailed_ = true;
            return;
        }
        wireIn_ += static_cast<uint64_t>(got);
        const std::span<const uint8_t> bytes(chunk.data(), static_cast<size_t>(got));
        if (admitAll_) {
            peek_.Append(bytes);
            // Bounded by what was appended: each pass takes a whole frame off.
            while (auto frame = peek_.Next()) AdmitNewPeer(*frame);
        }
        client_->OnServerBytes(bytes, WallSeconds());
        // A short read emptied the stream: asking again would only hear that it is empty.
        if (static_cast<size_t>(got) < chunk.size()) return;
    }
}

}  // namespace rt
