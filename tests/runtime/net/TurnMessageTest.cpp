// The STUN/TURN codec against the published sample messages, and against what a relay or a
// stranger could send: truncation, bad lengths, trailing bytes, frames split across reads.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "master/MasterProtocol.h"
#include "runtime/net/TurnMessage.h"

namespace {

using namespace rt::turn;

// Turns hex text into bytes, skipping whatever is not a hex digit. The first digit of a pair waits
// in `high`, where -1 means none is waiting: "2b" stores 2, then pushes 2 * 16 + 11 = 43. A single
// digit left at the end is dropped.
std::vector<uint8_t> Hex(std::string_view text) {
    std::vector<uint8_t> out;
    int high = -1;
    for (char c : text) {
        // The cast matters: isxdigit is undefined for negative values, which a plain char can
        // hold.
        if (!std::isxdigit(static_cast<unsigned char>(c))) continue;
        int v =
            std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

// A view and not a copy, so the text must outlive the span. It lets a password serve directly as a
// short-term key.
std::span<const uint8_t> Bytes(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// RFC 5769's sample Binding request (short-term credential: the key is the password itself).
const std::vector<uint8_t> kSampleRequest =
    Hex("000100582112a442b7e7a701bc34d686fa87dfae"
        "802200105354554e207465737420636c69656e74"
        "002400046e0001ff80290008932ff9b151263b36"
        "000600096576746a3a68367659202020"
        "000800149aeaa70cbfd8cb56781ef2b5b2d3f249c1b571a2"
        "80280004e57a3bcf");
// Its IPv4 success response: XOR-MAPPED-ADDRESS 192.0.2.1:32853.
const std::vector<uint8_t> kSampleResponse =
    Hex("0101003c2112a442b7e7a701bc34d686fa87dfae"
        "8022000b7465737420766563746f7220"
        "002000080001a147e112a643"
        "000800142b91f599fd9e90c38c7489f92af9ba53f06be7d7"
        "80280004c07d4c96");
// The sample request with a long-term credential: user name in katakana, realm example.org,
// password "TheMatrIX".
const std::vector<uint8_t> kSampleLongTerm =
    Hex("000100602112a44278ad3433c6ad72c029da412e"
        "00060012e3839ee38388e383aae38383e382afe382b90000"
        "0015001c662f2f3439396b39353464364f4c33346f4c39465354767936347341"
        "0014000b6578616d706c652e6f726700"
        "00080014f67024656dd64a3e02b8e0712e85c9a28ca89666");
// Signs the sample request, its IPv4 response and the IPv6 response further down.
constexpr std::string_view kShortTermPassword = "VOgYmcXo6WrTqBz/QlBxDz";

TEST(TurnMessage, PublishedSamplesDecodeAndAuthenticate) {
    auto req = Decode(kSampleRequest);
    ASSERT_TRUE(req);
    EXPECT_EQ(req->method, Method::Binding);
    EXPECT_EQ(req->cls, Class::Request);
    EXPECT_EQ(req->String(attr::Username), "evtj:h6vY");
    EXPECT_EQ(req->String(attr::Software), "STUN test client");
    EXPECT_TRUE(CheckIntegrity(*req, kSampleRequest, Bytes(kShortTermPassword)));
    EXPECT_TRUE(CheckFingerprint(*req, kSampleRequest));
    // Differs from the real password only in the case of its last letter.
    EXPECT_FALSE(CheckIntegrity(*req, kSampleRequest, Bytes("VOkJxbRl1RmTxUk/WvJxBT")));

    auto res = Decode(kSampleResponse);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->cls, Class::Success);
    // An answer repeats its request's transaction id.
    EXPECT_EQ(res->id, req->id);
    auto mapped = res->Address(attr::XorMappedAddress);
    ASSERT_TRUE(mapped);
    // Address and port travel XORed with the magic cookie 0x2112a442. The port is 0xa147 ^ 0x2112
    // = 0x8055 = 32853, and the address 0xe112a643 ^ 0x2112a442 = 0xc0000201 = 192.0.2.1.
    EXPECT_EQ(zkm::ToString(*mapped), "192.0.2.1:32853");
    EXPECT_TRUE(CheckIntegrity(*res, kSampleResponse, Bytes(kShortTermPassword)));
    EXPECT_TRUE(CheckFingerprint(*res, kSampleResponse));

    auto lt = Decode(kSampleLongTerm);
    ASSERT_TRUE(lt);
    EXPECT_EQ(lt->String(attr::Realm), "example.org");
    EXPECT_EQ(lt->String(attr::Nonce), "f//499k954d6OL34oL9FSTvy64sA");
    // The name is taken from the message, where its 18 bytes are padded to 20. The key only comes
    // out right if the padding is left off.
    auto key = LongTermKey(*lt->String(attr::Username), "example.org", "TheMatrIX");
    EXPECT_TRUE(CheckIntegrity(*lt, kSampleLongTerm, key));
    auto wrong = LongTermKey(*lt->String(attr::Username), "example.org", "TheMatrix");
    EXPECT_FALSE(CheckIntegrity(*lt, kSampleLongTerm, wrong));
}

TEST(TurnMessage, AnyFlippedBitBreaksIntegrityOrFingerprint) {
    // Every byte the integrity covers matters, the header's length included.
    auto msg = Decode(kSampleResponse);
    ASSERT_TRUE(msg);
    // Runs up to FINGERPRINT, so it also bends the integrity value itself and the padding byte
    // after the 11-byte SOFTWARE text.
    for (size_t i = 0; i < msg->fingerprintAt; ++i) {
        auto bent = kSampleResponse;
        bent[i] ^= 0x01;
        auto m = Decode(bent);
        // A flip that makes the message undecodable is already a refusal, as with the magic cookie
        // in bytes 4 to 7. Only messages that still parse need the two checks.
        if (!m) continue;
        bool intact =
            CheckIntegrity(*m, bent, Bytes(kShortTermPassword)) && CheckFingerprint(*m, bent);
        EXPECT_FALSE(intact) << "byte " << i;
    }
}

TEST(TurnMessage, BuiltRequestsRoundTripWithTheirAttributes) {
    TransactionId id{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    zkm::Endpoint peer{0xC0A80114, 26004};
    auto key = LongTermKey("1767225600:abc", "zandokai", "pw");
    auto bytes = Builder(Method::ChannelBind, Class::Request, id)
                     .AddChannel(0x4001)
                     .AddAddress(attr::XorPeerAddress, peer)
                     .AddString(attr::Username, "1767225600:abc")
                     .AddString(attr::Realm, "zandokai")
                     .AddString(attr::Nonce, "n0nce")
                     .Finish(key, true);
    // Attributes are padded to four bytes: the 14-byte user name takes 16 and the 5-byte nonce
    // takes 8.
    EXPECT_EQ(bytes.size() % 4, 0u);
    auto m = Decode(bytes);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->method, Method::ChannelBind);
    EXPECT_EQ(m->cls, Class::Request);
    EXPECT_EQ(m->id, id);
    EXPECT_EQ(m->Channel(), 0x4001);
    EXPECT_EQ(m->Address(attr::XorPeerAddress), peer);
    EXPECT_EQ(m->String(attr::Realm), "zandokai");
    EXPECT_TRUE(CheckIntegrity(*m, bytes, key));
    EXPECT_TRUE(CheckFingerprint(*m, bytes));
    EXPECT_TRUE(IsTurnTraffic(bytes));

    // Finish without a key gives an unsigned message, which must still decode.
    auto err = Builder(Method::Allocate, Class::Error, id)
                   .AddErrorCode(438, "Stale Nonce")
                   .AddU32(attr::Lifetime, 600)
                   .Finish();
    auto e = Decode(err);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->cls, Class::Error);
    ASSERT_TRUE(e->Error());
    EXPECT_EQ(e->Error()->code, 438);
    EXPECT_EQ(e->Error()->reason, "Stale Nonce");
    EXPECT_EQ(e->U32(attr::Lifetime), 600u);
}

TEST(TurnMessage, MalformedMessagesAreRefused) {
    const auto good = kSampleResponse;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The three helpers each return a changed copy: one byte replaced, only the first n bytes
    // kept, or bytes added at the end. The good message stays as it is for the other cases.
    auto with = [&](size_t at, uint8_t v) {
        auto b = good;
        b[at] = v;
        return b;
    };
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
    auto plus = [&](std::vector<uint8_t> extra) {
        auto b = good;
        b.insert(b.end(), extra.begin(), extra.end());
        return b;
    };
    // The offsets follow the sample's layout. It has 80 bytes, a 20-byte header and 0x3c = 60 of
    // attributes, so 0x38 and 0x40 in byte 3 are one word off. Byte 23 is the low half of
    // SOFTWARE's length. The cut at 40 falls inside the mapped address, which takes bytes 36 to
    // 47. Byte 51 belongs to the length of MESSAGE-INTEGRITY, which must be 0x14 for a 20-byte
    // HMAC-SHA1.
    const Case cases[] = {
        {"empty", {}},
        {"header only, cut", cut(19)},
        {"cut inside an attribute", cut(40)},
        {"wrong magic cookie", with(4, 0x22)},
        {"top bits set", with(0, 0xC1)},
        {"length one word short", with(3, 0x38)},
        {"length one word long", with(3, 0x40)},
        {"length not a multiple of four", with(3, 0x3d)},
        {"trailing bytes", plus({0, 0, 0, 0})},
        {"attribute running past the end", with(23, 0xff)},
        {"integrity of the wrong size", with(51, 0x10)},
        {"an attribute after FINGERPRINT",
         [&] {
             // An empty attribute, just type and length. The header's length is raised by the same
             // four bytes, or the message would be refused for trailing bytes and the order of
             // attributes would never be tested.
             auto b = plus({0x80, 0x22, 0x00, 0x00});
             b[3] = static_cast<uint8_t>(b[3] + 4);
             return b;
         }()},
        {"unknown method", with(1, 0x0f)},
    };
    for (const auto& c : cases) EXPECT_FALSE(Decode(c.bytes)) << c.what;
    // Shows that the refusals above come from the changes and not from the sample.
    EXPECT_TRUE(Decode(good));
}

TEST(TurnMessage, AddressesOfOtherFamiliesOrSizesReadAsAbsent) {
    // An IPv6 XOR-MAPPED-ADDRESS (the published IPv6 sample's) leaves the message readable.
    auto v6 =
        Hex("010100482112a442b7e7a701bc34d686fa87dfae"
            "8022000b7465737420766563746f7220"
            "002000140002a1470113a9faa5d3f179bc25f4b5bed2b9d9"
            "00080014a382954e4be67bf11784c97c8292c275bfe3ed41"
            "80280004c8fb0b4c");
    auto m = Decode(v6);
    ASSERT_TRUE(m);
    // Find returns the attribute whatever it holds, while Address wants an IPv4 value. This one
    // has family 2 and 20 bytes, so only Address reports nothing.
    EXPECT_TRUE(m->Find(attr::XorMappedAddress));
    EXPECT_FALSE(m->Address(attr::XorMappedAddress));
    EXPECT_TRUE(CheckIntegrity(*m, v6, Bytes(kShortTermPassword)));
    EXPECT_TRUE(CheckFingerprint(*m, v6));
    // Attributes the message doesn't carry read as absent too.
    EXPECT_FALSE(m->Channel());
    EXPECT_FALSE(m->Error());
}

TEST(TurnMessage, ChannelDataFramesOverUdpAndTcp) {
    std::vector<uint8_t> data = {1, 2, 3, 4, 5};
    auto udp = EncodeChannelData(0x4000, data, false);
    auto tcp = EncodeChannelData(0x4000, data, true);
    // Four bytes of header and five of data make 9. Over TCP the frame is padded to the next
    // multiple of four, 12, but its length field still says 5, so both forms decode to the same
    // data.
    EXPECT_EQ(udp.size(), 9u);
    EXPECT_EQ(tcp.size(), 12u);
    for (const auto* frame : {&udp, &tcp}) {
        auto cd = DecodeChannelData(*frame);
        ASSERT_TRUE(cd);
        EXPECT_EQ(cd->channel, 0x4000);
        EXPECT_EQ(std::vector<uint8_t>(cd->data.begin(), cd->data.end()), data);
    }
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The first two sit just outside the channel range, 0x4000 to 0x4fff. The third claims 6 bytes
    // and has 5. The fourth claims 1 and has 5, four more than claimed, where padding never needs
    // more than three.
    const Case refused[] = {
        {"channel below the range", {0x3f, 0xff, 0, 0}},
        {"channel above the range", {0x50, 0x00, 0, 0}},
        {"length past the datagram", {0x40, 0x00, 0, 6, 1, 2, 3, 4, 5}},
        {"more than padding after the data", {0x40, 0x00, 0, 1, 9, 0, 0, 0, 0}},
        {"short header", {0x40, 0x00, 0}},
    };
    for (const auto& c : refused) EXPECT_FALSE(DecodeChannelData(c.bytes)) << c.what;
}

TEST(TurnMessage, TurnTrafficIsToldApartFromTheGamesOtherDatagrams) {
    // The master protocol starts "ZKM1" (0x5a: top bits 01, channel 0x5a4b, out of range); an
    // ENet header starts with a peer id whose top bits are flags, so only a datagram that is
    // exactly a STUN message or a ChannelData frame of its own length counts.
    zkm::PunchMsg punch{7, true};
    auto master = zkm::Encode(zkm::ServerMessage{punch});
    EXPECT_FALSE(IsTurnTraffic(master));
    std::vector<uint8_t> enetConnect = {0x8f, 0xff, 0x12, 0x34, 0x82, 0xff, 0x00, 0x01,
                                        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x05, 0x78};
    EXPECT_FALSE(IsTurnTraffic(enetConnect));
    // The hard case: the top bits are 00 as in STUN and the 20 bytes are exactly a STUN header's
    // size. The magic cookie is missing, though, as bytes 4 to 7 are 06 00 00 01.
    std::vector<uint8_t> enetData = {0x00, 0x00, 0x12, 0x34, 0x06, 0x00, 0x00, 0x01, 0x00, 0x04,
                                     0xde, 0xad, 0xbe, 0xef, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_FALSE(IsTurnTraffic(enetData));
    EXPECT_TRUE(IsTurnTraffic(kSampleResponse));
    // Game data inside a channel frame counts, since only the outer frame is looked at.
    EXPECT_TRUE(IsTurnTraffic(EncodeChannelData(0x4abc, enetData, false)));
    EXPECT_FALSE(IsTurnTraffic({}));
}

TEST(TurnMessage, StreamReaderCutsFramesHoweverTheBytesArrive) {
    // With the header this makes 41 bytes, so the frame carries three bytes of padding that the
    // reader has to remove.
    std::vector<uint8_t> payload(37, 0xab);
    auto frameA = EncodeChannelData(0x4001, payload, true);
    auto frameB = kSampleResponse;
    // An empty frame is only its four-byte header, and must still come out as a frame.
    auto frameC = EncodeChannelData(0x4002, {}, true);
    std::vector<uint8_t> stream;
    for (const auto* f : {&frameA, &frameB, &frameC})
        stream.insert(stream.end(), f->begin(), f->end());
    // The stream is 44 + 80 + 4 = 128 bytes. Chunks of 1 and 3 split even the headers, 64 ends
    // right after the STUN header, and the full size puts all three frames into one Append, so
    // Next has to be called until it has nothing left.
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{7}, size_t{64}, stream.size()}) {
        StreamReader reader;
        std::vector<std::vector<uint8_t>> frames;
        for (size_t at = 0; at < stream.size(); at += chunk) {
            // The last chunk may be short: with 7 at a time, 18 chunks cover 126 bytes and 2
            // remain.
            size_t n = std::min(chunk, stream.size() - at);
            reader.Append(std::span<const uint8_t>(stream).subspan(at, n));
            while (auto f = reader.Next()) frames.push_back(*f);
        }
        // Stops here on a wrong count, because the lines below index the frames.
        ASSERT_EQ(frames.size(), 3u) << "chunk " << chunk;
        EXPECT_EQ(frames[0].size(), 4 + payload.size());  // padding taken off
        EXPECT_EQ(frames[1], frameB);
        EXPECT_EQ(frames[2].size(), 4u);
        EXPECT_FALSE(reader.broken());
    }
    StreamReader garbled;
    // Top bits 11 belong to neither STUN nor ChannelData, so there is no length to tell where the
    // next frame begins.
    garbled.Append(std::vector<uint8_t>{0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0});
    EXPECT_FALSE(garbled.Next());
    EXPECT_TRUE(garbled.broken());
    // A good frame doesn't repair the reader: once the boundary is lost, nothing later in the
    // stream can be trusted to start a frame.
    garbled.Append(frameA);
    EXPECT_FALSE(garbled.Next());
}

}  // namespace
