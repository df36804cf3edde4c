// The game's own work per rendered frame in a real window: 600 frames of the bot fighting the
// computer at 1920 x 1080, with the engine's per-phase timings averaged, once through a desktop
// OpenGL 3.3 context and once through an OpenGL ES 3.0 one, in the same run. `--gles` or `--gl`
// measures only that one. Needs a display (run it under xvfb-run on a machine without one);
// prints a line and exits otherwise.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/GameApp.h"
#include "game/controls/PlayerBot.h"
#include "game/lobby/PrefKeys.h"
#include "runtime/platform/SdlBackend.h"
#include "runtime/storage/PreferenceStore.h"
#include "runtime/ui/UiSystem.h"

namespace {

bool Measure(bool gles) {
    AppOptions o;
    o.windowed = true;
    o.profile = "/tmp/zandokai-window-bench";
    if (gles) o.overrides.emplace_back("window.gles=true");
    GameSession s = CreateSession(o);
    rt::Engine& e = *s.engine;
    rt::SdlBackend backend;
    if (!backend.Open(e.screen())) return false;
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
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf(
        "%s (%s), %dx%d, %d frames, per frame: game logic (input, physics, update, animation) %.3f "
        "ms, "
        "GUI pass (widgets and HUD into draw lists) %.3f ms, scene draw calls %.3f ms, GPU side of "
        "the GUI "
        "and present %.3f ms; %.1f frames per second\n",
        backend.window().gles() ? "OpenGL ES 3.0" : "desktop OpenGL 3.3",
        backend.window().rendererName().c_str(), e.screen().width, e.screen().height, kFrames,
        game / kFrames, gui / kFrames, render / kFrames, present / kFrames, kFrames / wall);
    if (backend.window().gles() != gles)
        std::printf("  (asked for %s)\n", gles ? "OpenGL ES 3.0" : "desktop OpenGL");
    e.ui().SetPainter(nullptr);
    e.SetBackend(nullptr);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        std::printf("window_bench: no display, skipped\n");
        return 0;
    }
    std::vector<bool> kinds = {false, true};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--gles") {
            kinds = {true};
        } else if (a == "--gl") {
            kinds = {false};
        } else {
            std::fprintf(
                stderr,
                "usage: window_bench [--gl | --gles]  (no option: both, desktop GL first)\n");
            return 2;
        }
    }
    for (const bool gles : kinds) {
        if (!Measure(gles)) return 1;
    }
    return 0;
}
