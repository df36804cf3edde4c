// The game's ENet socket also carries the master server's datagrams: what the raw handler
// claims never reaches ENet, what it leaves alone does, and raw sends leave from the same
// port the peers use.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "NetTestPeer.h"

namespace {

using nettest::Pump;
using nettest::TestPeer;

class PlainUdp {
  public:
    PlainUdp() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(0x7f000001);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~PlainUdp() { close(fd_); }
    PlainUdp(const PlainUdp&) = delete;
    PlainUdp& operator=(const PlainUdp&) = delete;
    void SendTo(const rt::NetAddress& to, const std::string& text) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(to.ip);
        a.sin_port = htons(to.port);
        sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    std::optional<std::pair<std::string, uint16_t>> Receive() {
        char buf[2048];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n =
            recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) return std::nullopt;
        return std::pair{std::string(buf, static_cast<size_t>(n)), ntohs(from.sin_port)};
    }
    rt::NetAddress address() const { return {0x7f000001, port_}; }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

TEST(NetRawHooks, MasterDatagramsShareTheGameSocket) {
    TestPeer host;
    TestPeer client;
    ASSERT_EQ(host.net->InitializeServer(32, 0), rt::ConnectError::NoError);
    std::vector<std::pair<std::string, rt::NetAddress>> raw;
    host.net->host()->SetRawHandler(
        [&](const rt::NetAddress& from, std::span<const uint8_t> bytes) {
            std::string text(bytes.begin(), bytes.end());
            if (text.rfind("ZKM", 0) != 0) return false;
            raw.emplace_back(text, from);
            return true;
        });
    PlainUdp master;
    master.SendTo(host.address(), "ZKM challenge 1");
    // A peer still connects through the same socket while the handler is in place.
    ASSERT_EQ(client.net->Connect(host.address()), rt::ConnectError::NoError);
    ASSERT_TRUE(Pump({&host, &client}, [&] { return client.net->IsClient() && raw.size() == 1; }));
    EXPECT_EQ(raw[0].first, "ZKM challenge 1");
    EXPECT_EQ(raw[0].second, master.address());

    // The answer leaves from the game's own port: the one the master must tell peers about.
    const std::string answer = "ZKM echo 1";
    ASSERT_TRUE(host.net->host()->SendRaw(
        master.address(),
        std::span(reinterpret_cast<const uint8_t*>(answer.data()), answer.size())));
    std::optional<std::pair<std::string, uint16_t>> got;
    ASSERT_TRUE(Pump({&host}, [&] { return (got = master.Receive()).has_value(); }));
    EXPECT_EQ(got->first, answer);
    EXPECT_EQ(got->second, host.address().port);

    // Garbage that the handler leaves to ENet is ignored there and breaks nothing.
    master.SendTo(host.address(), "not an ENet datagram at all");
    host.net->host()->SetRawHandler({});
    master.SendTo(host.address(), "ZKM after the handler is gone");
    host.net->SendRpc(1, "ChatMsg", rt::RpcMode::Others, {std::string("still here")});
    ASSERT_TRUE(Pump({&host, &client}, [&] { return client.rule->calls.size() == 1; }));
    EXPECT_EQ(raw.size(), 1u);
    EXPECT_EQ(host.net->connections(), 1);
}

}  // namespace
