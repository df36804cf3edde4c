// The relay's part of the master protocol without sockets: who gets a RelayGrant and when, the
// credentials' form, a host's relayed endpoint from its registration to the list, and list
// pages that carry relayed endpoints staying within a datagram and decoding as they were built.
#include <gtest/gtest.h>

#include <ctime>

#include "master/MasterServer.h"
#include "master/MemoryHostRegistry.h"
#include "master/TurnCredentials.h"

namespace zkm {
namespace {

// Exercises the master's relay messages in memory, from issuing credentials to encoding and
// decoding the fields that carry relayed endpoints. The fixture owns a MasterServer whose send
// callback decodes each outgoing datagram into a shared vector, and its request helper empties
// that vector, feeds in one encoded message and returns the answers. Tests must build the server
// before asking, and building it again starts with an empty registry. The remaining tests call the
// credential, paging and codec functions directly, without a server.
TEST(MasterTurnProtocol, PasswordsAreTheRestSchemesHmacOfTheUserName) {
    // The value coturn computes for the same secret and user name (base64 of HMAC-SHA1).
    EXPECT_EQ(TurnPassword("example-secret", "1767229200:0000000000001001"),
              "P36T8hXy+tBa8m//VOtxEuDT9EY=");
    // The expiry is the issue time plus the lifetime, 1767225600 + 3600 = 1767229200, and it
    // becomes the part of the user name before the colon. The password is computed over that whole
    // name, so changing either the expiry or the id invalidates it.
    auto c = IssueRelayCredentials("s", {0xcb007105, 3478}, "c7f0000016594", 1767225600, 3600);
    EXPECT_EQ(c.expires, 1767229200u);
    EXPECT_EQ(c.username, "1767229200:c7f0000016594");
    EXPECT_EQ(c.password, TurnPassword("s", c.username));
    EXPECT_NE(c.password, TurnPassword("t", c.username));
}

class MasterTurnServer : public ::testing::Test {
  protected:
    void Make(bool withRelay) {
        MasterSettings s;
        if (withRelay) {
            s.relayServer = Endpoint{0x7f000002, 3478};
            s.relaySecret = "the-secret";
            s.relayTtl = 600;
        }
        // The callback captures the fixture, so the server must not send after the fixture is
        // gone. It uses EXPECT_TRUE because the fatal ASSERT form cannot return from a lambda that
        // yields a bool.
        server_ = std::make_unique<MasterServer>(
            s, std::make_unique<MemoryHostRegistry>(),
            [this](Socket, Endpoint, std::span<const uint8_t> b) {
                auto m = DecodeServer(b);
                EXPECT_TRUE(m);
                if (m) sent_.push_back(*m);
                return true;
            },
            [](std::string_view) {});
    }
    // Sends a request with the right token: what the master answered.
    template <class M>
    std::vector<ServerMessage> Ask(Endpoint from, M m) {
        // The token is made for this sender and this time, so a request from another endpoint
        // needs its own. The message is taken by value, which leaves the caller's copy unchanged
        // for reuse.
        m.token = server_->TokenFor(from, now_);
        // Without this the answers to earlier requests would be counted with the new ones.
        sent_.clear();
        server_->OnDatagram(Socket::Main, from, Encode(ClientMessage(m)), now_);
        return sent_;
    }
    static std::vector<RelayGrantMsg> Grants(const std::vector<ServerMessage>& out) {
        std::vector<RelayGrantMsg> g;
        for (const auto& m : out)
            if (auto* x = std::get_if<RelayGrantMsg>(&m)) g.push_back(*x);
        return g;
    }
    RegisterMsg Host(uint64_t guid, std::optional<Endpoint> relayed = std::nullopt) {
        RegisterMsg m;
        m.guid = guid;
        m.players = 1;
        m.gameType = "Zandokai";
        m.gameName = "Server";
        m.comment = "Open";
        m.relayed = relayed;
        return m;
    }

    std::unique_ptr<MasterServer> server_;
    std::vector<ServerMessage> sent_;
    // The server's clock is passed in and stands still here, while the expiry of credentials
    // follows the wall clock, as the grant test shows.
    double now_ = 1000;
};

TEST_F(MasterTurnServer, GrantsFollowAnAcceptedRegistrationAndAListsFirstBurstOnly) {
    Make(true);
    Endpoint host{0x0a000001, 26004}, client{0x0a000009, 40000};
    auto reg = Ask(host, Host(0xabc));
    ASSERT_EQ(reg.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<RegisterAckMsg>(reg[0]));  // the answer comes first
    auto grant = Grants(reg);
    ASSERT_EQ(grant.size(), 1u);
    // The expiry is compared with real time, 600 seconds being the lifetime set in the fixture;
    // the margin of 5 absorbs a second ticking over between the grant and this reading.
    const auto now = static_cast<uint64_t>(std::time(nullptr));
    EXPECT_NEAR(static_cast<double>(grant[0].credentials.expires), now + 600.0, 5);
    // The id is written as 16 lower-case hex digits with leading zeros, so 0xabc becomes
    // 0000000000000abc.
    EXPECT_EQ(grant[0].credentials.username,
              std::to_string(grant[0].credentials.expires) + ":0000000000000abc");
    EXPECT_EQ(grant[0].credentials.password,
              TurnPassword("the-secret", grant[0].credentials.username));
    EXPECT_EQ(grant[0].credentials.server, (Endpoint{0x7f000002, 3478}));

    // Another endpoint's claim on the id is refused, and gets no credentials.
    EXPECT_TRUE(Grants(Ask(Endpoint{0x0a000001, 26005}, Host(0xabc))).empty());

    ListRequestMsg list;
    list.gameType = "Zandokai";
    EXPECT_EQ(Grants(Ask(client, list)).size(), 1u);
    list.cursor = 0x100;  // a later burst of the same list
    EXPECT_TRUE(Grants(Ask(client, list)).empty());

    // Without a relay in the settings the same registration and first list request must still work
    // but bring no grant.
    Make(false);
    EXPECT_TRUE(Grants(Ask(host, Host(0xabc))).empty());
    list.cursor = 0;
    EXPECT_TRUE(Grants(Ask(client, list)).empty());
}

TEST_F(MasterTurnServer, AHostsRelayedEndpointReachesTheListAndCanBeDropped) {
    Make(true);
    Endpoint host{0x0a000001, 26004}, client{0x0a000009, 40000};
    const Endpoint relayed{0x7f000002, 49200};
    Ask(host, Host(0x1, relayed));
    Ask(Endpoint{0x0a000002, 26004}, Host(0x2));
    ListRequestMsg list;
    list.gameType = "Zandokai";
    auto pages = Ask(client, list);
    ASSERT_FALSE(pages.empty());
    const auto& page = std::get<ListPageMsg>(pages[0]);
    ASSERT_EQ(page.hosts.size(), 2u);
    EXPECT_EQ(page.hosts[0].relayed, relayed);
    EXPECT_FALSE(page.hosts[1].relayed);

    // A registration replaces the stored relayed endpoint even when it carries none, so leaving
    // the field out is how a host withdraws it.
    Ask(host, Host(0x1));  // the host lost its allocation
    pages = Ask(client, list);
    EXPECT_FALSE(std::get<ListPageMsg>(pages[0]).hosts[0].relayed);
}

TEST(MasterTurnProtocol, PagesWithRelayedHostsFitADatagramAndDecodeAsBuilt) {
    // Long names, so pages fill by size; relayed endpoints on none, some and all of them.
    for (int every : {0, 1, 3, 7}) {
        std::vector<HostEntry> hosts;
        for (uint64_t i = 1; i <= 200; ++i) {
            HostEntry h{i, 2, std::string(60, 'n'), std::string(30, 'c')};
            // Testing the step first avoids a division by zero. Ports run up to 49200 and differ
            // per host, so an endpoint attached to the wrong entry shows in the final comparison.
            if (every && i % every == 0)
                h.relayed = Endpoint{0x7f000002, static_cast<uint16_t>(49000 + i)};
            hosts.push_back(h);
        }
        std::vector<HostEntry> back;
        for (auto page : PageHostList(hosts)) {
            page.pageCount = 1;
            Bytes b = Encode(ServerMessage(page));
            EXPECT_LE(b.size(), kMaxDatagram) << "every " << every;
            auto d = DecodeServer(b);
            ASSERT_TRUE(d) << "every " << every;
            const auto& got = std::get<ListPageMsg>(*d).hosts;
            back.insert(back.end(), got.begin(), got.end());
        }
        // Comparing the joined pages with the input catches hosts lost, repeated or reordered at a
        // page boundary, as well as relayed endpoints that moved.
        EXPECT_EQ(back, hosts) << "every " << every;
    }
}

TEST(MasterTurnProtocol, MalformedRelayFieldsAreRefused) {
    ListPageMsg page;
    page.pageCount = 1;
    page.hosts = {{1, 1, "a", "b"}, {2, 1, "c", "d"}};
    page.hosts[0].relayed = Endpoint{0x7f000002, 49152};
    const Bytes good = Encode(ServerMessage(page));
    // The unharmed bytes must decode, or the refusals below would prove nothing about the damage
    // done.
    ASSERT_TRUE(DecodeServer(good));
    RegisterMsg reg;
    reg.guid = 1;
    reg.gameType = "Zandokai";
    reg.relayed = Endpoint{0x7f000002, 49152};
    const Bytes goodReg = Encode(ClientMessage(reg));
    ASSERT_TRUE(DecodeClient(goodReg));

    struct Case {
        const char* what;
        Bytes bytes;
        bool client;
    };
    // Positions count back from the end, 1 being the last byte. The buffer is a copy, so the good
    // message serves every case.
    auto withByte = [](Bytes b, size_t fromEnd, uint8_t v) {
        b[b.size() - fromEnd] = v;
        return b;
    };
    auto cut = [](Bytes b, size_t n) {
        b.resize(b.size() - n);
        return b;
    };
    Bytes allZero = good;
    // The page ends with a marker byte and one 6-byte endpoint per host, 1 + 2 * 6 = 13 bytes.
    // Clearing the last 12 keeps the marker but leaves no host relayed, which is refused because
    // such a page needs no marker.
    std::fill(allZero.end() - 12, allZero.end(), 0);
    const Case cases[] = {
        {"marker other than 1", withByte(good, 13, 2), false},
        {"one endpoint short", cut(good, 6), false},
        {"a byte short", cut(good, 1), false},
        {"every endpoint empty", allZero, false},
        {"marker alone", cut(good, 12), false},
        {"registration relayed at 0.0.0.0:0",
         [&] {
             Bytes b = goodReg;
             std::fill(b.end() - 6, b.end(), 0);
             return b;
         }(),
         true},
        {"registration relayed endpoint cut", cut(goodReg, 2), true},
    };
    // The flag picks the decoder, since registrations travel to the master and list pages come
    // from it.
    for (const auto& c : cases) {
        if (c.client)
            EXPECT_FALSE(DecodeClient(c.bytes)) << c.what;
        else
            EXPECT_FALSE(DecodeServer(c.bytes)) << c.what;
    }
    // A grant's strings are capped and must be UTF-8, as every string.
    RelayGrantMsg grant;
    // An overlong name does not make the message fail: 200 one-byte characters come back as the
    // first kMaxRelayField of them.
    grant.credentials.username = std::string(200, 'u');
    auto b = Encode(ServerMessage(grant));
    auto d = DecodeServer(b);
    ASSERT_TRUE(d);
    EXPECT_EQ(std::get<RelayGrantMsg>(*d).credentials.username.size(), kMaxRelayField);
}

}  // namespace
}  // namespace zkm
