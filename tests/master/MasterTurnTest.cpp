// A real zandokai-master handing out relay credentials, and a real coturn taking them: a host
// allocates on the socket it registers from, lists its relayed endpoint, and a client that
// found it in the list reaches it through a relay allocation of its own over TCP. The secret
// stays out of the command line and the log, and a secret file anyone may read is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>

#include "master/MasterDevice.h"
#include "master/MasterProcess.h"
#include "master/MasterServer.h"
#include "runtime/net/TurnClient.h"
#include "runtime/net/TurnMessage.h"
#include "runtime/net/TurnServerProcess.h"

namespace zkm::test {
namespace {

// Runs the master as a separate process, together with a TURN server that shares its secret, and
// checks that the credentials work from end to end. The first test pumps a host device, its TURN
// client and then a client's peer in one thread, so nothing advances unless the pump steps it. It
// must follow the order of registering, allocating, listing, permitting and sending, because each
// step uses what the one before it yields. The second starts the master with good and bad relay
// options and checks its exit code and output.
constexpr const char* kSecret = "shared-with-the-relay-7f3a";

class SecretFile {
  public:
    // The array must be writable because mkstemp replaces the X's in place with the name it chose.
    // The mode is set by chmod after writing, so the umask cannot alter it and a restrictive mode
    // cannot hinder the write.
    explicit SecretFile(const std::string& text, mode_t mode = 0600) {
        char name[] = "/tmp/zk-turn-secret-XXXXXX";
        int fd = mkstemp(name);
        path = name;
        if (fd >= 0) {
            (void)!write(fd, text.data(), text.size());
            close(fd);
        }
        chmod(path.c_str(), mode);
    }
    // The object owns the file on disk, so it has to outlive the start of the master that reads
    // it.
    ~SecretFile() { std::remove(path.c_str()); }
    std::string path;
};

using State = rt::TurnClient::State;

TEST(MasterTurn, CredentialsFromTheMasterOpenAllocationsAndTheListCarriesTheRelayedHost) {
    if (zktest::TurnServerProcess::Executable().empty())
        GTEST_SKIP() << "turnserver is not installed (Debian package coturn)";
    zktest::TurnServerProcess relay;
    ASSERT_TRUE(relay.Start(kSecret)) << relay.Output();
    // The file ends in a newline while the relay gets the bare secret, so the allocations below
    // succeed only if the master drops the line end before computing passwords.
    SecretFile secret(std::string(kSecret) + "\n");
    MasterProcess master;
    // Port 0 lets the system choose free ports, so runs side by side do not collide.
    ASSERT_TRUE(master.Start({"--listen", "127.0.0.1", "--port", "0", "--nat-port", "0", "--turn",
                              ToString(relay.Endpoint()), "--turn-secret-file", secret.path,
                              "--turn-ttl", "120"}));
    EXPECT_TRUE(master.WaitForLine("relay " + ToString(relay.Endpoint()), 1));

    // The host: one socket for the master and the relay, told apart by what arrives.
    Device host(0x7f000001, master, 0x1001);
    // It stays null until the master has granted credentials, and the receiver below captures it
    // by reference and tests for that.
    std::unique_ptr<rt::TurnClient> hostTurn;
    std::vector<std::pair<Endpoint, std::vector<uint8_t>>> hostGot;
    host.port.SetReceiver([&](Endpoint from, std::span<const uint8_t> bytes) {
        // Both the sender and the form of the bytes must match before the relay client gets them;
        // everything else on the socket goes to the master client.
        if (hostTurn && from == relay.Endpoint() && rt::turn::IsTurnTraffic(bytes)) {
            hostTurn->OnServerBytes(bytes, Now());
            return true;
        }
        return host.client->HandleDatagram(from, bytes);
    });
    host.client->RegisterHost("Zandokai", "Relayed", "Open", 1);
    ASSERT_TRUE(PumpUntil([&] { host.Step(); },
                          [&] { return host.client->LatestTurnCredentials().has_value(); }, 5));
    // This is a copy, so it can still be compared with the client's grant after further messages
    // have arrived.
    const auto granted = *host.client->LatestTurnCredentials();
    EXPECT_EQ(granted.server, relay.Endpoint());
    const double now = static_cast<double>(std::time(nullptr));
    EXPECT_NEAR(granted.expiresAt, now + 120, 5);
    // The cast drops the fraction, so the text matches the whole seconds the master wrote before
    // the colon.
    EXPECT_EQ(granted.username, std::to_string(static_cast<uint64_t>(granted.expiresAt)) + ":" +
                                    GuidToString(0x1001));

    // The relay client sends through the host's registered port, so both kinds of traffic share
    // one local address. The echo callback uses hostTurn itself, which is assigned before any data
    // can arrive.
    hostTurn = std::make_unique<rt::TurnClient>(
        granted, rt::TurnTransport::Udp,
        [&](std::span<const uint8_t> b) { host.port.Send(relay.Endpoint(), b); },
        [&](Endpoint from, std::span<const uint8_t> b) {
            hostGot.emplace_back(from, std::vector<uint8_t>(b.begin(), b.end()));
            hostTurn->SendTo(from, b);  // echoes, as a game answers its peer
        });
    hostTurn->Start(Now());
    ASSERT_TRUE(PumpUntil(
        [&] {
            host.Step();
            hostTurn->Tick(Now());
        },
        [&] { return hostTurn->state() != State::Allocating; }, 10));
    ASSERT_EQ(hostTurn->state(), State::Ready) << hostTurn->failure();
    const Endpoint hostRelayed = *hostTurn->relayed();
    // The endpoint reaches the master only with a registration sent while the host is stepped, so
    // the host has to keep running during the list request.
    host.client->SetRelayedEndpoint(hostRelayed);

    // The client finds the host with its relayed endpoint, and gets credentials of its own.
    Device client(0x7f000001, master, 0x2002);
    std::vector<HostEntry> list;
    client.client->RequestHostList("Zandokai");
    ASSERT_TRUE(PumpUntil(
        [&] {
            host.Step();
            hostTurn->Tick(Now());
            client.Step();
            if (client.client->HostListReady()) {
                list = client.client->HostList();
                // A list may arrive before the master knows the relayed endpoint, so the client
                // asks again until the first entry has one.
                if (list.empty() || !list[0].relayed) client.client->RequestHostList("Zandokai");
            }
        },
        [&] { return !list.empty() && list[0].relayed && client.client->LatestTurnCredentials(); },
        5));
    EXPECT_EQ(list[0].guid, 0x1001u);
    EXPECT_EQ(*list[0].relayed, hostRelayed);
    const auto clientGrant = *client.client->LatestTurnCredentials();
    // The two names differ at least in the id after the colon, 0x1001 against 0x2002, even when
    // both expire in the same second.
    EXPECT_NE(clientGrant.username, granted.username);

    zktest::RelayedPeer peer;
    // The client speaks TCP to the relay while the host uses UDP, which shows that the two
    // transports can meet at the relayed endpoints.
    ASSERT_TRUE(peer.Open(clientGrant, rt::TurnTransport::Tcp));
    peer.client->Start(Now());
    auto pumpAll = [&] {
        host.Step();
        hostTurn->Tick(Now());
        peer.Pump(Now());
    };
    ASSERT_TRUE(PumpUntil(
        pumpAll, [&] { return peer.client->state() != State::Allocating; }, 10));
    ASSERT_EQ(peer.client->state(), State::Ready) << peer.client->failure();
    // Each side lets the other's relayed address in; then the client's datagram goes to the
    // host's relayed endpoint and the host's echo comes back.
    peer.client->Permit(hostRelayed);
    // A TURN server drops data from peers that have no permission, and each side sees the other as
    // its relayed address, so that is the address to permit. Both permissions must be in place
    // before the send, since a dropped datagram is not repeated here.
    hostTurn->Permit(*peer.client->relayed());
    ASSERT_TRUE(PumpUntil(
        pumpAll,
        [&] {
            return peer.client->Permitted(hostRelayed) &&
                   hostTurn->Permitted(*peer.client->relayed());
        },
        10));
    const std::vector<uint8_t> hello = {1, 2, 3, 4, 5, 6, 7};
    ASSERT_TRUE(peer.client->SendTo(hostRelayed, hello));
    ASSERT_TRUE(PumpUntil(
        pumpAll, [&] { return !peer.received.empty(); }, 10));
    // One datagram was sent, so exactly one may have reached the host. Each side must see the
    // other's relayed endpoint as the source, not its local socket.
    ASSERT_EQ(hostGot.size(), 1u);
    EXPECT_EQ(hostGot[0].first, *peer.client->relayed());
    EXPECT_EQ(peer.received[0].first, hostRelayed);
    EXPECT_EQ(peer.received[0].second, hello);

    // The master is stopped first, so lines it writes while shutting down are searched too.
    master.Stop();
    for (const auto& line : master.Lines())
        EXPECT_EQ(line.find(kSecret), std::string::npos) << "the secret was logged: " << line;
}

TEST(MasterTurn, TheSecretFileMustBeTheOperatorsAndGoWithTheRelay) {
    SecretFile open(std::string(kSecret) + "\n", 0644);
    SecretFile empty("", 0600);
    // Reading by the group is accepted: 0640 passes where 0644 is refused, the difference being
    // the read bit for others.
    SecretFile fine(std::string(kSecret) + "\n", 0640);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int code;
        const char* says;
    };
    // Code 2 stands for refused options. The last case adds --help so that the master exits with 0
    // after accepting them instead of staying up to serve.
    const Case cases[] = {
        {"readable by anyone",
         {"--turn", "127.0.0.2:3478", "--turn-secret-file", open.path},
         2,
         "may be read by anyone"},
        {"empty", {"--turn", "127.0.0.2:3478", "--turn-secret-file", empty.path}, 2, "is empty"},
        {"missing",
         {"--turn", "127.0.0.2:3478", "--turn-secret-file", "/nonexistent/secret"},
         2,
         "cannot read"},
        {"relay without a secret", {"--turn", "127.0.0.2:3478"}, 2, "go together"},
        {"secret without a relay", {"--turn-secret-file", fine.path}, 2, "go together"},
        {"a name, not an address", {"--turn", "relay.example:3478"}, 2, "--turn"},
        {"ttl below a minute", {"--turn-ttl", "10"}, 2, "--turn-ttl"},
        {"fine", {"--turn", "127.0.0.2:3478", "--turn-secret-file", fine.path, "--help"}, 0, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {ZK_MASTER_EXE};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto run = zktest::RunToEnd(argv, {}, std::chrono::seconds(20));
        EXPECT_EQ(run.code, c.code) << c.what << ": " << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.what << ": " << run.output;
        // The secret must not appear in the output of any case, including the error that rejects
        // the file holding it.
        EXPECT_EQ(run.output.find(kSecret), std::string::npos) << c.what;
    }
}

}  // namespace
}  // namespace zkm::test
