/*
 * Passes datagrams between one client and one server through a queue ordered by due time, where
 * loss, delay and reordering are applied. The constructor starts a single thread once both sockets
 * are open, and that thread does all receiving and sending until it is stopped or its lifetime
 * runs out. Only the stop flag and the counters change hands between threads while it runs, and
 * they are atomic.
 */
#include "UdpRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <random>
#include <vector>

namespace nettest {

namespace {

// Binds to port 0 so the kernel picks a free one, which getsockname then reports. The socket must
// be non-blocking because Run reads until a receive fails.
int OpenLoopbackSocket(rt::NetAddress* bound) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7f000001);
    a.sin_port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    if (bound) *bound = rt::NetAddress{ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
    return fd;
}

sockaddr_in ToSockaddr(const rt::NetAddress& n) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(n.ip);
    a.sin_port = htons(n.port);
    return a;
}

}  // namespace

UdpRelay::UdpRelay(rt::NetAddress server, LinkProfile profile, uint32_t seed,
                   double lifetimeSeconds)
    : server_(server), profile_(profile) {
    clientSide_ = OpenLoopbackSocket(&address_);
    serverSide_ = OpenLoopbackSocket(nullptr);
    if (ok()) thread_ = std::thread([this, seed, lifetimeSeconds] { Run(seed, lifetimeSeconds); });
}

UdpRelay::~UdpRelay() {
    // The thread uses both descriptors, so it is joined before they are closed.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (clientSide_ >= 0) close(clientSide_);
    if (serverSide_ >= 0) close(serverSide_);
}

void UdpRelay::Run(uint32_t seed, double lifetimeSeconds) {
    using Clock = std::chrono::steady_clock;
    struct Held {
        bool toServer;
        std::vector<uint8_t> bytes;
    };
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Equal due times keep their insertion order in a multimap, so datagrams change places only
    // through differing due times.
    std::multimap<Clock::time_point, Held> queue;
    std::optional<sockaddr_in> client;
    std::optional<Clock::time_point> clientMutedUntil;
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(lifetimeSeconds));
    const auto delay =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(profile_.delay));
    // A held-back datagram waits long enough for a later one to overtake it.
    const auto holdBack = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(0.015 + profile_.delay / 2));
    uint8_t buffer[4096];
    while (!stop_ && Clock::now() < end) {
        pollfd fds[2] = {{clientSide_, POLLIN, 0}, {serverSide_, POLLIN, 0}};
        // The 1 ms timeout bounds how late a due datagram or a stop request is noticed when no
        // traffic arrives.
        poll(fds, 2, 1);
        for (int side = 0; side < 2; ++side) {
            // The cap keeps a steady flood on one socket from starving the other and the sending
            // below.
            for (int n = 0; n < 256; ++n) {
                sockaddr_in from{};
                socklen_t len = sizeof from;
                const ssize_t got = recvfrom(fds[side].fd, buffer, sizeof buffer, 0,
                                             reinterpret_cast<sockaddr*>(&from), &len);
                if (got < 0) break;
                if (side == 0) client = from;
                // The mute window opens once, at the server's first datagram, even if that
                // datagram is then dropped. With a duration of 0 it has expired by the time the
                // next client datagram is checked.
                if (side == 1 && !clientMutedUntil) {
                    clientMutedUntil =
                        Clock::now() +
                        std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(profile_.clientMuteAfterAnswer));
                }
                const bool muted =
                    side == 0 && clientMutedUntil && Clock::now() < *clientMutedUntil;
                if (muted || unit(rng) < profile_.loss) {
                    ++dropped_;
                    continue;
                }
                // With a delay of 0.05 s, a normal datagram is due after 50 ms and a held one
                // after 50 + 15 + 25 = 90 ms, so one arriving up to 40 ms later can overtake it.
                auto due = Clock::now() + delay;
                if (unit(rng) < profile_.reorder) {
                    due += holdBack;
                    ++reordered_;
                }
                queue.emplace(due, Held{side == 0, std::vector<uint8_t>(buffer, buffer + got)});
            }
        }
        const auto now = Clock::now();
        while (!queue.empty() && queue.begin()->first <= now) {
            // This refers into the queue, so the entry is erased only after sending.
            const Held& h = queue.begin()->second;
            if (h.toServer) {
                const sockaddr_in to = ToSockaddr(server_);
                sendto(serverSide_, h.bytes.data(), h.bytes.size(), 0,
                       reinterpret_cast<const sockaddr*>(&to), sizeof to);
            } else if (client) {
                sendto(clientSide_, h.bytes.data(), h.bytes.size(), 0,
                       reinterpret_cast<const sockaddr*>(&*client), sizeof *client);
            }
            ++forwarded_;
            queue.erase(queue.begin());
        }
    }
}

}  // namespace nettest
