// Two game sockets that meet only through their allocations on a real coturn: each speaks TURN
// from its own ENet socket (over UDP, or over a TCP connection to the relay), ENet connects to
// the other's relayed endpoint as to any address, and its messages go both ways unchanged.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "runtime/net/NetHost.h"
#include "runtime/net/RelayPath.h"
#include "runtime/net/SocketPath.h"
#include "support/CoturnProcess.h"

namespace {

namespace fs = std::filesystem;
using rt::NetAddress;
using rt::NetHost;
using rt::RelayPath;
using rt::TurnTransport;

// The TURN REST scheme coturn's use-auth-secret checks: the user name is "expiry:id", the
// password the base64 of its HMAC-SHA1 under the shared secret.
rt::TurnCredentials Credentials(uint16_t port, const std::string& secret, const std::string& id) {
    // The user name carries its own expiry, here 600 seconds from now, so nothing has to be
    // registered with the relay before a side logs in. The address is loopback, where the test's
    // own turnserver runs.
    rt::TurnCredentials c;
    c.server = zkm::Endpoint{0x7f000001, port};
    c.username = std::to_string(::time(nullptr) + 600) + ":" + id;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The MAC covers the whole user name, expiry and id together, so a change to either makes the
    // password wrong.
    HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(c.username.data()), c.username.size(), mac,
         &length);
    // Base64 turns each started group of 3 bytes into 4 characters, and EVP_EncodeBlock adds a
    // NUL. For SHA-1's 20 bytes that is 4 * ((20 + 2) / 3) + 1 = 29.
    std::string b64(4 * ((length + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), mac,
                                        static_cast<int>(length));
    // The returned count leaves out the NUL, so the password ends as 28 characters. A NUL kept in
    // the string would make it a different password.
    b64.resize(static_cast<size_t>(written));
    c.password = b64;
    return c;
}

// The span only borrows the string's bytes. A temporary, as in Bytes("call"), lives just to the
// end of the full expression that makes the call.
std::span<const uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The relay is built on *host, so host is declared first and destroyed last. Both sit behind
// pointers, so moving a Side leaves the NetHost where it was.
struct Side {
    std::unique_ptr<NetHost> host;
    std::unique_ptr<RelayPath> relay;
    std::vector<NetHost::Event> events;
    // Empty bytes match any event of the type, so this can't be used to look for an empty message.
    bool Saw(NetHost::Event::Type type, const std::string& bytes = {}) const {
        for (const auto& e : events)
            if (e.type == type &&
                (bytes.empty() || std::string(e.bytes.begin(), e.bytes.end()) == bytes))
                return true;
        return false;
    }
    // One frame: the relay's timers, every event, the flush.
    void Frame() {
        relay->Tick();
        // The cap keeps one busy side from holding up the other; events left over wait for the
        // next frame.
        for (int i = 0; i < 64; ++i) {
            auto ev = host->Poll();
            if (!ev) break;
            events.push_back(std::move(*ev));
        }
        host->Flush();
    }
};

// Runs a frame of every side before each look at done, since neither side moves unless it is
// polled. Returns false once the time is up, which callers turn into a failure.
template <typename Done>
bool Frames(std::initializer_list<Side*> sides, Done done, double seconds = 8) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        for (Side* s : sides) s->Frame();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class RelayPathTest : public ::testing::TestWithParam<TurnTransport> {
  protected:
    void SetUp() override {
        // A skip leaves SetUp here with dir still empty, which TearDown checks before it removes
        // anything.
        if (!zktest::CoturnProcess::Installed()) GTEST_SKIP() << "coturn is not installed";
        dir = fs::temp_directory_path() / ("zk-relaypath-" + std::to_string(::getpid()) + "-" +
                                           std::to_string(static_cast<int>(GetParam())));
        fs::remove_all(dir);
        fs::create_directories(dir);
        ASSERT_TRUE(turn.Start(dir, secret)) << "turnserver did not come up";
    }
    void TearDown() override {
        // After a failure the directory stays, so that the relay log named in the assertion's
        // message can still be read.
        if (!HasFailure() && !dir.empty()) fs::remove_all(dir);
    }

    // The secret is a parameter so that a test can sign with one the server does not hold. Port 0
    // lets the system pick a free port for each side.
    Side MakeSide(const std::string& id, const std::string& withSecret) {
        Side s;
        std::string error;
        s.host = NetHost::Create({0x7f000001, 0}, 4, &error);
        EXPECT_TRUE(s.host) << error;
        s.relay = std::make_unique<RelayPath>(*s.host, Credentials(turn.port, withSecret, id),
                                              GetParam());
        s.relay->Start();
        return s;
    }

    fs::path dir;
    std::string secret = "relay-path-" + std::to_string(::getpid());
    zktest::CoturnProcess turn;
};

TEST_P(RelayPathTest, EnetConnectsAndTalksThroughTwoAllocations) {
    Side host = MakeSide("host", secret);
    Side client = MakeSide("client", secret);
    // A failed relay ends the wait as well, so a refusal is reported at once with its reason below
    // instead of as a bare timeout.
    ASSERT_TRUE(Frames({&host, &client}, [&] {
        return (host.relay->ready() || host.relay->failed()) &&
               (client.relay->ready() || client.relay->failed());
    }));
    ASSERT_TRUE(host.relay->ready() && client.relay->ready())
        << "host: " << host.relay->failure() << "; client: " << client.relay->failure();
    const NetAddress hostRelayed = *host.relay->relayed();
    const NetAddress clientRelayed = *client.relay->relayed();
    EXPECT_NE(hostRelayed, host.host->LocalAddress());

    // Both calls come before Connect: a TURN server drops what arrives from a peer its allocation
    // has no permission for. The host admits relay peers without naming one, while the client
    // names the endpoint it is about to reach.
    host.relay->AdmitRelayPeers();
    client.relay->Reach(hostRelayed);
    const auto peer = client.host->Connect(hostRelayed, 3);
    ASSERT_TRUE(peer);
    using T = NetHost::Event::Type;
    ASSERT_TRUE(
        Frames({&host, &client}, [&] { return host.Saw(T::Connect) && client.Saw(T::Connect); }))
        << "relay log in " << dir << "; host heard " << host.relay->bytesIn() << " bytes";
    // Each knows the other by its relayed endpoint only.
    EXPECT_EQ(client.host->PeerAddress(*peer), hostRelayed);
    // The wait above guarantees an event, and the host's first one is the client's connect, as
    // ENet reports nothing from a peer before that.
    const NetHost::PeerHandle back = host.events[0].peer;
    EXPECT_EQ(host.host->PeerAddress(back), clientRelayed);

    // Every channel carries its messages both ways, a message larger than one datagram too.
    const std::string big(3000, 'x');
    client.host->Send(*peer, rt::NetChannel::Reliable, Bytes("call"));
    client.host->Send(*peer, rt::NetChannel::Reliable, Bytes(big));
    host.host->Send(back, rt::NetChannel::Stream, Bytes("state"));
    host.host->Send(back, rt::NetChannel::Time, Bytes("clock"));
    ASSERT_TRUE(Frames({&host, &client}, [&] {
        return host.Saw(T::Receive, "call") && host.Saw(T::Receive, big) &&
               client.Saw(T::Receive, "state") && client.Saw(T::Receive, "clock");
    }));
    // The 3000-byte message alone must push these counts past its size, because ENet's headers and
    // handshake travel with it.
    EXPECT_GT(client.relay->bytesOut(), big.size());
    EXPECT_GT(host.relay->bytesIn(), big.size());
    for (Side* s : {&host, &client}) {
        EXPECT_GT(s->relay->bytesIn(), 0u);
        EXPECT_GT(s->relay->wireOut(), s->relay->bytesOut()) << "the relay's framing counts too";
        EXPECT_GT(s->host->path().counters().routedOut, 0u);
    }
    // Over UDP the relay's messages come in on the game socket itself; none reached ENet.
    if (GetParam() == TurnTransport::Udp) {
        EXPECT_GT(host.host->path().counters().routedIn, 0u);
    }
}

TEST_P(RelayPathTest, CredentialsSignedWithAnotherSecretAreRefusedAndSaySo) {
    Side side = MakeSide("stranger", "not-the-secret");
    ASSERT_TRUE(Frames(
        {&side}, [&] { return side.relay->failed(); }, 15));
    // A refused side has no relayed endpoint, so relayed() may be dereferenced only after ready().
    EXPECT_FALSE(side.relay->relayed());
    EXPECT_FALSE(side.relay->failure().empty());
}

INSTANTIATE_TEST_SUITE_P(Transports, RelayPathTest,
                         ::testing::Values(TurnTransport::Udp, TurnTransport::Tcp),
                         [](const auto& info) {
                             // The returned text becomes the last part of the test's name, so it
                             // must be unique per transport and hold only letters, digits or
                             // underscores.
                             return info.param == TurnTransport::Udp ? "Udp" : "Tcp";
                         });

}  // namespace
