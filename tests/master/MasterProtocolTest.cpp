/*
 * Checks the encoding of the master's datagrams in both directions. Sample messages are encoded,
 * decoded and encoded again, then cut short, lengthened or damaged to see that the decoders refuse
 * them. Other tests build their own messages for string cutting and list paging, and address
 * parsing and the seed files on disk are checked as well. The tests share no state that changes,
 * so they may run in any order.
 */
#include <gtest/gtest.h>

#include "master/MasterProtocol.h"

namespace zkm {
namespace {

Token SomeToken() { return {1, 2, 3, 4, 5, 6, 7, 8}; }

// Nothing checks that this list is complete: a new kind of request is covered by the round-trip
// test only once a sample of it is added here by hand.
std::vector<ClientMessage> EveryClientMessage() {
    return {
        RegisterMsg{SomeToken(),
                    0x0123456789abcdefull,
                    2,
                    "Zandokai",
                    "Server42 \xc3\xa9",
                    "Open",
                    {{0x0a000002, 26004}, {0x7f000001, 26004}}},
        UnregisterMsg{SomeToken(), 77},
        ListRequestMsg{SomeToken(), 9, "Zandokai", 0x0102030405060708ull, 4},
        IntroRequestMsg{SomeToken(), 5, 0xdeadbeef, {{0xc0a80105, 4000}}},
        TestRequestMsg{SomeToken(), 3, 26004, {{0x0a000002, 0}}, true},
        ProbeAckMsg{SomeToken(), 3, ProbeKind::GamePort},
        MappingCheckMsg{SomeToken(), 3},
    };
}

// The list page appears twice, once with hosts and a following page and once with no hosts, since
// an empty page must decode too.
std::vector<ServerMessage> EveryServerMessage() {
    return {
        ChallengeMsg{SomeToken(), Kind::ListRequest},
        RegisterAckMsg{42, RegisterStatus::TooManyHosts},
        ListPageMsg{7, 1, 3, 40, true, 3, {{1, 2, "a", "Open"}, {2, 0, "\xe2\x82\xac", "Close"}}},
        ListPageMsg{7, 0, 1, 0, false, 0, {}},
        IntroductionMsg{9, 11, true, {0xcb007101, 1000}, {{0x0a000002, 26004}}, {0xcb007102, 2000}},
        TestResultMsg{11, TestResult::LimitedSymmetric, {0xcb007103, 50007}},
        ProbeMsg{11, ProbeKind::SecondAddress},
        UnregisterAckMsg{9},
        PunchMsg{11, true},
        PunchAckMsg{11},
    };
}

TEST(MasterProtocolTest, EveryMessageRoundTripsAndEveryTruncationIsRefused) {
    for (const auto& m : EveryClientMessage()) {
        Bytes b = Encode(m);
        auto back = DecodeClient(b);
        ASSERT_TRUE(back) << "kind " << int(b[4]);
        // Bytes are compared, not fields, so a field that the encoder leaves out would go
        // unnoticed here.
        EXPECT_EQ(Encode(*back), b);
        EXPECT_FALSE(DecodeServer(b)) << "a request must not read as an answer";
        // The lengths run from 0, the empty datagram, to one byte short of the whole.
        for (size_t n = 0; n < b.size(); ++n) {
            EXPECT_FALSE(DecodeClient({b.data(), n})) << "kind " << int(b[4]) << " cut at " << n;
        }
        Bytes longer = b;
        // A decoder has to use up the datagram exactly, so a single extra zero byte is enough for
        // a refusal.
        longer.push_back(0);
        EXPECT_FALSE(DecodeClient(longer)) << "trailing byte, kind " << int(b[4]);
    }
    for (const auto& m : EveryServerMessage()) {
        Bytes b = Encode(m);
        auto back = DecodeServer(b);
        ASSERT_TRUE(back) << "kind " << int(b[4]);
        EXPECT_EQ(Encode(*back), b);
        for (size_t n = 0; n < b.size(); ++n) EXPECT_FALSE(DecodeServer({b.data(), n}));
        Bytes longer = b;
        longer.push_back(0);
        EXPECT_FALSE(DecodeServer(longer));
    }
}

// Byte-level damage a decoder must refuse; each case edits a valid register datagram.
TEST(MasterProtocolTest, DamagedRequestsAreRefused) {
    // The eight letters of "Zandokai" put the name's length byte at 23 + 1 + 8 = 32 and its text
    // at 33. With no LAN endpoints, their count is the last byte, which one case below relies on.
    const Bytes good =
        Encode(ClientMessage(RegisterMsg{SomeToken(), 1, 1, "Zandokai", "Name", "Open", {}}));
    // Layout: magic 0..3, kind 4, token 5..12, guid 13..20, players 21..22, type length 23.
    const size_t typeLen = 23, nameLen = typeLen + 1 + 8, nameStart = nameLen + 1;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> edit;
    };
    // "Name" has four bytes, so the UTF-8 cases, which overwrite one to three of them, stay inside
    // the text and leave the lengths valid.
    std::vector<Case> cases = {
        {"bad magic", [](Bytes& b) { b[0] = 'X'; }},
        {"unknown kind", [](Bytes& b) { b[4] = 99; }},
        {"answer kind sent to the master",
         [](Bytes& b) { b[4] = static_cast<uint8_t>(Kind::Challenge); }},
        {"string length past the end", [&](Bytes& b) { b[nameLen] = 200; }},
        {"invalid UTF-8", [&](Bytes& b) { b[nameStart] = 0xff; }},
        {"over-long UTF-8 form",
         [&](Bytes& b) {
             // 0xc0 0x80 would spell U+0000 in two bytes, while UTF-8 allows only the shortest
             // form.
             b[nameStart] = 0xc0;
             b[nameStart + 1] = 0x80;
         }},
        {"UTF-16 surrogate",
         [&](Bytes& b) {
             // 0xed 0xa0 0x80 would decode to U+D800, a surrogate, which UTF-8 may not carry.
             b[nameStart] = 0xed;
             b[nameStart + 1] = 0xa0;
             b[nameStart + 2] = 0x80;
         }},
        {"too many LAN endpoints", [](Bytes& b) { b.back() = 5; }},
        {"oversized datagram", [](Bytes& b) { b.resize(kMaxDatagram + 1, 0); }},
    };
    for (const auto& c : cases) {
        // Each case damages a fresh copy, so a refusal has one cause.
        Bytes b = good;
        c.edit(b);
        EXPECT_FALSE(DecodeClient(b)) << c.what;
    }
    // A game type longer than its cap on the wire.
    Bytes longType(good.begin(), good.begin() + typeLen);
    // The length byte and the letters agree, and the rest of the datagram follows intact, so the
    // cap is the one rule broken.
    longType.push_back(kMaxGameType + 1);
    longType.insert(longType.end(), kMaxGameType + 1, 'a');
    longType.insert(longType.end(), good.begin() + nameLen, good.end());
    EXPECT_FALSE(DecodeClient(longType));
}

TEST(MasterProtocolTest, OverlongStringsAreCutAtACharacterBoundaryWhenSent) {
    std::string name;
    for (int i = 0; i < 40; ++i) name += "\xc3\xa9";  // 80 bytes of two-byte characters
    auto back =
        DecodeClient(Encode(ClientMessage(RegisterMsg{{}, 1, 0, "Zandokai", name, "Open", {}})));
    ASSERT_TRUE(back);
    const auto& reg = std::get<RegisterMsg>(*back);
    // The exact size can be reached only because the cap is even: two-byte characters would leave
    // an odd cap one byte short.
    EXPECT_EQ(reg.gameName.size(), kMaxGameName);
    EXPECT_TRUE(IsValidUtf8(reg.gameName));
}

TEST(MasterProtocolTest, HostListPagesStayWithinOneDatagramAndKeepEveryHost) {
    std::vector<HostEntry> hosts;
    for (uint64_t i = 0; i < 200; ++i) {
        hosts.push_back({i, static_cast<uint16_t>(i % 3), std::string(kMaxGameName, 'n'), "Open"});
    }
    auto pages = PageHostList(hosts);
    ASSERT_GT(pages.size(), 1u);
    std::vector<HostEntry> joined;
    for (size_t i = 0; i < pages.size(); ++i) {
        Bytes b = Encode(ServerMessage(pages[i]));
        EXPECT_LE(b.size(), kMaxDatagram);
        // Pages are built without knowing who asks, so the request id, page index and page count
        // are written into the encoded bytes afterwards.
        StampListPage(b, 0xa1b2c3d4, static_cast<uint8_t>(i), static_cast<uint8_t>(pages.size()));
        auto back = DecodeServer(b);
        ASSERT_TRUE(back);
        const auto& page = std::get<ListPageMsg>(*back);
        EXPECT_EQ(page.requestId, 0xa1b2c3d4u);
        EXPECT_EQ(page.page, i);
        EXPECT_EQ(page.pageCount, pages.size());
        EXPECT_EQ(page.total, hosts.size());
        // Each page but the last names the first id of the next one.
        EXPECT_EQ(page.more, i + 1 < pages.size());
        if (page.more) {
            EXPECT_EQ(page.next, pages[i + 1].hosts.front().guid);
        }
        joined.insert(joined.end(), page.hosts.begin(), page.hosts.end());
    }
    // Equality covers the order as well: no host may be lost, doubled or moved where one page ends
    // and the next begins.
    EXPECT_EQ(joined, hosts);
    auto empty = PageHostList({});
    // No hosts still give one page, so there is something to answer with.
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_FALSE(empty[0].more);
    // This page is not stamped, so its count is set by hand before encoding.
    empty[0].pageCount = 1;
    EXPECT_TRUE(DecodeServer(Encode(ServerMessage(empty[0]))));
}

TEST(MasterProtocolTest, AddressesParseAndClassify) {
    // The first number of the address lands in the highest byte.
    EXPECT_EQ(ParseIp("10.1.2.3"), 0x0a010203u);
    EXPECT_EQ(ParseIp("255.255.255.255"), 0xffffffffu);
    for (const char* bad :
         {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1..2.3", "a.b.c.d", "1.2.3.4 "}) {
        EXPECT_FALSE(ParseIp(bad)) << bad;
    }
    struct Row {
        const char* ip;
        bool priv;
    };
    for (Row r : {Row{"127.0.0.1", true}, Row{"10.9.9.9", true}, Row{"172.16.0.1", true},
                  Row{"172.32.0.1", false}, Row{"192.168.1.1", true}, Row{"169.254.3.3", true},
                  Row{"100.64.0.1", true}, Row{"203.0.113.5", false}, Row{"8.8.8.8", false}}) {
        EXPECT_EQ(IsPrivateIp(*ParseIp(r.ip)), r.priv) << r.ip;
    }
    EXPECT_EQ(ToString({0x7f000001, 80}), "127.0.0.1:80");
}

}  // namespace
}  // namespace zkm

#include <filesystem>
#include <fstream>

namespace zkm {
namespace {

// The fuzz targets start from these seeds; a seed that does not decode teaches them nothing.
TEST(MasterProtocolTest, TheFuzzSeedsAreWellFormedDatagrams) {
    const std::filesystem::path root =
        std::filesystem::path(ZK_ASSET_DIR) / ".." / "fuzz" / "corpus";
    struct Side {
        const char* dir;
        bool client;
    };
    for (Side side : {Side{"master_server_decoder", true}, Side{"master_client_decoder", false}}) {
        size_t seeds = 0;
        for (const auto& f : std::filesystem::directory_iterator(root / side.dir)) {
            std::ifstream in(f.path(), std::ios::binary);
            Bytes b((std::istreambuf_iterator<char>(in)), {});
            bool ok = side.client ? DecodeClient(b).has_value() : DecodeServer(b).has_value();
            EXPECT_TRUE(ok) << f.path();
            ++seeds;
        }
        // Without a lower bound an empty folder would pass, because the loop would check nothing.
        EXPECT_GE(seeds, 7u) << side.dir;
    }
}

}  // namespace
}  // namespace zkm
