// The real game in a real window: one screenshot, looked at by the test for the things a
// player must see. Needs a display (CI runs it under Xvfb); skipped without one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "runtime/core/ImageFile.h"
#include "support/ChildProcess.h"

namespace {

// Desktop GL and, with --gles, an OpenGL ES 3 context: the same things must show.
class WindowedGame : public ::testing::TestWithParam<const char*> {};

TEST_P(WindowedGame, ScreenshotShowsTheArenaFightersAndBanner) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("zk-window-" + std::to_string(::getpid()) + GetParam());
    fs::create_directories(dir);
    const fs::path png = dir / "frame.png";
    // D-Bus and the GL driver keep allocations past exit that are not ours to free; the
    // headless tests keep the leak check on for our own code.
    zktest::ChildOptions options;
    options.env = {"SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"};
    const zktest::Finished run =
        zktest::RunToEnd(zktest::Words(std::string(ZK_GAME_EXE) + " " + GetParam() +
                                       " --windowed --scene Game --profile " + dir.string() +
                                       " --screenshot " + png.string() + " --screenshot-frame 30"),
                         std::move(options));
    ASSERT_EQ(run.code, 0) << run.output;
    const rt::ImageFile image = rt::ImageFile::Load(png.string());
    ASSERT_FALSE(image.empty());
    std::set<uint32_t> colours;
    int bannerRed = 0, ownOrange = 0, otherBlue = 0;
    for (int y = 0; y < image.height; y += 2) {
        for (int x = 0; x < image.width; x += 2) {
            const uint8_t* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
            colours.insert((p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3));
            if (p[0] > 110 && p[1] < 50 && p[2] < 50) ++bannerRed;
            if (p[0] > 180 && p[1] > 70 && p[1] < 140 && p[2] < 80) ++ownOrange;
            if (p[2] > 160 && p[0] < 90) ++otherBlue;
        }
    }
    EXPECT_GT(colours.size(), 200u) << "the frame is nearly flat";
    EXPECT_GT(bannerRed, 2000) << "no start banner";
    EXPECT_GT(ownOrange, 200) << "no player fighter";
    EXPECT_GT(otherBlue, 200) << "no opponent fighter";
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Contexts, WindowedGame, ::testing::Values("", "--gles"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return *info.param ? std::string("Gles") : std::string("DesktopGl");
                         });

// A driver that offers OpenGL ES 2 only (Mesa told so through its version override) cannot
// make the ES 3 context --gles asks for: the game says so in one line and draws with desktop GL.
TEST(WindowedGameFallback, GlesThatCannotBeMadeFallsBackToDesktopGl) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("zk-window-fallback-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path png = dir / "frame.png", err = dir / "stderr.txt";
    zktest::ChildOptions options;
    options.env = {"MESA_GLES_VERSION_OVERRIDE=2.0", "SDL_AUDIODRIVER=dummy",
                   "ASAN_OPTIONS=detect_leaks=0"};
    options.errors = zktest::ChildOptions::Errors::ToFile;
    options.errorsFile = err.string();
    const zktest::Finished run =
        zktest::RunToEnd({ZK_GAME_EXE, "--gles", "--windowed", "--scene", "Login", "--profile",
                          dir.string(), "--screenshot", png.string(), "--screenshot-frame", "5"},
                         std::move(options));
    ASSERT_EQ(run.code, 0) << run.errors;
    const std::string& text = run.errors;
    const std::string line = "; drawing with desktop OpenGL 3.3 instead";
    const size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_NE(text.rfind("no OpenGL ES 3.0 context (", at), std::string::npos) << text;
    EXPECT_EQ(text.find(line, at + 1), std::string::npos) << "said once: " << text;
    const rt::ImageFile image = rt::ImageFile::Load(png.string());
    EXPECT_FALSE(image.empty()) << "the lobby was drawn with desktop GL";
    fs::remove_all(dir);
}

}  // namespace
