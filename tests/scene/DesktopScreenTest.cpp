// The real game on a desktop: full screen fits whatever monitor it meets, and with no display
// at all it says so and ends instead of running for ever with no window.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "game/lobby/SettingsScreen.h"
#include "runtime/core/ImageFile.h"
#include "support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

SDL_DisplayMode Desktop() {
    SDL_DisplayMode desktop{};
    EXPECT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    EXPECT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0) << SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return desktop;
}

fs::path FreshDir(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Started with no display, SDL falls back on a driver that draws into memory; the game
// refuses it, prints the manual page's line, writes no picture and ends with status 1.
TEST(NoDisplay, RefusesToRunWithoutAWindow) {
    const fs::path dir = FreshDir("zk-nodisplay");
    const fs::path png = dir / "frame.png", err = dir / "stderr.txt";
    for (const char* mode : {"--windowed", ""}) {
        fs::remove(png);
        // `timeout` bounds the run should the refusal ever break: the fault was a game that
        // never ended.
        std::vector<std::string> argv = {"timeout", "60", ZK_GAME_EXE};
        if (*mode) argv.emplace_back(mode);
        for (const std::string& a :
             {std::string("--profile"), dir.string(), std::string("--screenshot"), png.string(),
              std::string("--screenshot-frame"), std::string("5")})
            argv.push_back(a);
        zktest::ChildOptions options;
        options.env = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER=dummy",
                       "ASAN_OPTIONS=detect_leaks=0"};
        options.errors = zktest::ChildOptions::Errors::ToFile;
        options.errorsFile = err.string();
        EXPECT_EQ(zktest::RunToEnd(argv, options, std::chrono::seconds(90)).code, 1) << mode;
        const std::string text = ReadAll(err);
        EXPECT_NE(text.find("cannot open a window; try --headless"), std::string::npos)
            << mode << ": " << text;
        EXPECT_FALSE(fs::exists(png)) << mode << ": a picture of nothing was written";
    }
    fs::remove_all(dir);
}

// With no flags the lobby opens full screen at the display's own size, whatever that is (CI
// runs this under Xvfb at 1366x768, 1920x1080 and 2560x1440): the frame is the desktop's
// size, and every control the lobby shows lies wholly on it.
TEST(DesktopFullScreen, LobbyCoversTheDisplayWithEveryControlOnIt) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    const SDL_DisplayMode desktop = Desktop();
    ASSERT_GT(desktop.w, 0);

    const fs::path dir = FreshDir("zk-fullscreen");
    const fs::path png = dir / "lobby.png", report = dir / "report.json";
    zktest::ChildOptions options;
    options.env = {"SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"};
    ASSERT_EQ(zktest::RunToEnd(
                  {ZK_GAME_EXE, "--scene", "Login", "--profile", dir.string(), "--screenshot",
                   png.string(), "--screenshot-frame", "20", "--report", report.string()},
                  options)
                  .code,
              0);
    const rt::ImageFile image = rt::ImageFile::Load(png.string());
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(image.width, desktop.w);
    EXPECT_EQ(image.height, desktop.h);

    const nlohmann::json r = nlohmann::json::parse(ReadAll(report));
    int controls = 0;
    // Every control on an active object, shown or not: one pushed wholly off the screen
    // would not count as visible.
    for (const nlohmann::json& w : r.at("ui").at("widgets")) {
        if (!w.contains("rect")) continue;
        const std::string kind = w.value("kind", "");
        if (kind != "button" && kind != "textField" && kind != "toggle" && kind != "dropdown")
            continue;
        ++controls;
        const float x = w["rect"][0], y = w["rect"][1], width = w["rect"][2], height = w["rect"][3];
        const std::string what = w.value("path", "") + " at " + w["rect"].dump();
        EXPECT_GE(x, -0.5f) << what;
        EXPECT_GE(y, -0.5f) << what;
        EXPECT_LE(x + width, static_cast<float>(desktop.w) + 0.5f) << what;
        EXPECT_LE(y + height, static_cast<float>(desktop.h) + 0.5f) << what;
    }
    EXPECT_GE(controls, 8) << "the lobby's controls were not reported";
    fs::remove_all(dir);
}

// The settings screen in a real window: choosing a window size leaves full screen for a window
// of exactly that size on the next frame, the choice is stored and opens the next start, and
// the full-screen switch brings the desktop's size back.
TEST(DesktopFullScreen, TheSettingsSwitchToAWindowOfTheChosenSizeAndBack) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    const SDL_DisplayMode desktop = Desktop();
    ASSERT_GT(desktop.w, 0);
    // The list starts at the size nearest the desktop's (the last that fits); walk up to 1280 x
    // 720.
    const auto sizes = SettingsScreen::WindowSizes(desktop.w, desktop.h);
    const auto at = std::find(sizes.begin(), sizes.end(), std::pair{1280, 720});
    ASSERT_NE(at, sizes.end());
    const int ups = static_cast<int>(sizes.size() - 1) - static_cast<int>(at - sizes.begin());

    const fs::path dir = FreshDir("zk-windowsize");
    const fs::path png = dir / "window.png", script = dir / "input.txt";
    {
        std::ofstream in(script);
        in << "10 click Lobby/Settings\n20 click Settings/Window/Frame/WindowSize\n";
        int frame = 24;
        for (int i = 0; i < ups; ++i, frame += 2)
            in << frame << " key down up\n" << frame + 1 << " key up up\n";
        in << frame << " key down return\n" << frame + 1 << " key up return\n";
    }
    zktest::ChildOptions options;
    options.env = {"SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"};
    ASSERT_EQ(zktest::RunToEnd(
                  {ZK_GAME_EXE, "--scene", "Login", "--profile", dir.string(), "--input",
                   script.string(), "--screenshot", png.string(), "--screenshot-frame", "80"},
                  options)
                  .code,
              0);
    const rt::ImageFile image = rt::ImageFile::Load(png.string());
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(image.width, 1280);
    EXPECT_EQ(image.height, 720);
    const nlohmann::json prefs = nlohmann::json::parse(ReadAll(dir / "prefs.json"));
    EXPECT_EQ(prefs.value("WindowWidth", 0), 1280) << prefs.dump();
    EXPECT_EQ(prefs.value("WindowHeight", 0), 720);
    EXPECT_EQ(prefs.value("FullScreen", -1), 0);

    // The next start opens the window the player chose.
    fs::remove(png);
    ASSERT_EQ(zktest::RunToEnd({ZK_GAME_EXE, "--scene", "Login", "--profile", dir.string(),
                                "--screenshot", png.string(), "--screenshot-frame", "20"},
                               options)
                  .code,
              0);
    const rt::ImageFile again = rt::ImageFile::Load(png.string());
    EXPECT_EQ(again.width, 1280);
    EXPECT_EQ(again.height, 720);
    // --window-size outranks the stored choice for its run.
    fs::remove(png);
    ASSERT_EQ(zktest::RunToEnd(
                  {ZK_GAME_EXE, "--scene", "Login", "--profile", dir.string(), "--window-size",
                   "800x600", "--screenshot", png.string(), "--screenshot-frame", "20"},
                  options)
                  .code,
              0);
    EXPECT_EQ(rt::ImageFile::Load(png.string()).width, 800);

    // From that window, the settings' switch goes back to full screen at the desktop's size.
    fs::remove(png);
    std::ofstream(script) << "10 click Lobby/Settings\n20 click Settings/Window/Frame/FullScreen\n";
    ASSERT_EQ(zktest::RunToEnd(
                  {ZK_GAME_EXE, "--scene", "Login", "--profile", dir.string(), "--input",
                   script.string(), "--screenshot", png.string(), "--screenshot-frame", "60"},
                  options)
                  .code,
              0);
    const rt::ImageFile full = rt::ImageFile::Load(png.string());
    EXPECT_EQ(full.width, desktop.w);
    EXPECT_EQ(full.height, desktop.h);
    fs::remove_all(dir);
}

}  // namespace
