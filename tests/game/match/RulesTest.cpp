// The combat tables, the stored button codes, grading and the settings record.
#include <gtest/gtest.h>

#include "game/fighter/AttackPower.h"
#include "game/fighter/CharaAnimation.h"
#include "game/fighter/CharacterStatus.h"
#include "game/lobby/ButtonCode.h"
#include "game/lobby/ConfigData.h"
#include "game/lobby/PrefKeys.h"
#include "runtime/core/Log.h"
#include "support/HeadlessGame.h"

namespace {

// Pins down the fixed rules of a match as tables of inputs and expected results: damage per
// attack, action names, button codes, grading, the settings record and the scene singletons. The
// table tests call plain functions or build a bare record and need no scene. The grading and
// singleton tests start a HeadlessGame on a named scene and step it once before they touch its
// objects. Where grading is tested, the stored Mode decides whether GameScore counts a result at
// all, so it is set as each game is built.
TEST(AttackPowerTable, DamageAndNamesOfEveryValue) {
    // Only powers 1 to 8 are attacks, and only the first four can be blocked. The last four rows
    // probe just outside that range: 0, 9, 10 and -1 must give no damage, an empty name and no
    // block.
    const struct {
        int power, damage;
        const char* name;
        bool blockable;
    } rows[] = {
        {0, 0, "", false},          {1, 2, "LeftPunch", true},   {2, 4, "RightPunch", true},
        {3, 6, "LeftKick", true},   {4, 8, "RightKick", true},   {5, 15, "BackPunch", false},
        {6, 10, "BackKick", false}, {7, 20, "JumpPunch", false}, {8, 20, "JumpKick", false},
        {9, 0, "", false},          {10, 0, "", false},          {-1, 0, "", false}};
    for (const auto& r : rows) {
        EXPECT_EQ(PowerToDamage(r.power), r.damage) << r.power;
        EXPECT_EQ(PowerToName(r.power), r.name) << r.power;
        EXPECT_EQ(PowerBlockable(r.power), r.blockable) << r.power;
    }
}

TEST(CharacterStatusRecord, StartsFullWithNoAttack) {
    // Built on its own, outside any scene, so these are the values the record has before a game
    // touches it.
    CharacterStatus s;
    EXPECT_EQ(s.HP, 100);
    EXPECT_EQ(s.MaxHP, 100);
    EXPECT_EQ(s.Mantal, 100);
    EXPECT_EQ(s.MaxMantal, 100);
    EXPECT_EQ(s.Move, 100);
    EXPECT_EQ(s.MaxMove, 100);
    EXPECT_EQ(s.Power, 10);
    EXPECT_EQ(s.characterName, "Player");
    EXPECT_FALSE(s.attacking || s.died || s.powerBoost);
}

TEST(ActionNames, EveryActionHasItsBaseLayerState) {
    EXPECT_EQ(CharaAnimation::StateName(0), "Base Layer.attack_idle");
    EXPECT_EQ(CharaAnimation::StateName(13), "Base Layer.jump_kick");
    EXPECT_EQ(CharaAnimation::StateName(16), "Base Layer.down2stand");
    EXPECT_EQ(CharaAnimation::StateName(17), "");
    // The round trip also proves the names distinct: if two actions shared a state name, one of
    // them would come back as the other.
    for (int a = 0; a < CharaAnimation::kActionCount; ++a) {
        EXPECT_EQ(CharaAnimation::ActionOfState(CharaAnimation::StateName(a)), a);
    }
    EXPECT_EQ(CharaAnimation::ActionOfState("Base Layer.dance"), -1);
    // The layer prefix is part of the name, so a bare state name is not found.
    EXPECT_EQ(CharaAnimation::ActionOfState("attack_idle"), -1);
}

TEST(ButtonCodes, StoredValuesMapToUsableCodes) {
    // Only a stored 0 selects the default passed in. Other values outside 330 to 349 become 330
    // whatever the default is, so 500 gives 330 here and not 336.
    EXPECT_EQ(buttoncode::Map(0, buttoncode::kDefaultLT), 336);
    EXPECT_EQ(buttoncode::Map(0, buttoncode::kDefaultRT), 337);
    EXPECT_EQ(buttoncode::Map(500, buttoncode::kDefaultLT), 330);
    EXPECT_EQ(buttoncode::Map(345, buttoncode::kDefaultLT), 345);
    EXPECT_EQ(buttoncode::Map(330, buttoncode::kDefaultLT), 330);
    EXPECT_EQ(buttoncode::Map(349, buttoncode::kDefaultLT), 349);
    EXPECT_EQ(buttoncode::Map(329, buttoncode::kDefaultLT), 330);
    EXPECT_EQ(buttoncode::Map(350, buttoncode::kDefaultLT), 330);
    EXPECT_EQ(buttoncode::Map(-336, buttoncode::kDefaultLT), 330);
}

TEST(Grading, TheBlockOfThirtyMovesTheGradeByTheWinMargin) {
    // d is wins minus losses. Above 20 the grade rises, below 10 it falls, and both limits
    // themselves leave it alone: 24 - 4 = 20 and 15 - 5 = 10 stay. Grades stop at 0 and 4, and a
    // null line means that nothing is written to the chat.
    struct Case {
        int grade, wins, losses, newGrade;
        const char* line;
    } cases[] = {
        {1, 25, 4, 2, ">> Blue UpGrade"},      // d = 21
        {1, 24, 4, 1, nullptr},                // d = 20 stays
        {0, 19, 10, 0, ">> White DownGrade"},  // d = 9 at the bottom still says so
        {4, 30, 0, 4, ">> Black UpGrade"},     // at the top still says so
        {2, 15, 5, 2, nullptr},                // d = 10 stays
    };
    for (const Case& c : cases) {
        // A new game for each case keeps the chat text and stored grade of one case out of the
        // next.
        HeadlessGame game("Game", [](rt::PreferenceStore& p) { p.SetInt(prefkeys::Mode, 2); });
        game.Step();
        GameRuleCtrl& r = game.rule();
        r.ScoreGrade = c.grade;
        // Set by hand because GameScore does not raise the total itself; reaching 30 is what makes
        // the call below settle the grade and clear the three counters.
        r.ScoreTotal = 30;
        r.ScoreWin = c.wins - 1;  // the result below adds the last win
        r.ScoreLose = c.losses;
        r.ScoreRank = 7;
        r.GameScore(1);
        EXPECT_EQ(r.ScoreGrade, c.newGrade) << c.grade << " " << c.wins;
        EXPECT_EQ(r.ScoreTotal, 0);
        EXPECT_EQ(r.ScoreWin, 0);
        EXPECT_EQ(r.ScoreLose, 0);
        const std::string chat = r.ChatObject->text;
        if (c.line) {
            EXPECT_EQ(chat, std::string("\n ") + c.line);
        } else {
            EXPECT_EQ(chat, "");
        }
        EXPECT_EQ(game.prefs().GetInt(prefkeys::ScoreGrade), c.newGrade);
    }
}

TEST(Grading, RankRisesOnlyFromYellowUp) {
    HeadlessGame game("Game", [](rt::PreferenceStore& p) { p.SetInt(prefkeys::Mode, 2); });
    game.Step();
    GameRuleCtrl& r = game.rule();
    r.GameScore(1);
    EXPECT_EQ(r.ScoreWin, 1);
    EXPECT_EQ(r.ScoreRank, 0);
    // The same win that left the rank at 0 now raises it to 1, while the loss after it does not
    // take it back.
    r.ScoreGrade = 1;
    r.GameScore(1);
    EXPECT_EQ(r.ScoreRank, 1);
    r.GameScore(0);
    EXPECT_EQ(r.ScoreLose, 1);
    EXPECT_EQ(r.ScoreRank, 1);
    EXPECT_EQ(r.ScoreTotal, 0);  // results do not count bouts
    EXPECT_EQ(GameRuleCtrl::GradeToColor(3), "Red");
    EXPECT_EQ(GameRuleCtrl::GradeToColor(5), "normal");
}

TEST(Grading, GameServicesBoutsAgainstTheComputerChangeNothing) {
    HeadlessGame game("Game", [](rt::PreferenceStore& p) { p.SetInt(prefkeys::Mode, 0); });
    game.Step();
    game.rule().GameScore(1);
    game.rule().GameScore(0);
    EXPECT_EQ(game.rule().ScoreWin + game.rule().ScoreLose, 0);
    // Not even a zero may be stored, so the key must be absent.
    EXPECT_FALSE(game.prefs().HasKey(prefkeys::ScoreWin));
}

TEST(ConfigDataRecord, TheFirstSurvivesLoadsAndLaterCopiesDestroyThemselves) {
    EXPECT_EQ(ConfigData().config_ID, "guest");
    HeadlessGame game("Login");
    game.Step();
    ConfigData* first = ConfigData::GetI();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->instanceIndex, 0);
    game.engine().LoadScene("Game");
    game.Step();
    // Compares addresses: the record must be the same object after the scene change, not a new one
    // with equal values.
    EXPECT_EQ(ConfigData::GetI(), first);
    EXPECT_NE(game.engine().scene().FindObjectOfType<ConfigData>(true), nullptr)
        << "it came along into the match";
    game.engine().LoadScene("Login");
    game.Step();
    // The count includes the copy that destroyed itself, so it reads 2 although one record is
    // left.
    EXPECT_EQ(ConfigData::instanceCount, 2);
    EXPECT_EQ(ConfigData::GetI(), first);
    EXPECT_EQ(game.engine().scene().FindObjectsOfType<ConfigData>(true).size(), 1u)
        << "the lobby's own copy is gone";
}

TEST(SceneSingletons, MissingOnesSayNullValOncePerCall) {
    HeadlessGame game("Login");
    game.Step();
    rt::Log::StartCapture();
    EXPECT_EQ(CharacterStatus::GetI(), nullptr);
    // The repeated call shows that the message is logged on each miss and not just on the first.
    EXPECT_EQ(CharacterStatus::GetI(), nullptr);
    EXPECT_EQ(GameRuleCtrl::GetI(), nullptr);
    EXPECT_EQ(rt::Log::CountCaptured("CharacterStatus Null Val : "), 2);
    EXPECT_EQ(rt::Log::CountCaptured("GameRuleCtrl Null Val : "), 1);
    game.engine().LoadScene("Game");
    game.Step();
    // An earlier miss is not remembered: once the scene holds a status, the lookup finds it.
    EXPECT_NE(CharacterStatus::GetI(), nullptr);
    rt::Log::StopCapture();
}

}  // namespace
