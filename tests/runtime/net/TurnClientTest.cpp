// The relay client's side of the exchanges a real relay cannot be made to show on demand: a
// relay that never answers, a stale nonce in the middle of an allocation, a forged answer and a
// refused key. The whole conversation with a real relay is in TurnRelayTest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/net/TurnClient.h"
#include "runtime/net/TurnMessage.h"

namespace {

using namespace rt::turn;

// Keeps a copy of every message the client hands to its send callback, oldest first. The callbacks
// hold a reference to it, so it is declared before the client and outlives it. Last() decodes the
// newest message and needs at least one to have been sent, because back() on an empty vector is
// undefined.
struct Wire {
    std::vector<std::vector<uint8_t>> sent;
    Message Last() const {
        auto m = Decode(sent.back());
        EXPECT_TRUE(m);
        return m ? *m : Message{};
    }
};

// The tests derive their own signing key from this same user name and password, so changing either
// here breaks the integrity checks below.
rt::TurnCredentials Credentials() {
    return {{0x7f000001, 3478}, "1767225600:guest", "secret-password", 1767225600};
}

// Builds the relay's unsigned error answer. It repeats the request's method and transaction id,
// which is what ties it to the request the client is waiting on. Without a realm the client has to
// go on using the one it learned earlier.
std::vector<uint8_t> Challenge(const Message& request, uint16_t code, std::string_view nonce,
                               bool withRealm = true) {
    Builder b(request.method, Class::Error, request.id);
    b.AddErrorCode(code, code == 401 ? "Unauthorized" : "Stale Nonce");
    if (withRealm) b.AddString(attr::Realm, "zandokai");
    b.AddString(attr::Nonce, nonce);
    return b.Finish();
}

TEST(TurnClient, ASilentRelayFailsWithinFiveSecondsAfterBoundedSends) {
    // Over UDP the request goes again with growing waits; a stream is reliable, so over TCP it
    // goes once and is simply waited for.
    struct Case {
        rt::TurnTransport transport;
        size_t sends;
    };
    // The clock is passed in by hand, so the seconds here are simulated and the test doesn't wait
    // for them.
    for (const Case c : {Case{rt::TurnTransport::Udp, 6}, Case{rt::TurnTransport::Tcp, 1}}) {
        Wire wire;
        rt::TurnClient client(
            Credentials(), c.transport,
            [&](std::span<const uint8_t> b) { wire.sent.emplace_back(b.begin(), b.end()); }, {});
        client.Start(100.0);
        double t = 100.0;
        // The step limit stops a client that never gives up: 1000 steps of 0.01 are 10 simulated
        // seconds, twice what is allowed, and the state check below then fails instead of the test
        // hanging.
        for (int step = 0; step < 1000 && client.state() == rt::TurnClient::State::Allocating;
             ++step) {
            t += 0.01;
            client.Tick(t);
        }
        EXPECT_EQ(client.state(), rt::TurnClient::State::Failed);
        EXPECT_EQ(client.failure(), "the relay did not answer");
        EXPECT_LE(t - 100.0, 5.0);
        EXPECT_EQ(wire.sent.size(), c.sends);
        // Byte for byte equality means a repeat keeps its transaction id, so a late answer to any
        // of the sends would still match.
        for (const auto& s : wire.sent) EXPECT_EQ(s, wire.sent.front());  // one transaction
        // Nothing more once it has failed.
        for (int i = 0; i < 100; ++i) client.Tick(t + i);
        EXPECT_EQ(wire.sent.size(), c.sends);
    }
}

TEST(TurnClient, ARelayThatStopsAnsweringRefreshesFailsTheAllocation) {
    Wire wire;
    rt::TurnClient client(
        Credentials(), rt::TurnTransport::Udp,
        [&](std::span<const uint8_t> b) { wire.sent.emplace_back(b.begin(), b.end()); }, {});
    client.Start(0);
    // The challenge makes the client send a second, signed request. The success below has to carry
    // that one's id, which is why wire.Last() is read again.
    client.OnServerBytes(Challenge(wire.Last(), 401, "n"), 0);
    auto key = LongTermKey("1767225600:guest", "zandokai", "secret-password");
    // Signed with the key both sides can derive. The lifetime of 600 is granted at time 0, which
    // puts the refresh at 300.
    client.OnServerBytes(Builder(Method::Allocate, Class::Success, wire.Last().id)
                             .AddAddress(attr::XorRelayedAddress, {0x7f000001, 49152})
                             .AddU32(attr::Lifetime, 600)
                             .Finish(key),
                         0);
    ASSERT_EQ(client.state(), rt::TurnClient::State::Ready);
    // Drops the allocation traffic so that the counts below see only the refresh.
    wire.sent.clear();
    client.Tick(299);
    EXPECT_TRUE(wire.sent.empty());  // the refresh is due at half the lifetime
    client.Tick(300);
    ASSERT_EQ(wire.sent.size(), 1u);
    EXPECT_EQ(wire.Last().method, Method::Refresh);
    EXPECT_EQ(wire.Last().U32(attr::Lifetime), 600u);
    // Nobody answers the refresh. The client gets 10 simulated seconds in steps of 0.05 to give
    // up, and the loop ends as soon as it leaves Ready.
    for (double t = 300; t < 310 && client.state() == rt::TurnClient::State::Ready; t += 0.05)
        client.Tick(t);
    EXPECT_EQ(client.state(), rt::TurnClient::State::Failed);
    EXPECT_EQ(client.failure(), "the relay stopped answering");
    EXPECT_FALSE(client.SendTo({0x7f000001, 26004}, std::vector<uint8_t>{1}));
}

TEST(TurnClient, AnswersTheChallengeAndAStaleNonceAndTakesOnlyASignedSuccess) {
    Wire wire;
    rt::TurnClient client(
        Credentials(), rt::TurnTransport::Udp,
        [&](std::span<const uint8_t> b) { wire.sent.emplace_back(b.begin(), b.end()); }, {});
    client.Start(0);
    ASSERT_EQ(wire.sent.size(), 1u);
    auto first = wire.Last();
    EXPECT_EQ(first.method, Method::Allocate);
    // Zero can stand for "no integrity attribute" because offset 0 lies in the message header,
    // where no attribute can begin.
    EXPECT_EQ(first.integrityAt, 0u);  // nothing to sign with yet
    // The protocol number is the first byte of the attribute's value; the other three are
    // reserved.
    EXPECT_EQ(first.Find(attr::RequestedTransport)->front(), kUdpTransport);

    client.OnServerBytes(Challenge(first, 401, "nonce-1"), 0.01);
    ASSERT_EQ(wire.sent.size(), 2u);
    auto second = wire.Last();
    auto key = LongTermKey("1767225600:guest", "zandokai", "secret-password");
    // A changed request is a new transaction with a new id, unlike a plain repeat, which goes out
    // unchanged.
    EXPECT_NE(second.id, first.id);
    EXPECT_EQ(second.String(attr::Username), "1767225600:guest");
    EXPECT_EQ(second.String(attr::Nonce), "nonce-1");
    // The raw bytes are needed beside the decoded message, since the signature covers the encoding
    // and not the parsed fields.
    EXPECT_TRUE(CheckIntegrity(second, wire.sent.back(), key));

    // The server forgets nonces; the request goes again with the new one, realm kept.
    client.OnServerBytes(Challenge(second, 438, "nonce-2", false), 0.02);
    ASSERT_EQ(wire.sent.size(), 3u);
    auto third = wire.Last();
    EXPECT_EQ(third.String(attr::Nonce), "nonce-2");
    EXPECT_EQ(third.String(attr::Realm), "zandokai");
    EXPECT_TRUE(CheckIntegrity(third, wire.sent.back(), key));
    auto thirdBytes = wire.sent.back();

    zkm::Endpoint relayed{0x7f000001, 49160}, mapped{0x7f000001, 40000};
    // The same answer to the third request each time, with only the key differing, so a refusal
    // can only come from the signature. An empty key leaves the message unsigned.
    auto success = [&](std::span<const uint8_t> signingKey) {
        return Builder(Method::Allocate, Class::Success, third.id)
            .AddAddress(attr::XorRelayedAddress, relayed)
            .AddAddress(attr::XorMappedAddress, mapped)
            .AddU32(attr::Lifetime, 600)
            .Finish(signingKey, true);
    };
    // Anyone who saw the request could answer it unsigned or with another key.
    client.OnServerBytes(success({}), 0.03);
    auto otherKey = LongTermKey("1767225600:guest", "zandokai", "guessed");
    client.OnServerBytes(success(otherKey), 0.03);
    // Forged answers must be ignored, not treated as failures: the request stays pending, and the
    // genuine answer with the same id is still taken below.
    EXPECT_EQ(client.state(), rt::TurnClient::State::Allocating);
    client.OnServerBytes(success(key), 0.04);
    ASSERT_EQ(client.state(), rt::TurnClient::State::Ready);
    EXPECT_EQ(client.relayed(), relayed);
    EXPECT_EQ(client.mapped(), mapped);

    // Permission and channel both go out at once, signed; until the channel is bound, data
    // travels in Send indications.
    zkm::Endpoint peer{0x7f000001, 26004};
    wire.sent.clear();
    client.Permit(peer);
    // The order matters to the lines below, which read the permission from the first message and
    // the channel binding from the second.
    ASSERT_EQ(wire.sent.size(), 2u);
    auto perm = Decode(wire.sent[0]);
    auto bind = Decode(wire.sent[1]);
    ASSERT_TRUE(perm && bind);
    EXPECT_EQ(perm->method, Method::CreatePermission);
    EXPECT_EQ(bind->method, Method::ChannelBind);
    EXPECT_EQ(bind->Address(attr::XorPeerAddress), peer);
    EXPECT_TRUE(CheckIntegrity(*bind, wire.sent[1], key));
    std::vector<uint8_t> data = {9, 8, 7};
    ASSERT_TRUE(client.SendTo(peer, data));
    auto send = wire.Last();
    EXPECT_EQ(send.method, Method::Send);
    EXPECT_EQ(send.cls, Class::Indication);
    EXPECT_FALSE(client.SendTo({0x7f000001, 1}, data));  // never permitted
    // Only the binding is answered, under its own id and signed. That alone moves data for this
    // peer from Send indications to channel frames.
    client.OnServerBytes(Builder(Method::ChannelBind, Class::Success, bind->id).Finish(key), 0.1);
    ASSERT_TRUE(client.SendTo(peer, data));
    auto cd = DecodeChannelData(wire.sent.back());
    ASSERT_TRUE(cd);
    // The client chose the number itself in its ChannelBind request, so the frame is compared with
    // that and not with a constant.
    EXPECT_EQ(cd->channel, *bind->Channel());
}

TEST(TurnClient, ARefusedKeyFailsWithAReasonInsteadOfLooping) {
    Wire wire;
    rt::TurnClient client(
        Credentials(), rt::TurnTransport::Udp,
        [&](std::span<const uint8_t> b) { wire.sent.emplace_back(b.begin(), b.end()); }, {});
    client.Start(0);
    client.OnServerBytes(Challenge(wire.Last(), 401, "nonce-1"), 0.01);
    // The first 401 is the normal way to learn realm and nonce. This one answers a request that
    // was already signed, so a fresh nonce cannot help and the client must stop.
    client.OnServerBytes(Challenge(wire.Last(), 401, "nonce-2"), 0.02);
    EXPECT_EQ(client.state(), rt::TurnClient::State::Failed);
    EXPECT_EQ(client.failure(), "the relay refused our credentials");
    // The unsigned request and the signed one; the second 401 brings no third.
    EXPECT_EQ(wire.sent.size(), 2u);
}

TEST(TurnClient, StaleNoncesAreBoundedToo) {
    Wire wire;
    rt::TurnClient client(
        Credentials(), rt::TurnTransport::Udp,
        [&](std::span<const uint8_t> b) { wire.sent.emplace_back(b.begin(), b.end()); }, {});
    client.Start(0);
    client.OnServerBytes(Challenge(wire.Last(), 401, "n"), 0.01);
    // Each round refuses the newest request with a nonce not seen before, so every answer looks
    // worth retrying. A client that always retried would reach 52 sends: the first, the signed one
    // and 50 more.
    for (int i = 0; i < 50 && client.state() == rt::TurnClient::State::Allocating; ++i)
        client.OnServerBytes(Challenge(wire.Last(), 438, "n" + std::to_string(i)), 0.02);
    EXPECT_EQ(client.state(), rt::TurnClient::State::Failed);
    EXPECT_LT(wire.sent.size(), 10u);
}

}  // namespace
