// Typed remote-call handlers: a member whose parameters are the call's arguments is
// reached through its table, and a table row whose member does not fit the arguments
// reports the mismatch instead of reading the wrong alternative.
#include <gtest/gtest.h>

#include "runtime/net/RemoteCallable.h"
#include "runtime/scene/Engine.h"
#include "runtime/scene/Scene.h"

namespace {

using rt::CallSender;
using rt::RpcMode;
constexpr rt::Call<int32_t, int32_t, int32_t> kPools{"Pools", RpcMode::All, CallSender::Owner};
constexpr rt::Call<rt::Vector3, rt::Quaternion> kPlace{"Place", RpcMode::All, CallSender::Owner};
constexpr rt::Call<std::string> kSay{"Say", RpcMode::Others, CallSender::AnyPeer};
constexpr rt::Call<> kPoke{"Poke", RpcMode::Others, CallSender::AnyPeer};
constexpr rt::Call<int32_t> kKnock{"Knock", RpcMode::Others, CallSender::AnyPeer, {{{1, 8}}}};

class Fighter : public rt::Component, public rt::RemoteCallable {
  public:
    std::vector<std::string> seen;
    void Pools(int hp, int mantal, int move) {
        seen.push_back("Pools " + std::to_string(hp) + " " + std::to_string(mantal) + " " +
                       std::to_string(move));
    }
    void Place(rt::Vector3 position, rt::Quaternion rotation) {
        seen.push_back("Place " + std::to_string(position.x) + " " + std::to_string(rotation.w));
    }
    void Say(const std::string& line) { seen.push_back("Say " + line); }
    void Poke() { seen.emplace_back("Poke"); }
    // The sender comes first when the handler asks for it.
    void Knock(const rt::RemoteCall& call, int power) {
        seen.push_back("Knock " + std::to_string(power) + " from " + std::to_string(call.sender));
    }
    const rt::MessageTable& RemoteCalls() const override {
        static const rt::MessageTable table{
            rt::Remote<&Fighter::Pools>(kPools), rt::Remote<&Fighter::Place>(kPlace),
            rt::Remote<&Fighter::Say>(kSay),     rt::Remote<&Fighter::Poke>(kPoke),
            rt::Remote<&Fighter::Knock>(kKnock),
        };
        return table;
    }
};

void Call(Fighter& f, std::string_view name, const std::vector<rt::RpcValue>& args) {
    const rt::RemoteCall call{name, args, 1};
    const rt::MessageId id(name);
    for (const rt::MessageHandler& h : f.RemoteCalls()) {
        if (h.id == id) h.fn(f, rt::MessageArg::Of(call));
    }
}

TEST(RemoteCallable, TypedHandlersGetTheirArguments) {
    rt::Engine engine{rt::EngineServices{}};
    Fighter& f = engine.scene().CreateObject("f").AddComponent<Fighter>();
    Call(f, "Pools", {int32_t{85}, int32_t{35}, int32_t{30}});
    Call(f, "Place", {rt::Vector3(2, 0, 0), rt::IdentityRotation()});
    Call(f, "Say", {std::string("hello")});
    Call(f, "Poke", {});
    Call(f, "Knock", {int32_t{3}});
    // Arguments that do not fit the member: nothing runs.
    Call(f, "Pools", {int32_t{1}});
    Call(f, "Say", {1.0f});
    Call(f, "Knock", {});
    EXPECT_EQ(f.seen, (std::vector<std::string>{"Pools 85 35 30", "Place 2.000000 1.000000",
                                                "Say hello", "Poke", "Knock 3 from 1"}));
}

// The declaration the catalogue gets follows from the constant's types and ranges.
TEST(RemoteCallable, ConstantsDeclareTheirRows) {
    const rt::CallDecl place = kPlace.Decl();
    EXPECT_EQ(place.name, "Place");
    ASSERT_EQ(place.args.size(), 2u);
    EXPECT_EQ(place.args[0].type, rt::ArgType::Vector);
    EXPECT_EQ(place.args[1].type, rt::ArgType::Rotation);
    EXPECT_EQ(place.mode, RpcMode::All);
    EXPECT_EQ(place.sender, CallSender::Owner);
    const rt::CallDecl knock = kKnock.Decl();
    ASSERT_EQ(knock.args.size(), 1u);
    EXPECT_EQ(knock.args[0].type, rt::ArgType::Int);
    EXPECT_EQ(knock.args[0].min, 1);
    EXPECT_EQ(knock.args[0].max, 8);
    EXPECT_EQ(kPools.Decl().args[0].min, std::numeric_limits<int32_t>::min());
    EXPECT_TRUE(kPoke.Decl().args.empty());
    // Text of any string kind goes where a string is declared.
    EXPECT_EQ(rt::CallValues(kSay, "hi"), std::vector<rt::RpcValue>{std::string("hi")});
    static_assert(rt::CallArgsFit<std::tuple<std::string>, std::tuple<const char*>>::value);
    static_assert(!rt::CallArgsFit<std::tuple<int32_t>, std::tuple<float>>::value);
    static_assert(!rt::CallArgsFit<std::tuple<int32_t>, std::tuple<int32_t, int32_t>>::value);
}

}  // namespace
