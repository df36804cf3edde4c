// The game socket's own read and write path: batches of datagrams per system call, each with
// the kernel's arrival time, ENet connections along a route that stands for a relay, and ENet
// sockets the path does not own served as ENet itself serves them.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "runtime/net/NetHost.h"
#include "runtime/net/SocketPath.h"

namespace {

using rt::NetAddress;
using rt::NetHost;
using rt::SocketPath;

constexpr uint32_t kLoopback = 0x7f000001;

double RealSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::span<const uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A plain UDP socket on loopback, the other end of the game socket.
class Udp {
  public:
    Udp() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(kLoopback);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Udp() { close(fd_); }
    Udp(const Udp&) = delete;
    Udp& operator=(const Udp&) = delete;
    void SendTo(const NetAddress& to, std::span<const uint8_t> bytes) const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(to.ip);
        a.sin_port = htons(to.port);
        sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    NetAddress address() const { return {kLoopback, port_}; }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

std::unique_ptr<NetHost> MakeHost() {
    std::string error;
    auto host = NetHost::Create({kLoopback, 0}, 4, &error);
    EXPECT_TRUE(host) << error;
    return host;
}

// A host and every event its polls gave.
struct Side {
    std::unique_ptr<NetHost> host = MakeHost();
    std::vector<NetHost::Event> events;
    bool Saw(NetHost::Event::Type type, const std::string& bytes = {}) const {
        for (const auto& e : events)
            if (e.type == type &&
                (bytes.empty() || std::string(e.bytes.begin(), e.bytes.end()) == bytes))
                return true;
        return false;
    }
};

// Polls and flushes every side, as frames do, until `done` or two seconds of wall time.
template <typename Done>
bool PumpUntil(std::initializer_list<Side*> sides, Done done) {
    for (int frame = 0; frame < 400; ++frame) {
        for (Side* s : sides) {
            for (int i = 0; i < 64; ++i) {
                auto ev = s->host->Poll();
                if (!ev) break;
                s->events.push_back(std::move(*ev));
            }
            s->host->Flush();
        }
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(SocketPath, ReadsTheSocketInBatchesAndOnceEmptyNotAgainThisFrame) {
    auto host = MakeHost();
    ASSERT_TRUE(host);
    std::vector<std::string> raw;
    host->SetRawHandler([&](const NetAddress&, std::span<const uint8_t> bytes) {
        raw.emplace_back(bytes.begin(), bytes.end());
        return true;
    });
    Udp sender;
    // One more than a batch and a part: two reads take them all, the short second one shows the
    // socket empty.
    const size_t count = SocketPath::kBatch + 8;
    for (size_t i = 0; i < count; ++i)
        sender.SendTo(host->LocalAddress(), Bytes("d" + std::to_string(i)));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    const SocketPath::Counters& c = host->path().counters();
    EXPECT_FALSE(host->Poll());
    ASSERT_EQ(raw.size(), count);
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(raw[i], "d" + std::to_string(i)) << "in order";
    EXPECT_EQ(c.readCalls, 2U);
    EXPECT_EQ(c.datagrams, count);

    // The frame's further polls find the socket read out and ask the kernel nothing.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(host->Poll());
    EXPECT_EQ(c.readCalls, 2U);

    // After the frame's flush, the next frame's poll asks again: one call for an empty socket.
    host->Flush();
    EXPECT_FALSE(host->Poll());
    EXPECT_EQ(c.readCalls, 3U);

    // A datagram that arrives while the frame goes on is not lost: it is read on the next.
    sender.SendTo(host->LocalAddress(), Bytes("late"));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    host->Flush();
    EXPECT_FALSE(host->Poll());
    EXPECT_EQ(raw.back(), "late");

    // Frame after frame, each frame's datagram is read in that frame, with one call each.
    for (int frame = 0; frame < 3 * SocketPath::kRefillsPerPump; ++frame) {
        const std::string text = "frame " + std::to_string(frame);
        sender.SendTo(host->LocalAddress(), Bytes(text));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const uint64_t callsBefore = c.readCalls;
        EXPECT_FALSE(host->Poll());
        host->Flush();
        ASSERT_EQ(raw.back(), text);
        EXPECT_EQ(c.readCalls, callsBefore + 1);
    }
}

TEST(SocketPath, DatagramsCarryTheKernelsArrivalTime) {
    auto host = MakeHost();
    ASSERT_TRUE(host);
    std::vector<double> ages;
    host->SetRawHandler([&](const NetAddress&, std::span<const uint8_t>) {
        ages.push_back(RealSeconds() - host->path().lastArrival());
        return true;
    });
    Udp sender;
    sender.SendTo(host->LocalAddress(), Bytes("early"));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    sender.SendTo(host->LocalAddress(), Bytes("recent"));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(host->Poll());
    ASSERT_EQ(ages.size(), 2U);
    // Both are read in the same batch, yet each keeps its own time: the first waited 60 ms
    // longer in the socket than the second.
    EXPECT_GE(ages[0], 0.060);
    EXPECT_LT(ages[0], 1.0);
    EXPECT_LT(ages[1], ages[0] - 0.050);
    EXPECT_GE(ages[1], 0.0);
}

TEST(SocketPath, AnEnetMessageAgesFromItsDatagramsArrival) {
    Side server, client;
    ASSERT_TRUE(server.host && client.host);
    ASSERT_TRUE(client.host->Connect(server.host->LocalAddress(), 1));
    using T = NetHost::Event::Type;
    ASSERT_TRUE(PumpUntil({&server, &client},
                          [&] { return server.Saw(T::Connect) && client.Saw(T::Connect); }));

    client.host->Send(0, rt::NetChannel::Time, Bytes("stamp"));
    client.host->Flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    std::optional<NetHost::Event> got;
    for (int i = 0; i < 8 && !got; ++i) {
        auto ev = server.host->Poll();
        if (ev && ev->type == T::Receive) got = std::move(ev);
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(got->bytes.begin(), got->bytes.end()), "stamp");
    EXPECT_GE(got->age, 0.075);
    EXPECT_LT(got->age, 0.5);
}

// Each host reaches the other only through a route that wraps its datagrams and sends them to
// the other socket, which unwraps them and hands them on under the address that stands for the
// peer: the shape of a relay, with ENet none the wiser.
TEST(SocketPath, EnetConnectsAndTalksAlongARoute) {
    Side a, b;
    ASSERT_TRUE(a.host && b.host);
    const NetAddress aStandsFor{0x0a000001, 4000};  // how b sees a
    const NetAddress bStandsFor{0x0a000002, 4000};  // how a sees b
    static const std::string kTag = "WRAP";
    auto wire = [](NetHost& from, NetHost& to) {
        return [&from, &to](std::span<const uint8_t> bytes) {
            std::vector<uint8_t> wrapped(kTag.begin(), kTag.end());
            wrapped.insert(wrapped.end(), bytes.begin(), bytes.end());
            return from.path().SendDirect(to.LocalAddress(), wrapped);
        };
    };
    auto unwrap = [](NetHost& self, NetHost& peer, NetAddress standsFor) {
        return [&self, &peer, standsFor](const NetAddress& from, std::span<const uint8_t> bytes,
                                         double at) {
            if (!(from == peer.LocalAddress()) || bytes.size() < kTag.size()) return false;
            if (std::string(bytes.begin(), bytes.begin() + 4) != kTag) return false;
            self.path().Deliver(standsFor, bytes.subspan(kTag.size()), at);
            return true;
        };
    };
    a.host->path().SetRoute(bStandsFor, wire(*a.host, *b.host));
    b.host->path().SetRoute(aStandsFor, wire(*b.host, *a.host));
    a.host->path().SetUnwrapper(unwrap(*a.host, *b.host, bStandsFor));
    b.host->path().SetUnwrapper(unwrap(*b.host, *a.host, aStandsFor));

    using T = NetHost::Event::Type;
    const auto peer = a.host->Connect(bStandsFor, 7);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return a.Saw(T::Connect) && b.Saw(T::Connect); }));
    // Each sees the other under the address that stands for it, never the socket's own.
    EXPECT_EQ(a.host->PeerAddress(*peer), bStandsFor);
    EXPECT_EQ(b.host->PeerAddress(b.events[0].peer), aStandsFor);

    a.host->Send(*peer, rt::NetChannel::Reliable, Bytes("a to b"));
    b.host->Send(b.events[0].peer, rt::NetChannel::Stream, Bytes("b to a"));
    ASSERT_TRUE(PumpUntil(
        {&a, &b}, [&] { return b.Saw(T::Receive, "a to b") && a.Saw(T::Receive, "b to a"); }));
    // Every datagram of the connection went along the route, both ways.
    for (Side* s : {&a, &b}) {
        const auto& c = s->host->path().counters();
        EXPECT_GT(c.routedOut, 2U);
        EXPECT_GT(c.routedIn, 2U);
        EXPECT_EQ(c.sendCalls, c.routedOut) << "each routed datagram is one send of the wrapper";
    }

    // A route taken away sends straight to the address again: nothing reaches b any more.
    a.host->path().ClearRoute(bStandsFor);
    EXPECT_FALSE(a.host->path().HasRoute(bStandsFor));
}

// ENet sockets that no path owns: the same answers as ENet's own functions.
TEST(SocketPath, SocketsItDoesNotOwnBehaveAsEnetsOwn) {
    const ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ASSERT_NE(s, ENET_SOCKET_NULL);
    ENetAddress bind{};
    bind.host = ENET_HOST_TO_NET_32(kLoopback);
    ASSERT_EQ(enet_socket_bind(s, &bind), 0);
    ASSERT_EQ(enet_socket_set_option(s, ENET_SOCKOPT_NONBLOCK, 1), 0);
    ENetAddress self{};
    ASSERT_EQ(enet_socket_get_address(s, &self), 0);
    ASSERT_EQ(SocketPath::Find(s), nullptr);

    uint8_t buffer[64] = {};
    ENetBuffer into{buffer, sizeof buffer};
    ENetAddress from{};
    EXPECT_EQ(enet_socket_receive(s, &from, &into, 1), 0) << "nothing waiting: 0, not an error";

    Udp peer;
    // Two buffers gathered into one datagram, as ENet sends a header and its commands.
    std::string head = "head:", body = "body";
    ENetBuffer parts[2] = {{head.data(), head.size()}, {body.data(), body.size()}};
    ENetAddress to{ENET_HOST_TO_NET_32(kLoopback), peer.address().port};
    EXPECT_EQ(enet_socket_send(s, &to, parts, 2), 9);

    peer.SendTo({kLoopback, self.port}, Bytes("hello"));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(enet_socket_receive(s, &from, &into, 1), 5);
    EXPECT_EQ(std::string(buffer, buffer + 5), "hello");
    EXPECT_EQ(from.host, ENET_HOST_TO_NET_32(kLoopback));
    EXPECT_EQ(from.port, peer.address().port);

    // A datagram longer than the buffer is an error, as ENet's own read reports it.
    peer.SendTo({kLoopback, self.port}, std::vector<uint8_t>(200, 7));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(enet_socket_receive(s, &from, &into, 1), -1);
    enet_socket_destroy(s);
}

// A program that polls without ever flushing still hears every datagram: an empty socket is
// only left alone for a moment.
TEST(SocketPath, PollsWithoutAFlushStillReadNewDatagrams) {
    auto host = MakeHost();
    ASSERT_TRUE(host);
    std::vector<std::string> raw;
    host->SetRawHandler([&](const NetAddress&, std::span<const uint8_t> bytes) {
        raw.emplace_back(bytes.begin(), bytes.end());
        return true;
    });
    Udp sender;
    EXPECT_FALSE(host->Poll());
    for (int i = 0; i < 3; ++i) {
        const std::string text = "unflushed " + std::to_string(i);
        sender.SendTo(host->LocalAddress(), Bytes(text));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(host->Poll());
        ASSERT_FALSE(raw.empty());
        EXPECT_EQ(raw.back(), text);
    }
}

// A datagram too long for the path's slots is dropped and the rest of the batch goes on: a
// stranger's oversized datagram costs the game nothing.
TEST(SocketPath, AnOversizedDatagramIsDroppedAndTheBatchGoesOn) {
    auto host = MakeHost();
    ASSERT_TRUE(host);
    std::vector<std::string> raw;
    host->SetRawHandler([&](const NetAddress&, std::span<const uint8_t> bytes) {
        raw.emplace_back(bytes.begin(), bytes.end());
        return true;
    });
    Udp sender;
    sender.SendTo(host->LocalAddress(), Bytes("before"));
    sender.SendTo(host->LocalAddress(), std::vector<uint8_t>(SocketPath::kSlotBytes + 100, 1));
    sender.SendTo(host->LocalAddress(), Bytes("after"));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(host->Poll());
    EXPECT_EQ(raw, (std::vector<std::string>{"before", "after"}));
    EXPECT_EQ(host->path().counters().truncated, 1U);
}

}  // namespace
