/*
 * Runs the real engine without a display for tests, with preferences in memory and silent audio.
 * The constructor assembles the services, registers the game's content and loads the scene; after
 * that, time moves only through Step. Input is not applied at once: clicks wait in a queue and a
 * script is installed, and the engine's input feeder hands both over while frames run.
 */
#include "support/HeadlessGame.h"

#include <gtest/gtest.h>

#include "game/lobby/ConfigData.h"
#include "game/lobby/DeveloperDevice.h"
#include "game/lobby/DialogManager.h"
#include "game/scenes/GameScene.h"
#include "runtime/audio/SilentAudio.h"
#include "runtime/core/Assets.h"
#include "runtime/input/Input.h"
#include "runtime/services/GameServicesSdk.h"
#include "runtime/storage/Config.h"
#include "runtime/ui/Widget.h"

HeadlessGame::HeadlessGame(const std::string& scene,
                           const std::function<void(rt::PreferenceStore&)>& presetPrefs)
    : HeadlessGame(scene, presetPrefs, nullptr) {}

// A null `network` leaves the services' own default in place.
HeadlessGame::HeadlessGame(const std::string& scene,
                           const std::function<void(rt::PreferenceStore&)>& presetPrefs,
                           std::unique_ptr<rt::Network> network) {
    // Dialog and config state is static and outlives a game, so it is reset before another one is
    // built in the same process.
    DialogManager::Instance().ResetForTesting();
    ConfigData::instanceCount = 0;
    rt::EngineServices services;
    auto prefs = std::make_unique<rt::MemoryPreferenceStore>();
    // The store's ownership moves into the services and on to the engine; this plain pointer keeps
    // it reachable.
    prefs_ = prefs.get();
    // Presets are written before the scene loads, so its objects already find them.
    if (presetPrefs) presetPrefs(*prefs);
    services.prefs = std::move(prefs);
    services.audio = std::make_unique<rt::SilentAudio>();
    services.config = std::make_unique<rt::Config>();
    services.config->LoadDefaults(rt::Assets::Path("config.json"));
    // The lobby's version check must not reach for a server the test did not start.
    services.config->ApplyOverride("versionPageUrl=");
    // As the game does once its configuration is loaded.
    DecideLogSwitch(*services.config);
    if (network) services.network = std::move(network);
    engine_ = std::make_unique<rt::Engine>(std::move(services), 7);
    RegisterGameContent(*engine_);
    engine_->SetInputFeeder([this](rt::Engine& e) {
        if (script_) script_->Feed(e);
        if (pending_.empty()) return;
        // Each call runs at most one queued action, so two clicks never share a call. The action
        // is taken off the queue before it runs, which lets it queue another.
        auto feed = std::move(pending_.front());
        pending_.pop_front();
        feed(e);
    });
    engine_->LoadScene(scene);
}

// The body runs before the members are destroyed, so the dialogs are reset while the engine still
// exists.
HeadlessGame::~HeadlessGame() { DialogManager::Instance().ResetForTesting(); }

// A timeout is recorded as a failure, but the frame is still run.
void HeadlessGame::Step(int frames) {
    for (int i = 0; i < frames; ++i) {
        // As `zandokai --headless` does: a frame starts once the services have answered.
        EXPECT_TRUE(engine_->service<rt::GameServicesSdk>().AwaitAnswers(std::chrono::seconds(30)))
            << "the game services did not answer";
        engine_->Step(kFrame);
    }
}

// Only queues the click: the widget is looked up when the feeder runs it, so it may appear after
// this call. The path is captured by value because the action outlives the call.
void HeadlessGame::Click(const std::string& path) {
    Next([path](rt::Engine& e) {
        rt::GameObject* g = e.scene().Find(path);
        ASSERT_NE(g, nullptr) << path;
        auto* w = g->GetComponent<rt::Widget>();
        ASSERT_NE(w, nullptr) << path;
        const rt::Vector2 at = w->ScreenRect().Center();
        e.input().FeedPointer(rt::PointerEvent::Type::Down, at);
        e.input().FeedPointer(rt::PointerEvent::Type::Up, at);
    });
}

void HeadlessGame::Script(const std::string& text, int after) {
    auto script = std::make_unique<rt::InputScript>();
    std::string error;
    ASSERT_TRUE(script->Parse(text, &error)) << error;
    script->StartAt(engine_->time().frameCount);
    // Read before the script is moved away. With the last event at frame 10 and `after` 5, 10 + 1
    // + 5 = 16 frames are run; an empty script still runs 1 + `after`.
    const uint64_t last = script->events().empty() ? 0 : script->events().back().frame;
    script_ = std::move(script);
    Step(static_cast<int>(last) + 1 + after);
    EXPECT_TRUE(script_->problems().empty()) << script_->problems().front();
}

// Tells whether the object and its parents are active, not whether it is on screen; an unknown
// path gives false.
bool HeadlessGame::Visible(const std::string& path) {
    rt::GameObject* g = engine_->scene().Find(path);
    return g && g->activeInHierarchy();
}

GameRuleCtrl& HeadlessGame::rule() {
    GameRuleCtrl* r = GameRuleCtrl::GetI();
    EXPECT_NE(r, nullptr);
    return *r;
}

CharacterStatus& HeadlessGame::player() {
    return *rule().CoPlayer->GetComponent<CharacterStatus>();
}
CharacterStatus& HeadlessGame::enemy() { return *rule().CoEnemy->GetComponent<CharacterStatus>(); }
rt::Animator& HeadlessGame::playerAnimator() {
    return *rule().CoPlayer->GetComponent<rt::Animator>();
}
rt::Animator& HeadlessGame::enemyAnimator() {
    return *rule().CoEnemy->GetComponent<rt::Animator>();
}

// Counts exact matches of the clip name in the audio service's list.
int HeadlessGame::Played(const std::string& clip) const {
    int n = 0;
    for (const auto& s : engine_->audio().Played()) n += s.clip == clip ? 1 : 0;
    return n;
}

void HeadlessGame::StartBout() {
    Step();  // the start step shows the banner
    Click("TouchControl/GameOver");
    // The first step here delivers the queued click; the bout then has up to 120 frames to begin.
    for (int i = 0; i < 120 && rule().gameOver; ++i) Step();
    ASSERT_FALSE(rule().gameOver) << "the bout did not start";
}
