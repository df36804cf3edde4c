// The bot plays bout after bout as a player would, pressing the banner between them, and
// --bouts ends a headless run once that many bouts have a result.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;

class BotRun : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep runs side by side out of each other's directory.
        dir = fs::temp_directory_path() /
              ("zk-bouts-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A directory left under the same name goes first, so an old report cannot be read as a
        // new one; a missing one is no error.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Exit code and stderr of the game run with `args`.
    std::pair<int, std::string> Run(const std::string& args) {
        std::vector<std::string> argv =
            zktest::Words(std::string(ZK_GAME_EXE) + " --profile " + dir.string() + " " + args);
        zktest::ChildOptions options;
        options.output = "/dev/null";
        options.errors = zktest::ChildOptions::Errors::ToFile;
        options.errorsFile = (dir / "stderr.txt").string();
        const zktest::Finished f = zktest::RunToEnd(std::move(argv), std::move(options));
        // A child that yields no exit code gives -1, which matches neither the 0 nor the 2 the
        // tests expect.
        return {f.code.value_or(-1), f.errors};
    }
    // Parsing throws when the report is missing or malformed, which fails the test.
    nlohmann::json Report() { return nlohmann::json::parse(std::ifstream(dir / "report.json")); }
    fs::path dir;
};

TEST_F(BotRun, TheBotPlaysBoutAfterBoutUntilTheCountIsReached) {
    // The frame limit is only a ceiling: a run that reaches it fails the frame check below.
    const std::string bot =
        "--headless --scene Game --mode single --player-bot --seed 3 --frames 60000 --report " +
        (dir / "report.json").string();
    ASSERT_EQ(Run(bot + " --bouts 3").first, 0);
    const nlohmann::json r = Report();
    ASSERT_EQ(r["bouts"].size(), 3u);
    EXPECT_LT(r["frames"].get<int>(), 60000) << "the run ended with the third result";
    EXPECT_TRUE(r["bannerVisible"]);
    EXPECT_EQ(r["ScoreTotal"].get<int>(), 3) << "every bout was scored";

    // This run writes to the same path, so a stale report would still hold three bouts and fail
    // the count of one.
    ASSERT_EQ(Run(bot + " --stop-after-bout").first, 0);
    EXPECT_EQ(Report()["bouts"].size(), 1u);
}

TEST_F(BotRun, ABoutCountMustBeAWholeNumberAboveZero) {
    // Zero, a word, and no value at all, where the option ends the command line.
    for (const char* bad : {"--bouts 0", "--bouts many", "--bouts"}) {
        const auto [code, err] = Run(std::string("--headless ") + bad);
        EXPECT_EQ(code, 2) << bad;
        EXPECT_NE(err.find("--bouts"), std::string::npos) << bad << ": " << err;
    }
}

}  // namespace
