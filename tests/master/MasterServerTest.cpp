/*
 * Drives the master server in memory, with no sockets and no real waiting. Datagrams go straight
 * into OnDatagram with a chosen socket, sender and time, and a callback records what the server
 * sends. The fixture's helpers encode a request, hand it over and decode the answers, and one of
 * them also completes the token exchange. Tests move the shared clock by hand and call Tick for
 * work that depends on time, such as expiry and connection-test verdicts. A plain table test
 * covers the verdict function by itself, and a counting registry measures how often host lists are
 * read.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "master/ConnectionTester.h"
#include "master/MasterServer.h"
#include "master/MemoryHostRegistry.h"

namespace zkm {
namespace {

// The master's logic with a recording send function and a hand-driven clock.
class MasterServerTest : public ::testing::Test {
  protected:
    struct Sent {
        Socket socket;
        Endpoint to;
        Bytes bytes;
    };

    MasterServerTest() { Make(MasterSettings{}); }

    // Replaces the server, with an in-memory registry when none is given. The recorded datagrams,
    // the log and the clock are left as they are, so a test that wants another registry calls this
    // before anything else.
    void Make(MasterSettings s, std::unique_ptr<HostRegistry> registry = nullptr) {
        if (!registry) registry = std::make_unique<MemoryHostRegistry>();
        server_ = std::make_unique<MasterServer>(
            s, std::move(registry),
            [this](Socket sock, Endpoint to, std::span<const uint8_t> b) {
                // The bytes are copied because tests read the record after the callback has
                // returned.
                sent_.push_back({sock, to, Bytes(b.begin(), b.end())});
                return true;
            },
            [this](std::string_view line) { log_.emplace_back(line); });
    }

    // Clears the record first, so sent_ afterwards holds this call's datagrams alone, and sent_[i]
    // belongs to the i-th returned message as long as they all decode. The clock does not move.
    std::vector<ServerMessage> Feed(Endpoint from, const ClientMessage& m,
                                    Socket s = Socket::Main) {
        sent_.clear();
        server_->OnDatagram(s, from, Encode(m), now_);
        std::vector<ServerMessage> out;
        for (const auto& x : sent_) {
            auto d = DecodeServer(x.bytes);
            EXPECT_TRUE(d);
            if (d) out.push_back(*d);
        }
        return out;
    }

    // Sends once with a zero token, then again with the token the challenge carried.
    template <class M>
    std::vector<ServerMessage> Verified(Endpoint from, M m, Socket s = Socket::Main) {
        auto first = Feed(from, m, s);
        EXPECT_EQ(first.size(), 1u);
        // Anything but a lone challenge gives an empty result, which the caller's own size check
        // then reports.
        if (first.size() != 1 || !std::holds_alternative<ChallengeMsg>(first[0])) return {};
        // The token is read from the answer, as a real client would do. Tests that want to skip
        // this exchange ask the server's TokenFor instead.
        m.token = std::get<ChallengeMsg>(first[0]).token;
        return Feed(from, m, s);
    }

    RegisterMsg Host(uint64_t guid, std::string comment = "Open") {
        return RegisterMsg{{},
                           guid,
                           1,
                           "Zandokai",
                           "Server" + std::to_string(guid),
                           comment,
                           {{0x0a000002, 26004}}};
    }

    std::unique_ptr<MasterServer> server_;
    std::vector<Sent> sent_;
    std::vector<std::string> log_;
    // Seconds, handed to the server with each datagram and tick; it changes only when a test adds
    // to it.
    double now_ = 1000.0;
    Endpoint a_{0x7f000001, 26004};
};

TEST_F(MasterServerTest, ARegistrationCountsOnlyAfterTheChallengeComesBackFromTheSameEndpoint) {
    auto first = Feed(a_, Host(1));
    ASSERT_EQ(first.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<ChallengeMsg>(first[0]));
    EXPECT_EQ(server_->Registry().Size(), 0u);

    // The token is bound to the sender's port: another socket on the same address cannot use it.
    RegisterMsg stolen = Host(1);
    stolen.token = std::get<ChallengeMsg>(first[0]).token;
    auto other = Feed({a_.ip, 5555}, stolen);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<ChallengeMsg>(other[0]));
    EXPECT_EQ(server_->Registry().Size(), 0u);

    // The same message is accepted from the first endpoint, which shows that the token itself was
    // good and only the sender's port was wrong before.
    auto ack = Feed(a_, stolen);
    ASSERT_EQ(ack.size(), 1u);
    EXPECT_EQ(std::get<RegisterAckMsg>(ack[0]).status, RegisterStatus::Ok);
    auto rec = server_->Registry().Find(1);
    ASSERT_TRUE(rec);
    // The public endpoint is the sender the server saw; the message itself names only a LAN
    // address.
    EXPECT_EQ(rec->publicEndpoint, a_);
    EXPECT_EQ(rec->LanEndpoints(), (std::vector<Endpoint>{{0x0a000002, 26004}}));
    // Three earlier datagrams led to this one line: the two that were challenged logged nothing.
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_NE(log_[0].find("registered 0000000000000001 \"Server1\" \"Open\""), std::string::npos);

    // A token stays good for the period after its own, and no longer.
    now_ += 45;
    EXPECT_TRUE(std::holds_alternative<RegisterAckMsg>(Feed(a_, stolen).at(0)));
    // The clock is now at 1076, too far past the token's issue at 1000, so the same bytes earn a
    // new challenge.
    now_ += 31;
    EXPECT_TRUE(std::holds_alternative<ChallengeMsg>(Feed(a_, stolen).at(0)));
}

TEST_F(MasterServerTest, UnverifiedSendersGetNothingLargerThanTheySent) {
    // A list request with an empty game type is the smallest request there is.
    Bytes small = Encode(ClientMessage(ListRequestMsg{{}, 1, ""}));
    sent_.clear();
    server_->OnDatagram(Socket::Main, a_, small, now_);
    ASSERT_EQ(sent_.size(), 1u);
    // A sender address can be forged, which would point the answer at a third party. Keeping the
    // challenge no larger than the request means the master cannot be used to multiply traffic.
    EXPECT_LE(sent_[0].bytes.size(), small.size());
    EXPECT_TRUE(std::holds_alternative<ChallengeMsg>(*DecodeServer(sent_[0].bytes)));

    // Nothing at all for bytes that do not decode.
    sent_.clear();
    // These go in directly because Feed can only send messages that encode properly. The first
    // ends right after its header starts, and the second has no valid magic.
    server_->OnDatagram(Socket::Main, a_, Bytes{'Z', 'K', 'M', '1', 1, 0}, now_);
    server_->OnDatagram(Socket::Main, a_, Bytes(300, 0xab), now_);
    EXPECT_TRUE(sent_.empty());
    EXPECT_EQ(server_->Stats().droppedMalformed, 2u);
}

TEST_F(MasterServerTest, RefreshChangeExpiryAndUnregistration) {
    RegisterMsg m = Host(7);
    Verified(a_, m);
    // Verified works on its own copy, so m still holds a zero token here. With a valid one, the
    // next Feed is taken at once instead of being challenged.
    m.token = server_->TokenFor(a_, now_);
    m.comment = "Close";
    Feed(a_, m);
    EXPECT_EQ(server_->Registry().Find(7)->comment, "Close");
    Feed(a_, m);  // a plain refresh is no change and no log line
    // One line is for the registration and one for the changed comment.
    EXPECT_EQ(log_.size(), 2u);

    // Another address cannot take or remove the id.
    Endpoint b{0x7f000002, 26004};
    RegisterMsg thief = Host(7);
    // The second address completes its own token exchange, so the refusal is about who owns the id
    // and not about verification.
    auto taken = Verified(b, thief);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(std::get<RegisterAckMsg>(taken[0]).status, RegisterStatus::IdTaken);
    Verified(b, UnregisterMsg{{}, 7});
    ASSERT_TRUE(server_->Registry().Find(7));

    // The last refresh was at 1000. The sweep at 1044 must keep the host and the one at 1046 must
    // drop it, so the default timeout lies between 44 and 46 seconds.
    now_ += 44;
    server_->Tick(now_);
    EXPECT_TRUE(server_->Registry().Find(7));
    now_ += 2;
    server_->Tick(now_);
    EXPECT_FALSE(server_->Registry().Find(7));
    EXPECT_NE(log_.back().find("expired 0000000000000007"), std::string::npos);

    Verified(a_, Host(8));
    auto ack = Verified(a_, UnregisterMsg{{}, 8});
    ASSERT_EQ(ack.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<UnregisterAckMsg>(ack[0]));
    EXPECT_EQ(server_->Registry().Size(), 0u);
    EXPECT_NE(log_.back().find("unregistered 0000000000000008"), std::string::npos);
}

TEST_F(MasterServerTest, OnlyTheRegisteringAddressAndPortOwnTheHostId) {
    RegisterMsg m = Host(9, "Mine");
    Verified(a_, m);
    // Another socket of the same machine, or of the same router's address.
    Endpoint samePublicIp{a_.ip, static_cast<uint16_t>(a_.port + 1)};
    // The id and the address match the registered host; only the port differs, and that alone must
    // be enough for a refusal.
    RegisterMsg takeover = Host(9, "Taken");
    auto taken = Verified(samePublicIp, takeover);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(std::get<RegisterAckMsg>(taken[0]).status, RegisterStatus::IdTaken);
    Verified(samePublicIp, UnregisterMsg{{}, 9});
    auto held = server_->Registry().Find(9);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->comment, "Mine");
    EXPECT_EQ(held->publicEndpoint, a_);

    // The owner can still remove its entry, so the refused attempts have not changed who holds it.
    auto ack = Verified(a_, UnregisterMsg{{}, 9});
    ASSERT_EQ(ack.size(), 1u);
    EXPECT_FALSE(server_->Registry().Find(9));
}

TEST_F(MasterServerTest, NamesFromOutsideAreEscapedInEveryLogLine) {
    struct Row {
        std::string name, logged;
    };
    // The first name holds a line break and text shaped like a log entry, which would pass for a
    // second entry if written raw. The fourth has U+0085, U+2028 and U+2029, which some readers
    // treat as line ends. The last shows that ordinary letters outside ASCII stay unchanged.
    std::vector<Row> rows = {
        {"x\n2027-01-03T00:00:00Z expired", "\"x\\x0a2027-01-03T00:00:00Z expired\""},
        {"cr\rtab\tesc\x1b[2Jdel\x7f", "\"cr\\x0dtab\\x09esc\\x1b[2Jdel\\x7f\""},
        {"quote\" players 9 \\", "\"quote\\\" players 9 \\\\\""},
        {"nel\xc2\x85ls\xe2\x80\xa8ps\xe2\x80\xa9", "\"nel\\u0085ls\\u2028ps\\u2029\""},
        {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
    };
    uint64_t guid = 20;
    for (const auto& r : rows) {
        ++guid;
        RegisterMsg m = Host(guid, r.name);
        m.gameName = r.name;
        // Each row gets its own address, since five hosts on one address would run into the limit
        // of four.
        Verified({0x0a000000 + static_cast<uint32_t>(guid), 26004}, m);
        ASSERT_FALSE(log_.empty());
        // The same text was sent as game name and as comment, so its escaped form has to appear
        // twice in a row.
        EXPECT_NE(log_.back().find(" " + r.logged + " " + r.logged + " players"), std::string::npos)
            << log_.back();
        // Without the cast, bytes of UTF-8 letters could be negative where char is signed, and
        // would fail the comparison.
        for (char c : log_.back()) EXPECT_GE(static_cast<unsigned char>(c), 0x20u) << log_.back();
    }
    now_ += 60;
    server_->Tick(now_);
    // Each host leaves a registration line and an expiry line, ten in total.
    ASSERT_EQ(log_.size(), 2 * rows.size());
    // Comparing with 0 asks that the line start with this text. The first row's guid is 21,
    // printed as hexadecimal 15, and its name must be escaped on expiry as well.
    EXPECT_EQ(std::count_if(log_.begin(), log_.end(),
                            [](const std::string& l) {
                                return l.find("expired 0000000000000015 \"x\\x0a2027") == 0;
                            }),
              1);
    // Called by itself, the function escapes but adds no surrounding quotes.
    EXPECT_EQ(EscapeControls("a\nb\x7f\xc3\xa9"), "a\\x0ab\\x7f\xc3\xa9");
}

TEST_F(MasterServerTest, AtMostFourHostsPerAddressAndARateLimitPerAddress) {
    for (uint64_t g = 1; g <= 5; ++g) {
        // The five hosts use ports 1001 to 1005 of one address, so the limit has to count by
        // address for the fifth to be refused.
        auto ack = Verified({a_.ip, static_cast<uint16_t>(1000 + g)}, Host(g));
        ASSERT_EQ(ack.size(), 1u);
        EXPECT_EQ(std::get<RegisterAckMsg>(ack[0]).status,
                  g <= 4 ? RegisterStatus::Ok : RegisterStatus::TooManyHosts);
    }
    EXPECT_EQ(server_->Registry().Size(), 4u);

    // A new address, so the registrations above have not used up any of its budget.
    Endpoint flooder{0x7f000009, 1};
    size_t answered = 0;
    for (int i = 0; i < 200; ++i)
        answered += Feed(flooder, ListRequestMsg{{}, 1, "Zandokai"}).size();
    EXPECT_LE(answered, 41u);  // the burst, and what refilled meanwhile
    EXPECT_GE(server_->Stats().droppedRateLimited, 150u);
    now_ += 10;  // the budget refills with time
    EXPECT_EQ(Feed(flooder, ListRequestMsg{{}, 1, "Zandokai"}).size(), 1u);
}

// Addresses chosen to land in the same slot of a table hashed by address (Fibonacci hashing
// into 4,096 slots), the way an attacker picks neighbours for a victim.
Endpoint SameSlotAs(Endpoint victim, uint32_t skip) {
    // The product wraps at 64 bits, and shifting by 52 keeps the top 12 bits, a number from 0 to
    // 4095.
    auto slot = [](uint32_t ip) { return (uint64_t{ip} * 0x9E3779B97F4A7C15ull) >> 52; };
    uint32_t found = 0;
    for (uint32_t ip = 0x0b000000; ip < 0x0c000000; ++ip) {
        if (slot(ip) == slot(victim.ip) && found++ == skip) return {ip, 40000};
    }
    // An endpoint with address 0 stands for no match; the caller checks for it.
    return {};
}

TEST_F(MasterServerTest, FloodsFromOtherAddressesNeverSpendAWellBehavedAddresssBudget) {
    Endpoint client{0xcb007130, 5000};
    Endpoint attackers[] = {SameSlotAs(a_, 0), SameSlotAs(client, 0), SameSlotAs(a_, 1)};
    for (auto e : attackers) ASSERT_NE(e.ip, 0u);
    RegisterMsg host = Host(1);
    Verified(a_, host);
    Verified(client, ListRequestMsg{{}, 1, "Zandokai"});
    host.token = server_->TokenFor(a_, now_);

    // A minute of two verified senders at 500 lists a second each, and a third forging the
    // host's own address, while the host refreshes every 15 s and the client lists once a
    // second.
    size_t refreshes = 0, refreshAcks = 0, lists = 0, listAnswers = 0;
    ListRequestMsg spam{{}, 2, "Zandokai"};
    // Each round is one millisecond of server time, 60,000 in total.
    for (int ms = 1; ms <= 60000; ++ms) {
        now_ += 0.001;
        for (int k = 0; k < 2; ++k) {
            // Tokens go stale within the simulated minute, so a current one is fetched for each
            // datagram.
            spam.token = server_->TokenFor(attackers[k], now_);
            server_->OnDatagram(Socket::Main, attackers[k], Encode(spam), now_);
        }
        // Host(1) carries a zero token, as a forger cannot know the real one. Its answers pile up
        // in sent_ until the next Feed clears them, so they are not mistaken for answers to the
        // real host.
        server_->OnDatagram(Socket::Main, a_, Encode(ClientMessage(Host(1))), now_);
        if (ms % 15000 == 0) {
            host.token = server_->TokenFor(a_, now_);
            ++refreshes;
            for (const auto& m : Feed(a_, host))
                refreshAcks += std::holds_alternative<RegisterAckMsg>(m);
        }
        if (ms % 1000 == 0) {
            ++lists;
            auto answer =
                Feed(client, ListRequestMsg{server_->TokenFor(client, now_), 3, "Zandokai"});
            listAnswers += !answer.empty() && std::holds_alternative<ListPageMsg>(answer[0]);
        }
        if (ms % 250 == 0) server_->Tick(now_);
    }
    // All 4 refreshes and all 60 lists have to be answered; a single one lost to the flood fails
    // the test.
    EXPECT_EQ(refreshAcks, refreshes);
    EXPECT_EQ(listAnswers, lists);
    // A full minute has passed, longer than the default host timeout, so the host is still here
    // only because its refreshes counted.
    EXPECT_TRUE(server_->Registry().Find(1));
    EXPECT_GT(server_->Stats().droppedRateLimited, 50000u);
}

TEST_F(MasterServerTest, IntroductionsGoOnlyToVerifiedRequestersAndOnlyForListedHosts) {
    Verified(a_, Host(3));
    Endpoint client{0x7f000005, 4000};
    IntroRequestMsg req{{}, 3, 99, {{0xc0a80002, 4000}}};
    // Unverified: only the challenge.
    auto first = Feed(client, req, Socket::Facilitator);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<ChallengeMsg>(first[0]));

    req.token = std::get<ChallengeMsg>(first[0]).token;
    IntroRequestMsg unknown = req;
    unknown.guid = 4;
    // A verified request for an unlisted id gets no answer at all; only the counter shows it.
    EXPECT_TRUE(Feed(client, unknown, Socket::Facilitator).empty());
    EXPECT_EQ(server_->Stats().droppedUnknownHost, 1u);

    auto out = Feed(client, req, Socket::Facilitator);
    // One request causes two datagrams, first to the client and then to the host, and the checks
    // below rely on that order.
    ASSERT_EQ(sent_.size(), 2u);
    const auto& toClient = std::get<IntroductionMsg>(out[0]);
    EXPECT_EQ(sent_[0].to, client);
    EXPECT_FALSE(toClient.toHost);
    EXPECT_EQ(toClient.peerPublic, a_);
    EXPECT_EQ(toClient.peerLan, (std::vector<Endpoint>{{0x0a000002, 26004}}));
    // The client also learns its own address as the master sees it.
    EXPECT_EQ(toClient.yourPublic, client);
    const auto& toHost = std::get<IntroductionMsg>(out[1]);
    EXPECT_EQ(sent_[1].socket, Socket::Main);  // the socket the host's router knows
    EXPECT_EQ(sent_[1].to, a_);
    EXPECT_TRUE(toHost.toHost);
    EXPECT_EQ(toHost.peerPublic, client);
    // The client's nonce and LAN addresses are passed on to the host unchanged.
    EXPECT_EQ(toHost.nonce, 99u);
    EXPECT_EQ(toHost.peerLan, req.lan);
}

TEST_F(MasterServerTest, HostListsArePagedAndOnlyForVerifiedRequesters) {
    for (uint32_t ip = 1; ip <= 30; ++ip) {
        for (uint64_t k = 0; k < 4; ++k) {
            // Ids run from 10 to 303 and cannot collide, because k stays below 10. Four ports for
            // each of 30 addresses give 120 hosts without exceeding the limit per address.
            RegisterMsg m = Host(ip * 10 + k);
            // Long names make the list too big for one datagram.
            m.gameName = std::string(60, 'x') + std::to_string(ip * 10 + k);
            Verified({0x0a000000 + ip, static_cast<uint16_t>(2000 + k)}, m);
        }
    }
    RegisterMsg other = Host(5);
    other.gameType = "Other";
    Verified(a_, other);
    ASSERT_EQ(server_->Registry().Size(), 121u);

    auto pages = Verified(a_, ListRequestMsg{{}, 12, "Zandokai"});
    ASSERT_GT(pages.size(), 1u);
    size_t hosts = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_LE(sent_[i].bytes.size(), kMaxDatagram);
        const auto& p = std::get<ListPageMsg>(pages[i]);
        EXPECT_EQ(p.requestId, 12u);
        EXPECT_EQ(p.pageCount, pages.size());
        hosts += p.hosts.size();
    }
    // The host of the other game is the 121st in the registry and must not appear in this list.
    EXPECT_EQ(hosts, 120u);
    // One answered list counts as one client, however many pages it took.
    EXPECT_EQ(server_->Stats().clientsServed, 1u);
}

// The tester's verdict from what the master observed, one row per kind of network.
TEST(ConnectionTesterTest, VerdictsFollowFromWhatTheMasterSaw) {
    const uint32_t pub = 0xcb007114, lan = 0x0a010002, loop = 0x7f000001;
    struct Row {
        const char* network;
        TestObservation o;
        TestResult expected;
    };
    // Builds one observation. A mapping port of 0 means that the mapping check was never seen; p1,
    // p2 and p3 say whether the probes from the second port, from the second address and to the
    // game port arrived.
    auto obs = [](Endpoint seen, std::vector<uint32_t> own, uint16_t mappingPort, bool p1, bool p2,
                  bool p3) {
        TestObservation o;
        o.seen = seen;
        o.gamePort = 26004;
        o.ownIps = std::move(own);
        o.mappingSeen = mappingPort != 0;
        o.mappingPort = mappingPort;
        o.secondPort = p1;
        o.secondAddress = p2;
        o.gamePortReached = p3;
        return o;
    };
    TestObservation failed = obs({pub, 26004}, {pub}, 26004, false, false, false);
    // This flag outweighs the rest of the observation, which would otherwise describe a public
    // host.
    failed.probesFailed = true;
    // Behind a port-restricted router, with the host's check to the outside endpoint lost or
    // arrived.
    TestObservation onlyToMaster = obs({pub, 26004}, {lan}, 26004, false, false, false);
    onlyToMaster.outsideAsked = true;
    // The two observations differ in one flag, and that flag alone moves the verdict from an error
    // to a port-restricted router.
    TestObservation outsideToo = onlyToMaster;
    outsideToo.outsideSeen = true;
    // A seen address that is among the host's own means no translation. Behind a router, different
    // ports for two destinations, such as 31000 and 42000, mark a symmetric one. With equal ports,
    // the probes that got in tell how strict it is. A reached game port means reachable even when
    // both other probes failed, as in the port forward row.
    std::vector<Row> rows = {
        {"probes could not be sent", failed, TestResult::Error},
        {"UDP let out to the master alone", onlyToMaster, TestResult::Error},
        {"port-restricted, outside check arrived", outsideToo, TestResult::LimitedPortRestricted},
        {"same machine as the master", obs({loop, 26004}, {loop}, 26004, true, true, true),
         TestResult::PrivateWithPunchThrough},
        {"LAN, strangers dropped", obs({lan, 26004}, {lan}, 26004, false, false, false),
         TestResult::PrivateNoPunchThrough},
        {"LAN, symmetric", obs({lan, 40000}, {0x0a020002}, 40001, true, true, false),
         TestResult::PrivateNoPunchThrough},
        {"public, open", obs({pub, 26004}, {pub}, 26004, true, true, true),
         TestResult::PublicReachable},
        {"public, firewalled game port", obs({pub, 26004}, {pub}, 26004, true, false, false),
         TestResult::PublicPortBlocked},
        {"public, tested from another port", obs({pub, 5000}, {pub}, 5000, true, true, false),
         TestResult::PublicNoServer},
        {"port forward", obs({pub, 26004}, {lan}, 26004, false, false, true),
         TestResult::PublicReachable},
        {"port-restricted cone", obs({pub, 26004}, {lan}, 26004, false, false, false),
         TestResult::LimitedPortRestricted},
        {"symmetric", obs({pub, 31000}, {lan}, 42000, false, false, false),
         TestResult::LimitedSymmetric},
        {"full cone", obs({pub, 30000}, {lan}, 30000, true, true, false),
         TestResult::PunchThroughFullCone},
        {"address restricted", obs({pub, 30000}, {lan}, 30000, true, false, false),
         TestResult::PunchThroughAddressRestricted},
    };
    for (const auto& r : rows) {
        // Names are compared instead of enum values so that a failure prints readable text.
        EXPECT_EQ(TestResultName(DecideTest(r.o)), TestResultName(r.expected)) << r.network;
    }
}

TEST_F(MasterServerTest, ATestProbesFromTheOtherSocketsAndSettlesAfterItsWindow) {
    TestRequestMsg req{{}, 77, 26004, {{0x0a010002, 0}}};
    Endpoint host{0xcb007114, 26004};
    auto first = Verified(host, req);
    // Three probes and one answer, with the answer last, which is why the tests read it with
    // back().
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(std::get<TestResultMsg>(first.back()).result, TestResult::Undetermined);
    // Recorded in order: the two probes to the seen endpoint, the unsolicited one, the answer.
    ASSERT_EQ(sent_.size(), 4u);
    EXPECT_EQ(sent_[0].socket, Socket::TesterPort);
    EXPECT_EQ(sent_[1].socket, Socket::TesterAddress);
    EXPECT_EQ(sent_[2].socket, Socket::TesterAddress);
    EXPECT_EQ(sent_[2].to, (Endpoint{host.ip, 26004}));

    req.token = server_->TokenFor(host, now_);
    // The check reaches another socket from the same endpoint, which shows that the router keeps
    // one port for both destinations and so is not symmetric.
    Feed(host, MappingCheckMsg{server_->TokenFor(host, now_), 77}, Socket::Facilitator);
    // Only the probe from the second port is confirmed. With none from the second address, the
    // verdict below has to be address-restricted.
    Feed(host, ProbeAckMsg{req.token, 77, ProbeKind::SecondPort});
    // Repeating the request with the same nonce asks about the running test; its window is still
    // open, so there is no verdict yet.
    EXPECT_EQ(std::get<TestResultMsg>(Feed(host, req).back()).result, TestResult::Undetermined);
    // Moves past the test's window, after which the tick settles the verdict.
    now_ += 1.1;
    server_->Tick(now_);
    EXPECT_EQ(std::get<TestResultMsg>(Feed(host, req).back()).result,
              TestResult::PunchThroughAddressRestricted);
    // Answers for a test nobody runs are counted and ignored.
    Feed(host, ProbeAckMsg{req.token, 12345, ProbeKind::SecondPort});
    EXPECT_EQ(server_->Stats().droppedUnmatched, 1u);
}

TEST_F(MasterServerTest, NoAddressCanFillTheTestersTableAgainstOthers) {
    // Sends one test request with a valid token and returns the result in the last message. The
    // same nonce asks again about the same test, while a new nonce starts another.
    auto request = [&](Endpoint from, uint32_t nonce) {
        TestRequestMsg m{server_->TokenFor(from, now_), nonce, 26004, {{0x0a010002, 0}}};
        return std::get<TestResultMsg>(Feed(from, m).back()).result;
    };
    // 30 addresses, 36 tests each, all within a second; then 300 more addresses with a few.
    for (uint32_t a = 0; a < 30; ++a) {
        for (uint32_t n = 1; n <= 36; ++n) request({0xc6330000 + a, 4000}, n);
    }
    // 1,080 tests were requested, but each address may keep no more than eight, which makes 240.
    EXPECT_LE(server_->RunningTests(), 30u * 8u);
    for (uint32_t a = 0; a < 300; ++a) {
        for (uint32_t n = 1; n <= 4; ++n) request({0xc6340000 + a, 4000}, n);
    }
    // These 1,200 requests stay under the limit per address, so here it is the limit on the whole
    // table that has to hold.
    EXPECT_LE(server_->RunningTests(), 1024u);

    // An honest host behind a full cone still gets its verdict...
    Endpoint host{0xcb007114, 30000};
    // A newcomer is still let in after the flood, with its test running and no verdict yet.
    EXPECT_EQ(request(host, 77), TestResult::Undetermined);
    Token t = server_->TokenFor(host, now_);
    Feed(host, MappingCheckMsg{t, 77}, Socket::Facilitator);
    Feed(host, ProbeAckMsg{t, 77, ProbeKind::SecondPort});
    Feed(host, ProbeAckMsg{t, 77, ProbeKind::SecondAddress});
    now_ += 1.1;
    server_->Tick(now_);
    EXPECT_EQ(TestResultName(request(host, 77)), TestResultName(TestResult::PunchThroughFullCone));

    // ...and a greedy address loses its own oldest test first: its first nonce starts again.
    Endpoint greedy{0xc6330000, 4000};
    // Ten tests against a limit of eight: nonce 100 is pushed out, while 109 is still there. The
    // clock stands still, so the window plays no part.
    for (uint32_t n = 100; n < 110; ++n) request(greedy, n);
    t = server_->TokenFor(greedy, now_);
    Feed(greedy, ProbeAckMsg{t, 100, ProbeKind::SecondPort});
    EXPECT_EQ(server_->Stats().droppedUnmatched, 1u);
    Feed(greedy, ProbeAckMsg{t, 109, ProbeKind::SecondPort});
    // The count has not moved, so the confirmation for nonce 109 found its test.
    EXPECT_EQ(server_->Stats().droppedUnmatched, 1u);
}

// A registry that counts the hosts its lists hand out, which is what building a list costs.
class CountingRegistry final : public HostRegistry {
  public:
    explicit CountingRegistry(size_t& listed) : listed_(listed) {}
    PutResult Put(const HostRecord& r, int maxPerIp) override { return inner_.Put(r, maxPerIp); }
    bool Remove(uint64_t guid, Endpoint owner) override { return inner_.Remove(guid, owner); }
    std::optional<HostRecord> Find(uint64_t guid) const override { return inner_.Find(guid); }
    std::vector<HostEntry> List(std::string_view gameType) const override {
        auto out = inner_.List(gameType);
        // List is const, but the count can change because listed_ refers to a variable outside the
        // object. That also lets the test read it after the server has taken over the registry.
        listed_ += out.size();
        return out;
    }
    std::vector<HostRecord> Expire(double cutoff) override { return inner_.Expire(cutoff); }
    size_t Size() const override { return inner_.Size(); }

  private:
    MemoryHostRegistry inner_;
    size_t& listed_;
};

// Registers `count` hosts of `gameType` with names as long as they may be, four an address.
void RegisterMany(MasterServer& server, size_t count, uint64_t firstGuid, const char* gameType,
                  double now) {
    for (uint64_t g = firstGuid; g < firstGuid + count; ++g) {
        Endpoint e{0x0a000000 + static_cast<uint32_t>(g / 4), static_cast<uint16_t>(g % 4 + 1)};
        RegisterMsg m{server.TokenFor(e, now),
                      g * 7919,  // ids not in registration order
                      1,
                      gameType,
                      std::string(60, 'n') + std::to_string(g),
                      std::string(kMaxComment, 'c'),
                      {}};
        // Answers are not looked at here, so a caller that depends on the hosts being accepted has
        // to check the registry's size.
        server.OnDatagram(Socket::Main, e, Encode(ClientMessage(m)), now);
    }
}

TEST_F(MasterServerTest, AListOfAnyLengthArrivesWholeInBurstsFromACursorEvenWithPagesLost) {
    RegisterMany(*server_, 3000, 1, "Zandokai", now_);
    ASSERT_EQ(server_->Registry().Size(), 3000u);

    std::vector<HostEntry> got;
    uint64_t cursor = 0;
    bool more = true;
    size_t bursts = 0, lostOnce = 0;
    uint32_t requestId = 0;
    // The bound on bursts ends the loop even if the cursor stops advancing.
    while (more && bursts < 1000) {
        ++bursts;
        ListRequestMsg ask{server_->TokenFor(a_, now_), ++requestId, "Zandokai", cursor, 8};
        auto pages = Feed(a_, ask);
        ASSERT_GE(pages.size(), 1u);
        ASSERT_LE(pages.size(), 8u);
        for (const auto& x : sent_) EXPECT_LE(x.bytes.size(), kMaxDatagram);
        for (size_t i = 0; i < pages.size(); ++i) {
            const auto& p = std::get<ListPageMsg>(pages[i]);
            EXPECT_EQ(p.requestId, requestId);
            EXPECT_EQ(p.page, i);
            EXPECT_EQ(p.pageCount, pages.size());
            EXPECT_EQ(p.total, bursts <= 6 ? 3000u : 3004u);
            // The fourth burst loses its third page: the client asks again from there.
            if (bursts == 4 && i == 2 && lostOnce++ == 0) break;
            got.insert(got.end(), p.hosts.begin(), p.hosts.end());
            // When a page is lost, the break leaves more and cursor as the page before it set
            // them. The next request therefore starts at the lost page, and the rest of that burst
            // is ignored.
            more = p.more;
            if (more) cursor = p.next;
        }
        // The new ids begin at 5000 * 7919 = 39,595,000, above the highest existing one,
        // 23,757,000, so the cursor has yet to reach them. Moving the clock by 0.3 s lets the
        // server rebuild its stored pages; the total is 3,004 from the next burst on.
        if (bursts == 6) {
            // Hosts that register while a list is read show up once it reaches their ids.
            RegisterMany(*server_, 4, 5000, "Zandokai", now_);
            now_ += 0.3;
        }
    }
    EXPECT_FALSE(more);
    EXPECT_EQ(lostOnce, 1u);
    // Together with the next two checks this proves that each host arrived exactly once: in order,
    // with no id repeated, and none missing.
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end(),
                               [](const auto& a, const auto& b) { return a.guid < b.guid; }));
    EXPECT_EQ(std::adjacent_find(got.begin(), got.end(),
                                 [](const auto& a, const auto& b) { return a.guid == b.guid; }),
              got.end());
    EXPECT_EQ(got.size(), 3004u);
    // In whole numbers 3000 / 11 / 8 is 34, the bursts needed if eleven hosts with such long names
    // fitted on a page.
    EXPECT_GT(bursts, 3000u / 11 / 8);

    // Past the end: one empty last page with the total.
    auto end = Feed(a_, ListRequestMsg{server_->TokenFor(a_, now_), 99, "Zandokai", ~0ull, 8});
    ASSERT_EQ(end.size(), 1u);
    EXPECT_TRUE(std::get<ListPageMsg>(end[0]).hosts.empty());
    EXPECT_FALSE(std::get<ListPageMsg>(end[0]).more);
    EXPECT_EQ(std::get<ListPageMsg>(end[0]).total, 3004u);
    // No request gets more than the burst the master allows.
    auto greedy = Feed(a_, ListRequestMsg{server_->TokenFor(a_, now_), 9, "Zandokai", 0, 255});
    // The list is long enough to fill the burst, so the number of pages is the master's limit and
    // not the 255 requested.
    EXPECT_EQ(greedy.size(), kMaxBurstPages);
}

TEST_F(MasterServerTest, ListsAreAnsweredFromBuiltPagesAndNeverReadOtherGamesHosts) {
    size_t listed = 0;
    Make(MasterSettings{}, std::make_unique<CountingRegistry>(listed));
    RegisterMany(*server_, 2000, 1, "Zandokai", now_);
    RegisterMany(*server_, 3, 3000, "Other", now_);
    // Many clients, so that none of them runs out of budget.
    uint32_t clients = 0;
    auto list = [&](uint32_t id, const char* type) {
        Endpoint c{0xc0000000 + ++clients, 1};
        return Feed(c, ListRequestMsg{server_->TokenFor(c, now_), id, type, 0, 4});
    };
    for (int i = 0; i < 50; ++i) {
        list(1, "Zandokai");
        list(2, "Other");
        list(3, "Nobody");
    }
    // 150 requests read the registry once for each game type: 2,000 hosts, 3 hosts and none.
    EXPECT_EQ(listed, 2003u);
    // The empty list for "Nobody" is kept as well, or it would have been built 50 times.
    EXPECT_EQ(server_->Stats().listsBuilt, 3u);

    // A change shows at once in a small list; a large one is rebuilt at most once a period.
    RegisterMany(*server_, 1, 4000, "Other", now_);
    auto other = list(4, "Other");
    EXPECT_EQ(std::get<ListPageMsg>(other.at(0)).total, 4u);
    for (int i = 0; i < 50; ++i) {
        list(5, "Zandokai");
    }
    // Only the four hosts of "Other" were read again; the 50 requests for the large list were
    // answered from its stored pages.
    EXPECT_EQ(listed, 2003u + 4u);
    now_ += 0.3;
    auto big = list(6, "Zandokai");
    EXPECT_EQ(std::get<ListPageMsg>(big.at(0)).total, 2000u);
    // Once the period is over, the large list is read again in full, although none of its own
    // hosts has changed.
    EXPECT_EQ(listed, 2003u + 4u + 2000u);
}

TEST_F(MasterServerTest, TheOutsideCheckTellsANetworkOpenOnlyToTheMasterFromARouter) {
    const Endpoint outside{0x7f000003, 50007};
    server_->SetOutsideEndpoint(outside);
    // asks is the flag in the request that promises an outside check, and arrives tells whether
    // that check gets through.
    struct Row {
        const char* network;
        bool asks, arrives;
        TestResult expected;
    };
    const Row rows[] = {
        {"UDP out only to the master", true, false, TestResult::Error},
        {"port-restricted router", true, true, TestResult::LimitedPortRestricted},
        {"a host that sends no outside check", false, false, TestResult::LimitedPortRestricted},
    };
    uint32_t nonce = 500;
    for (const auto& r : rows) {
        // Each row has its own address and nonce, so no row sees the state of another.
        Endpoint host{0xcb007114 + nonce, 26004};
        ++nonce;
        TestRequestMsg req{server_->TokenFor(host, now_), nonce, 26004, {{0x0a010002, 0}}, r.asks};
        auto answer = std::get<TestResultMsg>(Feed(host, req).back());
        // The first answer already names the outside endpoint, so the host knows where to send its
        // check.
        EXPECT_EQ(answer.outside, outside) << r.network;
        MappingCheckMsg check{server_->TokenFor(host, now_), nonce};
        Feed(host, check, Socket::Facilitator);
        if (r.arrives) Feed(host, check, Socket::Outside);
        now_ += 1.1;
        server_->Tick(now_);
        // In the last row a missing check is not held against the host, because its request never
        // promised one.
        EXPECT_EQ(TestResultName(std::get<TestResultMsg>(Feed(host, req).back()).result),
                  TestResultName(r.expected))
            << r.network;
    }
    // The outside socket takes the check and nothing else.
    Endpoint host{0xcb007200, 26004};
    // Without a token even the usual challenge is withheld on this socket. The second try carries
    // a valid token, so its refusal is due to the socket alone.
    EXPECT_TRUE(Feed(host, RegisterMsg{Host(77)}, Socket::Outside).empty());
    RegisterMsg reg = Host(77);
    reg.token = server_->TokenFor(host, now_);
    EXPECT_TRUE(Feed(host, reg, Socket::Outside).empty());
    EXPECT_FALSE(server_->Registry().Find(77));
}

}  // namespace
}  // namespace zkm
