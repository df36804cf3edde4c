// The lobby scene, headless: what a first start stores, the trigger capture, the play buttons,
// the resolution rule and the quit paths, through the real widgets and the real input phase.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "game/lobby/ConfigData.h"
#include "game/lobby/DialogManager.h"
#include "game/lobby/LoginRoom.h"
#include "game/lobby/PrefKeys.h"
#include "game/scenes/GameScene.h"
#include "game/scenes/LobbyScene.h"
#include "game/services/AndJava.h"
#include "game/services/AndroidManager.h"
#include "game/services/GPGSManager.h"
#include "runtime/core/Log.h"
#include "runtime/input/Input.h"
#include "runtime/platform/DeviceInfo.h"
#include "runtime/platform/NativeBridge.h"
#include "runtime/storage/Config.h"
#include "runtime/storage/CredentialStore.h"
#include "runtime/storage/MemoryPreferenceStore.h"
#include "runtime/ui/Button.h"
#include "runtime/ui/Dropdown.h"
#include "runtime/ui/InputField.h"
#include "runtime/ui/Label.h"
#include "runtime/ui/Toggle.h"
#include "support/AccountServices.h"
#include "support/HeadlessGame.h"
#include "support/PollUntil.h"

namespace {

using Preset = std::function<void(rt::PreferenceStore&)>;

// A port on 127.0.0.1 that is bound but never listens: every connection to it is refused at
// once, so the version check fails fast and the lobby opens fully.
class RefusedPort {
  public:
    RefusedPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~RefusedPort() { ::close(fd_); }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/version.txt"; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// A port on 127.0.0.1 that listens but never accepts: the kernel completes the connection and
// takes the request, and no answer ever comes, so the version check stays running.
class SilentPort {
  public:
    SilentPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~SilentPort() { Close(); }
    // Closing the listener resets the connection it never took, so the check fails at once.
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/version.txt"; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

class Lobby : public ::testing::Test {
  protected:
    void SetUp() override { rt::Log::StartCapture(); }
    void TearDown() override {
        game_.reset();
        rt::Log::StopCapture();
        rt::SetDeviceIdForTesting("");
    }

    // Loads the lobby on a store prepared by `preset`; `beforeLoad` sees the engine first.
    void Open(const Preset& preset = {}, const std::function<void(rt::Engine&)>& beforeLoad = {}) {
        // No scene of that name: the engine stays empty until the lobby below is loaded.
        game_ = std::make_unique<HeadlessGame>("Unregistered", preset);
        rt::Engine& e = engine();
        ASSERT_TRUE(e.config().ApplyOverride("versionPageUrl=" + page_.Url()));
        if (beforeLoad) beforeLoad(e);
        e.RegisterScene("Login", BuildLobbyScene);
        e.LoadScene("Login");
        game().Step();
    }
    // Loads the lobby with a provider whose player is signed in already, or signs in when asked
    // (unless `accepts` is false). The engine owns the provider.
    AccountServices& OpenWithAccount(bool signedIn, bool accepts = true) {
        AccountServices* services = nullptr;
        Open({}, [&](rt::Engine& e) {
            auto provider = std::make_unique<AccountServices>(signedIn);
            provider->accepts = accepts;
            services = provider.get();
            e.SetService<rt::GameServicesSdk>(std::move(provider));
        });
        return *services;
    }
    // Lets the version check fail, and steps until it has given up. Until then the page never
    // answers, so a test sees the check running however slow the machine is.
    void WaitForCheck() {
        page_.Close();
        zktest::PollUntil(std::chrono::seconds(20), [&] {
            if (room().versionState == 0) return true;
            game().Step();
            return false;
        });
        ASSERT_EQ(room().versionState, 0);
    }

    HeadlessGame& game() { return *game_; }
    rt::Engine& engine() { return game_->engine(); }
    rt::MemoryPreferenceStore& prefs() { return game_->prefs(); }
    LoginRoom& room() { return *engine().scene().FindObjectOfType<LoginRoom>(); }
    ConfigData& config() { return *ConfigData::GetI(); }
    template <class W>
    W& widget(const std::string& path) {
        rt::GameObject* g = engine().scene().Find(path);
        EXPECT_NE(g, nullptr) << path;
        return *g->GetComponent<W>();
    }
    std::string label(const std::string& path) { return widget<rt::Label>(path).text; }
    bool Has(const char* key) { return prefs().HasKey(key); }
    void Hold(std::vector<int> codes) {
        game().Next([codes](rt::Engine& e) {
            for (int c : codes) e.input().FeedButton(c, true);
        });
    }

    SilentPort page_;
    std::unique_ptr<HeadlessGame> game_;
};

// A fresh device: both switches on and written once, the default trigger buttons, empty
// account fields, the first action in both lists, and the version line from the package.
TEST_F(Lobby, FirstStartOnAnEmptyStoreWritesTheDefaults) {
    Open();
    EXPECT_EQ(prefs().GetInt(prefkeys::Sound), 1);
    EXPECT_EQ(prefs().GetInt(prefkeys::Animation), 1);
    EXPECT_GE(prefs().FlushCount(), 2);
    EXPECT_FALSE(Has(prefkeys::BT_LT));
    EXPECT_FALSE(Has(prefkeys::BT_RT));
    EXPECT_EQ(room().BT_LT, 336);
    EXPECT_EQ(room().BT_RT, 337);
    EXPECT_EQ(config().config_LT, 336);
    EXPECT_EQ(config().config_RT, 337);
    EXPECT_TRUE(config().config_Sound);
    EXPECT_TRUE(config().config_Animation);
    EXPECT_TRUE(widget<rt::Toggle>("Lobby/Sound").isOn);
    EXPECT_TRUE(widget<rt::Toggle>("Lobby/Animation").isOn);
    EXPECT_EQ(widget<rt::Dropdown>("Lobby/Drop").value(), 0);
    EXPECT_EQ(widget<rt::Dropdown>("Lobby/Drop2").value(), 0);
    EXPECT_EQ(widget<rt::Dropdown>("Lobby/Drop").options.size(), 12u);
    // The computer starts at Normal without a word in the store.
    EXPECT_EQ(widget<rt::Dropdown>("Lobby/Difficulty").options,
              (std::vector<std::string>{"Easy", "Normal", "Hard"}));
    EXPECT_EQ(widget<rt::Dropdown>("Lobby/Difficulty").CaptionText(), "Normal");
    EXPECT_FALSE(Has(prefkeys::Difficulty));
    EXPECT_EQ(widget<rt::InputField>("Lobby/ID").text, "");
    EXPECT_EQ(widget<rt::InputField>("Lobby/PW").text, "");
    EXPECT_TRUE(widget<rt::InputField>("Lobby/PW").password);
    EXPECT_EQ(config().config_Mode, 0);
    EXPECT_EQ(label("Lobby/Version"), "Zandokai 1.12.112");
    // Signed out: online play and the leaderboard stay closed.
    EXPECT_FALSE(widget<rt::Button>("Lobby/Login").interactable);
    EXPECT_FALSE(widget<rt::Button>("Lobby/Rank").interactable);
    EXPECT_FALSE(widget<rt::Button>("Lobby/Achievements").interactable);
    EXPECT_EQ(label("Lobby/LoginID"), "");
}

// Without a ConfigData (here: the scene's copy is not the first one, so it removes itself)
// the steps that copy the store into it and it into the widgets are skipped whole: nothing
// is written to the store, the widgets keep their scene values and the bindings their
// defaults. The version line, the version check and the sign-in still run.
TEST_F(Lobby, WithoutConfigDataTheCopyStepsAreSkippedWhole) {
    Open({}, [](rt::Engine&) { ConfigData::instanceCount = 1; });
    EXPECT_EQ(ConfigData::GetI(), nullptr);
    EXPECT_TRUE(prefs().Entries().empty());
    EXPECT_EQ(prefs().FlushCount(), 0);
    EXPECT_EQ(room().BT_LT, 336);
    EXPECT_EQ(room().BT_RT, 337);
    EXPECT_EQ(widget<rt::InputField>("Lobby/ID").text, "");
    EXPECT_EQ(label("Lobby/Version"), "Zandokai 1.12.112");
    EXPECT_FALSE(widget<rt::Button>("Lobby/Login").interactable);
    WaitForCheck();
}

// Stored switches are read back (1 is on, anything else off) and not rewritten.
TEST_F(Lobby, StoredSettingsFillTheWidgets) {
    Open([](rt::PreferenceStore& p) {
        p.SetInt(prefkeys::Sound, 0);
        p.SetInt(prefkeys::Animation, 2);
        p.SetInt(prefkeys::AL, 3);
        p.SetInt(prefkeys::AL2, 11);
        p.SetString(prefkeys::ID, "walker");
    });
    EXPECT_FALSE(widget<rt::Toggle>("Lobby/Sound").isOn);
    EXPECT_FALSE(widget<rt::Toggle>("Lobby/Animation").isOn);
    EXPECT_FALSE(config().config_Sound);
    EXPECT_FALSE(config().config_Animation);
    EXPECT_EQ(prefs().GetInt(prefkeys::Animation), 2);
    EXPECT_EQ(widget<rt::Dropdown>("Lobby/Drop").value(), 3);
    EXPECT_EQ(widget<rt::Dropdown>("Lobby/Drop2").value(), 11);
    EXPECT_EQ(config().config_AL, 3);
    EXPECT_EQ(config().config_AL2, 11);
    EXPECT_EQ(widget<rt::InputField>("Lobby/ID").text, "walker");
}

struct StoredCode {
    int stored;
    int lt;
    const char* shown;
};

class LobbyStoredCode : public Lobby, public ::testing::WithParamInterface<StoredCode> {};

// Out-of-range codes fall back to button 0, an absent (0) one to the default button.
TEST_P(LobbyStoredCode, MapsToAButtonCode) {
    const StoredCode c = GetParam();
    Open([&](rt::PreferenceStore& p) { p.SetInt(prefkeys::BT_LT, c.stored); });
    EXPECT_EQ(room().BT_LT, c.lt);
    EXPECT_EQ(config().config_LT, c.lt);
    EXPECT_EQ(room().BT_RT, 337);
    game().Click("Lobby/LT");
    game().Step();
    EXPECT_EQ(widget<rt::Label>("Dialogs/ConfirmWindow/Frame/Title").text,
              std::string(" JoyStick LT key = ") + c.shown);
}

INSTANTIATE_TEST_SUITE_P(LobbyCodes, LobbyStoredCode,
                         ::testing::Values(StoredCode{500, 330, "JoystickButton0"},
                                           StoredCode{0, 336, "JoystickButton6"},
                                           StoredCode{345, 345, "JoystickButton15"},
                                           StoredCode{329, 330, "JoystickButton0"},
                                           StoredCode{-336, 330, "JoystickButton0"}),
                         [](const ::testing::TestParamInfo<StoredCode>& i) {
                             return "Stored" + std::to_string(i.index) + "Gives" +
                                    std::to_string(i.param.lt);
                         });

struct Trigger {
    const char* button;
    const char* key;
    const char* title;
    int mode;
};

class LobbyCapture : public Lobby, public ::testing::WithParamInterface<Trigger> {};

// Holding buttons 3 and 7 together records the lower one; OK stores and flushes it, and the
// other trigger's binding is left alone.
TEST_P(LobbyCapture, RecordsTheLowestHeldButtonAndOkSavesIt) {
    const Trigger t = GetParam();
    Open();
    game().Click(std::string("Lobby/") + t.button);
    game().Step();
    EXPECT_EQ(room().keyCaptureMode, t.mode);
    ASSERT_TRUE(DialogManager::Instance().IsShowing());
    EXPECT_EQ(widget<rt::Label>("Dialogs/ConfirmWindow/Frame/Message").text,
              "Do you want to save key ?");
    Hold({337, 333});
    game().Step();
    EXPECT_EQ(room().BT_GET, 333);
    EXPECT_EQ(label("Dialogs/ConfirmWindow/Frame/DialogText"),
              std::string(t.title) + "JoystickButton3");
    const int flushes = prefs().FlushCount();
    game().Click("Dialogs/ConfirmWindow/Frame/OK");
    game().Step();
    EXPECT_EQ(room().keyCaptureMode, 0);
    EXPECT_EQ(prefs().GetInt(t.key), 333);
    EXPECT_GT(prefs().FlushCount(), flushes);
    const char* other = std::string(t.key) == prefkeys::BT_LT ? prefkeys::BT_RT : prefkeys::BT_LT;
    EXPECT_FALSE(Has(other));
    EXPECT_EQ(t.mode == 1 ? config().config_LT : config().config_RT, 333);
}

// Cancel keeps the binding and the store as they were, and ends the capture.
TEST_P(LobbyCapture, CancelLeavesTheStoreUntouched) {
    const Trigger t = GetParam();
    Open();
    const auto before = prefs().Entries();
    const int flushes = prefs().FlushCount();
    game().Click(std::string("Lobby/") + t.button);
    game().Step();
    Hold({340});
    game().Step();
    EXPECT_EQ(room().BT_GET, 340);
    game().Click("Dialogs/ConfirmWindow/Frame/Cancel");
    game().Step();
    EXPECT_EQ(room().keyCaptureMode, 0);
    EXPECT_EQ(prefs().Entries(), before);
    EXPECT_EQ(prefs().FlushCount(), flushes);
    EXPECT_EQ(room().BT_LT, 336);
    EXPECT_EQ(room().BT_RT, 337);
    EXPECT_FALSE(DialogManager::Instance().IsShowing());
}

// Only one capture at a time: further presses of either trigger button push nothing.
TEST_P(LobbyCapture, ASecondCaptureIsIgnored) {
    const Trigger t = GetParam();
    Open();
    game().Click(std::string("Lobby/") + t.button);
    game().Step();
    auto first = room().keyConfirm;
    room().On_LT();
    room().On_RT();
    EXPECT_EQ(room().keyCaptureMode, t.mode);
    EXPECT_EQ(room().keyConfirm, first);
    EXPECT_EQ(DialogManager::Instance().QueuedCount(), 0u);
}

// With nothing held the shown binding stays, and OK stores it unchanged.
TEST_P(LobbyCapture, NothingHeldKeepsTheBinding) {
    const Trigger t = GetParam();
    Open();
    game().Click(std::string("Lobby/") + t.button);
    game().Step(3);
    EXPECT_EQ(label("Dialogs/ConfirmWindow/Frame/DialogText"),
              std::string(t.title) + (t.mode == 1 ? "JoystickButton6" : "JoystickButton7"));
    game().Click("Dialogs/ConfirmWindow/Frame/OK");
    game().Step();
    EXPECT_EQ(prefs().GetInt(t.key), t.mode == 1 ? 336 : 337);
}

INSTANTIATE_TEST_SUITE_P(
    LobbyTriggers, LobbyCapture,
    ::testing::Values(Trigger{"LT", prefkeys::BT_LT, " JoyStick LT key = ", 1},
                      Trigger{"RT", prefkeys::BT_RT, " JoyStick RT key = ", 2}),
    [](const ::testing::TestParamInfo<Trigger>& i) { return std::string(i.param.button); });

TEST_F(Lobby, SavedRtBindingIsLoggedAndShownOnTheNextVisit) {
    Open();
    game().Click("Lobby/RT");
    game().Step();
    Hold({345});
    game().Step();
    game().Click("Dialogs/ConfirmWindow/Frame/OK");
    game().Step();
    EXPECT_EQ(rt::Log::CountCaptured("OK Pressed 345"), 1);
    engine().LoadScene("Login");
    game().Step();
    EXPECT_EQ(room().BT_RT, 345);
    EXPECT_EQ(room().BT_LT, 336);
    EXPECT_EQ(config().config_RT, 345);
}

// Single play needs neither the version check nor a sign-in.
TEST_F(Lobby, SinglePlayStoresModeTwoAndLoadsTheMatch) {
    SilentPort silent;
    Open({}, [&](rt::Engine& e) {
        ASSERT_TRUE(e.config().ApplyOverride("versionPageUrl=" + silent.Url()));
    });
    ASSERT_EQ(room().versionState, 1);  // the check is still waiting for its page
    game().Click("Lobby/SingleGame");
    game().Step();
    EXPECT_EQ(prefs().GetInt(prefkeys::Mode), 2);
    EXPECT_EQ(config().config_Mode, 2);
    EXPECT_EQ(engine().scene().name(), "Game");
    EXPECT_NE(engine().scene().Find("GameRuleCtrl"), nullptr);
}

TEST_F(Lobby, OnlinePlayDoesNothingWhileSignedOut) {
    Open();
    WaitForCheck();
    game().Click("Lobby/OnlineGame");
    game().Step();
    EXPECT_FALSE(Has(prefkeys::Mode));
    EXPECT_EQ(engine().scene().name(), "Login");
    EXPECT_TRUE(engine().pendingScene().empty());
}

// After the check, a reported sign-in is shown; signed out, that means both buttons closed.
TEST_F(Lobby, SignInReportIsPickedUpOnceTheCheckHasEnded) {
    Open();
    WaitForCheck();
    GPGSManager::GetI()->LoginState = 1;
    game().Step();
    EXPECT_EQ(GPGSManager::GetI()->LoginState, 0);
    EXPECT_FALSE(widget<rt::Button>("Lobby/Rank").interactable);
}

// Signed in before the lobby opens: the account shows at once, no second sign-in is asked
// for, and online play opens the match in game-services play under the player's name.
TEST_F(Lobby, SignedInPlayerSeesTheAccountAndPlaysOnline) {
    AccountServices* services = &OpenWithAccount(true);
    EXPECT_EQ(services->signIns, 0);
    EXPECT_EQ(services->configured, 1);
    EXPECT_TRUE(services->savedGamesOn);
    EXPECT_TRUE(widget<rt::Button>("Lobby/Login").interactable);
    EXPECT_TRUE(widget<rt::Button>("Lobby/Rank").interactable);
    EXPECT_EQ(label("Lobby/LoginID"), "Kim");
    EXPECT_EQ(GPGSManager::GetI()->LoginState, 2);

    game().Click("Lobby/OnlineGame");  // still checking the version: refused
    game().Step();
    EXPECT_EQ(engine().scene().name(), "Login");
    WaitForCheck();
    game().Click("Lobby/OnlineGame");
    game().Step(3);
    EXPECT_EQ(engine().scene().name(), "Game");
    ASSERT_TRUE(Has(prefkeys::Mode));
    EXPECT_EQ(prefs().GetInt(prefkeys::Mode), 0);
    EXPECT_EQ(config().config_Mode, 0);
    EXPECT_EQ(game().rule().m_Mode, 0);
    EXPECT_EQ(game().rule().UserName, "Kim");
}

// Signed out at the start: the lobby asks for a sign-in on the default board, and shows the
// answer only once the version check has ended.
TEST_F(Lobby, SignInAnswerIsShownOnceTheCheckHasEnded) {
    AccountServices* services = &OpenWithAccount(false);
    EXPECT_EQ(services->signIns, 1);
    EXPECT_EQ(services->defaultBoard, engine().config().GetString("services.leaderboardId"));
    EXPECT_FALSE(widget<rt::Button>("Lobby/Rank").interactable);
    game().Step();  // the answer arrives while the check still runs
    EXPECT_EQ(GPGSManager::GetI()->LoginState, 1);
    EXPECT_EQ(GPGSManager::GetI()->UserName, "Kim");
    EXPECT_FALSE(widget<rt::Button>("Lobby/Rank").interactable);
    EXPECT_EQ(label("Lobby/LoginID"), "");
    WaitForCheck();
    game().Step();
    EXPECT_EQ(GPGSManager::GetI()->LoginState, 2);
    EXPECT_TRUE(widget<rt::Button>("Lobby/Login").interactable);
    EXPECT_TRUE(widget<rt::Button>("Lobby/Rank").interactable);
    EXPECT_EQ(label("Lobby/LoginID"), "Kim");
    EXPECT_EQ(services->configured, 1);  // signing in again does not set the provider up again
}

// A refused sign-in leaves the account closed, and the lobby usable for single play.
TEST_F(Lobby, RefusedSignInKeepsTheAccountClosed) {
    OpenWithAccount(false, false);
    WaitForCheck();
    game().Step();
    EXPECT_EQ(GPGSManager::GetI()->LoginState, 0);
    EXPECT_FALSE(widget<rt::Button>("Lobby/Rank").interactable);
    EXPECT_EQ(rt::Log::CountCaptured("Login Fail "), 1);
    game().Click("Lobby/SingleGame");
    game().Step();
    EXPECT_EQ(engine().scene().name(), "Game");
}

// The leaderboard opens once per press while signed in; signing out closes both buttons.
TEST_F(Lobby, RankingOpensTheBoardAndSignOutClosesTheAccount) {
    AccountServices* services = &OpenWithAccount(true);
    game().Click("Lobby/Rank");
    game().Step();
    EXPECT_EQ(services->boardsShown, (std::vector<std::string>{""}));  // the default board
    EXPECT_EQ(room().rankOpening, 0);
    game().Click("Lobby/Achievements");
    game().Step();
    EXPECT_EQ(services->achievementsShown, 1);

    game().Click("Lobby/Login");
    game().Step();
    EXPECT_EQ(services->signOuts, 1);
    EXPECT_FALSE(services->SignedIn());
    EXPECT_FALSE(widget<rt::Button>("Lobby/Login").interactable);
    EXPECT_FALSE(widget<rt::Button>("Lobby/Rank").interactable);
    EXPECT_EQ(label("Lobby/LoginID"), "");
    EXPECT_EQ(GPGSManager::GetI()->LoginState, 0);

    EXPECT_FALSE(widget<rt::Button>("Lobby/Achievements").interactable);
    room().OnRank();  // signed out: nothing opens, even past the closed button
    EXPECT_EQ(services->boardsShown.size(), 1u);
    room().OnAchievements();
    EXPECT_EQ(services->achievementsShown, 1);
    room().Logout();  // signed out, the same handler signs in again
    EXPECT_EQ(services->signIns, 1);
}

TEST_F(Lobby, SwitchesAndListsAreStoredAtOnce) {
    Open();
    game().Click("Lobby/Sound");
    game().Step();
    EXPECT_EQ(prefs().GetInt(prefkeys::Sound), 0);
    EXPECT_FALSE(config().config_Sound);
    EXPECT_EQ(rt::Log::CountCaptured("LoginState 0"), 1);
    game().Click("Lobby/Animation");
    game().Step();
    EXPECT_EQ(prefs().GetInt(prefkeys::Animation), 0);
    const int flushes = prefs().FlushCount();
    game().Click("Lobby/Drop");
    game().Step();
    game().Click("Lobby/Drop/Item 9");
    game().Step();
    game().Click("Lobby/Drop2");
    game().Step();
    game().Click("Lobby/Drop2/Item 4");
    game().Step();
    EXPECT_EQ(prefs().GetInt(prefkeys::AL), 9);
    EXPECT_EQ(prefs().GetInt(prefkeys::AL2), 4);
    EXPECT_EQ(config().config_AL, 9);
    EXPECT_EQ(config().config_AL2, 4);
    EXPECT_EQ(prefs().FlushCount(), flushes + 2);
}

// The list shows the stored level; a choice is stored at once, Easy below Normal's 0 and Hard
// above it. A value the game never wrote reads as Normal.
TEST_F(Lobby, TheComputersLevelIsReadBackAndStoredAtOnce) {
    const struct {
        int stored;
        const char* shown;
        int pick;
        int storedAfter;
    } cases[] = {{1, "Hard", 0, -1}, {-1, "Easy", 2, 1}, {7, "Normal", 0, -1}};
    for (const auto& c : cases) {
        game_.reset();
        Open([stored = c.stored](rt::PreferenceStore& p) {
            p.SetInt(prefkeys::Difficulty, stored);
        });
        EXPECT_EQ(widget<rt::Dropdown>("Lobby/Difficulty").CaptionText(), c.shown) << c.stored;
        const int flushes = prefs().FlushCount();
        game().Click("Lobby/Difficulty");
        game().Step();
        game().Click("Lobby/Difficulty/Item " + std::to_string(c.pick));
        game().Step();
        EXPECT_EQ(prefs().GetInt(prefkeys::Difficulty), c.storedAfter) << c.stored;
        EXPECT_EQ(prefs().FlushCount(), flushes + 1) << c.stored;
    }
}

struct Display {
    int w, h, expectW, expectH;
};

class LobbyResolution : public Lobby, public ::testing::WithParamInterface<Display> {};

// 1920 x 1080 needs both sides; any other screen keeps its height at 16:9, wider or not.
TEST_P(LobbyResolution, FollowsTheScreen) {
    const Display d = GetParam();
    Open({}, [&](rt::Engine& e) {
        e.screen().displayWidth = d.w;
        e.screen().displayHeight = d.h;
        e.screen().width = 1;
        e.screen().height = 1;
        e.screen().fullScreen = false;
    });
    EXPECT_EQ(engine().screen().width, d.expectW);
    EXPECT_EQ(engine().screen().height, d.expectH);
    EXPECT_TRUE(engine().screen().fullScreen);
}

INSTANTIATE_TEST_SUITE_P(LobbyScreens, LobbyResolution,
                         ::testing::Values(Display{2560, 1440, 1920, 1080},
                                           Display{1280, 720, 1280, 720},
                                           Display{1920, 1000, 1777, 1000},
                                           Display{1600, 1200, 2133, 1200}),
                         [](const ::testing::TestParamInfo<Display>& i) {
                             return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
                         });

// Holding the back key asks the native side to close every frame, flushing first each time.
TEST_F(Lobby, HeldBackKeyQuitsEveryFrame) {
    Open();
    game().Next([](rt::Engine& e) { e.input().FeedKey("escape", true); });
    game().Step();
    const int flushes = prefs().FlushCount();
    game().Step(3);
    EXPECT_EQ(prefs().FlushCount(), flushes + 3);
    EXPECT_TRUE(engine().quitRequested());
}

TEST_F(Lobby, QuitButtonFlushesAndCloses) {
    Open();
    const int flushes = prefs().FlushCount();
    game().Click("Lobby/Quit");
    game().Step();
    EXPECT_EQ(prefs().FlushCount(), flushes + 1);
    EXPECT_TRUE(engine().quitRequested());
}

TEST_F(Lobby, LoggingIsOnOnlyOnDeveloperDevices) {
    rt::SetDeviceIdForTesting("00000000000000000000000000000001");
    Open();
    EXPECT_TRUE(rt::Log::Enabled());
    game_.reset();
    rt::SetDeviceIdForTesting("0123456789abcdef0123456789abcdef");
    Open();
    EXPECT_FALSE(rt::Log::Enabled());
}

TEST_F(Lobby, BooleanPreferences) {
    Open();
    LoginRoom::SetBool("Flag", true);
    EXPECT_EQ(prefs().GetInt("Flag"), 1);
    EXPECT_TRUE(LoginRoom::GetBool("Flag"));
    LoginRoom::SetBool("Flag", false);
    EXPECT_EQ(prefs().GetInt("Flag"), 0);
    EXPECT_FALSE(LoginRoom::GetBool("Flag", true));
    prefs().SetInt("Two", 2);
    EXPECT_FALSE(LoginRoom::GetBool("Two"));  // only 1 is true
    EXPECT_TRUE(LoginRoom::GetBool("Absent", true));
    EXPECT_FALSE(LoginRoom::GetBool("Absent"));
}

TEST(LobbyNum2Key, KeepsGamepadCodesOnly) {
    const std::pair<int, int> cases[] = {{330, 330}, {349, 349}, {337, 337}, {329, 330},
                                         {350, 330}, {0, 330},   {-1, 330}};
    for (auto [in, out] : cases) EXPECT_EQ(LoginRoom::Num2Key(in), out) << in;
    EXPECT_EQ(LoginRoom::KeyName(336), "JoystickButton6");
    EXPECT_EQ(LoginRoom::KeyName(349), "JoystickButton19");
}

TEST_F(Lobby, BannerSizesFollowTheScreenDensity) {
    Open();
    struct Case {
        float dpi;
        int pixelsOf50;
        int sizeOf100;
    };
    for (const Case c :
         {Case{240, 100, 50}, Case{400, 100, 50}, Case{560, 200, 25}, Case{60, 0, 0}}) {
        engine().screen().dpi = c.dpi;
        EXPECT_EQ(room().bannerSizeToPixels(50), c.pixelsOf50) << c.dpi;
        EXPECT_EQ(room().pixelsToBannerSize(100), c.sizeOf100) << c.dpi;
    }
}

// The remembered password comes from the credential store, is shown masked, and never
// reaches the preference store or the log.
TEST(LobbyPassword, ComesFromTheCredentialStoreOnly) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zk-lobby-pw-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
        rt::CredentialStore seed(dir);
        ASSERT_TRUE(seed.Set(prefkeys::PW, "s3cret-pass"));
    }
    rt::Log::StartCapture();
    DialogManager::Instance().ResetForTesting();
    ConfigData::instanceCount = 0;
    RefusedPort refused;
    rt::EngineServices services;
    auto prefs = std::make_unique<rt::MemoryPreferenceStore>();
    rt::MemoryPreferenceStore& store = *prefs;
    services.prefs = std::move(prefs);
    services.credentials = std::make_unique<rt::CredentialStore>(dir);
    services.config = std::make_unique<rt::Config>();
    ASSERT_TRUE(services.config->ApplyOverride("versionPageUrl=" + refused.Url()));
    {
        rt::Engine engine(std::move(services), 3);
        engine.RegisterScene("Login", BuildLobbyScene);
        engine.LoadScene("Login");
        engine.Step(HeadlessGame::kFrame);
        auto& pw = *engine.scene().Find("Lobby/PW")->GetComponent<rt::InputField>();
        EXPECT_EQ(pw.text, "s3cret-pass");
        EXPECT_TRUE(pw.password);
        EXPECT_EQ(pw.DisplayText(), std::string(11, '*'));
        EXPECT_EQ(ConfigData::GetI()->config_PW, "s3cret-pass");
        for (const auto& [key, value] : store.Entries()) {
            EXPECT_NE(key, prefkeys::PW);
            if (auto* text = std::get_if<std::string>(&value)) {
                EXPECT_EQ(text->find("s3cret"), std::string::npos);
            }
        }
    }
    for (const std::string& line : rt::Log::Captured())
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    rt::Log::StopCapture();
    DialogManager::Instance().ResetForTesting();
    std::filesystem::remove_all(dir);
}

// The native side can close the game only with the one message, sent to the object that
// listens for it.
TEST_F(Lobby, NativeCloseMessageQuits) {
    Open();
    rt::NativeBridge& bridge = rt::NativeBridge::Instance();
    bridge.SendMessageToGame("AndJava", "Destroy", "");
    bridge.SendMessageToGame("LoginRoom", "AndClose", "");
    EXPECT_FALSE(engine().quitRequested());
    bridge.SendMessageToGame("AndJava", "AndClose", "");
    EXPECT_TRUE(engine().quitRequested());
}

TEST(LobbyAndroidManager, ReleaseFetchesTheActivityAgain) {
    AndroidManager::Release();
    AndroidManager& first = AndroidManager::Instance();
    EXPECT_EQ(first.activity, AndroidManager::kCurrentActivity);
    first.activity.clear();
    EXPECT_TRUE(AndroidManager::Instance().activity.empty());  // the same object until Release
    AndroidManager::Release();
    EXPECT_EQ(AndroidManager::Instance().activity, AndroidManager::kCurrentActivity);
    rt::Log::StartCapture();
    AndroidManager::Instance().AndroidCall("toString", {});
    EXPECT_EQ(rt::Log::CountCaptured("AndroidCall: toString"), 1);
    rt::Log::StopCapture();
    AndroidManager::Release();
}

}  // namespace
