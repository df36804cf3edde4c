#include "runtime/net/SocketPath.h"

#include <arpa/inet.h>
#include <enet/enet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

namespace rt {

namespace {

// A program has a handful of ENet sockets at most; ENet asks for every datagram, so the
// look-up is a short scan under an uncontended lock.
std::mutex g_pathsLock;
std::vector<std::pair<int, SocketPath*>>& Paths() {
    static std::vector<std::pair<int, SocketPath*>> paths;
    return paths;
}

double Seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A read that found the socket empty is not repeated within this long unless the host rearms
// the path: the frame's later polls then cost no system call, and a program that polls without
// flushing still hears its peers.
constexpr double kDrainedHold = 0.001;

uint64_t NextSerial() {
    static std::atomic<uint64_t> next{1};
    return next++;
}

sockaddr_in ToSockaddr(const NetAddress& a) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(a.port);
    sin.sin_addr.s_addr = htonl(a.ip);
    return sin;
}

}  // namespace

struct SocketPath::Batch {
    std::array<std::array<uint8_t, kSlotBytes>, kBatch> data{};
    std::array<sockaddr_in, kBatch> names{};
    std::array<iovec, kBatch> iov{};
    // Room for one SCM_TIMESTAMPNS message per datagram.
    std::array<std::array<uint8_t, CMSG_SPACE(sizeof(timespec))>, kBatch> control{};
    std::array<mmsghdr, kBatch> headers{};
    std::array<double, kBatch> arrival{};
    size_t count = 0;
};

SocketPath::SocketPath(int socket)
    : socket_(socket), serial_(NextSerial()), batch_(std::make_unique<Batch>()) {
    const int on = 1;
    setsockopt(socket_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    std::lock_guard<std::mutex> lock(g_pathsLock);
    Paths().emplace_back(socket_, this);
}

SocketPath::~SocketPath() {
    std::lock_guard<std::mutex> lock(g_pathsLock);
    auto& paths = Paths();
    paths.erase(std::remove_if(paths.begin(), paths.end(),
                               [this](const auto& p) { return p.second == this; }),
                paths.end());
}

SocketPath* SocketPath::Find(int socket) {
    std::lock_guard<std::mutex> lock(g_pathsLock);
    for (const auto& [fd, path] : Paths())
        if (fd == socket) return path;
    return nullptr;
}

SocketPath* SocketPath::Find(int socket, uint64_t serial) {
    SocketPath* path = Find(socket);
    return path != nullptr && path->serial_ == serial ? path : nullptr;
}

bool SocketPath::Refill() {
    Batch& b = *batch_;
    b.count = 0;
    next_ = 0;
    if (readHook_) readHook_();
    for (size_t i = 0; i < kBatch; ++i) {
        b.iov[i] = iovec{b.data[i].data(), b.data[i].size()};
        msghdr& h = b.headers[i].msg_hdr;
        h = msghdr{};
        h.msg_name = &b.names[i];
        h.msg_namelen = sizeof(sockaddr_in);
        h.msg_iov = &b.iov[i];
        h.msg_iovlen = 1;
        h.msg_control = b.control[i].data();
        h.msg_controllen = b.control[i].size();
        b.headers[i].msg_len = 0;
    }
    ++counters_.readCalls;
    ++refills_;
    const int got = recvmmsg(socket_, b.headers.data(), kBatch, MSG_DONTWAIT, nullptr);
    if (got < 0) {
        if (errno == EWOULDBLOCK || errno == EAGAIN || errno == EINTR) {
            drained_ = true;
            drainedAt_ = Seconds(CLOCK_MONOTONIC);
            return true;
        }
        return false;
    }
    b.count = static_cast<size_t>(got);
    counters_.datagrams += b.count;
    const double readAt = Seconds(CLOCK_REALTIME);
    for (size_t i = 0; i < b.count; ++i) {
        b.arrival[i] = readAt;
        msghdr& h = b.headers[i].msg_hdr;
        for (cmsghdr* c = CMSG_FIRSTHDR(&h); c != nullptr; c = CMSG_NXTHDR(&h, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS &&
                c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
                timespec ts{};
                std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                b.arrival[i] =
                    static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
            }
        }
    }
    // A short batch emptied the socket: this pump asks no more.
    if (b.count < kBatch) {
        drained_ = true;
        drainedAt_ = Seconds(CLOCK_MONOTONIC);
    }
    return true;
}

int SocketPath::Receive(NetAddress& from, std::span<uint8_t> into) {
    Batch& b = *batch_;
    // Bounded: each pass hands out a datagram, drops one, or reads a batch, and a pump reads
    // at most kRefillsPerPump batches.
    for (size_t guard = 0; guard < (kBatch + 2) * (kRefillsPerPump + 1); ++guard) {
        if (!delivered_.empty()) {
            Delivered d = std::move(delivered_.front());
            delivered_.pop_front();
            if (d.bytes.size() > into.size()) continue;
            std::memcpy(into.data(), d.bytes.data(), d.bytes.size());
            from = d.from;
            lastArrival_ = d.at;
            return static_cast<int>(d.bytes.size());
        }
        if (next_ < b.count) {
            const size_t i = next_++;
            const msghdr& h = b.headers[i].msg_hdr;
            const size_t length = b.headers[i].msg_len;
            if ((h.msg_flags & MSG_TRUNC) != 0 || length > into.size()) {
                ++counters_.truncated;
                continue;
            }
            const NetAddress source{ntohl(b.names[i].sin_addr.s_addr), ntohs(b.names[i].sin_port)};
            const std::span<const uint8_t> bytes(b.data[i].data(), length);
            if (unwrap_ && unwrap_(source, bytes, b.arrival[i])) continue;
            std::memcpy(into.data(), bytes.data(), length);
            from = source;
            lastArrival_ = b.arrival[i];
            return static_cast<int>(length);
        }
        if (drained_) {
            if (Seconds(CLOCK_MONOTONIC) - drainedAt_ < kDrainedHold) return 0;
            drained_ = false;
            refills_ = 0;
        }
        if (refills_ >= kRefillsPerPump) {
            // A flood: leave the rest for the next pump, as ENet leaves its 257th datagram.
            drained_ = true;
            drainedAt_ = Seconds(CLOCK_MONOTONIC);
            return 0;
        }
        if (!Refill()) return -1;
    }
    return 0;
}

int SocketPath::Send(const NetAddress& to, std::span<const iovec> parts) {
    if (auto route = routes_.find(Key(to)); route != routes_.end()) {
        gather_.clear();
        for (const iovec& part : parts) {
            const auto* p = static_cast<const uint8_t*>(part.iov_base);
            gather_.insert(gather_.end(), p, p + part.iov_len);
        }
        if (!route->second(gather_)) return 0;
        ++counters_.routedOut;
        return static_cast<int>(gather_.size());
    }
    sockaddr_in sin = ToSockaddr(to);
    msghdr h{};
    h.msg_name = &sin;
    h.msg_namelen = sizeof sin;
    h.msg_iov = const_cast<iovec*>(parts.data());
    h.msg_iovlen = parts.size();
    ++counters_.sendCalls;
    const ssize_t sent = sendmsg(socket_, &h, MSG_NOSIGNAL);
    if (sent < 0) return errno == EWOULDBLOCK || errno == EAGAIN ? 0 : -1;
    return static_cast<int>(sent);
}

bool SocketPath::SendDirect(const NetAddress& to, std::span<const uint8_t> bytes) {
    sockaddr_in sin = ToSockaddr(to);
    ++counters_.sendCalls;
    return sendto(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                  reinterpret_cast<const sockaddr*>(&sin),
                  sizeof sin) == static_cast<ssize_t>(bytes.size());
}

void SocketPath::SetRoute(const NetAddress& peer, Route send) {
    routes_[Key(peer)] = std::move(send);
}

void SocketPath::ClearRoute(const NetAddress& peer) { routes_.erase(Key(peer)); }

void SocketPath::Deliver(const NetAddress& from, std::span<const uint8_t> bytes, double at) {
    // A relay hands over what it unwrapped while a batch is being read; a runaway one is cut
    // off rather than let the queue grow without bound.
    if (delivered_.size() >= kBatch * kRefillsPerPump) return;
    ++counters_.routedIn;
    delivered_.push_back(Delivered{from, std::vector<uint8_t>(bytes.begin(), bytes.end()), at});
}

}  // namespace rt

// ENet's socket I/O, in this program's place. A socket without a path gets exactly what
// ENet's own Unix functions do: one sendmsg or recvmsg, a would-block as 0, a truncated
// datagram as an error.
extern "C" {

int enet_socket_send(ENetSocket socket, const ENetAddress* address, const ENetBuffer* buffers,
                     size_t bufferCount) {
    // ENet's buffers are laid out as iovecs on Unix; its own function passes them as such.
    static_assert(sizeof(ENetBuffer) == sizeof(iovec));
    if (address != nullptr) {
        if (rt::SocketPath* path = rt::SocketPath::Find(socket)) {
            const rt::NetAddress to{ENET_NET_TO_HOST_32(address->host), address->port};
            return path->Send(to, {reinterpret_cast<const iovec*>(buffers), bufferCount});
        }
    }
    msghdr h{};
    sockaddr_in sin{};
    if (address != nullptr) {
        sin.sin_family = AF_INET;
        sin.sin_port = ENET_HOST_TO_NET_16(address->port);
        sin.sin_addr.s_addr = address->host;
        h.msg_name = &sin;
        h.msg_namelen = sizeof sin;
    }
    h.msg_iov = reinterpret_cast<iovec*>(const_cast<ENetBuffer*>(buffers));
    h.msg_iovlen = bufferCount;
    const ssize_t sent = sendmsg(socket, &h, MSG_NOSIGNAL);
    if (sent == -1) return errno == EWOULDBLOCK ? 0 : -1;
    return static_cast<int>(sent);
}

int enet_socket_receive(ENetSocket socket, ENetAddress* address, ENetBuffer* buffers,
                        size_t bufferCount) {
    if (address != nullptr && bufferCount == 1) {
        if (rt::SocketPath* path = rt::SocketPath::Find(socket)) {
            rt::NetAddress from;
            const int got = path->Receive(
                from, {static_cast<uint8_t*>(buffers[0].data), buffers[0].dataLength});
            if (got > 0) {
                address->host = ENET_HOST_TO_NET_32(from.ip);
                address->port = from.port;
            }
            return got;
        }
    }
    msghdr h{};
    sockaddr_in sin{};
    if (address != nullptr) {
        h.msg_name = &sin;
        h.msg_namelen = sizeof sin;
    }
    h.msg_iov = reinterpret_cast<iovec*>(buffers);
    h.msg_iovlen = bufferCount;
    const ssize_t got = recvmsg(socket, &h, MSG_NOSIGNAL);
    if (got == -1) return errno == EWOULDBLOCK ? 0 : -1;
    if ((h.msg_flags & MSG_TRUNC) != 0) return -1;
    if (address != nullptr) {
        address->host = static_cast<enet_uint32>(sin.sin_addr.s_addr);
        address->port = ENET_NET_TO_HOST_16(sin.sin_port);
    }
    return static_cast<int>(got);
}

}  // extern "C"
