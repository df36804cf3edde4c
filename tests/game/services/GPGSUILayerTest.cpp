// The game-services test panel as a tester drives it: its own scene, every page's buttons
// clicked through the pointer and its fields typed into, against the embedded provider, with
// what the gateway did and what the labels show.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "game/services/CloudProviders.h"
#include "game/services/GPGSManager.h"
#include "game/services/GPGSUILayer.h"
#include "runtime/core/Log.h"
#include "runtime/platform/DeviceInfo.h"
#include "runtime/services/EmbeddedGameServices.h"
#include "runtime/storage/Config.h"
#include "runtime/ui/UiSystem.h"
#include "support/HeadlessGame.h"

namespace {

// Ends in a slash so a widget's path can be appended directly. Widgets outside the panel, such as
// the log panel's button, are clicked by their full path instead.
constexpr const char* kPanel = "GPGSTest/Panel/";

// Gives null when no kind goes by that name, which SetUp asserts on before anything is opened.
std::unique_ptr<CloudBackend> EmbeddedBackend() {
    for (const auto& kind : CloudKinds())
        if (kind.name == "Embedded") return kind.make();
    return nullptr;
}

// Matches only at the start of a line: rfind from position 0 cannot find the prefix further in.
// The capture runs from SetUp to TearDown, so counts add up over a whole test, and a check on one
// step has to compare with a count taken before it.
int Count(const std::string& prefix) {
    const auto& lines = rt::Log::Captured();
    return static_cast<int>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// One backend serves the whole test, while Open can replace the game in front of it with another
// one signed in to a different account.
class TestPanel : public ::testing::Test {
  protected:
    void SetUp() override {
        rt::Log::StartCapture();
        backend_ = EmbeddedBackend();
        ASSERT_NE(backend_, nullptr);
        Open("kim", "Kim");
    }
    // The game goes while the log is still captured. The backend, declared before the game, is
    // destroyed after it.
    void TearDown() override {
        game_.reset();
        rt::Log::StopCapture();
    }

    // The old game is gone before the next is built, so the fixture never holds two. The raw
    // pointer is taken before the move, because the engine owns the device afterwards, and the
    // provider is in place before the first frame runs.
    void Open(const std::string& account, const std::string& displayName) {
        game_.reset();
        game_ = std::make_unique<HeadlessGame>("GPGSTest");
        auto device = backend_->Device(account, displayName);
        services_ = dynamic_cast<rt::BackedGameServices*>(device.get());
        game_->engine().SetService<rt::GameServicesSdk>(std::move(device));
        game_->Step();
    }
    GPGSManager& manager() { return *GPGSManager::GetI(); }
    GPGSUILayer& panel() {
        return *game_->engine().scene().Find("GPGSTest/Panel")->GetComponent<GPGSUILayer>();
    }
    std::string UserLine() { return panel().UserInfoLabel->text; }
    const std::string& LogShown() { return manager().LogLabel.get()->text; }

    // Each frame starts once the provider has answered, so frames are counted, not time.
    bool StepUntil(const std::function<bool()>& done, int frames = 2000) {
        // The condition is tested before each frame, so one that already holds costs no frame, and
        // once more at the end, so the last frame counts too. It may therefore run twice in a row
        // and should have no side effects.
        for (int i = 0; i < frames && !done(); ++i) game_->Step();
        return done();
    }
    void Click(const std::string& path) {
        game_->Click(kPanel + path);
        game_->Step();
    }
    // Clicks the field, types `text` over what it held and clicks `button`.
    void TypeAndClick(const std::string& field, const std::string& text,
                      const std::string& button) {
        // All three fields are emptied, not just the one typed into, so no text from an earlier
        // call is left for the button to read. The script then spreads focus, typing and press
        // over frames 0, 1 and 2.
        panel().Score1Input->text.clear();
        panel().Score2Input->text.clear();
        panel().AchievementInput->text.clear();
        game_->Script("0 click " + std::string(kPanel) + field + "\n1 text " + text + "\n2 click " +
                      std::string(kPanel) + button + "\n");
    }
    // Press and release fall on separate frames, so Escape is not still held when the next step
    // begins.
    void CloseScreen() {
        game_->Script("0 key down escape\n1 key up escape\n");
        EXPECT_FALSE(game_->engine().ui().ModalOpen());
    }
    // False when the state has not become 1 within StepUntil's 2000 frames; a refused account ends
    // at 0.
    bool SignIn() {
        Click("Login");
        return StepUntil([&] { return manager().LoginState == 1; });
    }

    std::unique_ptr<CloudBackend> backend_;
    std::unique_ptr<HeadlessGame> game_;
    // Borrowed from the engine's service, so it is good only until the next Open or TearDown.
    rt::BackedGameServices* services_ = nullptr;
};

TEST_F(TestPanel, TabsShowExactlyOnePage) {
    // One letter for each visible page, so a single comparison checks that the right page is up
    // and that the other two are hidden: two pages at once would give, say, "LA".
    auto shown = [&] {
        return std::string(game_->Visible(std::string(kPanel) + "LeaderBoard") ? "L" : "") +
               (game_->Visible(std::string(kPanel) + "Achievement") ? "A" : "") +
               (game_->Visible(std::string(kPanel) + "CloudSaveNLoad") ? "C" : "");
    };
    EXPECT_EQ(shown(), "L");
    Click("TabAchievements");
    EXPECT_EQ(shown(), "A");
    Click("TabSaveLoad");
    EXPECT_EQ(shown(), "C");
    Click("TabLeaderboard");
    EXPECT_EQ(shown(), "L");
}

TEST_F(TestPanel, UserLineFollowsSignInAndSignOut) {
    EXPECT_EQ(UserLine(), "Logout");
    ASSERT_TRUE(SignIn());
    EXPECT_EQ(UserLine(), "UserData : Kim");
    const auto user = services_->User();
    ASSERT_TRUE(user);
    // Called directly, this rewrites the short line left by the sign-in in its longer form: id,
    // name, number of friends and avatar image.
    panel().UpdateLoginBTN();
    EXPECT_EQ(UserLine(), "UserData : " + user->id + ", Kim, " +
                              std::to_string(user->friends.size()) + ", " + user->avatarImage);
    Click("Logout");
    EXPECT_FALSE(services_->SignedIn());
    EXPECT_EQ(UserLine(), "Logout");
    EXPECT_EQ(manager().UserName, "Kim");  // the gateway keeps the last name; the line does not

    // An account the provider refuses (a comma in its display name).
    Open("ann", "Ann, the second");
    Click("Login");
    // A refused sign-in reads differently from never having tried, which shows "Logout". Waiting
    // for the exact text keeps the two apart.
    ASSERT_TRUE(StepUntil([&] { return UserLine() == "Not Login"; })) << UserLine();
    EXPECT_EQ(manager().LoginState, 0);
}

TEST_F(TestPanel, LeaderboardPageReportsTheTypedScore) {
    // Signed out, the screen does not open.
    Click("LeaderBoard/ShowLeaderboard");
    EXPECT_EQ(services_->screenRequested(), "");

    // The report signs in again by itself, then reports.
    TypeAndClick("LeaderBoard/Score1", "1234", "LeaderBoard/ReportScore1");
    // Waits for an answer of either kind. A failed report then shows up at once in the "Ok" counts
    // below instead of using up the frame limit.
    ASSERT_TRUE(StepUntil([] { return Count("ReportScore ") > 0; }));
    EXPECT_EQ(Count("Authenticate Ok"), 1);
    EXPECT_EQ(Count("ReportScore Ok"), 1);
    EXPECT_NE(LogShown().find("Authenticate Ok\nReportScore Ok\n"), std::string::npos)
        << LogShown();
    EXPECT_TRUE(services_->SignedIn());
    // The panel's sign-in names the game's board as the screen's default.
    ASSERT_TRUE(SignIn());
    Click("LeaderBoard/ShowLeaderboard");
    EXPECT_EQ(services_->screenRequested(), "leaderboard:local-leaderboard");
    // It opens over the panel, and Escape gives the panel back.
    game_->Step();
    EXPECT_TRUE(game_->Visible("ServicesScreens/Leaderboard"));
    CloseScreen();

    // Fields that hold no whole number stop before the gateway is asked anything.
    for (const char* bad : {"12a", "1.5", "99999999999999999999", "-"}) {
        // The four texts fail in different ways: a trailing letter, a fraction, twenty digits that
        // do not fit in 64 bits, and a sign without digits. Each must add one exception line,
        // while the "Authenticate " count stays at the 1 left by the first report.
        const int errors = Count("FormatException");
        TypeAndClick("LeaderBoard/Score1", bad, "LeaderBoard/ReportScore1");
        game_->Step(5);
        EXPECT_EQ(Count("FormatException"), errors + 1) << bad;
        EXPECT_EQ(Count("Authenticate "), 1) << bad;
    }
    // The second score is parsed, and goes nowhere.
    TypeAndClick("LeaderBoard/Score2", "-77", "LeaderBoard/ReportScore2");
    game_->Step(5);
    EXPECT_EQ(Count("Authenticate "), 1);
    const int errors = Count("FormatException");
    TypeAndClick("LeaderBoard/Score2", "x", "LeaderBoard/ReportScore2");
    EXPECT_EQ(Count("FormatException"), errors + 1);
}

TEST_F(TestPanel, AchievementPageUnlocksOnceLoadsAndSetsProgress) {
    Click("TabAchievements");
    Click("Achievement/ShowAchievements");
    EXPECT_EQ(services_->screenRequested(), "");
    ASSERT_TRUE(SignIn());
    Click("Achievement/ShowAchievements");
    EXPECT_EQ(services_->screenRequested(), "achievements");
    game_->Step();
    EXPECT_TRUE(game_->Visible("ServicesScreens/Achievements"));
    CloseScreen();

    // The second click comes before the first answer is awaited. Both requests are logged, but
    // only one result may follow, and the 20 extra frames give a second one time to appear.
    Click("Achievement/Unlock");
    Click("Achievement/Unlock");
    ASSERT_TRUE(StepUntil([] { return Count("UnlockAchievement Result : ") > 0; }));
    game_->Step(20);
    EXPECT_EQ(Count("UnlockAchievement : local-achievement-level"), 2);
    EXPECT_EQ(Count("UnlockAchievement Result : local-achievement-level, True"), 1);

    Click("Achievement/LoadAchievements");
    ASSERT_TRUE(StepUntil([] { return Count("Data 0 : ") > 0; }));
    EXPECT_EQ(Count("Data 0 : local-achievement-level, True, "), 1);
    EXPECT_EQ(Count("UnlockAchievement Result : "), 1);  // the load's own unlock sends nothing more

    TypeAndClick("Achievement/Percent", "abc", "Achievement/SetProgress");
    EXPECT_EQ(Count("FormatException"), 1);
    // Without the " : " the prefix covers both the request line and the result line, so zero means
    // that the gateway was not reached at all.
    EXPECT_EQ(Count("DirectAchievementData"), 0);
    // Unlike the score fields, which refuse "1.5", the percentage takes a fraction.
    TypeAndClick("Achievement/Percent", "62.5", "Achievement/SetProgress");
    ASSERT_TRUE(StepUntil([] { return Count("DirectAchievementData Result : ") > 0; }));
    EXPECT_EQ(Count("DirectAchievementData : local-achievement-level, 62.5, 1, True"), 1);
    EXPECT_EQ(Count("DirectAchievementData Result : local-achievement-level, 62.5, True"), 1);
}

TEST_F(TestPanel, SaveAndLoadPageDrivesTheCloudSaves) {
    Click("TabSaveLoad");
    // Signed out: the save picker does not open and nothing is saved.
    Click("CloudSaveNLoad/SelectSave");
    game_->Step(5);
    EXPECT_FALSE(services_->picker());
    EXPECT_EQ(Count("Saving progress to the cloud..."), 0);

    ASSERT_TRUE(SignIn());
    // Save before any load: the record is never written over one not yet read.
    Click("CloudSaveNLoad/Save");
    game_->Step(5);
    EXPECT_EQ(Count("Saving progress to the cloud..."), 0);

    Click("CloudSaveNLoad/Load");
    // The load ends in state 1 here; CrossDeviceProcessTest sees 2 after a saved record has been
    // loaded. Only after this wait does the test go on to save.
    ASSERT_TRUE(StepUntil([&] { return manager().LoadState == 1; }));

    // Set by hand so that the text read back from the snapshot can be compared exactly.
    manager().saveText = "Kim,3,20,12,8";
    Click("CloudSaveNLoad/SelectSave");
    ASSERT_TRUE(services_->picker());
    EXPECT_EQ(services_->picker()->title, "Save game progress");
    services_->PickNewSnapshot();
    ASSERT_TRUE(StepUntil([] { return Count("Game Saved Game at ") > 0; }));
    std::string written;
    for (const auto& l : rt::Log::Captured()) {
        std::smatch m;
        // The new snapshot's name is not known beforehand, so it is taken from the log: "save", an
        // optional minus and exactly 19 digits, up to the comma. From "Saving to
        // Snapshot(save-5233041986427387904," the group yields "save-5233041986427387904".
        if (std::regex_search(l, m, std::regex("^Saving to Snapshot\\((save-?\\d{19}),")))
            written = m[1];
    }
    ASSERT_FALSE(written.empty());
    // Read through the provider, not the gateway, so this checks what was stored and not what the
    // gateway still holds in memory.
    EXPECT_EQ(ReadBack(*services_, written), "Kim,3,20,12,8");

    Click("CloudSaveNLoad/SelectLoad");
    ASSERT_TRUE(services_->picker());
    EXPECT_EQ(services_->picker()->title, "Select saved game to load");
    // Closing the picker without a choice must come back as a selection error, not as silence.
    services_->ClosePicker();
    game_->Step(5);
    EXPECT_GE(Count("Error selecting save game: "), 1);

    // The log label shows the answers, and Clear Log empties label and buffer.
    EXPECT_NE(LogShown().find("Game Saved Game at "), std::string::npos);
    game_->Click("GPGSTest/LogPanel/ClearLog");
    game_->Step();
    EXPECT_EQ(LogShown(), "");
    EXPECT_EQ(manager().logText, "");
}

TEST(TestPanelLog, KeepsOnlyTheLatestLines) {
    HeadlessGame game("GPGSTest");
    game.Step();
    GPGSManager& g = *GPGSManager::GetI();
    for (size_t i = 0; i < GPGSManager::kLogLines + 5; ++i) g.AddLog("line " + std::to_string(i));
    EXPECT_EQ(std::count(g.logText.begin(), g.logText.end(), '\n'),
              static_cast<long>(GPGSManager::kLogLines));
    EXPECT_EQ(g.logText.rfind("line 5\n", 0), 0u) << g.logText;
    EXPECT_EQ(g.LogLabel.get()->text, g.logText);
}

TEST(TestPanelLobby, TheLobbyOffersThePanelOnDeveloperDevicesOnly) {
    struct Case {
        const char* device;
        bool shown;
    };
    for (const Case c : {Case{"0123456789abcdef0123456789abcdef", false}, Case{"", true}}) {
        // Built only to read the configured developer ids, so the test follows the list when it
        // changes. The id has to be set before the second game is built, because that game's lobby
        // is the one under test.
        HeadlessGame probe("Login");
        std::string device = c.device;
        if (c.shown) {
            const auto ids = probe.engine().config().GetStringList("developerDeviceIds");
            ASSERT_FALSE(ids.empty());
            device = ids.front();
        }
        rt::SetDeviceIdForTesting(device);
        {
            HeadlessGame game("Login");
            game.Step();
            EXPECT_EQ(game.Visible("Lobby/GPGSTest"), c.shown) << device;
            if (c.shown) {
                game.Click("Lobby/GPGSTest");
                game.Step(3);
                EXPECT_NE(game.engine().scene().Find("GPGSTest/Panel"), nullptr);
            }
        }
        // The id is set outside any game object and would otherwise carry over into the next case
        // and later tests.
        rt::SetDeviceIdForTesting("");
    }
}

}  // namespace
