// The game's command line: headless runs with scripted input and a report, and clear refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/GameApp.h"
#include "support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;

// Outcome of one run of the game. The code is -1 when the process did not exit by itself, for
// example when a signal ended it, so it can match neither 0 nor 2.
struct RunResult {
    int code;
    std::string err;
};

class CommandLine : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("zk-cli-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    RunResult Exec(const std::string& args) {
        std::vector<std::string> argv = zktest::Words(args);
        argv.insert(argv.begin(), ZK_GAME_EXE);
        zktest::ChildOptions options;
        options.output = "/dev/null";
        options.errors = zktest::ChildOptions::Errors::ToFile;
        options.errorsFile = (dir / "stderr.txt").string();
        const zktest::Finished f = zktest::RunToEnd(std::move(argv), std::move(options));
        return RunResult{f.code.value_or(-1), f.errors};
    }
    std::string Write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name) << text;
        return (dir / name).string();
    }
    fs::path dir;
};

TEST_F(CommandLine, RefusesBadInputWithExitCodeTwo) {
    const struct {
        std::string args;
        std::string says;
    } cases[] = {
        {"--bogus", "unknown option"},
        {"--headless --frames", "needs a value"},
        {"--headless --frames ten", "--frames"},
        {"--headless --scene Arena", "--scene"},
        {"--headless --input " + (dir / "missing.txt").string(), "cannot read"},
        {"--headless --input " + Write("bad.txt", "0 key down a\n1 dance\n"), "line 2"},
        {"--headless --online both", "--online must be host or join"},
        {"--headless --online host --mode single", "game-services mode"},
        {"--headless --online join --demo", "--demo"},
        {"--headless --difficulty Medium", "--difficulty must be Easy, Normal or Hard"},
        {"--headless --time-scale 0", "--time-scale"},
        {"--headless --time-scale fast", "--time-scale"},
        {"--headless --time-scale 50", "--time-scale"},
        {"--headless --report-every -1", "--report-every"},
        {"--headless --config " + (dir / "nowhere.json").string(),
         "cannot read the configuration file " + (dir / "nowhere.json").string()},
        {"--headless --config " + dir.string(), "cannot read the configuration file"},
        {"--headless --set nope.key=1", "no configuration key \"nope.key\""},
        {"--headless --set window.fullscreen.x=1", "window.fullscreen.x"},
    };
    for (const auto& c : cases) {
        const RunResult r = Exec("--profile " + dir.string() + " " + c.args);
        EXPECT_EQ(r.code, 2) << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.args << ": " << r.err;
    }
}

// A bot left in the lobby never fights (nobody presses Single Play): the run says so, and
// still runs, since a lobby run is a fair thing to ask for.
TEST_F(CommandLine, ABotInTheLobbyIsToldItWillNotFight) {
    for (const char* flags : {"--player-bot", "--bouts 2", "--scene Login --player-bot"}) {
        const RunResult r =
            Exec("--headless --frames 2 --profile " + dir.string() + " " + std::string(flags));
        EXPECT_EQ(r.code, 0) << flags;
        EXPECT_NE(r.err.find("fights only in the match: add --scene Game"), std::string::npos)
            << flags << ": " << r.err;
    }
    for (const char* flags : {"--scene Game --player-bot", "--demo --frames 2"}) {
        const RunResult r =
            Exec("--headless --frames 2 --profile " + dir.string() + " " + std::string(flags));
        EXPECT_EQ(r.code, 0) << flags;
        EXPECT_EQ(r.err, "") << flags;
    }
}

TEST_F(CommandLine, ScriptedBoutReplaysToTheSameReport) {
    const std::string input = Write("bout.txt",
                                    "# start a bout, then open and cancel the menu\n"
                                    "5 click TouchControl/GameOver\n"
                                    "90 click TouchControl/Menu\n"
                                    "95 click Dialogs/ConfirmWindow/Frame/Cancel\n");
    std::string reports[2];
    for (int i = 0; i < 2; ++i) {
        // Appended, not "p" + std::to_string(i): GCC 12 at -O3 warns falsely (-Wrestrict) on
        // a literal put in front of a temporary string.
        std::string name = std::to_string(i);
        const fs::path profile = dir / ("p" + name);
        name += ".json";
        const fs::path report = dir / std::string("r").append(name);
        const RunResult r =
            Exec("--headless --scene Game --frames 240 --seed 3 --profile " + profile.string() +
                 " --input " + input + " --report " + report.string());
        ASSERT_EQ(r.code, 0) << r.err;
        std::ifstream f(report);
        std::stringstream ss;
        ss << f.rdbuf();
        reports[i] = ss.str();
    }
    EXPECT_EQ(reports[0], reports[1]);
    const nlohmann::json j = nlohmann::json::parse(reports[0]);
    EXPECT_EQ(j["gameOver"], false);
    EXPECT_EQ(j["bannerVisible"], false);
    EXPECT_EQ(j["banner"], "-    Game Start    -");
    EXPECT_EQ(j["dialogShowing"], false);
    EXPECT_EQ(j["UserName2"], "#Waitor");
    EXPECT_NEAR(j["timeRemaining"].get<double>(), 300.0 - (240 - 5) / 60.0, 0.05);
    // By then the computer has closed in and may have landed its first blow; the two runs
    // above agree on it.
    EXPECT_GT(j["player"]["HP"].get<int>(), 0);
    EXPECT_LE(j["player"]["HP"].get<int>(), 100);
    int starts = 0;
    for (const auto& s : j["sounds"]) {
        if (s["clip"] != "start") continue;
        ++starts;
        EXPECT_GE(s["frame"].get<int>(), 5);
    }
    EXPECT_EQ(starts, 1);
}

// Headless frames wait for the game services: a sign-in from the command line, however long
// the store takes to check the password, has landed a few frames in, and two runs on fresh
// stores write the same report.
TEST_F(CommandLine, AnAccountRunIsSignedInOnTheSameFrameOnAnyMachine) {
    const std::string password = Write("password", "open sesame\n");
    std::string reports[2];
    for (int i = 0; i < 2; ++i) {
        const std::string run = "run" + std::to_string(i);
        const fs::path report = dir / (run + ".json");
        const RunResult r = Exec(
            "--headless --scene Login --frames 5 --profile " + (dir / run).string() +
            " --set services.database=" + (dir / run / "services.db").string() + " --account kim" +
            " --password-file " + password + " --report " + report.string());
        ASSERT_EQ(r.code, 0) << r.err;
        std::ifstream f(report);
        std::stringstream ss;
        ss << f.rdbuf();
        reports[i] = ss.str();
    }
    const nlohmann::json j = nlohmann::json::parse(reports[0]);
    EXPECT_EQ(j["services"]["signedIn"], true) << j["services"].dump();
    EXPECT_EQ(j["services"]["userName"], "kim");
    EXPECT_EQ(reports[0], reports[1]);
}

// --account signs in on the test panel as it does in the lobby, with no press of its Login.
TEST_F(CommandLine, AnAccountSignsInOnTheServicesTestPanel) {
    const std::string password = Write("password", "open sesame\n");
    const fs::path report = dir / "panel.json";
    const RunResult r =
        Exec("--headless --scene GPGSTest --frames 5 --profile " + (dir / "p").string() +
             " --set services.database=" + (dir / "services.db").string() +
             " --account kim --password-file " + password + " --report " + report.string());
    ASSERT_EQ(r.code, 0) << r.err;
    std::ifstream f(report);
    const nlohmann::json j = nlohmann::json::parse(f);
    EXPECT_EQ(j["scene"], "GPGSTest");
    EXPECT_EQ(j["services"]["signedIn"], true) << j["services"].dump();
    EXPECT_EQ(j["services"]["userName"], "kim");
}

// The context kind reaches the window's screen from the shipped setting, --set and --gles.
TEST_F(CommandLine, GlesComesFromTheSettingAndTheFlag) {
    const struct {
        std::vector<std::string> args;
        bool gles;
    } cases[] = {
        {{}, false},
        {{"--gles"}, true},
        {{"--set", "window.gles=true"}, true},
        {{"--gles", "--set", "window.gles=false"}, false},  // the later override wins
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--demo", "--profile", dir.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        AppOptions o;
        std::string error;
        ASSERT_TRUE(ParseOptions(args, o, error)) << error;
        const GameSession session = CreateSession(o);
        EXPECT_EQ(session.engine->screen().gles, c.gles) << testing::PrintToString(c.args);
    }
    EXPECT_NE(HelpText().find("--gles"), std::string::npos);
}

}  // namespace
