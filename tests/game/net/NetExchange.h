#pragma once
// What two devices of the connection manager's scene tests exchange once connected: every
// declared call in each direction, a state stream from each fighter, and network templates
// made and destroyed. Both processes compute the same plan, so each can check what it
// received without being told.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "NetGame.h"
#include "game/protocol/MatchProtocol.h"
#include "runtime/net/NetTestPeer.h"

namespace nmtest {

// A scene identity of its own, so the calls never reach the game's handlers on view 1.
constexpr uint32_t kProbeView = 2;

struct PlannedCall {
    uint32_t view;
    std::string name;
    std::vector<rt::RpcValue> args;
};

inline std::vector<rt::RpcValue> ArgsFor(const rt::CallDecl& decl, int seed) {
    std::vector<rt::RpcValue> args;
    for (const rt::ArgDecl& a : decl.args) {
        switch (a.type) {
            case rt::ArgType::Int:
                args.emplace_back(std::clamp<int32_t>(seed, a.min, a.max));
                break;
            case rt::ArgType::Float:
                args.emplace_back(static_cast<float>(seed) + 0.25f);
                break;
            case rt::ArgType::String:
                args.emplace_back("p" + std::to_string(seed) + ":\xC3\xA9");
                break;
            case rt::ArgType::Vector:
                args.emplace_back(rt::Vector3(static_cast<float>(seed), 1, -2));
                break;
            case rt::ArgType::Rotation:
                args.emplace_back(rt::EulerDegrees(0, static_cast<float>(seed), 0));
                break;
        }
    }
    return args;
}

// Every call `from` may send, through the identity its sender rule asks for. A host-only call
// goes one way only.
inline std::vector<PlannedCall> CallPlan(int from, uint32_t ownFighterView) {
    std::vector<PlannedCall> plan;
    int index = 0;
    for (const rt::CallDecl& decl : matchprotocol::Catalogue().calls()) {
        ++index;
        if (decl.sender == rt::CallSender::Host && from != 0) continue;
        const uint32_t view = decl.sender == rt::CallSender::Owner ? ownFighterView : kProbeView;
        plan.push_back({view, decl.name, ArgsFor(decl, index * 2 + from)});
    }
    return plan;
}

inline void SendPlan(rt::NetSession& net, const std::vector<PlannedCall>& plan, int to) {
    for (const PlannedCall& c : plan) {
        const rt::CallDecl* decl = matchprotocol::Catalogue().FindCall(c.name);
        if (decl->mode == rt::RpcMode::One) {
            net.SendRpcTo(c.view, c.name, to, c.args);
        } else {
            net.SendRpc(c.view, c.name, decl->mode, c.args);
        }
    }
}

// The device's own probe object and the test templates, added to the "Game" scene.
inline nettest::NetRecorder& AddProbe(NetGame& game) {
    game.engine().RegisterTemplate("NetFighter", &nettest::BuildFighter);
    game.engine().RegisterTemplate(
        "NetWind", [](rt::Scene& s, rt::Vector3 p, rt::Quaternion r) -> rt::GameObject& {
            rt::GameObject& o = nettest::BuildFighter(s, p, r);
            o.SetName("NetWind");
            return o;
        });
    // Not counted as a fighter: the match's own network fighter takes each player's one slot
    // once the greeting has started the match.
    game.session()->DeclareNetworkTemplate("NetFighter");
    game.session()->DeclareNetworkTemplate("NetWind");
    rt::GameObject& o = game.engine().scene().CreateObject("Probe");
    o.AddComponent<rt::NetworkView>().viewId = kProbeView;
    return o.AddComponent<nettest::NetRecorder>();
}

inline std::vector<rt::GameObject*> Live(NetGame& game, const std::string& name) {
    std::vector<rt::GameObject*> out;
    for (const auto& o : game.engine().scene().objects()) {
        if (!o->destroyed() && o->name() == name) out.push_back(o.get());
    }
    return out;
}

// The fighter copy owned by `owner`, or null.
inline rt::NetworkView* FighterOf(NetGame& game, int owner) {
    for (rt::GameObject* o : Live(game, "NetFighter")) {
        auto* v = o->GetComponent<rt::NetworkView>();
        if (v && v->owner == owner) return v;
    }
    return nullptr;
}

// Calls from `from` received on the probe and on `fighter`'s copy, per identity in order.
inline std::map<uint32_t, std::vector<nettest::ReceivedCall>> Received(
    nettest::NetRecorder& probe, nettest::NetRecorder* fighter, int from) {
    std::map<uint32_t, std::vector<nettest::ReceivedCall>> got;
    for (const auto& c : probe.calls) {
        if (c.sender == from) got[kProbeView].push_back(c);
    }
    if (fighter) {
        auto* view = fighter->GetComponent<rt::NetworkView>();
        for (const auto& c : fighter->calls) {
            if (c.sender == from) got[view->viewId].push_back(c);
        }
    }
    return got;
}

inline size_t Count(const std::map<uint32_t, std::vector<nettest::ReceivedCall>>& got) {
    size_t n = 0;
    for (const auto& [v, calls] : got) n += calls.size();
    return n;
}

// "" when `got` is exactly `plan`, in order per identity; else what differs first.
inline std::string Compare(const std::vector<PlannedCall>& plan,
                           const std::map<uint32_t, std::vector<nettest::ReceivedCall>>& got) {
    std::map<uint32_t, size_t> next;
    for (const PlannedCall& c : plan) {
        auto it = got.find(c.view);
        const size_t i = next[c.view]++;
        if (it == got.end() || i >= it->second.size()) return "missing " + c.name;
        if (it->second[i].name != c.name)
            return "expected " + c.name + " got " + it->second[i].name;
        if (it->second[i].args != c.args) return "arguments of " + c.name;
    }
    if (Count(got) != plan.size()) return "extra calls";
    return "";
}

// "" when the states read grow in time stamp and never go back in position.
inline std::string StreamFault(const std::vector<nettest::ReceivedState>& states) {
    for (size_t i = 1; i < states.size(); ++i) {
        if (states[i].stamp <= states[i - 1].stamp) return "stamp went back";
        if (states[i].position.x < states[i - 1].position.x) return "position went back";
    }
    return "";
}

}  // namespace nmtest
