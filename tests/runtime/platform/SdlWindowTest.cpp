// The game's window on a real display (CI runs these under Xvfb at several screen sizes):
// full screen covers whatever desktop it finds, and the player's keys switch it.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/input/Input.h"
#include "runtime/platform/SdlBackend.h"
#include "runtime/storage/PreferenceStore.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace rt {
namespace {

// The GL driver and the X libraries keep allocations for the life of the process.
struct DriverLeaksIgnored {
    DriverLeaksIgnored() {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_disable();
#endif
    }
    ~DriverLeaksIgnored() {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
    }
};

bool HasDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

TEST(SdlWindowTest, DriversThatShowNothingAreTakenOnlyWhenAskedFor) {
    struct Case {
        const char* driver;
        const char* requested;
        bool refused;
    };
    for (const Case& c :
         {Case{"x11", "", false}, Case{"wayland", "", false}, Case{"KMSDRM", "", false},
          Case{"offscreen", "", true}, Case{"dummy", "", true},
          Case{"offscreen", "offscreen", false}, Case{"dummy", "DUMMY", false},
          Case{"offscreen", "x11,offscreen", false}, Case{"offscreen", "x11", true},
          Case{"dummy", "dummyx", true}, Case{"", "", false}}) {
        EXPECT_EQ(SdlWindow::RefusesVideoDriver(c.driver, c.requested), c.refused)
            << c.driver << " asked for '" << c.requested << "'";
    }
}

TEST(SdlWindowTest, TheWindowKeysAreF11AndAltEnter) {
    EXPECT_TRUE(SdlBackend::IsFullScreenToggle(SDLK_F11, KMOD_NONE));
    EXPECT_TRUE(SdlBackend::IsFullScreenToggle(SDLK_F11, KMOD_LSHIFT));
    EXPECT_TRUE(SdlBackend::IsFullScreenToggle(SDLK_RETURN, KMOD_LALT));
    EXPECT_TRUE(SdlBackend::IsFullScreenToggle(SDLK_KP_ENTER, KMOD_RALT));
    EXPECT_FALSE(SdlBackend::IsFullScreenToggle(SDLK_RETURN, KMOD_NONE));
    EXPECT_FALSE(SdlBackend::IsFullScreenToggle(SDLK_RETURN, KMOD_LCTRL));
    EXPECT_FALSE(SdlBackend::IsFullScreenToggle(SDLK_F10, KMOD_NONE));
    EXPECT_FALSE(SdlBackend::IsFullScreenToggle(SDLK_a, KMOD_LALT));
}

void PushKey(SDL_Keycode key, uint16_t mod, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

struct WindowPlace {
    int x, y, w, h;
};

WindowPlace PlaceOf(SdlBackend& backend) {
    WindowPlace p{};
    SDL_GetWindowPosition(backend.window().window(), &p.x, &p.y);
    SDL_GetWindowSize(backend.window().window(), &p.w, &p.h);
    return p;
}

// Steps frames until the window system has answered a change (at most about 4 s, for a
// loaded machine), then a few more so that a late size event is in too.
template <class Done>
void Settle(Engine& engine, Done done) {
    for (int i = 0; i < 200 && !done(); ++i) {
        SDL_Delay(20);
        engine.Step(1.0f / 60.0f);
    }
    for (int i = 0; i < 5; ++i) {
        SDL_Delay(20);
        engine.Step(1.0f / 60.0f);
    }
}

// Whatever the scenes ask for (they ask for 1920 x 1080), full screen is the desktop itself,
// at (0, 0), with the layout's screen the same size; F11 and Alt+Enter switch to a window
// and back through the window's own event queue, the choice lands in the preferences, and
// the Enter of Alt+Enter never reaches the game.
TEST(SdlWindowTest, FullScreenCoversTheDesktopAndTheKeysSwitchIt) {
    if (!HasDisplay()) GTEST_SKIP() << "no DISPLAY";
    const DriverLeaksIgnored ignoreDriverLeaks;
    Engine engine(EngineServices{});
    engine.screen().antialiasing = 0;
    SdlBackend backend;
    ASSERT_TRUE(backend.Open(engine.screen()));
    engine.SetBackend(&backend);
    engine.RegisterScene("empty", [](Scene&) {});
    engine.LoadScene("empty");
    engine.SetResolution(1920, 1080, true);
    SDL_DisplayMode desktop{};
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    auto covers = [&] {
        const WindowPlace p = PlaceOf(backend);
        return p.w == desktop.w && p.h == desktop.h && engine.screen().width == desktop.w;
    };
    Settle(engine, covers);

    WindowPlace p = PlaceOf(backend);
    EXPECT_TRUE(backend.window().fullScreen());
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(p.w, desktop.w);
    EXPECT_EQ(p.h, desktop.h);
    EXPECT_EQ(engine.screen().width, desktop.w);
    EXPECT_EQ(engine.screen().height, desktop.h);
    EXPECT_FALSE(engine.prefs().HasKey(SdlWindow::kFullScreenPreference))
        << "nothing is stored before the player chooses";

    PushKey(SDLK_F11, KMOD_NONE, true);
    PushKey(SDLK_F11, KMOD_NONE, false);
    Settle(engine, [&] {
        const WindowPlace p = PlaceOf(backend);
        return p.w < desktop.w && engine.screen().width == p.w;
    });
    p = PlaceOf(backend);
    EXPECT_FALSE(backend.window().fullScreen());
    EXPECT_LT(p.w, desktop.w);
    EXPECT_LT(p.h, desktop.h);
    EXPECT_GT(p.w, desktop.w / 2);
    EXPECT_EQ(engine.screen().width, p.w) << "the layout follows the window";
    EXPECT_EQ(engine.prefs().GetInt(SdlWindow::kFullScreenPreference), 0);
    // A scene asking for its resolution again keeps the player's window.
    engine.SetResolution(1920, 1080, true);
    EXPECT_FALSE(backend.window().fullScreen());
    const WindowPlace kept = PlaceOf(backend);
    EXPECT_EQ(kept.w, p.w);
    EXPECT_EQ(kept.h, p.h);

    PushKey(SDLK_LALT, KMOD_LALT, true);
    PushKey(SDLK_RETURN, KMOD_LALT, true);
    engine.Step(1.0f / 60.0f);
    EXPECT_FALSE(engine.input().GetKey("return")) << "Alt+Enter pressed the game's Enter too";
    PushKey(SDLK_RETURN, KMOD_LALT, false);
    PushKey(SDLK_LALT, KMOD_NONE, false);
    Settle(engine, covers);
    p = PlaceOf(backend);
    EXPECT_TRUE(backend.window().fullScreen());
    EXPECT_EQ(p.w, desktop.w);
    EXPECT_EQ(p.h, desktop.h);
    EXPECT_EQ(engine.screen().width, desktop.w);
    EXPECT_EQ(engine.prefs().GetInt(SdlWindow::kFullScreenPreference), 1);
    engine.SetBackend(nullptr);
}

}  // namespace
}  // namespace rt
