// The online match flow as a player drives it in the real "Game" scene, headless: the host and
// join buttons pressed through the pointer, the host search against a host list the test sets,
// the greeting, refusal, and the quit confirmations. The peer network is a recording stand-in
// that is server, client or neither as each case needs; the real loopback match is in
// tests/game/net/OnlineMatchLoopbackTest.cpp.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/fighter/AttackArea.h"
#include "game/fighter/CharaAnimation.h"
#include "game/lobby/PrefKeys.h"
#include "game/match/ChatText.h"
#include "game/net/NetworkManager.h"
#include "game/services/GPGSManager.h"
#include "runtime/core/Log.h"
#include "runtime/net/NetworkView.h"
#include "runtime/ui/Image.h"
#include "runtime/ui/Label.h"
#include "support/HeadlessGame.h"

namespace {

using HostData = NetworkManager::HostData;

// Server, client or neither as the test says; records what the match sends and asks for.
class RecordingNetwork : public rt::Network {
  public:
    struct Sent {
        std::string name;
        int to;  // -1 all, -2 the others, else one player
        std::vector<rt::RpcValue> args;
    };
    bool server = false, client = false;
    int disconnects = 0, unregisters = 0;
    std::vector<Sent> sent;

    bool IsServer() const override { return server; }
    bool IsClient() const override { return client; }
    void Disconnect() override {
        ++disconnects;
        server = client = false;
    }
    void SendRpc(uint32_t, std::string_view name, rt::RpcMode mode,
                 const std::vector<rt::RpcValue>& args) override {
        sent.push_back({std::string(name), mode == rt::RpcMode::All ? -1 : -2, args});
    }
    void SendRpcTo(uint32_t, std::string_view name, int player,
                   const std::vector<rt::RpcValue>& args) override {
        sent.push_back({std::string(name), player, args});
    }
    std::vector<Sent> Named(const std::string& name) const {
        std::vector<Sent> out;
        for (const Sent& s : sent) {
            if (s.name == name) out.push_back(s);
        }
        return out;
    }
};

class OnlineFlow : public ::testing::Test {
  protected:
    void SetUp() override {
        auto network = std::make_unique<RecordingNetwork>();
        net = network.get();
        game = std::make_unique<HeadlessGame>(
            "Game", [](rt::PreferenceStore& p) { p.SetInt(prefkeys::Mode, 0); },
            std::move(network));
        NetworkManager& m = nm();
        m.testResultSource = [] { return zkm::TestResult::PublicReachable; };
        m.hostListSource = [this] {
            listTimes.push_back(Now());
            return hosts;
        };
        m.connectHook = [this](const std::string& guid) { connects.push_back({guid, Now()}); };
        m.unregisterHook = [this] { ++net->unregisters; };
        m.launchHook = [this] { return launchResult; };
        rt::Log::StartCapture();
        game->Step();
        GPGSManager::GetI()->LoadState = 1;  // the cloud score is in: the online buttons work
        game->Step();
        listTimes.clear();
    }
    void TearDown() override { rt::Log::StopCapture(); }

    NetworkManager& nm() {
        return *game->engine().scene().Find("GameRuleCtrl")->GetComponent<NetworkManager>();
    }
    GameRuleCtrl& rule() { return game->rule(); }
    double Now() { return game->engine().time().time; }
    void Seconds(double s) { game->Step(static_cast<int>(s * 60.0 + 0.5)); }
    void Press(const std::string& path) {
        game->Click(path);
        game->Step();
    }
    // Sets the master server's list and has the connection manager read it.
    void List(std::vector<HostData> list) {
        hosts = std::move(list);
        nm().UpdateHostList();
        listTimes.clear();
    }
    // Lets a dialog that was just pushed finish showing.
    bool Opened() {
        game->Step(30);
        return DialogOpen();
    }
    std::string Face(const std::string& button) {
        auto* image = game->engine()
                          .scene()
                          .Find("TouchControl/" + button + "/Face")
                          ->GetComponent<rt::Image>();
        return image->texture;
    }
    std::string Label(const std::string& button) {
        return game->engine()
            .scene()
            .Find("TouchControl/" + button + "/Text")
            ->GetComponent<rt::Label>()
            ->text;
    }
    std::string Chat() { return rule().ChatObject->text; }
    bool DialogOpen() { return game->Visible("Dialogs/ConfirmWindow"); }
    std::string DialogTitle() {
        return game->engine()
            .scene()
            .Find("Dialogs/ConfirmWindow/Frame/Title")
            ->GetComponent<rt::Label>()
            ->text;
    }
    static bool Has(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    struct Connect {
        std::string guid;
        double at;
    };
    RecordingNetwork* net = nullptr;
    std::unique_ptr<HeadlessGame> game;
    std::vector<HostData> hosts;
    rt::ConnectError launchResult = rt::ConnectError::NoError;
    std::vector<double> listTimes;
    std::vector<Connect> connects;
};

// ---- the host search ---------------------------------------------------------------------------

// Only an open host that waits alone is joined: B already has an opponent, C is closed.
TEST_F(OnlineFlow, TheSearchJoinsTheOpenHostThatWaitsAlone) {
    List({{"B", "Open", 2, "000000000000000b"},
          {"C", "Close", 1, "000000000000000c"},
          {"A", "Open", 1, "000000000000000a"}});
    Press("TouchControl/Join");
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].guid, "000000000000000a");
    EXPECT_EQ(rule().n_Mode, 2);
    EXPECT_EQ(rule().StartGame, 1);
    EXPECT_EQ(rule().triedHosts, std::vector<std::string>{"A"});
    EXPECT_EQ(nm().status(), NetworkManager::Status::ConnectingToServer);
    EXPECT_EQ(rt::Log::CountCaptured("Join 0"), 1);
    EXPECT_EQ(rt::Log::CountCaptured("FindGame : B 3 host.connectedPlayers 2 trysearch -1"), 1);
    EXPECT_EQ(rt::Log::CountCaptured("FindGame : C 3 host.connectedPlayers 1 trysearch -1"), 1);
    EXPECT_EQ(rt::Log::CountCaptured("FindGame : A 3 host.connectedPlayers 1 trysearch -1"), 1);
    EXPECT_EQ(rt::Log::CountCaptured("Connect Game"), 1);
    // The player sees the search: the busy face, a busy label and a chat line.
    EXPECT_EQ(Face("Join"), "button_busy");
    EXPECT_TRUE(Has(Label("Join"), "Search.")) << Label("Join");
    EXPECT_TRUE(Has(Chat(), ">> Host found: A, connecting")) << Chat();
    EXPECT_FALSE(Has(Chat(), ">> Searching")) << "the scan's line gave way: " << Chat();
    // The scan read a list asked for as Join was pressed, and while the attempt is under way
    // nothing more is scanned or asked for.
    EXPECT_EQ(listTimes.size(), 1u);
    Seconds(12);
    EXPECT_EQ(connects.size(), 1u);
    EXPECT_EQ(listTimes.size(), 1u);
}

// A failed attempt says why on the join line, and the next scan, on a fresh list, prefers a
// host not tried yet; once every open host failed, the one tried longest ago is tried again.
TEST_F(OnlineFlow, AFailedHostIsToldThenTheNextScanTriesAnotherAndLaterRetriesIt) {
    List({{"A", "Open", 1, "000000000000000a"}});
    Press("TouchControl/Join");
    ASSERT_EQ(connects.size(), 1u);
    hosts.push_back({"D", "Open", 1, "000000000000000d"});
    const double failedAt = Now();
    rule().OnJoinStep(rt::Matchmaker::JoinStep::NoWayThrough);
    nm().OnFailedToConnect(rt::ConnectError::ConnectionFailed);
    EXPECT_EQ(rule().StartGame, 0);
    const std::string told = ">> Could not reach A: no way through the routers";
    EXPECT_TRUE(Has(Chat(), chattext::Rows(*rule().ChatObject, told))) << Chat();
    EXPECT_FALSE(Has(Chat(), ">> Host found")) << "one line that changes: " << Chat();
    Seconds(1.5);
    EXPECT_TRUE(Has(Chat(), chattext::Rows(*rule().ChatObject, told)))
        << "the failure stays up long enough to read: " << Chat();
    Seconds(3);
    ASSERT_EQ(connects.size(), 2u);
    EXPECT_EQ(connects[1].guid, "000000000000000d") << "an untried host goes first";
    ASSERT_GE(listTimes.size(), 2u);
    EXPECT_NEAR(connects[1].at, listTimes.back(), 0.02) << "the scan reads a list just asked for";
    EXPECT_LE(connects[1].at - failedAt, 3.1);
    EXPECT_EQ(rt::Log::CountCaptured("FindGame : A 2 host.connectedPlayers 1 trysearch 0"), 1);

    // D fails for a reason only the transport knows: the line says it in the player's words.
    nm().OnFailedToConnect(rt::ConnectError::ConnectionFailed);
    EXPECT_TRUE(Has(Chat(), ">> Could not reach D: ")) << Chat();
    Seconds(4);
    ASSERT_EQ(connects.size(), 3u);
    EXPECT_EQ(connects[2].guid, "000000000000000a") << "every host failed once: A again";
    EXPECT_EQ(rule().triedHosts, (std::vector<std::string>{"D", "A"}));
}

// Each step of the attempt replaces the one before on the same line, up to the connection.
TEST_F(OnlineFlow, EachStepOfTheAttemptShowsOnOneChangingLine) {
    List({{"A", "Open", 1, "000000000000000a"}});
    Press("TouchControl/Join");
    ASSERT_EQ(connects.size(), 1u);
    using Step = rt::Matchmaker::JoinStep;
    const std::vector<std::pair<Step, std::string>> steps = {
        {Step::Introduction, ">> Host found: A, asking the master to introduce us"},
        {Step::PunchThrough, ">> A: trying punch-through"},
        {Step::Punched, ">> A: punched through, connecting"},
    };
    std::string before = ">> Host found: A, connecting";
    for (const auto& [step, line] : steps) {
        rule().OnJoinStep(step);
        EXPECT_TRUE(Has(Chat(), chattext::Rows(*rule().ChatObject, line))) << Chat();
        EXPECT_FALSE(Has(Chat(), chattext::Rows(*rule().ChatObject, before)))
            << "the step before gave way: " << Chat();
        before = line;
    }
    net->client = true;
    nm().OnConnectedToServer();
    EXPECT_TRUE(Has(Chat(), ">> Connected to A")) << Chat();
    EXPECT_FALSE(Has(Chat(), "punched through")) << Chat();
}

// Nothing to join: a fresh list every half second for the first ten seconds (a host pressed at
// the same moment is joined once it is listed), then every 5 s, for as long as the player lets
// it run, with a chat line per scan; pressing Join again stops it.
TEST_F(OnlineFlow, WithNoEligibleHostAFreshListComesOftenAtFirstThenEveryFiveSeconds) {
    hosts = {{"B", "Open", 2, "000000000000000b"}, {"C", "Close", 1, "000000000000000c"}};
    Press("TouchControl/Join");
    Seconds(31);
    ASSERT_GE(listTimes.size(), 25u);
    for (size_t i = 1; i < listTimes.size(); ++i)
        EXPECT_NEAR(listTimes[i] - listTimes[i - 1], i <= 20 ? 0.5 : 5.0, 0.05) << i;
    EXPECT_TRUE(connects.empty());
    EXPECT_EQ(rt::Log::CountCaptured("Join 0"), static_cast<int>(listTimes.size()))
        << "scanCount stays 0";
    // One line that changes, not a stack of scans.
    EXPECT_TRUE(Has(Chat(), ">> Searching: no open host yet (25)")) << Chat();
    EXPECT_EQ(Chat().find(">> Searching"), Chat().rfind(">> Searching")) << Chat();

    Press("TouchControl/Join");
    EXPECT_EQ(rule().n_Mode, 0);
    EXPECT_EQ(Face("Join"), "button_idle");
    EXPECT_EQ(Label("Join"), "Join");
    EXPECT_TRUE(rule().triedHosts.empty());
    const size_t lists = listTimes.size();
    Seconds(11);
    EXPECT_EQ(listTimes.size(), lists) << "the search stopped";
}

// While searching the host button does nothing, and while hosting the join button does nothing.
TEST_F(OnlineFlow, HostAndJoinExcludeEachOther) {
    Press("TouchControl/Join");
    Press("TouchControl/Host");
    EXPECT_EQ(rule().n_Mode, 2);
    EXPECT_EQ(rt::Log::CountCaptured("Start LaunchServer zandokai"), 0);
    Press("TouchControl/Join");
    Press("TouchControl/Host");
    EXPECT_EQ(rule().n_Mode, 1);
    EXPECT_EQ(rt::Log::CountCaptured("Start LaunchServer zandokai"), 1);
    EXPECT_EQ(Face("Host"), "button_busy");
    EXPECT_EQ(Label("Host"), "Hosting");
    const size_t lists = listTimes.size();
    Press("TouchControl/Join");
    Seconds(6);
    EXPECT_EQ(rule().n_Mode, 1);
    EXPECT_EQ(listTimes.size(), lists) << "no search while hosting";
    // No opponent yet: a second press stops hosting at once.
    net->server = true;
    Press("TouchControl/Host");
    EXPECT_EQ(rule().n_Mode, 0);
    EXPECT_EQ(Face("Host"), "button_idle");
    EXPECT_EQ(net->disconnects, 1);
    EXPECT_EQ(net->unregisters, 1);
    EXPECT_FALSE(DialogOpen());
}

// A host that could not open its server says why and goes back to its idle face, so that the
// next press tries again instead of a "Hosting" that never hosts.
TEST_F(OnlineFlow, AFailedLaunchReturnsTheHostButtonToIdle) {
    launchResult = rt::ConnectError::CreateSocketFailure;
    Press("TouchControl/Host");
    Seconds(1);
    EXPECT_TRUE(Has(Chat(), ">> Can't Launch Server: ")) << Chat();
    EXPECT_EQ(rule().n_Mode, 0);
    EXPECT_EQ(Face("Host"), "button_idle");
    EXPECT_EQ(Label("Host"), "Host");
    launchResult = rt::ConnectError::NoError;
    Press("TouchControl/Host");
    Seconds(1);
    EXPECT_EQ(rt::Log::CountCaptured("Start LaunchServer zandokai"), 2);
    EXPECT_EQ(rule().n_Mode, 1);
    EXPECT_EQ(Label("Host"), "Hosting");
}

// ---- the greeting
// --------------------------------------------------------------------------------

// A client greets with 12:7:5:3: the host reads it, closes its registration, answers kind 1 and
// the match starts with the host's own network fighter.
TEST_F(OnlineFlow, TheHostReadsTheGreetingAndStartsTheMatch) {
    Press("TouchControl/Host");
    net->server = true;
    rule().ScoreTotal = 4;
    rule().ScoreWin = 3;
    rule().ScoreLose = 1;
    rule().ScoreGrade = 2;
    rule().timeRemaining = 123;
    rule().GameStat(0, "Kim", "12:7:5:3");
    EXPECT_EQ(rule().UserName2, "Kim");
    EXPECT_EQ(rule().uScoreTotal, 12);
    EXPECT_EQ(rule().uScoreWin, 7);
    EXPECT_EQ(rule().uScoreLose, 5);
    EXPECT_EQ(rule().uScoreGrade, 3);
    EXPECT_EQ(rt::Log::CountCaptured("GameStat 0 : KimStartGame 0"), 1);
    EXPECT_EQ(Chat(), "\n # Start Game  ( h )\n # 1: 12 - 7 - 5\n # 2: 4 - 3 - 1");
    EXPECT_EQ(rule().StartGame, 2);
    EXPECT_EQ(rule().m_Mode, 1);
    EXPECT_EQ(rule().GameStatus, 1);
    EXPECT_FALSE(rule().gameOver);
    EXPECT_FALSE(game->Visible("TouchControl/GameOver"));
    EXPECT_FLOAT_EQ(rule().timeRemaining, 300.0f);
    EXPECT_EQ(Face("Host"), "button_match");
    EXPECT_EQ(game->Played("start"), 1);
    const auto answers = net->Named("GameStat");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].to, -2);
    EXPECT_EQ(answers[0].args,
              (std::vector<rt::RpcValue>{int32_t{1}, rule().UserName, std::string("4:3:1:2")}));

    // From the next frame the match runs with this device's network fighter at x = -1, and the
    // offline fighters are put away.
    game->Step();
    ASSERT_NE(rule().NetPlayer.get(), nullptr);
    EXPECT_EQ(rule().CoPlayer.get(), rule().NetPlayer.get());
    EXPECT_NEAR(rule().NetPlayer->transform().position().x, -1.0f, 1e-4f);
    EXPECT_FALSE(rule().OffPlayer->activeSelf());
    EXPECT_FALSE(rule().OffEnemy->activeSelf());

    // A second client greeting now is refused with -2 and starts nothing.
    rule().timeRemaining = 250;
    rule().GameStat(0, "Lee", "1:1:0:0");
    const auto refusal = net->Named("GameStat");
    ASSERT_EQ(refusal.size(), 2u);
    EXPECT_EQ(std::get<int32_t>(refusal[1].args[0]), -2);
    EXPECT_FLOAT_EQ(rule().timeRemaining, 250.0f);
    EXPECT_EQ(game->Played("start"), 1);
    EXPECT_EQ(rule().StartGame, 2);
    EXPECT_EQ(rule().UserName2, "Kim");
    EXPECT_EQ(rule().uScoreTotal, 12);
    EXPECT_EQ(rt::Log::CountCaptured("GameStat 0 : LeeStartGame 2"), 1);
}

// Two clients connected at once: the answers go to the client that greeted, so the refusal
// of the second never reaches the opponent, and the second leaving does not end the match.
TEST_F(OnlineFlow, ASecondClientIsRefusedAloneAndItsLeavingEndsNothing) {
    Press("TouchControl/Host");
    net->server = true;
    auto greet = [&](int from, const std::string& name) {
        const std::vector<rt::RpcValue> args{int32_t{0}, name, std::string("1:1:0:0")};
        const rt::RemoteCall call{"GameStat", args, from};
        for (const auto& h : rule().RemoteCalls()) {
            if (h.id == rt::MessageId("GameStat")) h.fn(rule(), rt::MessageArg::Of(call));
        }
    };
    greet(1, "Kim");
    greet(2, "Lee");
    const auto answers = net->Named("GameStat");
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].to, 1);
    EXPECT_EQ(std::get<int32_t>(answers[0].args[0]), 1);
    EXPECT_EQ(answers[1].to, 2);
    EXPECT_EQ(std::get<int32_t>(answers[1].args[0]), -2);
    EXPECT_EQ(rule().opponentPlayer(), 1);
    game->Step();

    // A client cannot make the host leave with a refusal of its own.
    const std::vector<rt::RpcValue> refusal{int32_t{-2}, std::string("Lee"), std::string("")};
    const rt::RemoteCall call{"GameStat", refusal, 2};
    for (const auto& h : rule().RemoteCalls()) {
        if (h.id == rt::MessageId("GameStat")) h.fn(rule(), rt::MessageArg::Of(call));
    }
    EXPECT_EQ(net->disconnects, 0);
    EXPECT_EQ(rule().UserName2, "Kim") << "the refused newcomer does not replace the opponent";
    EXPECT_TRUE(Has(Chat(), "# Start Game  ( h )")) << Chat();
    EXPECT_EQ(rt::Log::CountCaptured("GameStat -2 ignored: wrong side"), 1);

    nm().OnPlayerDisconnected(rt::NetPlayer{2});
    EXPECT_EQ(rule().StartGame, 2);
    EXPECT_FALSE(rule().gameOver);
    nm().OnPlayerDisconnected(rt::NetPlayer{1});
    EXPECT_EQ(rule().StartGame, 0);
    EXPECT_TRUE(rule().gameOver);
    EXPECT_EQ(rule().BannerText(), GameRuleCtrl::kBannerOver);
    EXPECT_EQ(Face("Host"), "button_busy") << "open again for a new opponent";
}

// A score text that does not split into four decimal integers reads 0 where a part is
// missing or not a number.
TEST_F(OnlineFlow, AGarbledScoreTextReadsZerosForTheBadParts) {
    struct Case {
        const char* text;
        int total, win, lose, grade;
    };
    const Case cases[] = {
        {"12:7:5:3", 12, 7, 5, 3},        {"12:7", 12, 7, 0, 0},      {"", 0, 0, 0, 0},
        {"a:7:x:3", 0, 7, 0, 3},          {"1:2:3:4:5", 1, 2, 3, 4},  {" 1:2:3:4", 0, 2, 3, 4},
        {"9999999999:1:1:1", 0, 1, 1, 1}, {"-3:+4:5:6", -3, 0, 5, 6},
    };
    for (const Case& c : cases) {
        rule().uScoreTotal = rule().uScoreWin = rule().uScoreLose = rule().uScoreGrade = 77;
        rule().ReadScoreText(c.text);
        EXPECT_EQ(rule().uScoreTotal, c.total) << c.text;
        EXPECT_EQ(rule().uScoreWin, c.win) << c.text;
        EXPECT_EQ(rule().uScoreLose, c.lose) << c.text;
        EXPECT_EQ(rule().uScoreGrade, c.grade) << c.text;
    }
}

// The client: kind 1 starts the match; kind -2 disconnects and starts nothing, and the join
// stays until the player quits it.
TEST_F(OnlineFlow, TheClientStartsOnKindOneAndLeavesOnARefusal) {
    List({{"A", "Open", 1, "000000000000000a"}});
    Press("TouchControl/Join");
    net->client = true;
    nm().OnConnectedToServer();
    EXPECT_EQ(rule().StartGame, 1);
    const auto greeting = net->Named("GameStat");
    ASSERT_EQ(greeting.size(), 1u);
    EXPECT_EQ(greeting[0].to, -2);
    EXPECT_EQ(std::get<int32_t>(greeting[0].args[0]), 0);
    EXPECT_EQ(std::get<std::string>(greeting[0].args[2]), "0:0:0:0");
    const size_t lists = listTimes.size();
    Seconds(12);
    EXPECT_EQ(listTimes.size(), lists) << "the search stopped once connected";

    rule().GameStat(-2, "Host", "3:2:1:0");
    EXPECT_EQ(rt::Log::CountCaptured("stat disconnect"), 1);
    EXPECT_EQ(net->disconnects, 1);
    EXPECT_EQ(rule().StartGame, 1);
    EXPECT_EQ(rule().m_Mode, 0);
    EXPECT_TRUE(rule().gameOver);
    game->Step();
    EXPECT_EQ(rule().NetPlayer.get(), nullptr);
    EXPECT_TRUE(rule().OffPlayer->activeSelf());

    // A fresh join, and this time the host accepts.
    Press("TouchControl/Join");
    ASSERT_TRUE(Opened()) << "a refused join is left through its confirmation";
    EXPECT_EQ(DialogTitle(), "-  Join Quit  -");
    Press("Dialogs/ConfirmWindow/Frame/OK");
    EXPECT_EQ(rule().n_Mode, 0);
    Press("TouchControl/Join");
    net->client = true;
    nm().OnConnectedToServer();
    rule().GameStat(1, "Host", "3:2:1:0");
    EXPECT_EQ(rule().StartGame, 2);
    EXPECT_EQ(rule().m_Mode, 1);
    EXPECT_EQ(Face("Join"), "button_match");
    EXPECT_TRUE(Has(Chat(), "\n # Start Game  ( j )\n # 1: 3 - 2 - 1\n # 2: 0 - 0 - 0")) << Chat();
    game->Step();
    ASSERT_NE(rule().NetPlayer.get(), nullptr);
    EXPECT_NEAR(rule().NetPlayer->transform().position().x, 1.0f, 1e-4f);
}

// The host hands its clock to a player that connects, and to that player only.
TEST_F(OnlineFlow, AConnectingPlayerGetsTheHostsClock) {
    net->server = true;
    rule().timeRemaining = 212.5f;
    rule().OnPlayerConnected(rt::NetPlayer{3});
    const auto sent = net->Named("SetRemainTime");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].to, 3);
    EXPECT_EQ(sent[0].args, std::vector<rt::RpcValue>{212.5f});
    rule().SetRemainTime(99.0f);
    EXPECT_FLOAT_EQ(rule().timeRemaining, 99.0f);
}

// ---- quitting an online match ----------------------------------------------------------------

// Host quit: Cancel keeps the match, one dialog however often the button is pressed; OK leaves
// the network and starts an offline bout.
TEST_F(OnlineFlow, HostQuitAsksOnceAndOkLeaves) {
    Press("TouchControl/Host");
    net->server = true;
    rule().GameStat(0, "Kim", "12:7:5:3");
    game->Step();
    Press("TouchControl/Host");
    ASSERT_TRUE(Opened());
    EXPECT_EQ(DialogTitle(), "-  Host Quit  -");
    EXPECT_EQ(rule().confirmOpen, 1);
    rule().Host();  // the guard keeps it to one dialog
    EXPECT_EQ(rt::Log::CountCaptured("BT_HostMenu"), 2);
    Press("Dialogs/ConfirmWindow/Frame/Cancel");
    game->Step(30);
    EXPECT_FALSE(DialogOpen());
    EXPECT_EQ(rt::Log::CountCaptured("Cancel Pressed"), 1);
    EXPECT_EQ(rule().confirmOpen, 0);
    EXPECT_EQ(rule().n_Mode, 1);
    EXPECT_EQ(rule().StartGame, 2);
    EXPECT_EQ(net->disconnects, 0);

    Press("TouchControl/Host");
    ASSERT_TRUE(Opened());
    Press("Dialogs/ConfirmWindow/Frame/OK");
    EXPECT_EQ(rt::Log::CountCaptured("OK Pressed"), 1);
    EXPECT_EQ(rule().confirmOpen, 0);
    EXPECT_EQ(rule().n_Mode, 0);
    EXPECT_EQ(Face("Host"), "button_idle");
    EXPECT_EQ(net->unregisters, 1);
    EXPECT_EQ(net->disconnects, 1);
    EXPECT_EQ(rule().CoPlayer.get(), rule().OffPlayer);
    EXPECT_EQ(rule().CoEnemy.get(), rule().OffEnemy);
}

// Join quit during a match: Cancel stays; OK disconnects and takes the offline fighters back.
TEST_F(OnlineFlow, JoinQuitCancelStaysOkLeaves) {
    Press("TouchControl/Join");
    net->client = true;
    nm().OnConnectedToServer();
    rule().GameStat(1, "Host", "3:2:1:0");
    game->Step();
    Press("TouchControl/Join");
    ASSERT_TRUE(Opened());
    EXPECT_EQ(DialogTitle(), "-  Join Quit  -");
    rule().Join();  // the guard keeps it to one dialog
    Press("Dialogs/ConfirmWindow/Frame/Cancel");
    game->Step(30);
    EXPECT_FALSE(DialogOpen());
    EXPECT_EQ(rule().confirmOpen, 0);
    EXPECT_EQ(rule().n_Mode, 2);
    EXPECT_EQ(net->disconnects, 0);
    Press("TouchControl/Join");
    ASSERT_TRUE(Opened());
    Press("Dialogs/ConfirmWindow/Frame/OK");
    EXPECT_EQ(rule().n_Mode, 0);
    EXPECT_EQ(rule().confirmOpen, 0);
    EXPECT_EQ(net->disconnects, 1);
    EXPECT_EQ(Face("Join"), "button_idle");
    EXPECT_EQ(rule().CoPlayer.get(), rule().OffPlayer);
    EXPECT_EQ(rule().CoEnemy.get(), rule().OffEnemy);
}

// The opponent leaves the host: "-    Game Over    -" with the end sound, and the next restart
// is an offline bout against the computer with the offline fighters back.
TEST_F(OnlineFlow, TheHostsNetworkGameOverLeadsToAnOfflineBout) {
    Press("TouchControl/Host");
    net->server = true;
    rule().GameStat(0, "Kim", "12:7:5:3");
    game->Step();
    // The connection manager drops the leaver's objects, then tells the rule.
    game->engine().scene().Destroy(*rule().NetPlayer);
    rule().CoPlayer = nullptr;
    rule().CoEnemy = nullptr;
    const int ends = game->Played("end");
    rule().OnPlayerLeft(rt::NetPlayer{1});
    EXPECT_EQ(rule().StartGame, 0);
    EXPECT_FALSE(rule().NetPlayer);
    EXPECT_EQ(game->Played("end"), ends + 2);  // the leaving's, then the game over's
    EXPECT_TRUE(rule().gameOver);
    EXPECT_EQ(rule().BannerText(), GameRuleCtrl::kBannerOver);
    EXPECT_TRUE(game->Visible("TouchControl/GameOver"));
    Press("TouchControl/GameOver");
    for (int i = 0; i < 120 && rule().gameOver; ++i) game->Step();
    EXPECT_FALSE(rule().gameOver);
    EXPECT_EQ(rule().CoPlayer.get(), rule().OffPlayer);
    EXPECT_TRUE(rule().OffPlayer->activeSelf());
    EXPECT_TRUE(rule().OffEnemy->activeSelf());
}

// ---- restarts -----------------------------------------------------------------------------

// One side's restart waits for the other's; when both ask at once, each sees the other still
// down and sends nothing, so the host sends the agreed restart once both are up again.
TEST_F(OnlineFlow, CrossedRestartsAreResolvedByTheHostOnce) {
    Press("TouchControl/Host");
    net->server = true;
    rule().GameStat(0, "Kim", "12:7:5:3");
    game->Step();
    rt::GameObject* copy =
        game->engine().scene().Instantiate("OnPlayer", {1, 0, 0}, rt::IdentityRotation());
    ASSERT_NE(copy, nullptr);
    copy->GetComponent<rt::NetworkView>()->isMine = false;
    rule().CoEnemy = copy;
    game->Step();
    auto restarts = [&] { return net->Named("RPC_NetRestart").size(); };

    for (const bool crossed : {false, true}) {
        SCOPED_TRACE(crossed ? "crossed" : "in turn");
        rule().GameOver();  // a result on both fighters
        game->Step();
        const size_t before = restarts();
        rule().Restart();
        EXPECT_EQ(restarts(), before) << "the other has not asked yet";
        EXPECT_TRUE(rule().gameOver);
        EXPECT_FALSE(rule().Banner()->interactable);
        // The other side's get-up arrives; in turn, its agreed restart follows at once.
        copy->GetComponent<CharaAnimation>()->RPC_DownToStand(copy->transform().position(),
                                                              copy->transform().rotation());
        if (!crossed) rule().RPC_NetRestart();
        Seconds(1.0);
        EXPECT_EQ(restarts(), before);
        Seconds(1.0);
        EXPECT_EQ(restarts(), before + (crossed ? 1u : 0u));
        if (crossed) rule().RPC_NetRestart();  // the host's own call, as the network brings it back
        EXPECT_FALSE(rule().gameOver);
        EXPECT_TRUE(rule().Banner()->interactable);
        Seconds(3.0);
        EXPECT_EQ(restarts(), before + (crossed ? 1u : 0u)) << "only once";
    }
}

// ---- moves and hits in a networked match -----------------------------------------------------

// The sender's own move waits for its call to come back: the start sends "RPC_Punch1" with the
// fighter's place and raises nothing itself. A hit on the opponent's copy plays the reaction
// through the copy's call and reports the damage to the owner without booking it here.
TEST_F(OnlineFlow, InANetworkedMatchMovesAndHitsTravelAsCalls) {
    Press("TouchControl/Join");
    net->client = true;
    rule().GameStat(1, "Host", "3:2:1:0");
    game->Step();
    ASSERT_NE(rule().NetPlayer.get(), nullptr);
    rt::GameObject& own = *rule().NetPlayer;
    net->sent.clear();
    rule().LeftPunchStart();
    ASSERT_EQ(net->sent.size(), 1u);
    EXPECT_EQ(net->sent[0].name, "RPC_Punch1");
    EXPECT_EQ(net->sent[0].to, -1);
    EXPECT_EQ(net->sent[0].args,
              (std::vector<rt::RpcValue>{own.transform().position(), own.transform().rotation()}));
    EXPECT_FALSE(own.GetComponent<rt::Animator>()->GetBool("Punch1"))
        << "the sender set the flag itself";
    own.GetComponent<CharaAnimation>()->RPC_Punch1(own.transform().position(),
                                                   own.transform().rotation());
    EXPECT_TRUE(own.GetComponent<rt::Animator>()->GetBool("Punch1"));

    rt::GameObject* copy =
        game->engine().scene().Instantiate("OnPlayer", {-1, 0, 0}, rt::IdentityRotation());
    ASSERT_NE(copy, nullptr);
    copy->GetComponent<rt::NetworkView>()->isMine = false;
    game->Step();
    net->sent.clear();
    auto& status = *copy->GetComponent<CharacterStatus>();
    const int hp = status.HP;
    copy->SendMessage("Damage", AttackArea::AttackInfo{4, nullptr});  // a right kick
    ASSERT_EQ(net->sent.size(), 2u);
    EXPECT_EQ(net->sent[0].name, "RPC_Damage1");
    EXPECT_EQ(net->sent[0].to, -1);
    EXPECT_EQ(net->sent[1].name, "RPC_Damage");
    EXPECT_EQ(net->sent[1].to, -2);
    EXPECT_EQ(net->sent[1].args, std::vector<rt::RpcValue>{int32_t{4}});
    EXPECT_EQ(status.HP, hp) << "the damage is booked by the owner";
}

// The opponent's copy follows its owner: an `attacking` that arrived by the stream starts no
// move here (no call, no pool spent, the flag kept as read), while a streamed `died` still fells
// it.
TEST_F(OnlineFlow, TheOpponentsCopyStartsNoMoveFromItsStreamedFlags) {
    Press("TouchControl/Join");
    net->client = true;
    rule().GameStat(1, "Host", "3:2:1:0");
    game->Step();
    rt::GameObject* copy =
        game->engine().scene().Instantiate("OnPlayer", {-1, 0, 0}, rt::IdentityRotation());
    ASSERT_NE(copy, nullptr);
    copy->GetComponent<rt::NetworkView>()->isMine = false;
    game->Step();
    auto& status = *copy->GetComponent<CharacterStatus>();
    const int hp = status.HP;
    net->sent.clear();
    status.attacking = true;
    game->Step();
    game->Step();
    EXPECT_TRUE(net->sent.empty()) << net->sent.front().name;
    EXPECT_TRUE(status.attacking);
    EXPECT_EQ(status.HP, hp);
    EXPECT_FALSE(copy->GetComponent<rt::Animator>()->GetBool("Punch1"));
}

// Calls that nothing in this system sends are still taken by name.
TEST_F(OnlineFlow, UnsentCallsAreTakenByName) {
    rule().ChatMsg("one");
    rule().ChatMsgSet("two");
    EXPECT_EQ(Chat(), "\n two");
    rule().GameOverOnNetwork();
    EXPECT_FALSE(rule().gameClear);
    rule().GameClearOnNetwork();
    EXPECT_TRUE(rule().gameClear);
    bool found = false;
    for (const auto& h : rule().RemoteCalls()) found |= h.id == rt::MessageId("GameClearOnNetwork");
    EXPECT_TRUE(found);
}

}  // namespace
