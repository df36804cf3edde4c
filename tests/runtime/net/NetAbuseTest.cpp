// A peer that speaks ENet but not our rules: it passes the handshake, then sends what an
// honest game never would. Nothing it sends may run, each kind is counted and logged once,
// and a flood gets it disconnected.
#include <gtest/gtest.h>

#include <algorithm>

#include "NetTestPeer.h"
#include "game/protocol/MatchProtocol.h"
#include "runtime/core/Log.h"
#include "runtime/net/NetCodec.h"

namespace {

using nettest::Pump;
using nettest::TestPeer;
using rt::Refusal;

// Plays a hand-made peer against a real host session: RogueClient owns a bare NetHost, writes the
// hello itself and then sends whatever bytes a case gives it, most of them built by Call and
// Spawn. Construction starts the connection, Join completes the handshake, and Send follows.
// Progress is made in Wait, which steps the host and drains the rogue's own events into flags.
// Those flags are set and not cleared, so one object stands for one connection. The results are
// read mainly from the host's refusal counters, recorders and connection count.
class RogueClient {
  public:
    explicit RogueClient(TestPeer& host) : host_(host) { Open(); }
    // Only waits for the connection that Open began. Called without Join, it leaves a peer that is
    // connected but has not said hello.
    bool Connect() {
        return Wait([&] { return connected_; });
    }
    void Open() {
        std::string error;
        enet_ = rt::NetHost::Create(rt::NetAddress{0x7f000001, 0}, 1, &error);
        if (!enet_) return;
        peer_ = *enet_->Connect(host_.address(), rt::kProtocolVersion);
    }
    // Sends the right version and the right catalogue hash, because a mismatch in either is
    // refused at the handshake and no later message would be tested.
    bool Join() {
        if (!enet_) return false;
        if (!Connect()) return false;
        rt::ByteWriter hello;
        hello.U8(static_cast<uint8_t>(rt::WireKind::Hello));
        hello.U16(rt::kProtocolVersion);
        hello.U64(matchprotocol::Catalogue().Hash());
        Send(hello.bytes());
        return Wait([&] { return welcomed_; });
    }
    void Send(const std::vector<uint8_t>& bytes,
              rt::NetChannel channel = rt::NetChannel::Reliable) {
        enet_->Send(peer_, channel, bytes);
        // Sends the queued packet out now; the rogue has no frame step of its own that would do it
        // later.
        enet_->Flush();
    }
    // Runs until `done` holds or the time is up, and returns false in the latter case. Draining
    // comes first in each round, so `done` sees the flags of events that have just arrived.
    bool Wait(const std::function<bool()>& done, double seconds = 5) {
        return Pump(
            {&host_},
            [&] {
                Drain();
                return done();
            },
            seconds);
    }
    void Drain() {
        while (auto ev = enet_->Poll()) {
            if (ev->type == rt::NetHost::Event::Type::Connect) connected_ = true;
            if (ev->type == rt::NetHost::Event::Type::Disconnect) {
                disconnected_ = true;
                disconnectCode_ = ev->data;
            }
            // The length is checked before the first byte is read. Messages of other kinds are
            // dropped, since the rogue keeps no scene to apply them to.
            if (ev->type == rt::NetHost::Event::Type::Receive && !ev->bytes.empty() &&
                ev->bytes[0] == static_cast<uint8_t>(rt::WireKind::Welcome)) {
                welcomed_ = true;
            }
        }
    }
    bool disconnected() const { return disconnected_; }
    uint32_t disconnectCode() const { return disconnectCode_; }

  private:
    TestPeer& host_;
    std::unique_ptr<rt::NetHost> enet_;
    rt::NetHost::PeerHandle peer_ = 0;
    bool connected_ = false, welcomed_ = false, disconnected_ = false;
    uint32_t disconnectCode_ = 0;
};

// Encodes by the declaration it is handed, which need not come from the catalogue; that is how a
// case gets an unknown name or wrong types onto the wire.
std::vector<uint8_t> Call(uint32_t view, const rt::CallDecl& decl,
                          const std::vector<rt::RpcValue>& args) {
    rt::ByteWriter w;
    rt::EncodeCall(w, view, decl, args);
    return w.Take();
}

// Writes an instantiation with a valid position and a unit rotation, which leaves only the name
// and the ids for the host to object to. The number of ids goes into one byte, so at most 255 fit.
std::vector<uint8_t> Spawn(const std::string& name, std::vector<uint32_t> ids) {
    rt::ByteWriter w;
    w.U8(static_cast<uint8_t>(rt::WireKind::Instantiate));
    w.Str8(name);
    for (float f : {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}) w.F32(f);
    w.VarI32(0);
    w.U8(static_cast<uint8_t>(ids.size()));
    for (uint32_t id : ids) w.VarU32(id);
    return w.Take();
}

TEST(NetAbuse, NothingUndeclaredOrUnallowedRuns) {
    TestPeer host;
    ASSERT_EQ(host.net->InitializeServer(32, 0), rt::ConnectError::NoError);
    rt::GameObject* fighter =
        host.net->Instantiate(host.scene(), "NetFighter", {-1, 0, 0}, rt::IdentityRotation(), 0);
    ASSERT_NE(fighter, nullptr);
    const uint32_t hostFighter = fighter->GetComponent<rt::NetworkView>()->viewId;
    RogueClient rogue(host);
    ASSERT_TRUE(rogue.Join());

    const auto& cat = matchprotocol::Catalogue();
    // Open to any sender and without arguments, so the unknown name is the only thing to refuse.
    const rt::CallDecl undeclared{"RPC_Explode", {}, rt::RpcMode::All, rt::CallSender::AnyPeer};
    // The real call takes a position and a rotation; this one keeps its name but encodes two ints.
    const rt::CallDecl jumpAsInt{"RPC_Jump",
                                 {{rt::ArgType::Int}, {rt::ArgType::Int}},
                                 rt::RpcMode::All,
                                 rt::CallSender::Owner};
    const rt::Vector3 pos(0, 0, 0);
    const rt::Quaternion rot = rt::IdentityRotation();
    // Ranges follow the player number: the host, player 0, starts at kIdsPerOwner, so player 1
    // starts at twice that.
    const uint32_t mine = 2 * rt::NetSession::kIdsPerOwner;  // the rogue's (player 1's) range

    // Builds a state message for any id, with the same time stamp and position each time, so the
    // cases differ only in whose identity they name.
    const auto stateOf = [&rot](uint32_t id) {
        rt::ByteWriter state;
        state.U8(static_cast<uint8_t>(rt::WireKind::State));
        state.VarU32(id);
        state.F64(1.0);
        for (int i = 0; i < 3; ++i) state.F32(9);
        state.PackedRotation(rot);
        return state.Take();
    };

    rt::ByteWriter destroy;
    destroy.U8(static_cast<uint8_t>(rt::WireKind::Destroy));
    destroy.VarU32(hostFighter);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        rt::NetChannel channel;
        Refusal expected;
    };
    const auto R = rt::NetChannel::Reliable;
    // Some cases break two rules, and the expected kind fixes which check comes first. NaN in
    // SetRemainTime is also a call that only the host may send, yet it counts as NotFinite:
    // arguments are judged before the sender.
    const std::vector<Case> cases{
        {"undeclared call", Call(1, undeclared, {}), R, Refusal::UndeclaredCall},
        {"wrong types", Call(hostFighter, jumpAsInt, {int32_t{1}, int32_t{2}}), R,
         Refusal::WrongTypes},
        {"out of range", Call(hostFighter, *cat.FindCall("RPC_Damage"), {int32_t{99}}), R,
         Refusal::OutOfRange},
        {"NaN", Call(1, *cat.FindCall("SetRemainTime"), {std::nanf("")}), R, Refusal::NotFinite},
        {"non-unit rotation",
         Call(hostFighter, *cat.FindCall("RPC_Jump"), {pos, rt::Quaternion(3, 0, 0, 0)}), R,
         Refusal::NotUnitRotation},
        {"oversized string", Call(1, *cat.FindCall("ChatMsg"), {std::string(100, 'x')}), R,
         Refusal::StringTooLong},
        {"bad UTF-8", Call(1, *cat.FindCall("ChatMsg"), {std::string("\xfe\xfe")}), R,
         Refusal::BadUtf8},
        {"a move of the host's fighter", Call(hostFighter, *cat.FindCall("RPC_Jump"), {pos, rot}),
         R, Refusal::SenderNotAllowed},
        {"the host's clock call", Call(1, *cat.FindCall("SetRemainTime"), {10.0f}), R,
         Refusal::SenderNotAllowed},
        {"unknown identity",
         Call(4242, *cat.FindCall("GameStat"), {int32_t{0}, std::string("a"), std::string("b")}), R,
         Refusal::UnknownIdentity},
        {"state of the host's fighter", stateOf(hostFighter), rt::NetChannel::Stream,
         Refusal::NotOwner},
        {"state of an identity of the host's that is not here", stateOf(hostFighter + 99),
         rt::NetChannel::Stream, Refusal::UnknownIdentity},
        {"destroy the host's fighter", destroy.bytes(), R, Refusal::SenderNotAllowed},
        {"instantiate with the host's ids",
         Spawn("NetFighter", {hostFighter + 10, hostFighter + 11}), R, Refusal::NotOwner},
        {"instantiate an undeclared template", Spawn("LocalOnly", {mine + 1, mine + 2}), R,
         Refusal::UndeclaredTemplate},
        {"a call on the stream channel", Call(1, *cat.FindCall("ChatMsg"), {std::string("hi")}),
         rt::NetChannel::Stream, Refusal::Malformed},
        {"a second handshake",
         {static_cast<uint8_t>(rt::WireKind::Hello), 1, 0},
         R,
         Refusal::Malformed},
    };
    const bool logWasOn = rt::Log::Enabled();
    // Logging must be on for the capture to have lines to count; the earlier setting is put back
    // afterwards.
    rt::Log::SetEnabled(true);
    rt::Log::StartCapture();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Several cases share a kind, for example three expect SenderNotAllowed, so each one
        // measures the increase and not the total. The 17 cases make 51 refusals, fewer than the
        // 150 that the flood test shows a peer surviving.
        const uint64_t before = host.net->RefusedCount(1, k.expected);
        // Three times: counted each time, logged once.
        for (int i = 0; i < 3; ++i) rogue.Send(k.bytes, k.channel);
        // An expectation that does not abort, so a failing case still lets the others run and the
        // log settings be restored.
        EXPECT_TRUE(
            rogue.Wait([&] { return host.net->RefusedCount(1, k.expected) == before + 3; }));
    }
    for (Refusal kind : {Refusal::UndeclaredCall, Refusal::NotOwner, Refusal::SenderNotAllowed}) {
        const auto& lines = rt::Log::Captured();
        // The punctuation on both sides keeps the name from matching inside other text.
        // SenderNotAllowed was refused nine times by now, in three different cases, and must still
        // have a single line.
        const std::string tag = ": " + std::string(rt::RefusalName(kind)) + " (";
        EXPECT_EQ(
            std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& l) { return l.find(tag) != std::string::npos; }),
            1)
            << rt::RefusalName(kind);
    }
    rt::Log::StopCapture();
    rt::Log::SetEnabled(logWasOn);

    // Nothing of it ran, and the host's fighter is untouched.
    EXPECT_TRUE(host.rule->calls.empty());
    EXPECT_TRUE(fighter->GetComponent<nettest::NetRecorder>()->calls.empty());
    EXPECT_TRUE(fighter->GetComponent<nettest::NetRecorder>()->states.empty());
    EXPECT_FALSE(fighter->destroyed());
    EXPECT_EQ(host.Objects("NetFighter").size(), 1u);

    // What the rogue may do, it can: one fighter of its own, and a chat line.
    rogue.Send(Spawn("NetFighter", {mine + 1, mine + 2}));
    rogue.Send(Spawn("NetFighter", {mine + 3, mine + 4}));
    rogue.Send(Call(1, *cat.FindCall("ChatMsg"), {std::string("hello")}));
    ASSERT_TRUE(rogue.Wait([&] {
        return host.rule->calls.size() == 1 &&
               host.net->RefusedCount(1, Refusal::InstanceLimit) == 1;
    }));
    // The host's own fighter and the rogue's first one.
    EXPECT_EQ(host.Objects("NetFighter").size(), 2u);
    EXPECT_EQ(host.rule->calls[0].name, "ChatMsg");
    EXPECT_EQ(host.rule->calls[0].sender, 1);
    EXPECT_EQ(std::count(host.rule->events.begin(), host.rule->events.end(), "Secret"), 0);
    EXPECT_TRUE(host.net->connections() == 1);

    // A state of one of its own identities that is not here (the state stream overtook the
    // instantiation, or came after the destruction) is not applied, and not refused either.
    const uint64_t refused = host.net->RefusedTotal();
    rogue.Send(stateOf(mine + 99), rt::NetChannel::Stream);
    // Waiting for this counter proves that the state has arrived; comparing the refusals right
    // after sending would pass before the host had read anything.
    ASSERT_TRUE(rogue.Wait([&] { return host.net->statesWithoutObject() == 1; }));
    EXPECT_EQ(host.net->RefusedTotal(), refused);
}

TEST(NetAbuse, AFloodOfBadDatagramsEndsTheConnection) {
    TestPeer host;
    ASSERT_EQ(host.net->InitializeServer(32, 0), rt::ConnectError::NoError);
    RogueClient rogue(host);
    ASSERT_TRUE(rogue.Join());
    const rt::CallDecl undeclared{"RPC_Explode", {}, rt::RpcMode::All, rt::CallSender::AnyPeer};
    // Below the limit the peer stays.
    for (int i = 0; i < 150; ++i) rogue.Send(Call(1, undeclared, {}));
    ASSERT_TRUE(
        rogue.Wait([&] { return host.net->RefusedCount(1, Refusal::UndeclaredCall) == 150; }));
    EXPECT_EQ(host.net->connections(), 1);
    // Brings the total to 250. The test only shows that the limit lies above 150 and is reached by
    // then, not its exact value.
    for (int i = 0; i < 100; ++i) rogue.Send(Call(1, undeclared, {}));
    ASSERT_TRUE(rogue.Wait([&] { return rogue.disconnected(); }));
    EXPECT_EQ(host.net->connections(), 0);
    EXPECT_EQ(host.rule->events.back(), "OnPlayerDisconnected 1");
    // The disconnect carries a code other than zero, so the peer can tell it from one given
    // without a reason.
    EXPECT_NE(rogue.disconnectCode(), 0u);
}

// A connection that never says hello does not keep its slot.
TEST(NetAbuse, SilentConnectionsAreDropped) {
    rt::NetSettings settings = nettest::LoopbackSettings();
    // In seconds, and far below the 5 s that Wait allows, so the drop comes well before the test
    // gives up.
    settings.handshakeTimeout = 0.3;
    TestPeer host(settings);
    ASSERT_EQ(host.net->InitializeServer(32, 0), rt::ConnectError::NoError);
    RogueClient rogue(host);
    // Connect and not Join: the link is up, but no hello is ever sent.
    ASSERT_TRUE(rogue.Connect());
    ASSERT_TRUE(rogue.Wait([&] { return rogue.disconnected(); }));
    EXPECT_EQ(host.net->connections(), 0);
    // The peer never became a player, so the scene hears neither of its coming nor of its going.
    EXPECT_EQ(host.rule->events, (std::vector<std::string>{"OnServerInitialized"}));
}

}  // namespace
