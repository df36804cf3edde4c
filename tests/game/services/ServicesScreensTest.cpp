// The game-services provider's own screens in the lobby, driven through scripted input: the
// sign-in dialog, the "Sign in" prompt, the leaderboard, the achievements and the saved-game
// picker.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "game/lobby/LoginRoom.h"
#include "game/scenes/LobbyScene.h"
#include "game/services/GPGSManager.h"
#include "game/services/ServicesScreens.h"
#include "runtime/platform/Config.h"
#include "runtime/platform/CredentialStore.h"
#include "runtime/platform/EmbeddedGameServices.h"
#include "runtime/ui/Button.h"
#include "runtime/ui/InputField.h"
#include "runtime/ui/Label.h"
#include "runtime/ui/UiSystem.h"
#include "support/HeadlessGame.h"
#include "runtime/platform/TempDir.h"

namespace {

std::string Line(int frame, const std::string& rest) { return std::to_string(frame) + " " + rest + "\n"; }

// Bound but never listening: the version check fails at once and the lobby opens fully.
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
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/version.txt"; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

rt::EmbeddedServicesOptions Options(const rt::test::TempDir& dir) {
    rt::EmbeddedServicesOptions options;
    options.dbPath = (dir / "services.db").string();
    options.boards = {{"local-leaderboard", "Ranking", true}};
    options.achievements = {{"local-achievement-level", "Level", "Win bouts to level up", 100, false}};
    options.store.pwhashOpsLimit = crypto_pwhash_OPSLIMIT_MIN;
    options.store.pwhashMemLimit = crypto_pwhash_MEMLIMIT_MIN;
    return options;
}

class ServicesScreensTest : public ::testing::Test {
  protected:
    // Opens the lobby on an embedded provider over the test's store, nobody signed in.
    void Open(std::optional<rt::ServicesCredentials> credentials = std::nullopt) {
        game_ = std::make_unique<HeadlessGame>("Unregistered");
        rt::Engine& e = game_->engine();
        ASSERT_TRUE(e.config().ApplyOverride("versionPageUrl=" + refused_.Url()));
        ASSERT_TRUE(e.config().ApplyOverride("services.leaderboardId=local-leaderboard"));
        auto provider = std::make_unique<rt::EmbeddedGameServices>(Options(dir_));
        if (credentials) provider->SetCredentials(*credentials);
        provider_ = provider.get();
        e.SetGameServices(std::move(provider));
        e.RegisterScene("Login", BuildLobbyScene);
        e.LoadScene("Login");
        game_->Step();
    }
    // Steps until `done` holds, for at most a few seconds (the store works on its own thread).
    bool StepUntil(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < until) {
            game_->Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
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
    void Key(const std::string& key) { game_->Script(Line(0, "key down " + key) + Line(1, "key up " + key), 1); }

    static constexpr const char* kDialog = "ServicesScreens/SignIn";
    static constexpr const char* kFrame = "ServicesScreens/SignIn/Frame/";

    rt::test::TempDir dir_;
    RefusedPort refused_;
    std::unique_ptr<HeadlessGame> game_;
    rt::EmbeddedGameServices* provider_ = nullptr;
};

// Nobody signed in: the lobby's sign-in opens the dialog; a new account is created through it
// and its display name shows in the lobby. After signing out the "Sign in" prompt brings the
// dialog back, a wrong password is refused with the reason, and the right one signs in.
TEST_F(ServicesScreensTest, SignsInThroughTheDialogAndAgainAfterSignOut) {
    Open();
    ASSERT_TRUE(StepUntil([&] { return game_->Visible(kDialog); }));
    game_->Step();
    EXPECT_TRUE(game_->engine().ui().ModalOpen());
    EXPECT_FALSE(game_->Visible("ServicesScreens/SignInPrompt"));  // the dialog is already open
    Type(std::string(kFrame) + "Account", "kim");
    Type(std::string(kFrame) + "Password", "secret words");
    Type(std::string(kFrame) + "DisplayName", "Kim Lee");
    game_->Click(std::string(kFrame) + "Create");
    ASSERT_TRUE(StepUntil([&] { return LoginName() == "Kim Lee"; }));
    EXPECT_FALSE(game_->Visible(kDialog));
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
    EXPECT_NE(provider_->signInMessage().find("password"), std::string::npos) << provider_->signInMessage();
    game_->Step();
    EXPECT_TRUE(game_->Visible(kDialog));
    EXPECT_EQ(Widget<rt::Label>(std::string(kFrame) + "Message").text, provider_->signInMessage());
    EXPECT_FALSE(provider_->SignedIn());

    Widget<rt::InputField>(std::string(kFrame) + "Password").text = "secret words";
    game_->Click(std::string(kFrame) + "SignIn");
    ASSERT_TRUE(StepUntil([&] { return LoginName() == "Kim Lee"; }));
}

// A display name the game cannot draw, or one holding a comma, is refused and the dialog
// says why; the account is not created.
TEST_F(ServicesScreensTest, RefusesDisplayNamesTheGameCannotKeep) {
    Open();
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

// The dialog starts from what the lobby's ID and password fields hold.
TEST_F(ServicesScreensTest, StartsFromTheLobbyFields) {
    Open();
    ASSERT_TRUE(StepUntil([&] { return game_->Visible(kDialog); }));
    Key("escape");
    ASSERT_TRUE(StepUntil([&] { return !game_->Visible(kDialog); }));
    Type("Lobby/ID", "lee");
    Type("Lobby/PW", "pass words");
    game_->Click("ServicesScreens/SignInPrompt");
    ASSERT_TRUE(StepUntil([&] { return game_->Visible(kDialog); }));
    EXPECT_EQ(Widget<rt::InputField>(std::string(kFrame) + "Account").text, "lee");
    EXPECT_EQ(Widget<rt::InputField>(std::string(kFrame) + "Password").text, "pass words");
    Key("return");  // the focus is on the password field: Enter signs in (the embedded store creates)
    ASSERT_TRUE(StepUntil([&] { return LoginName() == "lee"; }));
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
        ASSERT_TRUE(sdk.signInOpen());
        sdk.SubmitSignIn({"kim", "secret words", "Kim"}, true, true);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!answered && std::chrono::steady_clock::now() < until) {
            sdk.Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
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
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!answered && std::chrono::steady_clock::now() < until) {
            sdk.Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(ok);
        EXPECT_FALSE(sdk.signInOpen());
        ASSERT_TRUE(sdk.User());
        EXPECT_EQ(sdk.User()->displayName, "Kim");
        sdk.SignOut();
        EXPECT_EQ(keep.Get(rt::BackedGameServices::kRememberedSession), "");
    }
}

}  // namespace
