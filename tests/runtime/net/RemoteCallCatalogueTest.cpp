// The call and stream codecs against the catalogue: what a peer may put on the wire, and
// every kind of datagram that must never reach a handler.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "game/protocol/MatchProtocol.h"
#include "runtime/net/NetCodec.h"
#include "runtime/net/RemoteCallCatalogue.h"

namespace {

using rt::ArgType;
using rt::Refusal;
using rt::RpcValue;

// Arguments that fit a declaration, away from zero so a lost field shows.
std::vector<RpcValue> SampleArgs(const rt::CallDecl& decl) {
    // Builds one value per declared argument, in declared order, so the result has the count and
    // types that Check asks for.
    std::vector<RpcValue> args;
    for (const rt::ArgDecl& a : decl.args) {
        switch (a.type) {
            case ArgType::Int:
                // A tightly bounded argument gets its upper limit, the last value that must pass:
                // RPC_Damage gets 8. Others get a negative number of several bytes. A new call
                // with a maximum of 100 or more and a minimum above -123456 would fail Check and
                // need another sample.
                args.emplace_back(a.max < 100 ? a.max : int32_t{-123456});
                break;
            case ArgType::Float:
                // A multiple of a quarter is exact in a float, so the round trip can be compared
                // with plain equality.
                args.emplace_back(297.25f);
                break;
            case ArgType::String:
                args.emplace_back(std::string("Zandokai \xc3\xbc 12:7:5:3"));
                break;
            case ArgType::Vector:
                args.emplace_back(rt::Vector3(-1.5f, 0.25f, 3.0f));
                break;
            case ArgType::Rotation:
                // Normalized because a rotation far from unit length is refused.
                args.emplace_back(glm::normalize(rt::Quaternion(0.9f, 0.1f, -0.3f, 0.2f)));
                break;
        }
    }
    return args;
}

Refusal Decode(const std::vector<uint8_t>& bytes, rt::DecodedCall& out) {
    // The kind byte is taken off here, since DecodeCall expects a reader that already stands
    // behind it.
    rt::ByteReader r(bytes);
    if (r.U8() != static_cast<uint8_t>(rt::WireKind::Call)) return Refusal::Malformed;
    return rt::DecodeCall(matchprotocol::Catalogue(), r, out);
}

std::vector<uint8_t> Encoded(const rt::CallDecl& decl, const std::vector<RpcValue>& args,
                             uint32_t view = 7) {
    // Nothing is checked on this way out, which lets the tests put bad values and foreign
    // declarations on the wire and see what the decoder makes of them.
    rt::ByteWriter w;
    rt::EncodeCall(w, view, decl, args);
    return w.Take();
}

TEST(RemoteCallCatalogue, EveryDeclaredCallRoundTrips) {
    const auto& catalogue = matchprotocol::Catalogue();
    // The count is pinned, so adding or removing a call means changing this number too.
    ASSERT_EQ(catalogue.calls().size(), 27u);
    for (const rt::CallDecl& decl : catalogue.calls()) {
        SCOPED_TRACE(decl.name);
        const auto args = SampleArgs(decl);
        ASSERT_EQ(rt::RemoteCallCatalogue::Check(decl, args), Refusal::None);
        rt::DecodedCall out;
        // The view id 0x200005 does not fit in 16 bits, so an id cut short on the wire would show.
        ASSERT_EQ(Decode(Encoded(decl, args, 0x200005), out), Refusal::None);
        // Compares addresses: the decoder must hand back the catalogue's own row, not a copy of
        // it.
        EXPECT_EQ(out.decl, &decl);
        EXPECT_EQ(out.viewId, 0x200005u);
        EXPECT_EQ(out.args, args);
    }
}

TEST(RemoteCallCatalogue, HashChangesWithAnyRule) {
    const auto& game = matchprotocol::Catalogue();
    // These are copies, so the edits below leave the game's catalogue as it is. Each variant
    // changes one rule only, and the first expectation shows that equal rows give an equal hash.
    auto calls = game.calls();
    auto streams = game.streams();
    EXPECT_EQ(rt::RemoteCallCatalogue(calls, streams).Hash(), game.Hash());
    auto widened = calls;
    widened[16].args[0].max = 9;  // RPC_Damage's attack power
    ASSERT_EQ(widened[16].name, "RPC_Damage");
    EXPECT_NE(rt::RemoteCallCatalogue(widened, streams).Hash(), game.Hash());
    auto remoded = calls;
    // This counts as a change only while the first call's mode is something other than Others; the
    // same goes for the 6 below. If those rows change, pick other values.
    remoded[0].mode = rt::RpcMode::Others;
    EXPECT_NE(rt::RemoteCallCatalogue(remoded, streams).Hash(), game.Hash());
    auto restreamed = streams;
    restreamed[0].required = 6;
    EXPECT_NE(rt::RemoteCallCatalogue(calls, restreamed).Hash(), game.Hash());
}

// Each kind of bad call datagram, and the refusal it must get.
TEST(RemoteCallCatalogue, BadCallsAreRefusedByKind) {
    const auto& c = matchprotocol::Catalogue();
    const rt::CallDecl& jump = *c.FindCall("RPC_Jump");
    const rt::CallDecl& damage = *c.FindCall("RPC_Damage");
    const rt::CallDecl& remain = *c.FindCall("SetRemainTime");
    const rt::CallDecl& chat = *c.FindCall("ChatMsg");
    const rt::Vector3 pos(1, 2, 3);
    const rt::Quaternion rot = rt::IdentityRotation();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The encoder takes a declaration as given, so these local ones forge datagrams. jumpAsInts
    // has the right number of arguments but the wrong types; jumpShort has the right first type
    // but lacks the rotation.
    const rt::CallDecl undeclared{"RPC_Explode", {}, rt::RpcMode::All, rt::CallSender::AnyPeer};
    const rt::CallDecl jumpAsInts{
        "RPC_Jump", {{ArgType::Int}, {ArgType::Int}}, rt::RpcMode::All, rt::CallSender::Owner};
    const rt::CallDecl jumpShort{
        "RPC_Jump", {{ArgType::Vector}}, rt::RpcMode::All, rt::CallSender::Owner};

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        Refusal expected;
    };
    // Each datagram has one fault, so the expected refusal is unambiguous. Powers 0 and 9 lie just
    // outside the range 1 to 8. In the bad text, c3 wants a continuation byte but meets "(", c0 af
    // spells "/" in two bytes where one is enough, and ed a0 80 would be U+D800.
    std::vector<Case> cases{
        {"undeclared name", Encoded(undeclared, {}), Refusal::UndeclaredCall},
        {"wrong types", Encoded(jumpAsInts, {int32_t{1}, int32_t{2}}), Refusal::WrongTypes},
        {"too few arguments", Encoded(jumpShort, {pos}), Refusal::WrongTypes},
        {"attack power 9", Encoded(damage, {int32_t{9}}), Refusal::OutOfRange},
        {"attack power 0", Encoded(damage, {int32_t{0}}), Refusal::OutOfRange},
        {"NaN float", Encoded(remain, {nan}), Refusal::NotFinite},
        {"infinite position", Encoded(jump, {rt::Vector3(0, inf, 0), rot}), Refusal::NotFinite},
        {"NaN rotation", Encoded(jump, {pos, rt::Quaternion(nan, 0, 0, 0)}), Refusal::NotFinite},
        {"non-unit rotation", Encoded(jump, {pos, rt::Quaternion(2, 0, 0, 0)}),
         Refusal::NotUnitRotation},
        {"zero rotation", Encoded(jump, {pos, rt::Quaternion(0, 0, 0, 0)}),
         Refusal::NotUnitRotation},
        {"65-byte string", Encoded(chat, {std::string(65, 'a')}), Refusal::StringTooLong},
        {"bad UTF-8", Encoded(chat, {std::string("caf\xc3(")}), Refusal::BadUtf8},
        {"overlong UTF-8", Encoded(chat, {std::string("\xc0\xaf")}), Refusal::BadUtf8},
        {"UTF-16 surrogate", Encoded(chat, {std::string("\xed\xa0\x80")}), Refusal::BadUtf8},
    };
    // The cut falls in the last byte of the rotation. The short read must be reported as such, not
    // as a rotation with a bad length.
    auto truncated = Encoded(jump, {pos, rot});
    truncated.pop_back();
    cases.push_back({"truncated", truncated, Refusal::Malformed});
    auto trailing = Encoded(jump, {pos, rot});
    // The call itself is whole here, so the refusal shows that the decoder insists on reaching the
    // end of the datagram.
    trailing.push_back(0);
    cases.push_back({"trailing byte", trailing, Refusal::Malformed});
    cases.push_back(
        {"empty after kind", {static_cast<uint8_t>(rt::WireKind::Call)}, Refusal::Malformed});

    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        rt::DecodedCall out;
        EXPECT_EQ(Decode(k.bytes, out), k.expected);
    }
    // 64 bytes of valid UTF-8 are fine (32 two-byte letters).
    std::string longest;
    // The limit counts bytes, not letters: 32 letters of 2 bytes make exactly 64, while the 65
    // plain letters above were one too many.
    for (int i = 0; i < 32; ++i) longest += "\xc3\xa9";
    rt::DecodedCall out;
    EXPECT_EQ(Decode(Encoded(chat, {longest}), out), Refusal::None);
    // A rotation a little off unit length, as floats leave it, passes.
    EXPECT_EQ(Decode(Encoded(jump, {pos, rt::Quaternion(1.003f, 0, 0, 0)}), out), Refusal::None);
}

TEST(RemoteCallCatalogue, SendersAreCheckedBeforeAnythingIsEncoded) {
    const rt::CallDecl& damage = *matchprotocol::Catalogue().FindCall("RPC_Damage");
    // A missing argument and one of another type get the same refusal. The float 2.0f is not
    // converted, although it is a whole number within the range.
    EXPECT_EQ(rt::RemoteCallCatalogue::Check(damage, {}), Refusal::WrongTypes);
    EXPECT_EQ(rt::RemoteCallCatalogue::Check(damage, {2.0f}), Refusal::WrongTypes);
    EXPECT_EQ(rt::RemoteCallCatalogue::Check(damage, {int32_t{8}}), Refusal::None);
}

TEST(StreamCodec, FighterStateRoundTripsWithAndWithoutStatus) {
    const rt::StreamDecl& decl = *matchprotocol::Catalogue().FindStream("CharaSynchronizer");
    const rt::Quaternion rot = glm::normalize(rt::Quaternion(0.2f, -0.7f, 0.1f, 0.6f));
    // Position and rotation are required; the four integers after them form the optional tail.
    const std::vector<rt::StreamValue> full{
        rt::Vector3(-4.5f, 0.0f, 1.25f), rot, int32_t{87}, int32_t{40}, int32_t{-3}, int32_t{3}};
    // Six values and two are the only lengths that fit: the whole tail or none of it.
    for (size_t n : {size_t{6}, size_t{2}}) {
        SCOPED_TRACE(n);
        const std::vector<rt::StreamValue> values(full.begin(),
                                                  full.begin() + static_cast<std::ptrdiff_t>(n));
        ASSERT_TRUE(rt::FitsStream(decl, values));
        rt::ByteWriter w;
        rt::EncodeStreamFields(w, decl, values);
        rt::ByteReader r(w.bytes());
        std::vector<rt::StreamValue> back;
        ASSERT_EQ(rt::DecodeStreamFields(r, decl, back), Refusal::None);
        ASSERT_EQ(back.size(), n);
        EXPECT_EQ(std::get<rt::Vector3>(back[0]), std::get<rt::Vector3>(values[0]));
        // The packed rotation keeps the turn within a fraction of a degree.
        const rt::Quaternion q = std::get<rt::Quaternion>(back[1]);
        // The dot product is the cosine of half the angle between the turns, so 0.99999 allows
        // about half a degree. The absolute value is there because q and -q are the same turn.
        EXPECT_GT(std::fabs(glm::dot(q, rot)), 0.99999f);
        for (size_t i = 2; i < n; ++i) EXPECT_EQ(back[i], values[i]);
    }
    // A layout with only part of the optional tail, or a field of the wrong type, does not fit.
    EXPECT_FALSE(rt::FitsStream(decl, {full[0], full[1], full[2]}));
    EXPECT_FALSE(rt::FitsStream(decl, {full[1], full[0]}));
}

TEST(StreamCodec, BadStatesAreRefused) {
    const auto& c = matchprotocol::Catalogue();
    const rt::StreamDecl& chara = *c.FindStream("CharaSynchronizer");
    const rt::StreamDecl& anim = *c.FindStream("NetworkSyncAnimation");
    auto decode = [](const rt::StreamDecl& d, const std::vector<uint8_t>& bytes) {
        rt::ByteReader r(bytes);
        std::vector<rt::StreamValue> out;
        return rt::DecodeStreamFields(r, d, out);
    };
    // Only the middle coordinate is bad and the rotation is fine, so the NaN alone must cause the
    // refusal.
    rt::ByteWriter w;
    w.F32(0);
    w.F32(std::numeric_limits<float>::quiet_NaN());
    w.F32(0);
    w.PackedRotation(rt::IdentityRotation());
    EXPECT_EQ(decode(chara, w.bytes()), Refusal::NotFinite);

    rt::ByteWriter bigRot;
    for (int i = 0; i < 3; ++i) bigRot.F32(1);
    // Each of the three squares is 1/2, which sums to 1.5 and leaves no real value for the fourth
    // component.
    bigRot.U32(0xffffffffu);  // three components at +1/√2: longer than a unit
    EXPECT_EQ(decode(chara, bigRot.bytes()), Refusal::NotUnitRotation);

    rt::ByteWriter partial;
    for (int i = 0; i < 3; ++i) partial.F32(1);
    partial.PackedRotation(rt::IdentityRotation());
    partial.VarI32(100);  // HP, then nothing: the tail comes whole or not at all
    EXPECT_EQ(decode(chara, partial.bytes()), Refusal::Malformed);

    rt::ByteWriter wide;
    // The number is well formed and only too large for the field, hence OutOfRange and not
    // Malformed.
    wide.VarU32(70000);
    EXPECT_EQ(decode(anim, wide.bytes()), Refusal::OutOfRange);
    rt::ByteWriter ok;
    ok.VarU32(15);
    EXPECT_EQ(decode(anim, ok.bytes()), Refusal::None);
    EXPECT_EQ(decode(anim, {}), Refusal::Malformed);
    // At 7 bits a byte, a 32-bit number needs at most 5 bytes. The fifth here still says that more
    // follow, so the reader must give up.
    EXPECT_EQ(decode(anim, {0x80, 0x80, 0x80, 0x80, 0x80, 0x01}),
              Refusal::Malformed);  // endless varint
}

TEST(NetCodec, Utf8Table) {
    struct Case {
        const char* text;
        bool valid;
    };
    // The text is a C string, so "cut short" simply ends after two of its three bytes.
    for (const Case& k : std::vector<Case>{{"", true},
                                           {"Player12", true},
                                           {"\xe2\x82\xac", true},       // €
                                           {"\xf0\x9f\x98\x80", true},   // an emoji
                                           {"\xf4\x90\x80\x80", false},  // above U+10FFFF
                                           {"\xe2\x82", false},          // cut short
                                           {"\x80", false},              // lone continuation
                                           {"\xe0\x80\xaf", false},      // overlong
                                           {"\xff", false}}) {
        EXPECT_EQ(rt::IsValidUtf8(k.text), k.valid) << k.text;
    }
}

TEST(NetCodec, IntegersAndPackedRotations) {
    rt::ByteWriter w;
    // 63 and -64 are the ends of what 7 bits hold with a sign, and the last two are the ends of
    // int32_t. The list below must stay the same, in the same order.
    for (int32_t v : {0, 1, -1, 63, -64, 1000000, std::numeric_limits<int32_t>::min(),
                      std::numeric_limits<int32_t>::max()}) {
        w.VarI32(v);
    }
    rt::ByteReader r(w.bytes());
    for (int32_t v : {0, 1, -1, 63, -64, 1000000, std::numeric_limits<int32_t>::min(),
                      std::numeric_limits<int32_t>::max()}) {
        EXPECT_EQ(r.VarI32(), v);
    }
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.AtEnd());
    // Reading past the end gives 0 and only then clears ok(), so a caller has to look at ok() to
    // tell a real zero from a missing byte.
    EXPECT_EQ(r.U8(), 0);
    EXPECT_FALSE(r.ok());

    // q and -q are one rotation; both come back as the same turn.
    for (const rt::Quaternion q :
         {rt::IdentityRotation(), rt::Quaternion(-1, 0, 0, 0), rt::EulerDegrees(0, 270, 0),
          rt::EulerDegrees(0, -270, 0), rt::EulerDegrees(33, 12, -150)}) {
        rt::ByteWriter pw;
        pw.PackedRotation(q);
        // A packed rotation is one 32-bit word, which is why the bad one in BadStatesAreRefused
        // can be written with U32.
        ASSERT_EQ(pw.size(), 4u);
        rt::ByteReader pr(pw.bytes());
        rt::Quaternion back;
        ASSERT_TRUE(pr.PackedRotation(back));
        EXPECT_GT(std::fabs(glm::dot(back, glm::normalize(q))), 0.99999f);
    }
}

}  // namespace
