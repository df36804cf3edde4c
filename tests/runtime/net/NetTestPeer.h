/*
 * Builds in-process network peers for tests and drives them by hand. TestPeer wires a session into
 * an engine, registers the templates and creates the "Rule" object; the NetRecorder there and on
 * each fighter turns callbacks, remote calls and stream reads into plain vectors that a test can
 * check. Nothing here runs a peer in the background: traffic moves when Step is called, usually
 * through Pump, which steps the given peers in turn and then tests a condition. ConnectPair uses
 * it to bring a host and a client to the connected state.
 */
#pragma once
// One device of a networked test: a bare engine whose network is a real NetSession on
// loopback, a scene object "Rule" carrying the match identity (view 1), and the network
// templates "NetFighter" (two identities: root and hand) and "NetWind".
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/protocol/MatchProtocol.h"
#include "runtime/net/NetSession.h"
#include "runtime/net/NetworkView.h"
#include "runtime/net/RemoteCallable.h"
#include "runtime/net/StateStream.h"
#include "runtime/scene/Engine.h"
#include "runtime/scene/Scene.h"
#include "support/PollUntil.h"

namespace nettest {

struct ReceivedCall {
    std::string name;
    std::vector<rt::RpcValue> args;
    int sender;
    std::chrono::steady_clock::time_point at;
};

// Copied after a stream read, so later updates to the recorder's fields don't alter earlier
// entries.
struct ReceivedState {
    double stamp;
    rt::Vector3 position;
    int32_t hp;
};

// Records every networking event, remote call and state it receives; as an owner it writes
// the fighter's stream from its public fields.
class NetRecorder : public rt::Component, public rt::RemoteCallable, public rt::StreamObserved {
  public:
    // An entry is the callback's name, followed by a space and its detail if it has one: player 2
    // joining gives "OnPlayerConnected 2".
    std::vector<std::string> events;
    std::vector<ReceivedCall> calls;
    std::vector<ReceivedState> states;
    rt::Vector3 position{0, 0, 0};
    rt::Quaternion rotation = rt::IdentityRotation();
    int32_t hp = 100, mantal = 50, move = 30, flags = 0;

    void OnServerInitialized() { events.emplace_back("OnServerInitialized"); }
    void OnConnectedToServer() { events.emplace_back("OnConnectedToServer"); }
    void OnFailedToConnect(rt::ConnectError e) {
        events.push_back("OnFailedToConnect " + std::string(rt::ConnectErrorName(e)));
    }
    void OnPlayerConnected(rt::NetPlayer p) {
        events.push_back("OnPlayerConnected " + std::to_string(p.id));
    }
    void OnPlayerDisconnected(rt::NetPlayer p) {
        events.push_back("OnPlayerDisconnected " + std::to_string(p.id));
    }
    void OnDisconnectedFromServer(rt::DisconnectReason r) {
        events.push_back("OnDisconnectedFromServer " + std::string(rt::DisconnectReasonName(r)));
    }
    const rt::MessageTable& Messages() const override {
        static const rt::MessageTable table{
            rt::On<&NetRecorder::OnServerInitialized>(rt::kOnServerInitialized),
            rt::On<&NetRecorder::OnConnectedToServer>(rt::kOnConnectedToServer),
            rt::On<&NetRecorder::OnFailedToConnect>(rt::kOnFailedToConnect),
            rt::On<&NetRecorder::OnPlayerConnected>(rt::kOnPlayerConnected),
            rt::On<&NetRecorder::OnPlayerDisconnected>(rt::kOnPlayerDisconnected),
            rt::On<&NetRecorder::OnDisconnectedFromServer>(rt::kOnDisconnectedFromServer),
            // A named message that is not remotely callable: the network must never reach it.
            rt::On<&NetRecorder::Secret>("ChatMsg"),
        };
        return table;
    }
    // Leaves a trace in events, so a test can tell whether a network call was looked up in
    // Messages() instead of RemoteCalls().
    void Secret() { events.emplace_back("Secret"); }

    void Any(const rt::RemoteCall& call) {
        calls.push_back(
            {std::string(call.name), call.args, call.sender, std::chrono::steady_clock::now()});
    }
    // Maps every call name in the match catalogue to Any, so call.name is what tells the entries
    // in calls apart. The table is static because a reference to it is returned; it is filled once
    // and shared by all recorders.
    const rt::MessageTable& RemoteCalls() const override {
        static const rt::MessageTable table = [] {
            rt::MessageTable t;
            for (const rt::CallDecl& d : matchprotocol::Catalogue().calls())
                t.push_back(rt::RemoteByName<&NetRecorder::Any>(d.name));
            return t;
        }();
        return table;
    }

    std::string_view StreamName() const override { return "CharaSynchronizer"; }
    // Runs for both directions, so the order and types of these fields are the stream's layout for
    // writer and reader alike. When reading, the fields are overwritten first and then copied into
    // states.
    void OnSerializeNetworkView(rt::StateStream& stream, double stamp) override {
        stream.Serialize(position);
        stream.Serialize(rotation);
        stream.Serialize(hp);
        stream.Serialize(mantal);
        stream.Serialize(move);
        stream.Serialize(flags);
        if (stream.isReading()) states.push_back({stamp, position, hp});
    }
};

inline rt::NetSettings LoopbackSettings() {
    rt::NetSettings s;
    s.bindAddress = "127.0.0.1";
    return s;
}

inline rt::GameObject& BuildFighter(rt::Scene& scene, rt::Vector3 pos, rt::Quaternion rot) {
    rt::GameObject& root = scene.CreateObject("NetFighter");
    root.transform().SetPosition(pos);
    root.transform().SetRotation(rot);
    auto& view = root.AddComponent<rt::NetworkView>();
    auto& recorder = root.AddComponent<NetRecorder>();
    view.observed = &recorder;
    rt::GameObject& hand = scene.CreateObject("Hand", &root.transform());
    // This second view gets no observed component; the fighter's state goes through the root's
    // view alone.
    hand.AddComponent<rt::NetworkView>();
    return root;
}

class TestPeer {
  public:
    explicit TestPeer(rt::NetSettings settings = LoopbackSettings(),
                      const rt::RemoteCallCatalogue& catalogue = matchprotocol::Catalogue(),
                      rt::NetSession::LocalClock clock = {}) {
        rt::EngineServices services;
        auto session =
            std::make_unique<rt::NetSession>(std::move(settings), catalogue, std::move(clock));
        // Taken before the move below, which leaves session null. The engine's services own the
        // session from then on, so net is valid only while engine lives.
        net = session.get();
        services.network = std::move(session);
        engine = std::make_unique<rt::Engine>(std::move(services));
        engine->RegisterTemplate("NetFighter", &BuildFighter);
        engine->RegisterTemplate(
            "NetWind", [](rt::Scene& s, rt::Vector3 p, rt::Quaternion r) -> rt::GameObject& {
                rt::GameObject& o = BuildFighter(s, p, r);
                // BuildFighter names its root "NetFighter"; without the rename Objects("NetWind")
                // would find nothing.
                o.SetName("NetWind");
                return o;
            });
        // Registered with the engine but not declared to the session below. It ignores the
        // requested pose, and its object keeps the name "NetFighter".
        engine->RegisterTemplate("LocalOnly",
                                 [](rt::Scene& s, rt::Vector3, rt::Quaternion) -> rt::GameObject& {
                                     return BuildFighter(s, {}, rt::IdentityRotation());
                                 });
        net->DeclareNetworkTemplate("NetFighter", 1);
        net->DeclareNetworkTemplate("NetWind");
        rt::GameObject& o = engine->scene().CreateObject("Rule");
        ruleView = &o.AddComponent<rt::NetworkView>();
        // Set by hand to the same number on every peer, so the separately created "Rule" objects
        // share one identity.
        ruleView->viewId = 1;
        rule = &o.AddComponent<NetRecorder>();
    }
    // Advances by a fixed 0.01 however much real time has passed since the last call.
    void Step() { engine->Step(0.01f); }
    rt::Scene& scene() { return engine->scene(); }
    rt::NetAddress address() const {
        return rt::NetAddress{0x7f000001, net->host()->LocalAddress().port};
    }
    // Live objects named `name`.
    std::vector<rt::GameObject*> Objects(const std::string& name) {
        std::vector<rt::GameObject*> out;
        // The list can still hold destroyed objects, hence the check. The returned pointers don't
        // own anything.
        for (const auto& o : scene().objects()) {
            if (!o->destroyed() && o->name() == name) out.push_back(o.get());
        }
        return out;
    }

    rt::NetSession* net = nullptr;
    std::unique_ptr<rt::Engine> engine;
    rt::NetworkView* ruleView = nullptr;
    NetRecorder* rule = nullptr;
};

// Steps every peer until `done` holds or `seconds` pass; true if it held.
inline bool Pump(std::initializer_list<TestPeer*> peers, const std::function<bool()>& done,
                 double seconds = 5) {
    // Each poll steps all peers once, in list order, before calling done, so done may itself have
    // side effects such as receiving a datagram.
    return zktest::PollUntil(zktest::Seconds(seconds), [&] {
        for (TestPeer* p : peers) p->Step();
        return done();
    });
}

// A host and a connected client.
inline void ConnectPair(TestPeer& host, TestPeer& client) {
    // A failed ASSERT returns from this helper only; the calling test carries on unless it checks
    // for a fatal failure.
    ASSERT_EQ(host.net->InitializeServer(32, 0), rt::ConnectError::NoError);
    ASSERT_EQ(client.net->Connect(host.address()), rt::ConnectError::NoError);
    // NoError from Connect is not yet a connection, so both ends are stepped until each reports
    // it. The count must be exactly 1, so this suits a host with no other client.
    ASSERT_TRUE(Pump({&host, &client},
                     [&] { return client.net->IsClient() && host.net->connections() == 1; }));
}

}  // namespace nettest
