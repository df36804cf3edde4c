/*
 * Plays matches of the bot against the computer with silent audio, for callers that want an engine
 * to step or a finished report. CreateBotEngine assembles the services, registers the game content
 * and opens the match. RunBotFrames and RunBotBout each build such an engine and step it in fixed
 * frames, one for a set count, the other until BoutsWithResult sees a result. Preferences live in
 * memory, so no run inherits settings from an earlier one.
 */
#include "app/BotRuns.h"

#include <algorithm>

#include "app/AppOptions.h"
#include "app/MatchReport.h"
#include "app/RunSupport.h"
#include "game/match/BoutLog.h"
#include "game/scenes/GameScene.h"
#include "runtime/ads/AdsSdk.h"
#include "runtime/audio/SilentAudio.h"
#include "runtime/core/Assets.h"
#include "runtime/services/GameServicesSdk.h"
#include "runtime/storage/Config.h"
#include "runtime/storage/MemoryPreferenceStore.h"

// Gives 0 when the open scene has no GameRuleCtrl object, or that object no BoutLog, so a polling
// caller reads such a scene as having no result yet.
size_t BoutsWithResult(rt::Engine& engine, bool onlineOnly) {
    rt::GameObject* rule = engine.scene().Find("GameRuleCtrl");
    auto* log = rule ? rule->GetComponent<BoutLog>() : nullptr;
    if (!log) return 0;
    if (!onlineOnly) return log->bouts.size();
    return static_cast<size_t>(std::count_if(log->bouts.begin(), log->bouts.end(),
                                             [](const BoutLog::Entry& e) { return e.online; }));
}

std::unique_ptr<rt::Engine> CreateBotEngine(uint64_t seed, const std::string& difficulty) {
    rt::EngineServices services;
    services.prefs = std::make_unique<rt::MemoryPreferenceStore>();
    services.audio = std::make_unique<rt::SilentAudio>();
    services.config = std::make_unique<rt::Config>();
    services.config->LoadDefaults(rt::Assets::Path("config.json"));
    auto engine = std::make_unique<rt::Engine>(std::move(services), seed);
    // The default frame services, in the order a session sets them.
    engine->service<rt::GameServicesSdk>();
    engine->service<rt::AdsSdk>();
    RegisterGameContent(*engine);
    AppOptions o;
    o.headless = true;
    o.scene = "Game";
    o.mode = "single";
    o.playerBot = true;
    o.difficulty = difficulty;
    OpenScene(o, *engine);
    return engine;
}

nlohmann::json RunBotFrames(uint64_t seed, uint64_t frames) {
    auto engine = CreateBotEngine(seed);
    for (uint64_t f = 0; f < frames; ++f) engine->Step(kHeadlessFrameTime);
    return BuildReport(*engine);
}

nlohmann::json RunBotBout(uint64_t seed) {
    auto engine = CreateBotEngine(seed);
    // 18600 frames. The cap ends the loop even when no bout gets a result; the report then
    // describes the unfinished match.
    constexpr uint64_t kLimit = 300 * 60 + 600;  // a full clock plus the start and the last fall
    for (uint64_t f = 0; f < kLimit && BoutsWithResult(*engine) == 0; ++f)
        engine->Step(kHeadlessFrameTime);
    return BuildReport(*engine);
}
