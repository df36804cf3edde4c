#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

namespace zktest {

namespace detail {

inline bool BindLoopback(int fd, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7f000001);
    a.sin_port = htons(port);
    return bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

// The kernel's range for sockets bound to port 0; read once, with the usual default.
inline std::pair<int, int> EphemeralRange() {
    int low = 32768, high = 60999;
    std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
    int l = 0, h = 0;
    if (in >> l >> h && l > 0 && h >= l) low = l, high = h;
    return {low, high};
}

}  // namespace detail

// A UDP port on 127.0.0.1 for a daemon or game this test starts to bind, kept for this test
// alone until the test process ends.
//
// The port lies outside the kernel's ephemeral range, so that no socket bound to port 0, in
// this process or any other, can take it between this call and the daemon's own bind; and a
// TCP listener on the same number, held until the process exits, tells every other test
// process that picks here to leave it alone. The game's own default ports are never handed
// out, since a test may start a daemon on them.
inline uint16_t FreeUdpPort() {
    static std::mutex mutex;
    static std::vector<int> held;
    static std::mt19937 random{std::random_device{}()};
    const std::lock_guard lock(mutex);
    const auto [ephemeralLow, ephemeralHigh] = detail::EphemeralRange();
    // Below the ephemeral range when there is room there, else above it.
    const bool below = ephemeralLow - 10000 >= 4096;
    const int low = below ? 10000 : ephemeralHigh + 1;
    const int high = below ? ephemeralLow - 1 : 65535;
    std::uniform_int_distribution<int> pick(low, high);
    for (int attempt = 0; attempt < 2000; ++attempt) {
        const auto port = static_cast<uint16_t>(pick(random));
        if (port == 23466 || port == 26004 || port == 50005) continue;
        const int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (tcp < 0) break;
        if (!detail::BindLoopback(tcp, port) || listen(tcp, 1) != 0) {
            close(tcp);
            continue;
        }
        const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const bool udpFree = udp >= 0 && detail::BindLoopback(udp, port);
        if (udp >= 0) close(udp);
        if (!udpFree) {
            close(tcp);
            continue;
        }
        held.push_back(tcp);
        return port;
    }
    // Nothing free out there (never seen): a port the kernel picks, as a last resort.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    detail::BindLoopback(fd, 0);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

}  // namespace zktest
