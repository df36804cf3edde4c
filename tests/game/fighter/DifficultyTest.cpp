// The computer opponent's level: read from the store when the match opens, Normal untouched,
// Easy taking more from each blow and Hard less, with a guard that sometimes meets a light blow.
#include <gtest/gtest.h>

#include "app/BotRuns.h"
#include "app/MatchReport.h"
#include "game/fighter/CharacterStatus.h"
#include "game/fighter/Difficulty.h"
#include "game/fighter/EnemyCtrl.h"
#include "game/lobby/DialogManager.h"
#include "game/lobby/PrefKeys.h"
#include "runtime/ui/Dropdown.h"
#include "support/HeadlessGame.h"

namespace {

AttackArea::AttackInfo Blow(int power) {
    AttackArea::AttackInfo info;
    info.attackPower = power;
    return info;
}

// A running single-play bout at `level`, the computer's thinking switched off.
struct LevelBout {
    explicit LevelBout(Difficulty level)
        : game("Game", [level](rt::PreferenceStore& p) {
              p.SetInt(prefkeys::Mode, 2);
              p.SetInt(prefkeys::Difficulty, static_cast<int>(level));
          }) {
        game.StartBout();
        ctrl().SetEnabled(false);
    }
    ~LevelBout() { DialogManager::Instance().ResetForTesting(); }
    EnemyCtrl& ctrl() { return *game.rule().CoEnemy->GetComponent<EnemyCtrl>(); }
    HeadlessGame game;
};

TEST(ComputerLevel, TheStoredLevelScalesWhatEachBlowAndWindTakes) {
    const struct {
        Difficulty level;
        int backKickLoss;  // the back kick's 10, unblockable
        int windLoss;      // the wind's 20
        float waitBase;
    } cases[] = {
        {Difficulty::Normal, 10, 20, 2.0f},
        {Difficulty::Easy, 15, 30, 3.0f},
        {Difficulty::Hard, 8, 16, 1.6f},
    };
    for (const auto& c : cases) {
        LevelBout bout(c.level);
        EXPECT_EQ(bout.ctrl().difficulty, c.level) << DifficultyName(c.level);
        EXPECT_FLOAT_EQ(bout.ctrl().waitBaseTime, c.waitBase) << DifficultyName(c.level);
        bout.ctrl().Damage(Blow(6));
        EXPECT_EQ(bout.game.enemy().HP, 100 - c.backKickLoss) << DifficultyName(c.level);
        bout.game.Step(240);  // up again after the heavy reel
        bout.game.enemy().HP = 100;
        bout.ctrl().DamageWind();
        EXPECT_EQ(bout.game.enemy().HP, 100 - c.windLoss) << DifficultyName(c.level);
        // The Mantal drain is not HP and keeps its size at every level.
        bout.game.enemy().Mantal = 50;
        bout.game.enemy().HP = 100;
        bout.game.Step(240);
        bout.ctrl().Damage(Blow(1));
        EXPECT_EQ(bout.game.enemy().Mantal, 48) << DifficultyName(c.level);
        EXPECT_EQ(bout.game.enemy().HP, 100) << DifficultyName(c.level);
    }
}

// A scaled blow still knocks out at 0 HP, and a softened one does not knock out early.
TEST(ComputerLevel, KnockOutsFollowTheScaledLoss) {
    {
        LevelBout easy(Difficulty::Easy);
        easy.game.enemy().HP = 12;  // the back kick's 10 would leave 2; Easy's 15 does not
        easy.ctrl().Damage(Blow(6));
        EXPECT_EQ(easy.game.enemy().HP, 0);
        EXPECT_EQ(easy.ctrl().pendingState(), EnemyCtrl::State::Died);
    }
    {
        LevelBout hard(Difficulty::Hard);
        hard.game.enemy().HP = 9;  // 10 would knock out; Hard's 8 leaves 1
        hard.ctrl().Damage(Blow(6));
        EXPECT_EQ(hard.game.enemy().HP, 1);
        EXPECT_NE(hard.ctrl().pendingState(), EnemyCtrl::State::Died);
    }
}

// Hard's guard meets some of a series of light blows and lets the rest through; the other
// levels guard only when the computer chose the defence itself.
TEST(ComputerLevel, OnlyHardGuardsOnItsOwn) {
    for (Difficulty level : {Difficulty::Easy, Difficulty::Normal, Difficulty::Hard}) {
        LevelBout bout(level);
        int blocked = 0;
        constexpr int kBlows = 40;
        for (int i = 0; i < kBlows; ++i) {
            bout.game.enemy().HP = 100;
            bout.ctrl().Damage(Blow(3));
            blocked += bout.game.enemy().HP == 100 ? 1 : 0;
        }
        if (level == Difficulty::Hard) {
            EXPECT_GT(blocked, 0);
            EXPECT_LT(blocked, kBlows);
        } else {
            EXPECT_EQ(blocked, 0) << DifficultyName(level);
        }
    }
}

// Normal is the game as it was: the same seed plays the same bout with the level stored as
// with no level at all, frame for frame.
TEST(ComputerLevel, NormalPlaysTheBoutOfAnUnsetStore) {
    auto run = [](const std::string& level) {
        auto engine = CreateBotEngine(5, level);
        for (int f = 0; f < 2400; ++f) engine->Step(1.0f / 60.0f);
        const std::string report = BuildReport(*engine).dump();
        DialogManager::Instance().ResetForTesting();
        return report;
    };
    EXPECT_EQ(run("Normal"), run(""));
}

// The player's way: Hard picked from the lobby's list, then Single Play; the match's computer
// fights at Hard, and the next visit to the lobby shows it.
TEST(ComputerLevel, TheLobbysChoiceReachesTheMatch) {
    HeadlessGame game("Login");
    game.Step(2);
    game.Click("Lobby/Difficulty");
    game.Step();
    game.Click("Lobby/Difficulty/Item 2");
    game.Step();
    game.Click("Lobby/SingleGame");
    game.Step(3);
    ASSERT_EQ(game.engine().scene().name(), "Game");
    EXPECT_EQ(game.rule().CoEnemy->GetComponent<EnemyCtrl>()->difficulty, Difficulty::Hard);
    game.engine().LoadScene("Login");
    game.Step(2);
    rt::GameObject* list = game.engine().scene().Find("Lobby/Difficulty");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetComponent<rt::Dropdown>()->CaptionText(), "Hard");
    DialogManager::Instance().ResetForTesting();
}

TEST(ComputerLevel, StoredValuesAndNamesReadBack) {
    EXPECT_EQ(DifficultyFromStored(-1), Difficulty::Easy);
    EXPECT_EQ(DifficultyFromStored(0), Difficulty::Normal);
    EXPECT_EQ(DifficultyFromStored(1), Difficulty::Hard);
    EXPECT_EQ(DifficultyFromStored(2), Difficulty::Normal);
    Difficulty d = Difficulty::Normal;
    EXPECT_TRUE(ParseDifficulty("Hard", d));
    EXPECT_EQ(d, Difficulty::Hard);
    EXPECT_FALSE(ParseDifficulty("hard", d));
    EXPECT_EQ(d, Difficulty::Hard);
}

}  // namespace
