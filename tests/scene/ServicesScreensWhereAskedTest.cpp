// The game-services screens open in the scene that asks for them, one at a time, or not at
// all: the test panel's buttons open them over the panel, a screen asked for last replaces the
// one open, and nothing asked for in one scene turns up later in another. Also the dimmed
// Online Play, which says why.
#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "game/lobby/LoginRoom.h"
#include "game/services/GPGSManager.h"
#include "runtime/platform/TempDir.h"
#include "runtime/services/EmbeddedGameServices.h"
#include "runtime/ui/Button.h"
#include "runtime/ui/Label.h"
#include "runtime/ui/UiSystem.h"
#include "support/HeadlessGame.h"

namespace {

constexpr const char* kPanel = "GPGSTest/Panel/";
constexpr const char* kBoard = "ServicesScreens/Leaderboard";
constexpr const char* kAchievements = "ServicesScreens/Achievements";
constexpr const char* kPicker = "ServicesScreens/SavedGames";
constexpr const char* kSignIn = "ServicesScreens/SignIn";

class ScreensWhereAsked : public ::testing::Test {
  protected:
    // The scene `scene` on an embedded provider over the test's own store.
    void Open(const std::string& scene, std::optional<rt::ServicesCredentials> who) {
        game_ = std::make_unique<HeadlessGame>("Unregistered");
        rt::Engine& e = game_->engine();
        rt::EmbeddedServicesOptions options;
        options.dbPath = (dir_ / "services.db").string();
        options.boards = {{"local-leaderboard", "Ranking", true}};
        options.achievements = {{"local-achievement-level", "Level", "", 100, false}};
        options.store.pwhashOpsLimit = crypto_pwhash_OPSLIMIT_MIN;
        options.store.pwhashMemLimit = crypto_pwhash_MEMLIMIT_MIN;
        auto provider = std::make_unique<rt::EmbeddedGameServices>(options);
        if (who) provider->SetCredentials(*who);
        provider_ = provider.get();
        e.SetService<rt::GameServicesSdk>(std::move(provider));
        e.LoadScene(scene);
        game_->Step();
    }
    bool StepUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 600 && !done(); ++i) game_->Step();
        return done();
    }
    void Click(const std::string& path) {
        game_->Click(path);
        game_->Step(2);
    }
    bool SignIn() {
        Click(std::string(kPanel) + "Login");
        return StepUntil([&] { return provider_->SignedIn(); });
    }
    // Which of the three screens show, as "B", "A" and "P".
    std::string Shown() {
        return std::string(game_->Visible(kBoard) ? "B" : "") +
               (game_->Visible(kAchievements) ? "A" : "") + (game_->Visible(kPicker) ? "P" : "");
    }

    rt::test::TempDir dir_;
    std::unique_ptr<HeadlessGame> game_;
    rt::EmbeddedGameServices* provider_ = nullptr;
    const rt::ServicesCredentials kim_{"kim", "open sesame", "Kim"};
};

TEST_F(ScreensWhereAsked, ThePanelsButtonsOpenTheirScreensOverThePanel) {
    Open("GPGSTest", kim_);
    ASSERT_TRUE(SignIn());
    Click(std::string(kPanel) + "LeaderBoard/ShowLeaderboard");
    EXPECT_EQ(Shown(), "B");
    game_->Step();
    EXPECT_TRUE(game_->engine().ui().ModalOpen()) << "the panel behind waits";
    Click(std::string(kBoard) + "/Frame/Close");
    EXPECT_EQ(Shown(), "");

    Click(std::string(kPanel) + "TabAchievements");
    Click(std::string(kPanel) + "Achievement/ShowAchievements");
    EXPECT_EQ(Shown(), "A");
    Click(std::string(kAchievements) + "/Frame/Close");

    Click(std::string(kPanel) + "TabSaveLoad");
    Click(std::string(kPanel) + "CloudSaveNLoad/SelectLoad");
    EXPECT_EQ(Shown(), "P");
    game_->Script("0 key down escape\n1 key up escape\n");
    EXPECT_EQ(Shown(), "");
    EXPECT_FALSE(provider_->picker()) << "Escape answered the picker";
}

// Screens asked for while another is open (the cloud save's picker over the leaderboard, say)
// never stack: the last one asked for is the one that shows, and a picker it replaces is
// answered as closed.
TEST_F(ScreensWhereAsked, TheScreenAskedForLastReplacesTheOneOpen) {
    Open("GPGSTest", kim_);
    ASSERT_TRUE(SignIn());
    Click(std::string(kPanel) + "LeaderBoard/ShowLeaderboard");
    ASSERT_EQ(Shown(), "B");
    GPGSManager::GetI()->SaveToCloud("");
    game_->Step(2);
    EXPECT_EQ(Shown(), "P");
    GPGSManager::GetI()->ShowAchievementsUI();
    game_->Step(2);
    EXPECT_EQ(Shown(), "A");
    EXPECT_FALSE(provider_->picker()) << "the picker it replaced was answered";
    GPGSManager::GetI()->ShowLeaderboardUI();
    game_->Step(2);
    EXPECT_EQ(Shown(), "B");
}

// The old fault: screens asked for on the panel opened later in the lobby, the picker over the
// leaderboard. Asked for on the frame the panel is left, they open nowhere.
TEST_F(ScreensWhereAsked, NothingAskedForOnThePanelOpensLaterInTheLobby) {
    Open("GPGSTest", kim_);
    ASSERT_TRUE(SignIn());
    Click(std::string(kPanel) + "TabSaveLoad");
    provider_->ShowLeaderboard("");
    GPGSManager::GetI()->SaveToCloud("");
    game_->engine().LoadScene("Login");
    game_->Step(5);
    ASSERT_EQ(game_->engine().scene().name(), "Login");
    EXPECT_EQ(Shown(), "");
    EXPECT_FALSE(game_->engine().ui().ModalOpen());
    EXPECT_EQ(provider_->screenRequested(), "");
    EXPECT_FALSE(provider_->picker());
    // The lobby's own button still opens the board, in the lobby.
    ASSERT_TRUE(StepUntil([&] {
        auto* rank = game_->engine().scene().Find("Lobby/Rank")->GetComponent<rt::Button>();
        return rank->interactable;
    }));
    Click("Lobby/Rank");
    EXPECT_EQ(Shown(), "B");
}

// The match has no screens: what it asks for is not shown when the lobby comes back.
TEST_F(ScreensWhereAsked, AScreenAskedForInTheMatchDoesNotOpenInTheLobby) {
    Open("Game", kim_);
    GPGSManager* services = GPGSManager::GetI();
    ASSERT_NE(services, nullptr);
    services->LogIn();
    ASSERT_TRUE(StepUntil([&] { return provider_->SignedIn(); }));
    services->ShowLeaderboardUI();
    ASSERT_NE(provider_->screenRequested(), "");
    game_->engine().LoadScene("Login");
    game_->Step(5);
    EXPECT_EQ(Shown(), "");
}

// Login on the panel with no account given to the game asks for one, as the lobby's prompt
// does; with one given (--account) it signs straight in.
TEST_F(ScreensWhereAsked, ThePanelsLoginAsksForAnAccountWhenTheGameHasNone) {
    Open("GPGSTest", std::nullopt);
    EXPECT_FALSE(game_->Visible(kSignIn));
    Click(std::string(kPanel) + "Login");
    ASSERT_TRUE(StepUntil([&] { return game_->Visible(kSignIn); }));
    EXPECT_FALSE(provider_->SignedIn());
}

// Online Play is dimmed while it cannot start a match, with the reason under it; signed in it
// lights up and the reason goes.
TEST_F(ScreensWhereAsked, OnlinePlaySaysWhyItIsDimmed) {
    Open("Login", std::nullopt);
    game_->Step(3);
    auto* online = game_->engine().scene().Find("Lobby/OnlineGame")->GetComponent<rt::Button>();
    auto* reason = game_->engine().scene().Find("Lobby/OnlineReason")->GetComponent<rt::Label>();
    EXPECT_FALSE(online->interactable);
    EXPECT_EQ(reason->text, LoginRoom::kSignInFirst);
    EXPECT_TRUE(online->Dimmed());
    Click("Lobby/OnlineGame");
    EXPECT_EQ(game_->engine().scene().name(), "Login") << "a dimmed button starts nothing";

    // Signed in through the prompt's dialog.
    Click("ServicesScreens/SignInPrompt");
    ASSERT_TRUE(StepUntil([&] { return game_->Visible(kSignIn); }));
    game_->Script(
        "0 click ServicesScreens/SignIn/Frame/Account\n1 text kim\n"
        "3 click ServicesScreens/SignIn/Frame/Password\n4 text open sesame\n"
        "6 click ServicesScreens/SignIn/Frame/Create\n");
    ASSERT_TRUE(StepUntil([&] { return provider_->SignedIn() && online->interactable; }));
    EXPECT_EQ(reason->text, "");

    // Each reason in turn: the version check first, then the sign-in.
    EXPECT_STREQ(LoginRoom::OnlineRefusal(1, true), LoginRoom::kCheckingVersion);
    EXPECT_STREQ(LoginRoom::OnlineRefusal(2, true), LoginRoom::kUpdateFirst);
    EXPECT_STREQ(LoginRoom::OnlineRefusal(0, false), LoginRoom::kSignInFirst);
    EXPECT_STREQ(LoginRoom::OnlineRefusal(0, true), "");
}

}  // namespace
