// The game's own work per rendered frame in a real window: 600 frames of the bot fighting the
// computer at 1920 x 1080, with the engine's per-phase timings averaged. Needs a display (run it
// under xvfb-run on a machine without one); prints a line and exits otherwise.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/GameApp.h"
#include "game/controls/PlayerBot.h"
#include "game/match/PrefKeys.h"
#include "runtime/platform/PreferenceStore.h"
#include "runtime/platform/SdlBackend.h"
#include "runtime/ui/UiSystem.h"

int main() {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        std::printf("window_bench: no display, skipped\n");
        return 0;
    }
    AppOptions o;
    o.windowed = true;
    o.profile = "/tmp/zandokai-window-bench";
    GameSession s = CreateSession(o);
    rt::Engine& e = *s.engine;
    rt::SdlBackend backend;
    if (!backend.Open(e.screen())) return 1;
    e.SetBackend(&backend);
    e.ui().SetPainter(&backend.painter());
    e.prefs().SetInt(prefkeys::Mode, 2);
    e.LoadScene("Game");
    e.scene().Find("GameRuleCtrl")->AddComponent<PlayerBot>().restartBouts = true;
    constexpr int kWarm = 60, kFrames = 600;
    double game = 0, render = 0, gui = 0, present = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (int f = 0; f < kWarm + kFrames; ++f) {
        if (f == kWarm) t0 = std::chrono::steady_clock::now();
        e.Step(1.0f / 60.0f);
        if (f < kWarm) continue;
        const rt::FrameTimings& t = e.timings();
        game += t.input + t.physics + t.update + t.animation;
        render += t.render;
        gui += t.gui;
        present += t.present;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%dx%d, %d frames, per frame: game logic (input, physics, update, animation) %.3f ms, GUI pass "
                "(widgets and HUD into draw lists) %.3f ms, scene draw calls %.3f ms, GPU side of the GUI and "
                "present %.3f ms; %.1f frames per second\n",
                e.screen().width, e.screen().height, kFrames, game / kFrames, gui / kFrames, render / kFrames,
                present / kFrames, kFrames / wall);
    e.ui().SetPainter(nullptr);
    e.SetBackend(nullptr);
    return 0;
}
