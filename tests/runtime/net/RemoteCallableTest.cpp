// Typed remote-call handlers: a member whose parameters are the call's arguments is
// reached through its table, and a table row whose member does not fit the arguments
// reports the mismatch instead of reading the wrong alternative.
#include <gtest/gtest.h>

#include "runtime/net/RemoteCallable.h"
#include "runtime/scene/Engine.h"
#include "runtime/scene/Scene.h"

namespace {

class Fighter : public rt::Component, public rt::RemoteCallable {
  public:
    std::vector<std::string> seen;
    void RPC_Punch3(int hp, int mantal, int move) {
        seen.push_back("Punch3 " + std::to_string(hp) + " " + std::to_string(mantal) + " " +
                       std::to_string(move));
    }
    void RPC_Jump(rt::Vector3 position, rt::Quaternion rotation) {
        seen.push_back("Jump " + std::to_string(position.x) + " " + std::to_string(rotation.w));
    }
    void ChatMsg(const std::string& line) { seen.push_back("Chat " + line); }
    void RPC_DamageWind() { seen.emplace_back("Wind"); }
    const rt::MessageTable& RemoteCalls() const override {
        static const rt::MessageTable table{
            rt::Remote<&Fighter::RPC_Punch3>("RPC_Punch3"),
            rt::Remote<&Fighter::RPC_Jump>("RPC_Jump"),
            rt::Remote<&Fighter::ChatMsg>("ChatMsg"),
            rt::Remote<&Fighter::RPC_DamageWind>("RPC_DamageWind"),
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
    Call(f, "RPC_Punch3", {int32_t{85}, int32_t{35}, int32_t{30}});
    Call(f, "RPC_Jump", {rt::Vector3(2, 0, 0), rt::IdentityRotation()});
    Call(f, "ChatMsg", {std::string("hello")});
    Call(f, "RPC_DamageWind", {});
    // Arguments that do not fit the member: nothing runs.
    Call(f, "RPC_Punch3", {int32_t{1}});
    Call(f, "ChatMsg", {1.0f});
    EXPECT_EQ(f.seen, (std::vector<std::string>{"Punch3 85 35 30", "Jump 2.000000 1.000000",
                                                "Chat hello", "Wind"}));
}

}  // namespace
