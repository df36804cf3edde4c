// The game-services provider's own screens in the lobby, driven through scripted input: the
// sign-in dialog, the "Sign in" prompt, the leaderboard, the achievements and the saved-game
// picker.
#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "app/MatchReport.h"
#include "game/lobby/LoginRoom.h"
#include "game/scenes/LobbyScene.h"
#include "game/scenes/ServicesScreens.h"
#include "game/services/GPGSManager.h"
#include "runtime/core/ImageFile.h"
#include "runtime/input/Input.h"
#include "runtime/platform/TempDir.h"
#include "runtime/services/EmbeddedGameServices.h"
#include "runtime/services/RemoteGameServices.h"
#include "runtime/storage/Config.h"
#include "runtime/storage/CredentialStore.h"
#include "runtime/ui/Button.h"
#include "runtime/ui/Image.h"
#include "runtime/ui/InputField.h"
#include "runtime/ui/Label.h"
#include "runtime/ui/UiSystem.h"
#include "services/ServicesDaemon.h"
#include "support/Answers.h"
#include "support/HeadlessGame.h"

namespace {

std::string Line(int frame, const std::string& rest) {
    return std::to_string(frame) + " " + rest + "\n";
}

rt::EmbeddedServicesOptions Options(const rt::test::TempDir& dir) {
    rt::EmbeddedServicesOptions options;
    options.dbPath = (dir / "services.db").string();
    options.boards = {{"local-leaderboard", "Ranking", true}};
    options.achievements = {
        {"local-achievement-level", "Level", "Win bouts to level up", 100, false}};
    options.store.pwhashOpsLimit = crypto_pwhash_OPSLIMIT_MIN;
    options.store.pwhashMemLimit = crypto_pwhash_MEMLIMIT_MIN;
    return options;
}

class ServicesScreensTest : public ::testing::Test {
  public:
    bool Until(const std::function<bool()>& done) { return StepUntil(done); }

  protected:
    // Opens the lobby on an embedded provider over the test's store, nobody signed in.
    void Open(std::optional<rt::ServicesCredentials> credentials = std::nullopt) {
        game_ = std::make_unique<HeadlessGame>("Unregistered");
        rt::Engine& e = game_->engine();
        // No version page: the check ends at once and the lobby opens fully.
        ASSERT_TRUE(e.config().ApplyOverride("versionPageUrl="));
        ASSERT_TRUE(e.config().ApplyOverride("services.leaderboardId=local-leaderboard"));
        auto provider = std::make_unique<rt::EmbeddedGameServices>(Options(dir_));
        if (credentials) provider->SetCredentials(*credentials);
        provider_ = provider.get();
        e.SetService<rt::GameServicesSdk>(std::move(provider));
        e.RegisterScene("Login", BuildLobbyScene);
        e.LoadScene("Login");
        game_->Step();
    }
    // Steps until `done` holds, for at most 600 frames; each frame starts once the store,
    // on its own thread, has answered.
    bool StepUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 600 && !done(); ++i) game_->Step();
        return done();
    }
    template <class T>
    T& Widget(const std::string& path) {
        rt::GameObject* o = game_->engine().scene().Find(path);
        EXPECT_NE(o, nullptr) << path;
        return *o->GetComponent<T>();
    }
    std::string LoginName() { return Widget<rt::Label>("Lobby/LoginID").text; }
    // Types into the field at `path` the way a player does: a click, then the characters.
    void Type(const std::string& path, const std::string& text) {
        game_->Script(Line(0, "click " + path) + Line(1, "text " + text), 1);
    }
    void Key(const std::string& key) {
        game_->Script(Line(0, "key down " + key) + Line(1, "key up " + key), 1);
    }

    static constexpr const char* kDialog = "ServicesScreens/SignIn";
    static constexpr const char* kFrame = "ServicesScreens/SignIn/Frame/";

    rt::test::TempDir dir_;
    std::unique_ptr<HeadlessGame> game_;
    rt::EmbeddedGameServices* provider_ = nullptr;
};

// Nobody signed in: the lobby's sign-in opens the dialog; a new account is created through it
// and its display name shows in the lobby. After signing out the "Sign in" prompt brings the
// dialog back, a wrong password is refused with the reason, and the right one signs in.
TEST_F(ServicesScreensTest, SignsInThroughTheDialogAndAgainAfterSignOut) {
    Open();
    // The start of the lobby signs in quietly, and nobody can: the prompt is offered.
    ASSERT_TRUE(StepUntil([&] { return game_->Visible("ServicesScreens/SignInPrompt"); }));
    game_->Step(5);
    EXPECT_FALSE(game_->Visible(kDialog));
    game_->Click("ServicesScreens/SignInPrompt");
    ASSERT_TRUE(StepUntil([&] { return game_->Visible(kDialog); }));
    game_->Step();
    EXPECT_TRUE(game_->engine().ui().ModalOpen());
    EXPECT_FALSE(game_->Visible("ServicesScreens/SignInPrompt"));  // the dialog is already open
    // The report lists the open dialog, though the dialog queue does not hold it.
    nlohmann::json dialogs = BuildReport(game_->engine())["ui"]["dialogs"];
    ASSERT_EQ(dialogs.size(), 1u) << dialogs.dump();
    EXPECT_EQ(dialogs[0]["kind"], "signIn");
    EXPECT_EQ(dialogs[0]["path"], kDialog);
    EXPECT_EQ(dialogs[0]["title"], "Sign in to game services");
    EXPECT_EQ(dialogs[0]["message"], ServicesScreens::kNameRule);
    Type(std::string(kFrame) + "Account", "kim");
    Type(std::string(kFrame) + "Password", "secret words");
    Type(std::string(kFrame) + "DisplayName", "Kim Lee");
    game_->Click(std::string(kFrame) + "Create");
    ASSERT_TRUE(StepUntil([&] { return LoginName() == "Kim Lee"; }));
    EXPECT_FALSE(game_->Visible(kDialog));
    EXPECT_TRUE(BuildReport(game_->engine())["ui"]["dialogs"].empty());
    EXPECT_FALSE(game_->Visible("ServicesScreens/SignInPrompt"));
    EXPECT_TRUE(Widget<rt::Button>("Lobby/Rank").interactable);

    game_->Click("Lobby/Login");  // signs out
    ASSERT_TRUE(StepUntil([&] { return game_->Visible("ServicesScreens/SignInPrompt"); }));
    EXPECT_EQ(LoginName(), "");
    game_->Click("ServicesScreens/SignInPrompt");
    ASSERT_TRUE(StepUntil([&] { return game_->Visible(kDialog); }));
    EXPECT_EQ(Widget<rt::InputField>(std::string(kFrame) + "Password").text, "");  // never kept
    Widget<rt::InputField>(std::string(kFrame) + "Account").text = "kim";
    Type(std::string(kFrame) + "Password", "wrong words");
    Key("return");
    ASSERT_TRUE(StepUntil([&] { return !provider_->signInMessage().empty(); }));
    EXPECT_NE(provider_->signInMessage().find("password"), std::string::npos)
        << provider_->signInMessage();
    game_->Step();
    EXPECT_TRUE(game_->Visible(kDialog));
    EXPECT_EQ(Widget<rt::Label>(std::string(kFrame) + "Message").text, provider_->signInMessage());
    dialogs = BuildReport(game_->engine())["ui"]["dialogs"];
    ASSERT_EQ(dialogs.size(), 1u) << dialogs.dump();
    EXPECT_EQ(dialogs[0]["message"], provider_->signInMessage());
    EXPECT_FALSE(provider_->SignedIn());

    Widget<rt::InputField>(std::string(kFrame) + "Password").text = "secret words";
    game_->Click(std::string(kFrame) + "SignIn");
    ASSERT_TRUE(StepUntil([&] { return LoginName() == "Kim Lee"; }));
}

// A sign-in that fails because the store cannot be opened (here a folder stands where its
// file belongs) leaves the lobby signed out and says why beside the "Sign in" prompt; once the
// store can be reached, the prompt signs the account in and the reason goes away.
TEST_F(ServicesScreensTest, AFailedSignInSaysWhyAndThePromptTriesAgain) {
    std::filesystem::create_directories(dir_ / "services.db");
    Open(rt::ServicesCredentials{"kim", "secret words", "Kim"});
    ASSERT_TRUE(StepUntil([&] { return game_->Visible("ServicesScreens/SignInReason"); }));
    const std::string reason = Widget<rt::Label>("ServicesScreens/SignInReason").text;
    EXPECT_EQ(reason.rfind("Not signed in: game services unavailable: ", 0), 0u) << reason;
    EXPECT_TRUE(game_->Visible("ServicesScreens/SignInPrompt"));
    EXPECT_EQ(LoginName(), "");
    EXPECT_FALSE(Widget<rt::Button>("Lobby/Rank").interactable);

    std::filesystem::remove(dir_ / "services.db");
    game_->Click("ServicesScreens/SignInPrompt");
    ASSERT_TRUE(StepUntil([&] { return LoginName() == "Kim"; }));
    EXPECT_FALSE(game_->Visible("ServicesScreens/SignInReason"));
    EXPECT_FALSE(game_->Visible("ServicesScreens/SignInPrompt"));
    EXPECT_TRUE(Widget<rt::Button>("Lobby/Rank").interactable);
}

// A display name the game cannot draw, or one holding a comma, is refused and the dialog
// says why; the account is not created.
TEST_F(ServicesScreensTest, RefusesDisplayNamesTheGameCannotKeep) {
    Open();
    game_->Click("ServicesScreens/SignInPrompt");
    ASSERT_TRUE(StepUntil([&] { return game_->Visible(kDialog); }));
    for (const char* name : {"Kim, Lee", "\xED\x95\x9C\xEA\xB8\x80"}) {
        Widget<rt::InputField>(std::string(kFrame) + "Account").text = "kim";
        Widget<rt::InputField>(std::string(kFrame) + "Password").text = "secret words";
        Widget<rt::InputField>(std::string(kFrame) + "DisplayName").text = name;
        game_->Click(std::string(kFrame) + "Create");
        game_->Step();  // the click
        ASSERT_TRUE(StepUntil([&] { return !provider_->signInMessage().empty(); })) << name;
        game_->Step();
        const std::string shown = Widget<rt::Label>(std::string(kFrame) + "Message").text;
        EXPECT_NE(shown.find("display name"), std::string::npos) << shown;
        EXPECT_TRUE(game_->Visible(kDialog));
        EXPECT_FALSE(provider_->SignedIn());
    }
    // Escape closes the dialog, and the waiting sign-in fails.
    EXPECT_TRUE(game_->engine().ui().ModalOpen());
    EXPECT_TRUE(provider_->signInOpen());
    Key("escape");
    EXPECT_FALSE(provider_->signInOpen());
    ASSERT_TRUE(StepUntil([&] { return !game_->Visible(kDialog); }));
    EXPECT_FALSE(game_->engine().ui().ModalOpen());
    EXPECT_EQ(GPGSManager::GetI()->LoginState, 0);
    EXPECT_TRUE(game_->Visible("ServicesScreens/SignInPrompt"));
}

// The dialog starts from what the lobby's ID and password fields hold, and says it took
// them. "Sign in" never makes an account: an unknown name is refused as one, and only
// "Create account" makes it.
TEST_F(ServicesScreensTest, StartsFromTheLobbyFieldsAndSignInNeverCreates) {
    Open();
    Type("Lobby/ID", "lee");
    Type("Lobby/PW", "pass words");
    game_->Click("ServicesScreens/SignInPrompt");
    ASSERT_TRUE(StepUntil([&] { return game_->Visible(kDialog); }));
    game_->Step();
    EXPECT_EQ(Widget<rt::InputField>(std::string(kFrame) + "Account").text, "lee");
    EXPECT_EQ(Widget<rt::InputField>(std::string(kFrame) + "Password").text, "pass words");
    EXPECT_EQ(BuildReport(game_->engine())["ui"]["dialogs"][0]["message"],
              "Taken from the lobby: account \"lee\" and its password.");
    Key("return");  // both filled: the focus is on "Sign in"
    ASSERT_TRUE(StepUntil([&] { return !provider_->signInMessage().empty(); }));
    EXPECT_EQ(provider_->signInMessage(), rt::BackedGameServices::kNoSuchAccount);
    game_->Step();
    EXPECT_EQ(Widget<rt::Label>(std::string(kFrame) + "Message").text,
              rt::BackedGameServices::kNoSuchAccount);
    EXPECT_FALSE(provider_->SignedIn());
    EXPECT_TRUE(game_->Visible(kDialog));
    game_->Click(std::string(kFrame) + "Create");
    ASSERT_TRUE(StepUntil([&] { return LoginName() == "lee"; }));
}

// The dialog opens with the keys in its first empty field, so that a name typed at once lands.
TEST_F(ServicesScreensTest, TheDialogFocusesItsFirstEmptyField) {
    Open();
    Type("Lobby/ID", "lee");  // the account is taken from here; the password is still empty
    game_->Click("ServicesScreens/SignInPrompt");
    ASSERT_TRUE(StepUntil([&] { return game_->Visible(kDialog); }));
    game_->Step();
    game_->Next([](rt::Engine& e) { e.input().FeedText("typed at once"); });
    game_->Step(2);
    EXPECT_EQ(Widget<rt::InputField>(std::string(kFrame) + "Account").text, "lee");
    EXPECT_EQ(Widget<rt::InputField>(std::string(kFrame) + "Password").text, "typed at once");
    EXPECT_EQ(BuildReport(game_->engine())["ui"]["dialogs"][0]["message"],
              "Taken from the lobby: account \"lee\".");
}

// Signed out, Enter in the lobby's own ID or password field signs in with what they hold; a
// name without an account leaves the dialog open on what it took and why it was refused.
TEST_F(ServicesScreensTest, EnterInTheLobbyFieldsSignsInWithThem) {
    Open();
    game_->Click("ServicesScreens/SignInPrompt");
    ASSERT_TRUE(StepUntil([&] { return game_->Visible(kDialog); }));
    Widget<rt::InputField>(std::string(kFrame) + "Account").text = "kim";
    Widget<rt::InputField>(std::string(kFrame) + "Password").text = "secret words";
    game_->Click(std::string(kFrame) + "Create");
    ASSERT_TRUE(StepUntil([&] { return LoginName() == "kim"; }));
    game_->Click("Lobby/Login");  // signs out
    ASSERT_TRUE(StepUntil([&] { return game_->Visible("ServicesScreens/SignInPrompt"); }));

    Type("Lobby/ID", "kimm");
    Type("Lobby/PW", "secret words");
    Key("return");
    ASSERT_TRUE(StepUntil([&] { return !provider_->signInMessage().empty(); }));
    game_->Step();
    EXPECT_TRUE(game_->Visible(kDialog));
    EXPECT_EQ(Widget<rt::InputField>(std::string(kFrame) + "Account").text, "kimm");
    EXPECT_EQ(BuildReport(game_->engine())["ui"]["dialogs"][0]["message"],
              rt::BackedGameServices::kNoSuchAccount);
    Key("escape");
    ASSERT_TRUE(StepUntil([&] { return !game_->Visible(kDialog); }));

    Widget<rt::InputField>("Lobby/ID").text = "kim";
    game_->Click("Lobby/PW");
    game_->Step();
    Key("return");
    ASSERT_TRUE(StepUntil([&] { return LoginName() == "kim"; })) << provider_->signInMessage();
    EXPECT_FALSE(game_->Visible(kDialog));
}

// Commits a snapshot through the provider and waits for the answer.
void CommitThrough(ServicesScreensTest& t, rt::GameServicesSdk& sdk, const std::string& name,
                   const std::string& text, int64_t playedMs,
                   std::optional<std::vector<uint8_t>> cover = std::nullopt);

// The leaderboard opened from the lobby lists the board's best scores with the player's own
// row marked; Escape closes it and gives the keys back to the lobby. The achievements screen
// (from its button beside Ranking) lists names, descriptions and progress.
TEST_F(ServicesScreensTest, LeaderboardAndAchievementsOpenFromTheGame) {
    {
        rt::EmbeddedGameServices other(Options(dir_));
        other.SetCredentials({"lee", "other words", "Lee"});
        bool done = false;
        other.Authenticate([&](bool ok, const std::string&) {
            ASSERT_TRUE(ok);
            other.ReportScore(900, "local-leaderboard", [&](bool) { done = true; });
        });
        ASSERT_TRUE(zktest::AnswerUntil(other, [&] { return done; }));
    }
    Open(rt::ServicesCredentials{"kim", "secret words", "Kim"});
    ASSERT_TRUE(StepUntil([&] { return LoginName() == "Kim"; }));
    bool reported = false;
    provider_->ReportScore(1200, "local-leaderboard", [&](bool ok) { reported = ok; });
    ASSERT_TRUE(StepUntil([&] { return reported; }));

    game_->Click("Lobby/Rank");
    ASSERT_TRUE(StepUntil([&] {
        return Widget<rt::Label>("ServicesScreens/Leaderboard/Frame/Name1").text == "Lee";
    }));
    const std::string row = "ServicesScreens/Leaderboard/Frame/";
    EXPECT_EQ(Widget<rt::Label>(row + "Rank0").text, "1");
    EXPECT_EQ(Widget<rt::Label>(row + "Name0").text, "Kim  (you)");
    EXPECT_EQ(Widget<rt::Label>(row + "Score0").text, "1200");
    EXPECT_EQ(Widget<rt::Label>(row + "Score1").text, "900");
    EXPECT_NE(Widget<rt::Label>(row + "Name0").color.b,
              Widget<rt::Label>(row + "Name1").color.b);  // marked
    EXPECT_EQ(Widget<rt::Label>(row + "Name2").text, "");
    game_->Step();
    EXPECT_TRUE(game_->engine().ui().ModalOpen());
    Key("escape");
    game_->Step();
    EXPECT_FALSE(game_->Visible("ServicesScreens/Leaderboard"));
    EXPECT_FALSE(game_->engine().ui().ModalOpen());

    // The lobby's own button, beside Ranking, as a player reaches the screen.
    game_->Click("Lobby/Achievements");
    ASSERT_TRUE(StepUntil([&] {
        return !Widget<rt::Label>("ServicesScreens/Achievements/Frame/Row0").text.empty();
    }));
    EXPECT_EQ(Widget<rt::Label>("ServicesScreens/Achievements/Frame/Row0").text,
              "Level - Win bouts to level up - 0%");
    Key("escape");
    game_->Step();
    EXPECT_FALSE(game_->Visible("ServicesScreens/Achievements"));
}

// The picker lists at most the number of snapshots asked for, newest first, with their
// descriptions and played time; picking one answers the picker's caller with it, "New save"
// answers with a new snapshot, Delete removes one, and Escape closes it as the player's close.
TEST_F(ServicesScreensTest, SavedGamePickerPicksCreatesAndDeletes) {
    Open(rt::ServicesCredentials{"kim", "secret words", "Kim"});
    ASSERT_TRUE(StepUntil([&] { return LoginName() == "Kim"; }));
    for (int i = 0; i < 5; ++i)
        CommitThrough(*this, *provider_, "slot" + std::to_string(i), "Slot " + std::to_string(i),
                      61000 * (i + 1));

    std::vector<std::string> heard;
    auto listen = [&](rt::SelectStatus status, const rt::SnapshotMetadata& m) {
        heard.push_back(std::string(rt::ToString(status)) + " " + m.filename);
    };
    provider_->ShowSavedGamePicker({"Pick one", 4, true, true}, listen);
    const std::string frame = "ServicesScreens/SavedGames/Frame/";
    ASSERT_TRUE(StepUntil([&] { return game_->Visible(frame + "Pick0"); }));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(game_->Visible(frame + "Pick" + std::to_string(i))) << i;
    EXPECT_FALSE(game_->Visible(frame + "Pick4"));
    const std::string newest = Widget<rt::Label>(frame + "Pick0/Text").text;
    EXPECT_NE(newest.find("Slot 4"), std::string::npos) << newest;
    EXPECT_NE(newest.find("played 0:05:05"), std::string::npos) << newest;
    EXPECT_TRUE(game_->Visible(frame + "New"));
    EXPECT_TRUE(game_->Visible(frame + "Delete0"));

    game_->Click(frame + "Delete0");
    ASSERT_TRUE(StepUntil([&] {
        return Widget<rt::Label>(frame + "Pick0/Text").text.find("Slot 3") != std::string::npos;
    }));
    game_->Click(frame + "Pick1");
    ASSERT_TRUE(StepUntil([&] { return !heard.empty(); }));
    EXPECT_EQ(heard.back(), "SavedGameSelected slot2");
    game_->Step();
    EXPECT_FALSE(game_->Visible("ServicesScreens/SavedGames"));

    provider_->ShowSavedGamePicker({"Pick one", 2, true, false}, listen);
    ASSERT_TRUE(StepUntil([&] { return game_->Visible(frame + "Pick0"); }));
    EXPECT_FALSE(game_->Visible(frame + "Delete0"));
    // New save and Cancel stand as a pair about the middle of the picker.
    auto middle = [&](const std::string& path) {
        return Widget<rt::Widget>(path).ScreenRect().Center().x;
    };
    const float centre = middle("ServicesScreens/SavedGames/Frame");
    EXPECT_NEAR(middle(frame + "Cancel") - centre, centre - middle(frame + "New"), 1.0f);
    EXPECT_GT(middle(frame + "Cancel"), centre + 10.0f);
    game_->Click(frame + "New");
    ASSERT_TRUE(StepUntil([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard.back(), "SavedGameSelected ");

    provider_->ShowSavedGamePicker({"Pick one", 2, false, false}, listen);
    ASSERT_TRUE(StepUntil([&] { return game_->Visible(frame + "Pick0"); }));
    EXPECT_FALSE(game_->Visible(frame + "New"));
    EXPECT_NEAR(middle(frame + "Cancel"), centre, 1.0f) << "Cancel alone stands in the middle";
    Key("escape");
    ASSERT_TRUE(StepUntil([&] { return heard.size() == 3; }));
    EXPECT_EQ(heard.back(), "UserClosedUI ");
    game_->Step();
    EXPECT_FALSE(game_->Visible("ServicesScreens/SavedGames"));

    // The game's own picker: choosing a snapshot loads it.
    GPGSManager::GetI()->LoadSelectFromCloud();
    ASSERT_TRUE(StepUntil([&] { return game_->Visible(frame + "Pick0"); }));
    EXPECT_EQ(Widget<rt::Label>(frame + "Title").text, "Select saved game to load");
}

// Records the pictures the widgets draw, as a painter without a GPU does.
class PictureRecorder : public rt::UiPainter {
  public:
    std::vector<std::pair<int, int>> drawn;  // width, height
    void FillRect(const rt::Rect&, rt::Color, float) override {}
    void StrokeRect(const rt::Rect&, rt::Color, float, float) override {}
    void Text(const rt::Rect&, const std::string&, float, rt::Color, rt::TextAlign, bool) override {
    }
    void Texture(const rt::Rect&, const std::string&, rt::Color) override {}
    void Picture(const rt::Rect&, const std::shared_ptr<const rt::ImageFile>& picture,
                 rt::Color) override {
        drawn.emplace_back(picture->width, picture->height);
    }
    void Circle(rt::Vector2, float, rt::Color, bool) override {}
};

// Each listed snapshot's row shows its cover as a thumbnail of the committed picture; one
// without a cover, or whose bytes start like a PNG but are not one, gets the plain placeholder.
// Closing the picker lets the pictures go.
TEST_F(ServicesScreensTest, SavedGamePickerShowsCovers) {
    Open(rt::ServicesCredentials{"kim", "secret words", "Kim"});
    ASSERT_TRUE(StepUntil([&] { return LoginName() == "Kim"; }));
    std::vector<uint8_t> rgba(static_cast<size_t>(12) * 7 * 4, 200);
    const std::vector<uint8_t> png = rt::ImageFile::EncodePng(12, 7, rgba.data());
    ASSERT_FALSE(png.empty());
    std::vector<uint8_t> broken(png.begin(), png.begin() + 8);  // the signature, then junk
    broken.insert(broken.end(), 40, 0xAB);
    CommitThrough(*this, *provider_, "plain", "Plain", 1000);
    CommitThrough(*this, *provider_, "broken", "Broken", 2000, broken);
    CommitThrough(*this, *provider_, "covered", "Covered", 3000, png);

    provider_->ShowSavedGamePicker({"Pick one", 3, false, false}, nullptr);
    const std::string frame = "ServicesScreens/SavedGames/Frame/";
    ASSERT_TRUE(StepUntil([&] { return Widget<rt::Image>(frame + "Cover0").picture != nullptr; }));
    for (int i = 0; i < 5; ++i) game_->Step();  // the other rows' covers have had time to arrive
    const auto& covered = Widget<rt::Image>(frame + "Cover0");
    EXPECT_NE(Widget<rt::Label>(frame + "Pick0/Text").text.find("Covered"), std::string::npos);
    EXPECT_TRUE(game_->Visible(frame + "Cover0"));
    EXPECT_EQ(covered.picture->width, 12);
    EXPECT_EQ(covered.picture->height, 7);
    for (const char* row : {"Cover1", "Cover2"}) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(game_->Visible(frame + row));
        EXPECT_EQ(Widget<rt::Image>(frame + row).picture, nullptr);
        EXPECT_EQ(Widget<rt::Image>(frame + row).color.r, ServicesScreens::kCoverPlaceholder.r);
    }
    EXPECT_FALSE(game_->Visible(frame + "Cover3"));
    PictureRecorder painter;
    game_->engine().ui().SetPainter(&painter);
    game_->Step();
    game_->engine().ui().SetPainter(nullptr);
    // The lobby's house banner (640 x 100) is a picture too; only the covers count here.
    std::erase(painter.drawn, std::pair<int, int>{640, 100});
    EXPECT_EQ(painter.drawn, (std::vector<std::pair<int, int>>{{12, 7}}));

    std::weak_ptr<const rt::ImageFile> held = covered.picture;
    provider_->ClosePicker();
    game_->Step();
    EXPECT_TRUE(held.expired());
}

void CommitThrough(ServicesScreensTest& t, rt::GameServicesSdk& sdk, const std::string& name,
                   const std::string& text, int64_t playedMs,
                   std::optional<std::vector<uint8_t>> cover) {
    bool done = false;
    sdk.OpenSnapshot(name, rt::DataSource::ReadCacheOrNetwork,
                     rt::ConflictStrategy::UseLongestPlaytime,
                     [&](rt::RequestStatus status, const rt::SnapshotMetadata& m) {
                         ASSERT_EQ(status, rt::RequestStatus::Success);
                         rt::SnapshotUpdate update;
                         update.description = text;
                         update.playedTime = std::chrono::milliseconds(playedMs);
                         update.coverPng = cover;
                         sdk.CommitSnapshot(
                             m, update, {'K', 'i', 'm'},
                             [&](rt::RequestStatus, const rt::SnapshotMetadata&) { done = true; });
                     });
    ASSERT_TRUE(t.Until([&] { return done; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // distinct modification times
}

// What the screens list comes the same from the embedded store and from zandokai-services:
// the board with the player's own row marked, and the snapshots newest first, bounded, and
// gone once deleted.
TEST(ServicesListings, SameFromTheEmbeddedStoreAndTheServer) {
    rt::test::TempDir dir;
    ServicesDaemon daemon((dir / "server.db").string(), {"--leaderboard", "local-leaderboard"});
    ASSERT_TRUE(daemon.Start());
    for (const bool remote : {false, true}) {
        SCOPED_TRACE(remote ? "remote" : "embedded");
        std::unique_ptr<rt::BackedGameServices> sdk;
        if (remote) {
            sdk = std::make_unique<rt::RemoteGameServices>("http://127.0.0.1:" +
                                                           std::to_string(daemon.port()));
        } else {
            sdk = std::make_unique<rt::EmbeddedGameServices>(Options(dir));
        }
        sdk->SetCredentials({"kim", "secret words", "Kim"});
        bool signedIn = false;
        if (remote) {
            sdk->CreateAccount([&](bool ok, const std::string& why) {
                signedIn = ok;
                EXPECT_TRUE(ok) << why;
            });
        } else {
            sdk->Authenticate([&](bool ok, const std::string& why) {
                signedIn = ok;
                EXPECT_TRUE(ok) << why;
            });
        }
        ASSERT_TRUE(zktest::AnswerUntil(*sdk, [&] { return signedIn; }));
        sdk->SetDefaultLeaderboard("local-leaderboard");
        bool reported = false;
        sdk->ReportScore(700, "local-leaderboard", [&](bool ok) { reported = ok; });
        ASSERT_TRUE(zktest::AnswerUntil(*sdk, [&] { return reported; }));
        std::vector<rt::ScoreRow> rows;
        bool loaded = false;
        sdk->LoadScores(
            "", 10, [&](bool ok, const std::vector<rt::ScoreRow>& r) { loaded = ok, rows = r; });
        ASSERT_TRUE(zktest::AnswerUntil(*sdk, [&] { return loaded; }));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].name, "Kim");
        EXPECT_EQ(rows[0].score, 700);
        EXPECT_TRUE(rows[0].mine);

        const std::vector<uint8_t> rgba(16, 90);
        const std::vector<uint8_t> png = rt::ImageFile::EncodePng(2, 2, rgba.data());
        for (const char* name : {"a", "b", "c"}) {
            bool done = false;
            rt::SnapshotUpdate update;
            if (std::string(name) == "b") update.coverPng = png;
            sdk->OpenSnapshot(
                name, rt::DataSource::ReadCacheOrNetwork, rt::ConflictStrategy::UseLongestPlaytime,
                [&](rt::RequestStatus, const rt::SnapshotMetadata& m) {
                    sdk->CommitSnapshot(
                        m, update, {'x'},
                        [&](rt::RequestStatus, const rt::SnapshotMetadata&) { done = true; });
                });
            ASSERT_TRUE(zktest::AnswerUntil(*sdk, [&] { return done; }));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::vector<std::string> names;
        auto list = [&](unsigned max) {
            bool listed = false;
            names.clear();
            sdk->ListSnapshots(max, [&](bool ok, const std::vector<rt::SnapshotMetadata>& l) {
                listed = ok;
                for (const auto& m : l) names.push_back(m.filename);
            });
            return zktest::AnswerUntil(*sdk, [&] { return listed; });
        };
        ASSERT_TRUE(list(2));
        EXPECT_EQ(names, (std::vector<std::string>{"c", "b"}));
        // Covers: the PNG as committed, and nothing (yet no failure) for a snapshot without one.
        for (const char* name : {"b", "c"}) {
            bool loaded = false;
            std::vector<uint8_t> cover{1};
            sdk->LoadCover(name, [&](bool ok, const std::vector<uint8_t>& bytes) {
                loaded = ok, cover = bytes;
            });
            ASSERT_TRUE(zktest::AnswerUntil(*sdk, [&] { return loaded; })) << name;
            EXPECT_EQ(cover, std::string(name) == "b" ? png : std::vector<uint8_t>{}) << name;
        }
        bool deleted = false;
        sdk->DeleteSnapshot("c", [&](bool ok) { deleted = ok; });
        ASSERT_TRUE(zktest::AnswerUntil(*sdk, [&] { return deleted; }));
        ASSERT_TRUE(list(0));
        EXPECT_EQ(names, (std::vector<std::string>{"b", "a"}));
    }
}

// A remembered sign-in keeps the session token, never the password, and the next start
// resumes it without the dialog; signing out forgets it.
TEST(BackedGameServicesRemember, KeepsTheTokenNotThePassword) {
    rt::test::TempDir dir;
    rt::CredentialStore keep(dir / "profile");
    std::string token;
    {
        rt::EmbeddedGameServices sdk(Options(dir));
        sdk.SetInteractive(&keep);
        bool answered = false, ok = false;
        sdk.Authenticate([&](bool success, const std::string&) { answered = true, ok = success; });
        sdk.Poll();
        EXPECT_TRUE(answered);  // not asked for: nobody to sign in, and no screen
        EXPECT_FALSE(ok);
        EXPECT_FALSE(sdk.signInOpen());
        answered = false;
        sdk.AskOnNextSignIn();
        sdk.Authenticate([&](bool success, const std::string&) { answered = true, ok = success; });
        sdk.Poll();
        ASSERT_TRUE(sdk.signInOpen());
        sdk.SubmitSignIn({"kim", "secret words", "Kim"}, true, true);
        zktest::AnswerUntil(sdk, [&] { return answered; });
        ASSERT_TRUE(ok);
        token = keep.Get(rt::BackedGameServices::kRememberedSession);
        EXPECT_EQ(token.size(), 64u);
    }
    std::string sealed;
    {
        std::ifstream in(keep.SealedPath(), std::ios::binary);
        sealed.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(sealed.find("secret words"), std::string::npos);
    EXPECT_EQ(sealed.find(token), std::string::npos);
    {
        rt::EmbeddedGameServices sdk(Options(dir));
        sdk.SetInteractive(&keep);
        bool answered = false, ok = false;
        sdk.Authenticate([&](bool success, const std::string&) { answered = true, ok = success; });
        zktest::AnswerUntil(sdk, [&] { return answered; });
        ASSERT_TRUE(ok);
        EXPECT_FALSE(sdk.signInOpen());
        ASSERT_TRUE(sdk.User());
        EXPECT_EQ(sdk.User()->displayName, "Kim");
        sdk.SignOut();
        EXPECT_EQ(keep.Get(rt::BackedGameServices::kRememberedSession), "");
    }
}

}  // namespace
