#pragma once
// The game socket's own reads and writes. ENet drives the socket through two functions of
// its own, and this program defines them in their place (the shared library calls them through
// its procedure linkage table, so the program's definitions win). A socket made known here is
// read in batches, each datagram with the kernel's arrival time beside it, and some of its
// peers can be reached along another route (a relay) while ENet keeps seeing one plain address
// per peer. Every other socket is served exactly as ENet's own functions serve it.
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "runtime/net/NetHost.h"

namespace rt {

class SocketPath {
  public:
    // Datagrams read per system call, and system calls one pump may make when every batch
    // comes back full (the same 256 datagrams ENet itself reads at most per service call).
    static constexpr size_t kBatch = 32;
    static constexpr int kRefillsPerPump = 8;
    // Large enough for any datagram ENet sends or takes.
    static constexpr size_t kSlotBytes = 4096;

    // Sends one datagram to a peer reached along a route; false when it could not go.
    using Route = std::function<bool(std::span<const uint8_t> bytes)>;
    // Sees every datagram read from the socket before ENet does; true when it was the route's
    // own traffic (a relay server's messages), which ENet then never sees.
    using Unwrapper =
        std::function<bool(const NetAddress& from, std::span<const uint8_t> bytes, double at)>;

    // Takes over the reads and writes of `socket`, which stays open and owned by its maker.
    explicit SocketPath(int socket);
    ~SocketPath();
    SocketPath(const SocketPath&) = delete;
    SocketPath& operator=(const SocketPath&) = delete;

    // The path that owns `socket`, if any.
    static SocketPath* Find(int socket);

    int socket() const { return socket_; }
    // Unique to this path among every path the program made: tells a socket number's new owner
    // from one that has gone.
    uint64_t serial() const { return serial_; }
    // The path of `socket` if it is still the one with `serial`.
    static SocketPath* Find(int socket, uint64_t serial);

    // One datagram for ENet: its length, 0 when there is none now, -1 on a socket error.
    int Receive(NetAddress& from, std::span<uint8_t> into);
    // One datagram from ENet, gathered from `parts`: the bytes sent, 0 when it cannot go now,
    // -1 on a socket error.
    int Send(const NetAddress& to, std::span<const iovec> parts);
    // Straight to `to` from the socket, whatever route `to` has (a relay server's own messages).
    bool SendDirect(const NetAddress& to, std::span<const uint8_t> bytes);

    // When the kernel took in the datagram last handed to ENet (the real-time clock, which is
    // what socket time stamps use); the time of the read when the kernel gave none.
    double lastArrival() const { return lastArrival_; }

    // The next read asks the kernel again even though the last one found the socket empty.
    // The host does this after its flush: one frame's pump reads the socket until it is empty
    // once, and the next frame's pump starts afresh.
    void Rearm() {
        drained_ = false;
        refills_ = 0;
    }

    void SetRoute(const NetAddress& peer, Route send);
    void ClearRoute(const NetAddress& peer);
    bool HasRoute(const NetAddress& peer) const { return routes_.count(Key(peer)) != 0; }
    void SetUnwrapper(Unwrapper unwrap) { unwrap_ = std::move(unwrap); }
    // Called whenever the kernel is asked for datagrams: a route's own stream is read then.
    void SetReadHook(std::function<void()> hook) { readHook_ = std::move(hook); }
    // Hands ENet a datagram that came along a route, as if `from` had sent it to the socket.
    void Deliver(const NetAddress& from, std::span<const uint8_t> bytes, double at);

    struct Counters {
        uint64_t readCalls = 0;  // recvmmsg calls
        uint64_t datagrams = 0;  // datagrams read from the kernel
        uint64_t sendCalls = 0;  // sendmsg calls
        uint64_t routedOut = 0;  // datagrams ENet sent along a route
        uint64_t routedIn = 0;   // datagrams delivered from a route
        uint64_t truncated = 0;  // datagrams too long for a slot, dropped
    };
    const Counters& counters() const { return counters_; }

  private:
    struct Batch;
    struct Delivered {
        NetAddress from;
        std::vector<uint8_t> bytes;
        double at = 0;
    };
    static uint64_t Key(const NetAddress& a) { return (uint64_t{a.ip} << 16) | a.port; }
    // Reads the next batch; false on a socket error.
    bool Refill();

    int socket_;
    uint64_t serial_;
    std::unique_ptr<Batch> batch_;
    size_t next_ = 0;
    bool drained_ = false;
    double drainedAt_ = 0;
    int refills_ = 0;
    double lastArrival_ = 0;
    std::deque<Delivered> delivered_;
    std::map<uint64_t, Route> routes_;
    Unwrapper unwrap_;
    std::function<void()> readHook_;
    std::vector<uint8_t> gather_;
    Counters counters_;
};

}  // namespace rt
