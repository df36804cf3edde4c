// The whole offline game as a player goes through it, driven only by input events through the
// real executable: lobby, single play, a bout, the menu, the lobby again, quit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;

// A report that is missing or empty reaches the parser as an empty string, and parse throws on
// that, so the test fails here instead of comparing against defaults.
nlohmann::json ReadJson(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return nlohmann::json::parse(ss.str());
}

class EndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep runs side by side out of each other's
        // directories.
        dir = fs::temp_directory_path() /
              ("zk-e2e-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A directory left behind under the same name would bring old preferences and reports into
        // the run.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // The command is built as one string and split into words, so extra may hold several flags. A
    // child that yields no exit code gives -1, which fails a check for 0.
    int Run(const std::string& script, const std::string& extra = "") {
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before the game starts.
        std::ofstream(dir / "input.txt") << script;
        std::vector<std::string> argv = zktest::Words(
            std::string(ZK_GAME_EXE) + " --headless --set versionPageUrl= --profile " +
            (dir / "profile").string() + " --input " + (dir / "input.txt").string() + " --report " +
            (dir / "report.json").string() + " " + extra);
        zktest::ChildOptions options;
        options.errors = zktest::ChildOptions::Errors::ToFile;
        options.errorsFile = (dir / "stderr.txt").string();
        return zktest::RunToEnd(std::move(argv), std::move(options)).code.value_or(-1);
    }
    fs::path dir;
};

TEST_F(EndToEnd, LobbyToABoutAndBackThenQuitKeepsEverySetting) {
    // The leading numbers are frames of the whole run and go on counting across scene changes: the
    // match is left at 305, and 330 is a click in the lobby again.
    const int rc =
        Run("# the lobby: hints off, the RT action set to entry 3, then single play\n"
            "10 click Lobby/Animation\n"
            "20 click Lobby/Drop2\n"
            "22 click Lobby/Drop2/Item 3\n"
            "30 click Lobby/SingleGame\n"
            "# the match: start the bout, punch with the keyboard, walk with the stick keys\n"
            "45 click TouchControl/GameOver\n"
            "100 key down d\n"
            "130 key up d\n"
            "140 key down j\n"
            "142 key up j\n"
            "160 button down 330\n"
            "162 button up 330\n"
            "# leave through the menu\n"
            "300 click TouchControl/Menu\n"
            "305 click Dialogs/ConfirmWindow/Frame/OK\n"
            "# back in the lobby: quit\n"
            "330 click Lobby/Quit\n",
            "--frames 2000");
    ASSERT_EQ(rc, 0);
    const nlohmann::json report = ReadJson(dir / "report.json");
    EXPECT_EQ(report["scene"], "Login");
    // The limit is 2000 frames and the quit click comes at 330, so a count below 400 can't come
    // from the limit.
    EXPECT_LT(report["frames"].get<int>(), 400) << "quit ended the run";
    EXPECT_EQ(report["lobby"]["animation"], false);
    EXPECT_EQ(report["lobby"]["sound"], true);
    EXPECT_EQ(report["lobby"]["AL2"], 3);
    EXPECT_EQ(report["lobby"]["BT_LT"], 336);

    const nlohmann::json prefs = ReadJson(dir / "profile" / "prefs.json");
    EXPECT_EQ(prefs["Animation"], 0);
    EXPECT_EQ(prefs["Sound"], 1);
    EXPECT_EQ(prefs["AL2"], 3);
    EXPECT_EQ(prefs["Mode"], 2);
    EXPECT_FALSE(prefs.contains("PW")) << "the password never lives in the plain store";
}

TEST_F(EndToEnd, ABoutPlayedOnlyThroughInputEndsWithAResult) {
    // Keyboard only: start with Enter, then punch and kick, and every so often turn to face
    // the opponent (RB held with the stick pushed up), until the bout ends, however long that
    // takes within five minutes and change.
    std::ostringstream script;
    script << "5 key down return\n7 key up return\n";
    // At 60 frames a second 18600 frames are 310 seconds, just past the 300-second bout; the
    // 18800-frame limit leaves 200 more.
    for (int f = 100; f < 18600; f += 12) {
        const int n = f / 12;
        // From f = 100, n starts at 8 and grows by one each pass, so the first turn comes at f =
        // 244 (n = 20), then one every 240 frames.
        if (n % 20 == 0) {
            // The o goes down before w and comes up after it, so w is never held alone, which
            // would walk.
            script << f << " key down o\n"
                   << f << " key down w\n"
                   << f + 10 << " key up w\n"
                   << f + 10 << " key up o\n";
            continue;
        }
        // Releasing after 3 frames makes the next j, 9 frames later, a new press.
        script << f << " key down j\n" << f + 3 << " key up j\n";
    }
    ASSERT_EQ(Run(script.str(), "--scene Game --mode single --stop-after-bout --frames 18800"), 0);
    const nlohmann::json report = ReadJson(dir / "report.json");
    ASSERT_EQ(report["bouts"].size(), 1u);
    EXPECT_TRUE(report["bannerVisible"]);
    const std::string banner = report["banner"];
    // Any of the three endings will do, since the test asks for a finished bout and not for a win.
    EXPECT_TRUE(banner == "-    You Win    -" || banner == "-    You Lose    -" ||
                banner == "-    Game Over    -");
    EXPECT_EQ(report["gameOver"], true);
}

}  // namespace
