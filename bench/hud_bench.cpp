// The game's own CPU time for the HUD's part of one GUI pass: both panels and the clock, with
// a painter that only counts what reaches it (so the figure leaves out the back end) and
// without one (a headless run, where only the logic runs).
#include <benchmark/benchmark.h>

#include "game/lobby/ConfigData.h"
#include "game/lobby/DialogManager.h"
#include "game/lobby/PrefKeys.h"
#include "game/match/CharacterStatusGui.h"
#include "game/match/GameTimerGui.h"
#include "game/scenes/GameScene.h"
#include "game/scenes/HudBuild.h"
#include "runtime/audio/SilentAudio.h"
#include "runtime/core/Assets.h"
#include "runtime/scene/Engine.h"
#include "runtime/storage/Config.h"
#include "runtime/storage/MemoryPreferenceStore.h"
#include "runtime/ui/UiSystem.h"

namespace {

// Each override adds one to a counter and ignores its arguments, so a draw call that reaches the
// painter costs little more than the virtual call itself.
class CountingPainter : public rt::UiPainter {
  public:
    long calls = 0;
    void FillRect(const rt::Rect&, rt::Color, float) override { ++calls; }
    void StrokeRect(const rt::Rect&, rt::Color, float, float) override { ++calls; }
    void Text(const rt::Rect&, const std::string&, float, rt::Color, rt::TextAlign, bool) override {
        ++calls;
    }
    void Texture(const rt::Rect&, const std::string&, rt::Color) override { ++calls; }
    void Circle(rt::Vector2, float, rt::Color, bool) override { ++calls; }
};

// Builds a fresh engine with silent audio and in-memory preferences, then loads the scene and adds
// the HUD to it. The dialog singleton and the static instance count outlive any one engine, so
// they are reset before a new one is made.
std::unique_ptr<rt::Engine> MatchWithHud() {
    DialogManager::Instance().ResetForTesting();
    ConfigData::instanceCount = 0;
    rt::EngineServices s;
    s.audio = std::make_unique<rt::SilentAudio>();
    auto prefs = std::make_unique<rt::MemoryPreferenceStore>();
    // Set while this function still owns the store, so the mode is in place before the scene
    // loads.
    prefs->SetInt(prefkeys::Mode, 2);
    s.prefs = std::move(prefs);
    s.config = std::make_unique<rt::Config>();
    s.config->LoadDefaults(rt::Assets::Path("config.json"));
    auto engine = std::make_unique<rt::Engine>(std::move(s), 1);
    RegisterGameContent(*engine);
    engine->LoadScene("Game");
    BuildHud(engine->scene());
    // One frame runs here, outside the timed loop, so the work of the first step is not measured.
    engine->Step(1.0f / 60.0f);
    return engine;
}

// The library may call this several times with growing iteration counts. Each call builds its own
// match before the loop, where the timer is not yet running.
void RunHudPass(benchmark::State& state, bool paint) {
    auto engine = MatchWithHud();
    CountingPainter painter;
    if (paint) engine->ui().SetPainter(&painter);
    auto* status = engine->scene().FindObjectOfType<CharacterStatusGui>(true);
    auto* timer = engine->scene().FindObjectOfType<GameTimerGui>(true);
    if (!status || !timer) {
        state.SkipWithError("the HUD was not built");
        return;
    }
    for (auto _ : state) {
        // Calling the two components directly leaves the rest of the engine's frame out of the
        // figure.
        status->OnGUI();
        timer->OnGUI();
    }
    benchmark::DoNotOptimize(painter.calls);
    // The painter is declared after the engine and so destroyed before it; detaching it leaves the
    // engine no dangling pointer during teardown.
    engine->ui().SetPainter(nullptr);
    DialogManager::Instance().ResetForTesting();
}

void BM_HudGuiPassPainted(benchmark::State& state) { RunHudPass(state, true); }
void BM_HudGuiPassHeadless(benchmark::State& state) { RunHudPass(state, false); }

BENCHMARK(BM_HudGuiPassPainted);
BENCHMARK(BM_HudGuiPassHeadless);

}  // namespace

BENCHMARK_MAIN();
