// Signing in from the command line: --account and --password-file put the lobby in the
// account without a dialog, on the embedded store, and the report shows the services state.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/GameApp.h"
#include "app/MatchReport.h"
#include "game/services/GPGSManager.h"
#include "runtime/core/Assets.h"
#include "runtime/core/Log.h"
#include "runtime/platform/TempDir.h"
#include "runtime/storage/Config.h"
#include "runtime/ui/Label.h"
#include "support/HeadlessGame.h"

namespace {

// Runs the lobby without a display, signing in from command-line options, and checks the outcome
// through the manager, the login label, the log and the JSON report. OpenLobby parses the
// arguments, builds the services provider and steps one frame; StepUntil then drives frames until
// the sign-in settles. Both lobbies opened in a test share one database directory, so an account
// made by the first is there for the second.
class AccountFlags : public ::testing::Test {
  protected:
    void SetUp() override { rt::Log::StartCapture(); }
    void TearDown() override {
        // The game goes first, so whatever it logs while shutting down still falls inside the
        // capture.
        game_.reset();
        rt::Log::StopCapture();
    }
    // Opens the lobby with the provider the game builds from `args`.
    GPGSManager& OpenLobby(const std::vector<std::string>& args) {
        AppOptions o;
        std::string error;
        EXPECT_TRUE(ParseOptions(args, o, error)) << error;
        rt::Config config;
        config.LoadDefaults(rt::Assets::Path("config.json"));
        EXPECT_TRUE(
            config.ApplyOverride("services.database=" + (dir_ / "data" / "services.db").string()));
        // Assigning alone would build the new game while the old one still lived. Don't use the
        // manager reference from an earlier call past this point.
        game_.reset();
        game_ = std::make_unique<HeadlessGame>("Login");
        // Set before the first Step, so the provider is in place when the lobby's first frame
        // runs.
        game_->engine().SetService<rt::GameServicesSdk>(CreateGameServices(config, o));
        game_->Step();
        return *GPGSManager::GetI();
    }
    // Steps until `done`, for at most 600 frames: each frame waits for the password hash.
    bool StepUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 600 && !done(); ++i) game_->Step();
        // Asked once more, so a condition met by the 600th step still counts.
        return done();
    }
    std::string LoginId() {
        rt::GameObject* g = game_->engine().scene().Find("Lobby/LoginID");
        // "?" marks a missing object or label, keeping it apart from the empty text expected after
        // a refusal.
        return g && g->GetComponent<rt::Label>() ? g->GetComponent<rt::Label>()->text : "?";
    }

    rt::test::TempDir dir_;
    std::unique_ptr<HeadlessGame> game_;
};

TEST_F(AccountFlags, SignInAtLobbyStartCreatesTheAccountThenRefusesAWrongPassword) {
    const std::string right = (dir_ / "right").string(), wrong = (dir_ / "wrong").string();
    rt::test::WriteBytes(right, "open sesame\n");
    rt::test::WriteBytes(wrong, "open barley\n");

    GPGSManager& first = OpenLobby({"--account", "kim", "--password-file", right});
    ASSERT_TRUE(StepUntil([&] { return first.LoginState == 2; }));
    EXPECT_EQ(LoginId(), "kim");
    nlohmann::json report = BuildReport(game_->engine());
    ASSERT_TRUE(report.contains("services"));
    EXPECT_EQ(report["services"]["signedIn"], true);
    EXPECT_EQ(report["services"]["userName"], "kim");
    EXPECT_EQ(report["services"]["LoginState"], 2);
    EXPECT_EQ(report["services"]["LoadState"], 0);
    EXPECT_EQ(report["services"]["GameTotal"], 0);

    GPGSManager& again = OpenLobby({"--account", "kim", "--password-file", wrong});
    // Capture has run since SetUp, so the count spans both lobbies.
    ASSERT_TRUE(StepUntil([&] { return rt::Log::CountCaptured("Login Fail ") == 1; }));
    EXPECT_FALSE(again.Authenticated());
    EXPECT_EQ(LoginId(), "");
    report = BuildReport(game_->engine());
    EXPECT_EQ(report["services"]["signedIn"], false);
    EXPECT_EQ(report["services"]["LoginState"], 0);
}

TEST(AccountFlagOptions, AccountAndPasswordFileGoTogether) {
    // Each flag is given without the other; both orders must give the same message.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--account", "kim"},
          std::vector<std::string>{"--password-file", "/x"}}) {
        AppOptions o;
        std::string error;
        EXPECT_FALSE(ParseOptions(args, o, error));
        EXPECT_EQ(error, "--account and --password-file go together");
    }
}

}  // namespace
