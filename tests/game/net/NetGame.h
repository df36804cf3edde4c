#pragma once
// One device for the connection manager's scene tests: the real "Game" scene, headless, with
// a real peer session on loopback and the net.* settings a test gives.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/lobby/ConfigData.h"
#include "game/lobby/DeveloperDevice.h"
#include "game/lobby/DialogManager.h"
#include "game/match/GameRuleCtrl.h"
#include "game/net/NetworkManager.h"
#include "game/protocol/MatchProtocol.h"
#include "game/scenes/GameScene.h"
#include "runtime/audio/SilentAudio.h"
#include "runtime/core/Assets.h"
#include "runtime/net/NetSession.h"
#include "runtime/scene/Engine.h"
#include "runtime/storage/Config.h"
#include "runtime/storage/MemoryPreferenceStore.h"
#include "runtime/ui/Label.h"
#include "support/PollUntil.h"

namespace nmtest {

class NetGame {
  public:
    // `overrides` are "--set" values; `online` plugs a real session in (else the offline one).
    explicit NetGame(const std::vector<std::string>& overrides, bool online = true) {
        DialogManager::Instance().ResetForTesting();
        ConfigData::instanceCount = 0;
        rt::EngineServices services;
        services.prefs = std::make_unique<rt::MemoryPreferenceStore>();
        services.audio = std::make_unique<rt::SilentAudio>();
        services.config = std::make_unique<rt::Config>();
        services.config->LoadDefaults(rt::Assets::Path("config.json"));
        services.config->ApplyOverride("versionPageUrl=");
        for (const std::string& o : overrides) services.config->ApplyOverride(o);
        DecideLogSwitch(*services.config);
        if (online) {
            rt::NetSettings settings;
            settings.bindAddress = "127.0.0.1";
            auto session = std::make_unique<rt::NetSession>(settings, matchprotocol::Catalogue());
            session_ = session.get();
            services.network = std::move(session);
        }
        engine_ = std::make_unique<rt::Engine>(std::move(services), 7);
        RegisterGameContent(*engine_);
        engine_->LoadScene("Game");
    }
    ~NetGame() { DialogManager::Instance().ResetForTesting(); }

    rt::Engine& engine() { return *engine_; }
    rt::NetSession* session() { return session_; }
    NetworkManager& nm() { return *rule().GetComponent<NetworkManager>(); }
    GameRuleCtrl& rule() {
        rt::GameObject* o = engine_->scene().Find("GameRuleCtrl");
        return *o->GetComponent<GameRuleCtrl>();
    }
    std::string chat() { return rule().ChatObject ? rule().ChatObject->text : std::string(); }
    void Step() { engine_->Step(1.0f / 60.0f); }

  private:
    std::unique_ptr<rt::Engine> engine_;
    rt::NetSession* session_ = nullptr;
};

// Steps `step` until `done` or `seconds` of real time pass, with a short sleep per round.
inline bool PumpFor(const std::function<void()>& step, const std::function<bool()>& done,
                    double seconds) {
    return zktest::PollUntil(
        zktest::Seconds(seconds),
        [&] {
            step();
            return done();
        },
        std::chrono::milliseconds(2));
}

}  // namespace nmtest
