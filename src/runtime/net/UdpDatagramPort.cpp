/*
 * Sends and receives IPv4 datagrams through one non-blocking socket that the object owns. Open
 * must succeed first; while fd_ is -1, sends return false and Poll and Wait return at once.
 * Nothing runs in the background: datagrams reach the receiver only inside Poll, on the caller's
 * thread. Endpoints hold host byte order and are converted at the socket calls.
 */
#include "runtime/net/UdpDatagramPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace rt {

UdpDatagramPort::~UdpDatagramPort() {
    if (fd_ >= 0) ::close(fd_);
}

bool UdpDatagramPort::Open(uint32_t ip, uint16_t port) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip);
    a.sin_port = htons(port);
    // With port 0 the kernel picks the port at bind, so getsockname reads the real one back into a
    // for LocalPort.
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd_);
        // Keeps the destructor or a later Open from closing the same descriptor twice.
        fd_ = -1;
        return false;
    }
    port_ = ntohs(a.sin_port);
    return true;
}

bool UdpDatagramPort::Send(zkm::Endpoint to, std::span<const uint8_t> bytes) {
    if (fd_ < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(to.ip);
    a.sin_port = htons(to.port);
    // A full send buffer gives false instead of blocking; true means the kernel took the datagram,
    // not that it arrived.
    return ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a),
                    sizeof a) == static_cast<ssize_t>(bytes.size());
}

bool UdpDatagramPort::SendWithTtl(zkm::Endpoint to, std::span<const uint8_t> bytes, int ttl) {
    return SendDatagramWithTtl(fd_, to, bytes, ttl);
}

bool SendDatagramWithTtl(int fd, zkm::Endpoint to, std::span<const uint8_t> bytes, int ttl) {
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(to.ip);
    a.sin_port = htons(to.port);
    // iovec has no const form, but sendmsg only reads the buffer.
    iovec iov{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    // The time-to-live rides with this datagram alone; the socket's own stays as it is.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_name = &a;
    msg.msg_namelen = sizeof a;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // CMSG_FIRSTHDR looks at msg_controllen, so the control fields must be set before this.
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_TTL;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &ttl, sizeof ttl);
    return ::sendmsg(fd, &msg, 0) == static_cast<ssize_t>(bytes.size());
}

void UdpDatagramPort::Poll() {
    if (fd_ < 0) return;
    uint8_t buf[2048];
    // Bounded, so a flood cannot hold the caller's frame.
    for (int i = 0; i < 256; ++i) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t got = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        // Any error ends the loop, including the usual one for an empty queue. An empty datagram
        // gives 0 and is still delivered.
        if (got < 0) return;
        // The span points into buf, which the next round overwrites, so the receiver must copy
        // what it keeps. With no receiver the datagram is dropped.
        if (receiver_) {
            receiver_({ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)},
                      {buf, static_cast<size_t>(got)});
        }
    }
}

void UdpDatagramPort::Wait(double seconds) const {
    if (fd_ < 0) return;
    // This only waits for readability; the datagram stays queued for Poll. The timeout is cut to
    // whole milliseconds, so 0.0005 seconds becomes 0.
    pollfd p{fd_, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(seconds * 1000));
}

}  // namespace rt
