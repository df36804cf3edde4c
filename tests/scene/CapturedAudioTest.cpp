// What a player hears, captured: the real game in a window plays into SDL's disk audio driver,
// which writes every mixed sample to a file. Needs a display (ctest runs it under Xvfb).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;

struct Capture {
    size_t samples = 0;
    double rms = 0.0;
    int peak = 0;
};

// Runs a scene for a few seconds with the given preferences; the mixer's output is signed
// 16-bit stereo at 44.1 kHz.
Capture Listen(const std::string& scene, const std::string& prefsJson) {
    const fs::path dir =
        fs::temp_directory_path() / ("zk-audio-" + std::to_string(::getpid()) + "-" + scene + "-" +
                                     std::to_string(std::hash<std::string>{}(prefsJson)));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "prefs.json") << prefsJson;
    const fs::path raw = dir / "out.raw";
    zktest::ChildOptions options;
    options.env = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw.string(),
                   "ASAN_OPTIONS=detect_leaks=0"};
    Capture c;
    EXPECT_EQ(
        zktest::RunToEnd({ZK_GAME_EXE, "--windowed", "--window-size", "640x360", "--mode", "single",
                          "--scene", scene, "--profile", dir.string(), "--frames", "600"},
                         options)
            .code,
        0)
        << scene;
    std::ifstream in(raw, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    c.samples = bytes.size() / 2;
    double sum = 0.0;
    for (size_t i = 0; i < c.samples; ++i) {
        const int16_t v = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                               static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
        sum += static_cast<double>(v) * v;
        c.peak = std::max(c.peak, std::abs(static_cast<int>(v)));
    }
    c.rms = c.samples ? std::sqrt(sum / static_cast<double>(c.samples)) : 0.0;
    fs::remove_all(dir);
    return c;
}

// The lobby and the match each play their music loop; the Sound switch off gives exact
// silence, music included; the music volume of 0 leaves the match clearly quieter than with
// its loop, which is how the loop is told from the match's other sounds.
TEST(CapturedAudio, MusicPlaysInTheLobbyAndTheMatchAndTheSoundSwitchSilencesIt) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    // The window draws as fast as it can while the capture runs in real time, so how much is
    // captured depends on the machine; a quarter of a second is plenty to hear a loop.
    constexpr size_t kEnough = 2 * 44100 / 4;
    for (const char* scene : {"Login", "Game"}) {
        SCOPED_TRACE(scene);
        const Capture on = Listen(scene, R"({"Sound": 1})");
        ASSERT_GT(on.samples, kEnough) << "too little was captured";
        EXPECT_GT(on.rms, 1000.0);
        const Capture off = Listen(scene, R"({"Sound": 0})");
        ASSERT_GT(off.samples, kEnough);
        EXPECT_EQ(off.peak, 0) << "the Sound switch is off";
        const Capture noMusic = Listen(scene, R"({"Sound": 1, "MusicVolume": 0})");
        ASSERT_GT(noMusic.samples, kEnough);
        EXPECT_LT(noMusic.rms * 3.0, on.rms) << "the music makes most of what is heard";
    }
}

// The overall level scales everything heard: the lobby's loop at half the level is about half
// as loud, and at 0 it is exact silence, with the Sound switch on.
TEST(CapturedAudio, TheOverallLevelScalesWhatIsHeard) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    constexpr size_t kEnough = 2 * 44100 / 4;
    const Capture full = Listen("Login", R"({"Sound": 1})");
    const Capture half = Listen("Login", R"({"Sound": 1, "MasterVolume": 50})");
    const Capture none = Listen("Login", R"({"Sound": 1, "MasterVolume": 0})");
    ASSERT_GT(full.samples, kEnough);
    ASSERT_GT(half.samples, kEnough);
    ASSERT_GT(none.samples, kEnough);
    ASSERT_GT(full.rms, 1000.0);
    EXPECT_GT(half.rms, 0.35 * full.rms);
    EXPECT_LT(half.rms, 0.65 * full.rms);
    EXPECT_EQ(none.peak, 0);
}

}  // namespace
