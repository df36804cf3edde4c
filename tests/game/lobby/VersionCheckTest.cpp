// The store version check against a real web server on 127.0.0.1 that each test starts:
// how the page's number is compared with the running version, and what each answer does to
// the lobby's version gate.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "game/lobby/DialogManager.h"
#include "game/lobby/LoginRoom.h"
#include "game/lobby/PrefKeys.h"
#include "game/lobby/StoreVersionCheck.h"
#include "game/scenes/LobbyScene.h"
#include "game/services/GPGSManager.h"
#include "runtime/core/Assets.h"
#include "runtime/core/Log.h"
#include "runtime/platform/NativeBridge.h"
#include "runtime/storage/Config.h"
#include "runtime/ui/Label.h"
#include "support/HeadlessGame.h"
#include "support/PollUntil.h"

namespace {

// A one-page web server on an ephemeral port of 127.0.0.1, serving every request the same way.
class TestHttpServer {
  public:
    enum class Mode { Answer, Close, Hang };

    explicit TestHttpServer(Mode mode, int status = 200, std::string body = {},
                            std::string type = "text/plain")
        : mode_(mode), status_(status), body_(std::move(body)), type_(std::move(type)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0) {
            ADD_FAILURE() << "test server could not listen";
        }
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~TestHttpServer() {
        stop_ = true;
        thread_.join();
        for (int c : held_) ::close(c);
        ::close(fd_);
    }
    std::string Url() const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/zandokai/version.txt";
    }
    int requests() const { return requests_; }

  private:
    void Run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            ++requests_;
            if (mode_ == Mode::Close) {
                ::close(c);
                continue;
            }
            ReadRequest(c);
            if (mode_ == Mode::Hang) {
                held_.push_back(c);
                continue;
            }
            const std::string head = "HTTP/1.1 " + std::to_string(status_) +
                                     (status_ == 200 ? " OK" : " Not Found") +
                                     "\r\nContent-Type: " + type_ +
                                     "\r\nContent-Length: " + std::to_string(body_.size()) +
                                     "\r\nConnection: close\r\n\r\n";
            if (SendAll(c, head)) SendAll(c, body_);
            ::shutdown(c, SHUT_WR);
            ::close(c);
        }
    }
    void ReadRequest(int c) {
        std::string got;
        char buf[1024];
        while (got.find("\r\n\r\n") == std::string::npos && !stop_) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) return;
            got.append(buf, static_cast<size_t>(n));
        }
    }
    // The client may hang up part way (a body over its limit); that ends the answer.
    bool SendAll(int c, const std::string& data) {
        size_t sent = 0;
        while (sent < data.size() && !stop_) {
            const ssize_t n = ::send(c, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return sent == data.size();
    }

    Mode mode_;
    int status_;
    std::string body_;
    std::string type_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::vector<int> held_;
};

class VersionCheck : public ::testing::Test {
  protected:
    void SetUp() override { rt::Log::StartCapture(); }
    void TearDown() override {
        game_.reset();  // ends the check before its server goes
        server_.reset();
        rt::NativeBridge::Instance().SetOpenUrlHandler({});
        rt::Log::StopCapture();
    }

    // Opens the lobby against `url`; a non-empty `appVersion` stands in for the package's own.
    void Open(const std::string& url, const std::string& appVersion = {}) {
        // No scene of that name: the engine stays empty until the lobby below is loaded, so no
        // other scene's check ever reaches the network.
        game_ = std::make_unique<HeadlessGame>("Unregistered");
        rt::Engine& e = game_->engine();
        ASSERT_TRUE(e.config().ApplyOverride("versionPageUrl=" + url));
        e.RegisterScene("Login", BuildLobbyScene);
        e.LoadScene("Login");
        room().appVersionName = appVersion;
        game_->Step();
    }
    void Serve(TestHttpServer::Mode mode, int status = 200, std::string body = {},
               std::string type = "text/plain") {
        server_ = std::make_unique<TestHttpServer>(mode, status, std::move(body), std::move(type));
    }
    // Steps frames until `done` holds, for at most a generous wall-clock bound.
    bool StepUntil(const std::function<bool()>& done) {
        return zktest::PollUntil(std::chrono::seconds(20), [&] {
            if (done()) return true;
            game_->Step();
            return false;
        });
    }
    bool Logged(const std::string& line) { return rt::Log::CountCaptured(line) > 0; }
    bool CheckAnswered() {
        for (const std::string& l : rt::Log::Captured()) {
            if (l.rfind("GetMarketVersion", 0) == 0 || l == "VerstionCheck Error") return true;
        }
        return false;
    }

    HeadlessGame& game() { return *game_; }
    LoginRoom& room() { return *game_->engine().scene().FindObjectOfType<LoginRoom>(); }
    std::string title() {
        return game_->engine()
            .scene()
            .Find("Dialogs/ConfirmWindow/Frame/Title")
            ->GetComponent<rt::Label>()
            ->text;
    }
    std::string message() {
        return game_->engine()
            .scene()
            .Find("Dialogs/ConfirmWindow/Frame/Message")
            ->GetComponent<rt::Label>()
            ->text;
    }
    bool prompting() { return DialogManager::Instance().IsShowing(); }

    std::unique_ptr<TestHttpServer> server_;
    std::unique_ptr<HeadlessGame> game_;
};

struct Same {
    const char* page;
    const char* app;  // empty: the build's own version, 1.12
};

class VersionCheckSame : public VersionCheck, public ::testing::WithParamInterface<Same> {};

// Equal as numbers is equal: no prompt, and the gate opens.
TEST_P(VersionCheckSame, OpensTheGateWithoutAPrompt) {
    Serve(TestHttpServer::Mode::Answer, 200, GetParam().page);
    Open(server_->Url(), GetParam().app);
    ASSERT_TRUE(StepUntil([&] { return room().versionState != 1; }));
    EXPECT_EQ(room().versionState, 0);
    EXPECT_FALSE(prompting());
    EXPECT_GT(room().MarketVersion(), 1.0f);
    EXPECT_EQ(room().MarketVersion(), room().AppVersion());
    EXPECT_EQ(server_->requests(), 1);
}

INSTANTIATE_TEST_SUITE_P(VersionCheckPages, VersionCheckSame,
                         ::testing::Values(Same{"1.12", "1.12"}, Same{"1.10", "1.1"},
                                           Same{"1.12", ""}, Same{" \t1.12\r\n", ""},
                                           Same{"2", "2.0"}),
                         [](const ::testing::TestParamInfo<Same>& i) {
                             return "Page" + std::to_string(i.index);
                         });

TEST_F(VersionCheck, LogsThePageAndBothNumbers) {
    Serve(TestHttpServer::Mode::Answer, 200, "1.12\n");
    Open(server_->Url());
    ASSERT_TRUE(StepUntil([&] { return room().versionState != 1; }));
    EXPECT_TRUE(Logged("GetMarketVersion 1.12?"));
    EXPECT_TRUE(
        Logged("<color=red>MarketVer : </color> 1.12 -- <color=red>AppVer : </color> 1.12"));
}

// A store version above the running one: the prompt names both, and Cancel closes the game.
TEST_F(VersionCheck, NewerStoreVersionPromptsAndCancelCloses) {
    Serve(TestHttpServer::Mode::Answer, 200, "1.12");
    Open(server_->Url(), "1.13");
    ASSERT_TRUE(StepUntil([&] { return prompting(); }));
    EXPECT_EQ(title(), " Version 1.13 -> 1.12");
    EXPECT_EQ(message(), "Do you want to update game?");
    EXPECT_EQ(room().versionState, 1);
    const int flushes = game().prefs().FlushCount();
    game().Click("Dialogs/ConfirmWindow/Frame/Cancel");
    game().Step();
    EXPECT_TRUE(Logged("Cancel Pressed"));
    EXPECT_TRUE(game().engine().quitRequested());
    EXPECT_EQ(game().prefs().FlushCount(), flushes + 1);
    EXPECT_EQ(room().versionState, 1);
}

// A store version below the running one counts as different too; OK opens the store page of
// the configured package and closes the game.
TEST_F(VersionCheck, OkOpensTheStorePageAndCloses) {
    std::vector<std::string> opened;
    rt::NativeBridge::Instance().SetOpenUrlHandler(
        [&](const std::string& url) { opened.push_back(url); });
    Serve(TestHttpServer::Mode::Answer, 200, "1.11");
    Open(server_->Url());
    ASSERT_TRUE(StepUntil([&] { return prompting(); }));
    EXPECT_EQ(title(), " Version 1.12 -> 1.11");
    game().Click("Dialogs/ConfirmWindow/Frame/OK");
    game().Step();
    EXPECT_TRUE(Logged("OK Pressed"));
    EXPECT_EQ(room().versionState, 2);
    EXPECT_EQ(opened, std::vector<std::string>{"market://details?id=com.zandokai.game"});
    EXPECT_TRUE(game().engine().quitRequested());
}

// While the prompt is open the gate stays shut: online play does nothing.
TEST_F(VersionCheck, OpenPromptKeepsOnlinePlayShut) {
    Serve(TestHttpServer::Mode::Answer, 200, "1.20");
    Open(server_->Url());
    ASSERT_TRUE(StepUntil([&] { return prompting(); }));
    room().OnGooleGame();
    game().Step();
    EXPECT_FALSE(game().prefs().HasKey(prefkeys::Mode));
    EXPECT_EQ(game().engine().scene().name(), "Login");
}

struct NoAnswer {
    const char* name;
    TestHttpServer::Mode mode;
    int status;
    std::string body;
    const char* type;
};

class VersionCheckNoAnswer : public VersionCheck, public ::testing::WithParamInterface<NoAnswer> {};

// Nothing usable on the page: logged, no prompt, and the lobby carries on as if current.
TEST_P(VersionCheckNoAnswer, CarriesOnAsCurrent) {
    const NoAnswer& a = GetParam();
    Serve(a.mode, a.status, a.body, a.type);
    Open(server_->Url());
    ASSERT_TRUE(StepUntil([&] { return room().versionState != 1; }));
    EXPECT_EQ(room().versionState, 0);
    EXPECT_TRUE(Logged("VerstionCheck Error"));
    EXPECT_FALSE(prompting());
    EXPECT_EQ(room().MarketVersion(), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    VersionCheckPages, VersionCheckNoAnswer,
    ::testing::Values(
        NoAnswer{"EmptyBody", TestHttpServer::Mode::Answer, 200, "", "text/plain"},
        NoAnswer{"HtmlErrorPage", TestHttpServer::Mode::Answer, 404,
                 "<html><body><h1>404 Not Found</h1></body></html>", "text/html"},
        NoAnswer{"HtmlPage", TestHttpServer::Mode::Answer, 200, "<html><body>1.13</body></html>",
                 "text/html"},
        // An error page that holds a number is still an error, not a version.
        NoAnswer{"ErrorStatusWithANumber", TestHttpServer::Mode::Answer, 404, "1.13", "text/plain"},
        NoAnswer{"TwoNumbers", TestHttpServer::Mode::Answer, 200, "1.13 1.12", "text/plain"},
        NoAnswer{"ClosesTheConnection", TestHttpServer::Mode::Close, 0, "", ""},
        // Past the size limit the page is refused whole, though it begins with a number.
        NoAnswer{"MegabyteBody", TestHttpServer::Mode::Answer, 200,
                 "1.13" + std::string(1 << 20, ' '), "text/plain"}),
    [](const ::testing::TestParamInfo<NoAnswer>& i) { return i.param.name; });

// A fetch that never ends keeps the gate shut and the sign-in refresh waiting; single play
// still works at once.
TEST_F(VersionCheck, RunningCheckKeepsOnlinePlayAndSignInRefreshWaiting) {
    Serve(TestHttpServer::Mode::Hang);
    Open(server_->Url());
    ASSERT_TRUE(StepUntil([&] { return server_->requests() > 0; }));
    // The offline provider refuses the lobby's own sign-in on the next frame; let that answer
    // land first, so it cannot overwrite the signed-in state set below.
    game().Step();
    GPGSManager::GetI()->LoginState = 1;
    game().Step(30);
    EXPECT_EQ(room().versionState, 1);
    EXPECT_EQ(GPGSManager::GetI()->LoginState, 1);
    game().Click("Lobby/OnlineGame");
    game().Step();
    EXPECT_FALSE(game().prefs().HasKey(prefkeys::Mode));
    game().Click("Lobby/SingleGame");
    game().Step();
    EXPECT_EQ(game().prefs().GetInt(prefkeys::Mode), 2);
    EXPECT_EQ(game().engine().scene().name(), "Game");
}

// A running version that is no number leaves the gate shut for this visit, without a prompt.
TEST_F(VersionCheck, RunningVersionThatIsNoNumberKeepsTheGateShut) {
    Serve(TestHttpServer::Mode::Answer, 200, "1.12");
    Open(server_->Url(), "1.12-beta");
    ASSERT_TRUE(StepUntil([&] { return CheckAnswered(); }));
    game().Step(5);
    EXPECT_EQ(room().versionState, 1);
    EXPECT_FALSE(prompting());
}

// Only web addresses are fetched: a configured file path is no version page.
TEST_F(VersionCheck, NonWebAddressIsNeverFetched) {
    Open("file:///etc/hostname");
    EXPECT_EQ(room().versionState, 0);
    EXPECT_TRUE(Logged("VerstionCheck Error"));
    EXPECT_FALSE(prompting());
}

TEST(VersionCheckRules, ParsesPlainDecimalsOnly) {
    struct Case {
        const char* text;
        bool ok;
        float value;
    };
    const Case cases[] = {{"1.12", true, 1.12f}, {"1.10", true, 1.1f}, {" 2 ", true, 2.0f},
                          {"0.5", true, 0.5f},   {"", false, 0},       {"  ", false, 0},
                          {"1.", false, 0},      {".5", false, 0},     {"1,12", false, 0},
                          {"-1.12", false, 0},   {"+1", false, 0},     {"1e3", false, 0},
                          {"inf", false, 0},     {"nan", false, 0},    {"1.1.2", false, 0},
                          {"0x1", false, 0},     {"<html>", false, 0}, {"1.12 beta", false, 0}};
    for (const Case& c : cases) {
        float v = -7.0f;
        EXPECT_EQ(StoreVersionCheck::ParseVersion(c.text, v), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        } else {
            EXPECT_EQ(v, -7.0f) << c.text;  // a failed parse leaves the number alone
        }
    }
}

TEST(VersionCheckRules, TitleUsesUpToSevenSignificantDigits) {
    EXPECT_EQ(StoreVersionCheck::PromptTitle(1.13f, 1.12f), " Version 1.13 -> 1.12");
    EXPECT_EQ(StoreVersionCheck::FormatVersion(1.1f), "1.1");
    EXPECT_EQ(StoreVersionCheck::FormatVersion(2.0f), "2");
    EXPECT_EQ(StoreVersionCheck::FormatVersion(1.2345678f), "1.234568");
}

TEST(VersionCheckRules, StoreLinkKeepsThePackageNameInsideTheQuery) {
    EXPECT_EQ(StoreVersionCheck::StoreLink("com.zandokai.game"),
              "market://details?id=com.zandokai.game");
    EXPECT_EQ(StoreVersionCheck::StoreLink("a&b=c d/#"), "market://details?id=a%26b%3Dc%20d%2F%23");
}

TEST(VersionCheckRules, LoggedBodyIsPrintableAndBounded) {
    EXPECT_EQ(StoreVersionCheck::LogSafe("1.12"), "1.12");
    EXPECT_EQ(StoreVersionCheck::LogSafe("1.12\nFAKE line"), "1.12?FAKE line");
    const std::string big(1000, 'x');
    EXPECT_EQ(StoreVersionCheck::LogSafe(big),
              std::string(StoreVersionCheck::kLoggedChars, 'x') + "...");
}

TEST(VersionCheckRules, OnlyWebAddressesAreFetched) {
    EXPECT_TRUE(StoreVersionCheck::IsWebAddress("http://127.0.0.1:8080/v.txt"));
    EXPECT_TRUE(StoreVersionCheck::IsWebAddress("https://example.org/v"));
    for (const char* bad :
         {"", "http://", "file:///etc/passwd", "ftp://host/v", "gopher://x", "/tmp/v"}) {
        EXPECT_FALSE(StoreVersionCheck::IsWebAddress(bad)) << bad;
    }
}

}  // namespace

// A server that takes the request and never answers: the check has no time limit, so after a
// minute of game time, and longer in real time than any limit a fetch library would pick
// for itself, the gate is still shut and nothing was logged as an error.
TEST_F(VersionCheck, UnansweredFetchKeepsTheGateShutAfterAMinute) {
    Serve(TestHttpServer::Mode::Hang);
    Open(server_->Url());
    ASSERT_TRUE(StepUntil([&] { return server_->requests() > 0; }));
    const auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < 60 * 60; ++f) {
        game().Step();
        std::this_thread::sleep_for(std::chrono::microseconds(1800));
    }
    EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
    EXPECT_GE(game().engine().time().time, 60.0f);
    EXPECT_EQ(room().versionState, 1);
    EXPECT_FALSE(CheckAnswered());
    EXPECT_FALSE(prompting());
    EXPECT_EQ(server_->requests(), 1);
}

// The shipped configuration names no version page: the check ends at once as current,
// without reaching for the network.
TEST(VersionCheckShipped, EmptyAddressEndsTheCheckAtOnce) {
    rt::Config shipped;
    shipped.LoadDefaults(rt::Assets::Path("config.json"));
    EXPECT_EQ(shipped.GetString("versionPageUrl", "unset"), "");

    rt::Log::StartCapture();
    HeadlessGame game("Unregistered");
    ASSERT_TRUE(game.engine().config().ApplyOverride("versionPageUrl="));
    game.engine().RegisterScene("Login", BuildLobbyScene);
    game.engine().LoadScene("Login");
    game.Step();
    LoginRoom& room = *game.engine().scene().FindObjectOfType<LoginRoom>();
    EXPECT_EQ(room.versionState, 0);
    for (const std::string& line : rt::Log::Captured()) {
        EXPECT_EQ(line.rfind("GetMarketVersion", 0), std::string::npos) << line;
    }
    rt::Log::StopCapture();
}
