// A game-services match as a player meets it: signed in from the lobby, the record loaded from
// the cloud, host and join opened by the load, the record saved at 4:50 and the rank reported
// after a won online bout. Run against every provider.
#include <gtest/gtest.h>

#include "game/lobby/PrefKeys.h"
#include "game/scenes/HudBuild.h"
#include "game/services/CloudProviders.h"
#include "game/services/GPGSManager.h"
#include "runtime/core/Log.h"
#include "runtime/ui/Button.h"
#include "support/Answers.h"
#include "support/HeadlessGame.h"

namespace {

class ServicesMatch : public ::testing::TestWithParam<CloudKind> {
  protected:
    void SetUp() override { rt::Log::StartCapture(); }
    void TearDown() override { rt::Log::StopCapture(); }
};

TEST_P(ServicesMatch, LoadsTheRecordSavesItAndReportsTheRankAfterAWin) {
    auto backend = GetParam().make();
    {
        auto otherDevice = backend->Device("kim", "Kim");
        ASSERT_TRUE(SeedSnapshot(*otherDevice, GPGSManager::kAutoSaveName, "Kim,2,15,9,6"));
    }
    // Signed in already, as the lobby leaves the provider.
    auto device = backend->Device("kim", "Kim");
    bool signedIn = false;
    device->Authenticate([&](bool ok, const std::string&) { signedIn = ok; });
    ASSERT_TRUE(zktest::AnswerUntil(*device, [&] { return signedIn; }));

    HeadlessGame game("Game", [](rt::PreferenceStore& p) { p.SetInt(prefkeys::Mode, 0); });
    game.engine().SetService<rt::GameServicesSdk>(std::move(device));
    game.Step();
    BuildHud(game.engine().scene());
    GameRuleCtrl& rule = game.rule();
    EXPECT_EQ(rule.UserName, "Kim");
    EXPECT_FALSE(rule.HostButton->interactable);
    GPGSManager& g = *GPGSManager::GetI();
    for (int i = 0; i < 600 && g.LoadState != 2; ++i) game.Step();
    ASSERT_EQ(g.LoadState, 2);
    EXPECT_TRUE(rule.HostButton->interactable);
    EXPECT_TRUE(rule.JoinButton->interactable);
    EXPECT_EQ(rule.ScoreGrade, 2);
    EXPECT_EQ(rule.ScoreTotal, 15);
    EXPECT_EQ(rule.ScoreWin, 9);
    EXPECT_EQ(rule.ScoreLose, 6);

    auto boutAndSave = [&](const std::string& payload) {
        const int written = [&] {
            int n = 0;
            for (const auto& l : rt::Log::Captured()) n += l.rfind("Game Saved Game at ", 0) == 0;
            return n;
        }();
        rule.timeRemaining = 290.6f;  // just before the clock reads 00:04:50
        for (int i = 0; i < 120 && rule.TimeCheck == 0; ++i) game.Step();
        ASSERT_EQ(rule.TimeCheck, 1);
        EXPECT_EQ(g.saveText, payload);
        int now = written;
        for (int i = 0; i < 600 && now == written; ++i) {
            game.Step();
            now = 0;
            for (const auto& l : rt::Log::Captured()) now += l.rfind("Game Saved Game at ", 0) == 0;
        }
        EXPECT_EQ(now, written + 1) << payload;
    };
    game.StartBout();
    boutAndSave("Kim,2,15,9,6,0");  // against the computer nothing is counted

    // An online opponent: the bout counts and a win goes to the leaderboard.
    rule.GameStat(1, "Lee", "0:0:0:0");
    game.enemy().HP = 0;
    game.Step();
    ASSERT_TRUE(rule.gameOver);
    EXPECT_EQ(rule.ScoreWin, 10);
    EXPECT_EQ(rule.ScoreRank, 1);
    EXPECT_EQ(g.saveText, "Kim,2,15,10,6,1");  // saved with the result, not a bout later
    for (int i = 0; i < 600 && rt::Log::CountCaptured("ReportScore Ok") == 0; ++i) game.Step();
    EXPECT_EQ(rt::Log::CountCaptured("ReportScore Ok"), 1);

    // The win was saved at once, rank and all; the next bout's count saves again. (The restart of
    // an online bout goes through the peer; the local restart stands in for it.)
    rule.GameMode(0);
    game.StartBout();
    rule.GameStat(1, "Lee", "0:0:0:0");
    boutAndSave("Kim,2,16,10,6,1");
    auto reader = backend->Device("kim", "Kim");
    ASSERT_TRUE(SeedSnapshot(*reader, "unused", ""));  // signs the reader in
    EXPECT_EQ(ReadBack(*reader, GPGSManager::kAutoSaveName), "Kim,2,16,10,6,1");
}

INSTANTIATE_TEST_SUITE_P(Providers, ServicesMatch, ::testing::ValuesIn(CloudKinds()),
                         [](const ::testing::TestParamInfo<CloudKind>& info) {
                             return info.param.name;
                         });

}  // namespace
