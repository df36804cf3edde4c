// A whole online match start between two real devices on loopback: this process hosts, a
// second process joins through the search, both greet, both reach StartGame 2 with their own
// network fighter on their side and the other's copy as the opponent, a punch thrown on the
// client plays on both screens, a kick on the host's copy is booked by the host, and a
// restart starts only once both players have asked.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "NetGame.h"
#include "game/fighter/AttackArea.h"
#include "game/fighter/AttackPower.h"
#include "game/fighter/CharaAnimation.h"
#include "game/fighter/CharacterStatus.h"
#include "master/MasterProcess.h"
#include "runtime/animation/Animator.h"
#include "runtime/core/Log.h"
#include "runtime/net/NetworkView.h"
#include "support/ChildProcess.h"
#include "support/FreePort.h"

namespace nmtest {
namespace {

using zktest::FreeUdpPort;

std::vector<std::string> MatchSettings(unsigned masterPort, unsigned natPort, unsigned serverPort) {
    return {"net.masterServerHost=127.0.0.1", "net.masterServerFallback=127.0.0.1",
            "net.masterServerPort=" + std::to_string(masterPort),
            "net.natFacilitatorPort=" + std::to_string(natPort),
            "net.serverPort=" + std::to_string(serverPort)};
}

// What a device's match looks like: role, state, its own fighter's and the opponent's x.
std::string Describe(NetGame& game) {
    GameRuleCtrl& r = game.rule();
    rt::GameObject* own = r.NetPlayer.get();
    rt::GameObject* enemy = r.CoEnemy.get();
    auto* enemyView = enemy ? enemy->GetComponent<rt::NetworkView>() : nullptr;
    char line[200];
    std::snprintf(line, sizeof line, "start %d mode %d own %s %.2f enemy %s %s %.2f offline %d",
                  r.StartGame.get(), r.m_Mode.get(),
                  own && r.CoPlayer.get() == own ? own->name().c_str() : "-",
                  own ? own->transform().position().x : 0.0f, enemy ? enemy->name().c_str() : "-",
                  enemyView && !enemyView->isMine ? "copy" : "mine",
                  enemy ? enemy->transform().position().x : 0.0f,
                  r.OffPlayer->activeSelf() || r.OffEnemy->activeSelf() ? 1 : 0);
    return line;
}

bool Ready(NetGame& game) {
    GameRuleCtrl& r = game.rule();
    auto* enemyView = r.CoEnemy ? r.CoEnemy->GetComponent<rt::NetworkView>() : nullptr;
    return r.StartGame == 2 && r.NetPlayer && r.CoEnemy.get() != r.OffEnemy && enemyView &&
           !enemyView->isMine;
}

// The joining device, run as a second process by the test below (skipped otherwise).
TEST(OnlineMatchClientProcess, Run) {
    const char* env = std::getenv("ZK_MATCH_CLIENT");
    if (env == nullptr) GTEST_SKIP() << "runs only as the client process of OnlineMatchLoopback";
    unsigned masterPort = 0, natPort = 0;
    ASSERT_EQ(std::sscanf(env, "%u %u", &masterPort, &natPort), 2);
    auto say = [](const std::string& line) {
        std::printf("OM %s\n", line.c_str());
        std::fflush(stdout);
    };
    rt::Log::StartCapture();
    NetGame game(MatchSettings(masterPort, natPort, 0));
    auto step = [&] { game.Step(); };
    step();
    GameRuleCtrl& rule = game.rule();
    rule.ScoreTotal = 12;
    rule.ScoreWin = 7;
    rule.ScoreLose = 5;
    rule.ScoreGrade = 3;
    rule.Join();
    ASSERT_TRUE(PumpFor(
        step, [&] { return Ready(game); }, 40.0))
        << Describe(game);
    say("ready " + Describe(game));
    say(std::string("greeted ") + std::to_string(rule.uScoreTotal) + ":" +
        std::to_string(rule.uScoreWin) + ":" + std::to_string(rule.uScoreLose) + ":" +
        std::to_string(rule.uScoreGrade) + " " + rule.UserName2);

    // Give the host a moment to see this fighter's copy, then punch.
    PumpFor(
        step, [] { return false; }, 1.0);
    rt::Animator& own = *rule.NetPlayer->GetComponent<rt::Animator>();
    bool punched = false;
    auto watch = [&] {
        step();
        punched |= own.GetBool("Punch1");
    };
    rule.LeftPunchStart();
    PumpFor(
        watch, [&] { return punched; }, 3.0);
    say(std::string("punch ") + (punched ? "played" : "missing"));

    // A right kick lands on the host's copy here: the copy reels through its call, and the
    // damage is reported to the host, which books it; this side books nothing.
    auto& copyStatus = *rule.CoEnemy->GetComponent<CharacterStatus>();
    rule.CoEnemy->SendMessage("Damage", AttackArea::AttackInfo{4, nullptr});
    say("hit copy hp " + std::to_string(copyStatus.HP));

    // The bout ends on both screens; the host asks for a restart first. Once its get-up has
    // reached this side, this side asks too, and the agreed restart starts the bout on both.
    PumpFor(
        step, [&] { return !own.GetBool("Punch1"); }, 3.0);
    rule.GameOver();
    say("over");
    rt::Animator& theirs = *rule.CoEnemy->GetComponent<rt::Animator>();
    const bool hostAsked = PumpFor(
        step, [&] { return !theirs.GetBool("GameOver"); }, 10.0);
    say(std::string("host asked ") + (hostAsked ? "yes" : "no") + " banner " +
        (rule.BannerVisible() ? "up" : "down"));
    rule.Restart();
    const bool restarted = PumpFor(
        step, [&] { return !rule.gameOver; }, 3.0);
    say(std::string("restarted ") + (restarted ? "yes" : "no") + " banner " +
        (rule.BannerVisible() ? "up" : "down") + " clock " +
        std::to_string(static_cast<int>(rule.timeRemaining + 0.5f)));
    // Wait for the host to finish looking before leaving.
    PumpFor(
        step, [] { return false; }, 3.0);
    say("done");
    // Leaving the scene leaves the match at once: stay while the host reads its side.
    PumpFor(
        step, [] { return false; }, 3.0);
    rt::Log::StopCapture();
}

TEST(OnlineMatchLoopback, HostAndClientGreetStartAndSeeTheSamePunch) {
    zkm::test::MasterProcess master;
    ASSERT_TRUE(master.Start({"--listen", "127.0.0.1", "--port", "0", "--nat-port", "0"}));
    rt::Log::StartCapture();
    {
        NetGame game(MatchSettings(master.port, master.natPort, FreeUdpPort()));
        auto step = [&] { game.Step(); };
        step();
        GameRuleCtrl& rule = game.rule();
        rule.Host();
        ASSERT_TRUE(PumpFor(
            step, [&] { return game.nm().status() == NetworkManager::Status::ServerLaunched; },
            12.0));

        zktest::ChildProcess client;
        zktest::ChildOptions options;
        options.env = {"ZK_MATCH_CLIENT=" + std::to_string(master.port) + " " +
                       std::to_string(master.natPort)};
        ASSERT_TRUE(client.Start(zktest::ThisTestBinary("OnlineMatchClientProcess.Run"),
                                 std::move(options)));
        std::string all;
        std::vector<std::string> lines;
        auto read = [&] {
            all.clear();
            lines.clear();
            for (const std::string& line : client.OutputLines()) {
                all += line + "\n";
                if (line.rfind("OM ", 0) == 0) lines.push_back(line.substr(3));
            }
        };
        auto saw = [&](const std::string& prefix) {
            for (const auto& l : lines) {
                if (l.rfind(prefix, 0) == 0) return true;
            }
            return false;
        };
        bool copyPunched = false;
        bool asked = false, waitedWithTheBannerLocked = false;
        float clockAtRestart = -1.0f;
        int minOwnHp = 100;
        bool ownReeled = false;
        auto hostStep = [&] {
            step();
            read();
            if (rule.CoEnemy) {
                if (auto* a = rule.CoEnemy->GetComponent<rt::Animator>())
                    copyPunched |= a->GetBool("Punch1");
            }
            if (!asked && saw("over")) {
                asked = true;
                rule.GameOver();
                rule.Restart();
                waitedWithTheBannerLocked =
                    rule.gameOver && rule.BannerVisible() && !rule.Banner()->interactable;
            }
            if (asked && !rule.gameOver && clockAtRestart < 0) clockAtRestart = rule.timeRemaining;
            if (rule.NetPlayer && !asked) {
                minOwnHp = std::min(minOwnHp, rule.NetPlayer->GetComponent<CharacterStatus>()->HP);
                ownReeled |= rule.NetPlayer->GetComponent<rt::Animator>()->GetBool("Damage1");
            }
        };
        const bool done = PumpFor(
            hostStep, [&] { return saw("done") || all.find("[  FAILED  ]") != std::string::npos; },
            70.0);
        client.Wait(std::chrono::seconds(10));
        ASSERT_TRUE(done) << all;
        ASSERT_TRUE(saw("done")) << all;

        // The client: its fighter at x = 1, the host's copy as its opponent at x = -1.
        EXPECT_TRUE(
            saw("ready start 2 mode 1 own OnPlayer 1.00 enemy OnEnemy copy -1.00 offline 0"))
            << all;
        EXPECT_TRUE(saw("greeted 0:0:0:0 #Player")) << all;
        EXPECT_TRUE(saw("punch played")) << all;

        // The host: the greeting's 12:7:5:3, its own fighter at x = -1 and the client's copy at x
        // = 1.
        EXPECT_TRUE(Ready(game)) << Describe(game);
        EXPECT_EQ(Describe(game),
                  "start 2 mode 1 own OnPlayer -1.00 enemy OnEnemy copy 1.00 offline 0");
        // The client's bout counts ten seconds in, and its score follows as an update.
        EXPECT_TRUE(rule.uScoreTotal == 12 || rule.uScoreTotal == 13) << rule.uScoreTotal;
        EXPECT_EQ(rule.uScoreWin, 7);
        EXPECT_EQ(rule.uScoreLose, 5);
        EXPECT_EQ(rule.uScoreGrade, 3);
        EXPECT_NE(game.chat().find("# 1: 12 - 7 - 5"), std::string::npos) << game.chat();
        EXPECT_NE(game.chat().find("# Start Game  ( h )"), std::string::npos) << game.chat();
        EXPECT_TRUE(copyPunched) << "the client's punch did not play on the host";
        // The kick on the host's copy reached the host: reaction and booking.
        EXPECT_TRUE(saw("hit copy hp 100")) << all;
        EXPECT_TRUE(ownReeled);
        EXPECT_EQ(minOwnHp, 100 - PowerToDamage(4));
        // The agreed restart: the host waited with its banner locked until the client asked too.
        EXPECT_TRUE(waitedWithTheBannerLocked);
        EXPECT_TRUE(saw("host asked yes banner up")) << all;
        EXPECT_TRUE(saw("restarted yes banner down clock 300")) << all;
        EXPECT_FALSE(rule.gameOver);
        EXPECT_FALSE(rule.BannerVisible());
        EXPECT_TRUE(rule.Banner()->interactable);
        EXPECT_GT(clockAtRestart, 299.0f);
        EXPECT_EQ(game.session()->RefusedTotal(), 0u);
        EXPECT_TRUE(master.WaitForLine("\"Close\"", 5.0));
    }
    rt::Log::StopCapture();
    EXPECT_EQ(master.Stop(), 0);
}

}  // namespace
}  // namespace nmtest
