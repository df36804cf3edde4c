#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "game/fighter/CharacterStatus.h"
#include "game/match/GameRuleCtrl.h"
#include "runtime/animation/Animator.h"
#include "runtime/audio/Audio.h"
#include "runtime/frame/InputScript.h"
#include "runtime/net/Network.h"
#include "runtime/scene/Engine.h"
#include "runtime/storage/MemoryPreferenceStore.h"

// A real headless game for scene tests: the same services, scenes and frame loop as
// `zandokai --headless` (each frame waits for the game services' outstanding answers), with
// an in-memory preference store the test can preset and read, and input that goes through the
// engine's input phase like a player's.
class HeadlessGame {
  public:
    static constexpr float kFrame = 1.0f / 60.0f;

    // `presetPrefs` runs on the store before the scene loads; `network` replaces the offline
    // peer networking when given.
    explicit HeadlessGame(const std::string& scene = "Game",
                          const std::function<void(rt::PreferenceStore&)>& presetPrefs = {});
    HeadlessGame(const std::string& scene,
                 const std::function<void(rt::PreferenceStore&)>& presetPrefs,
                 std::unique_ptr<rt::Network> network);
    ~HeadlessGame();

    rt::Engine& engine() { return *engine_; }
    rt::MemoryPreferenceStore& prefs() { return *prefs_; }
    void Step(int frames = 1);
    // Queues input for the next frame's input phase.
    void Next(std::function<void(rt::Engine&)> feed) { pending_.push_back(std::move(feed)); }
    // Presses and releases the widget at `path` through the pointer, on the next frame.
    void Click(const std::string& path);
    // Plays a scripted input file through the engine's input phase, its frame 0 being the
    // next frame, and steps until its last event has been fed plus `after` frames.
    void Script(const std::string& text, int after = 1);
    bool Visible(const std::string& path);

    GameRuleCtrl& rule();
    CharacterStatus& player();
    CharacterStatus& enemy();
    rt::Animator& playerAnimator();
    rt::Animator& enemyAnimator();
    // How many times a clip has been played so far.
    int Played(const std::string& clip) const;

    // Clicks the banner and steps until the bout is running.
    void StartBout();

  private:
    std::unique_ptr<rt::Engine> engine_;
    rt::MemoryPreferenceStore* prefs_ = nullptr;
    std::deque<std::function<void(rt::Engine&)>> pending_;
    std::unique_ptr<rt::InputScript> script_;
};
