// The match scene, headless, driven through the pointer like a player: bout start, the clock,
// knock-outs, the time-over tie-break, scores and the menu confirmation.
#include <gtest/gtest.h>

#include "game/controls/FollowCamera.h"
#include "game/fighter/CharacterMove.h"
#include "game/lobby/DialogManager.h"
#include "game/lobby/PrefKeys.h"
#include "game/match/ChatText.h"
#include "runtime/core/Log.h"
#include "runtime/input/Input.h"
#include "support/HeadlessGame.h"

namespace {

// Builds a fresh headless Game scene per test, sometimes two in turn, with a callback that fills
// the preferences, usually this one for single play with sound. Clicks, key feeds and direct
// writes to HP, Mantal, Move or timeRemaining set a situation up; the next Step lets the scene act
// on it, and the rule, animators, played sounds and preferences are then read back. Sixty steps
// take one second off the bout clock. A scene opens with gameOver already true, so tests that need
// a running bout call StartBout before touching the fighters.
void SinglePlay(rt::PreferenceStore& p) {
    p.SetInt(prefkeys::Mode, 2);
    p.SetInt(prefkeys::Sound, 1);
}

TEST(MatchScene, OpensWaitingWithTheStartBannerAndAStillClock) {
    HeadlessGame game("Game", SinglePlay);
    // A second and a half of frames: a running clock would show about 298.5 instead of 300.
    game.Step(90);
    EXPECT_TRUE(game.rule().gameOver);
    EXPECT_TRUE(game.rule().BannerVisible());
    EXPECT_EQ(game.rule().BannerText(), "-    Game Start    -");
    EXPECT_FLOAT_EQ(game.rule().timeRemaining, 300.0f);
    EXPECT_EQ(game.Played("start"), 0);
}

TEST(MatchScene, BannerClickStartsABoutAtTheStartingMarks) {
    HeadlessGame game("Game", SinglePlay);
    game.StartBout();
    EXPECT_FALSE(game.rule().BannerVisible());
    EXPECT_EQ(game.Played("start"), 1);
    EXPECT_EQ(game.rule().CoPlayer->transform().position(), rt::Vector3(-1, 0, 0));
    EXPECT_EQ(game.rule().CoEnemy->transform().position(), rt::Vector3(1, 0, 0));
    // The clock is read here rather than taken as 300, so frames already spent in starting the
    // bout do not count against the one-second check.
    const float before = game.rule().timeRemaining;
    game.Step(60);
    EXPECT_NEAR(game.rule().timeRemaining, before - 1.0f, 1e-3f);
}

// The player's fall outranks the enemy's when both reach zero in the same frame: one loss is
// scored, no win sound plays and the enemy stays on its feet. The GameOver flag goes to both
// animators all the same, since it marks the end of the bout and not who lost it.
TEST(MatchScene, DoubleKnockOutIsALoss) {
    HeadlessGame game("Game", SinglePlay);
    game.StartBout();
    game.player().HP = 0;
    game.enemy().HP = 0;
    game.Step();
    EXPECT_TRUE(game.rule().gameOver);
    EXPECT_EQ(game.rule().BannerText(), "-    You Lose    -");
    EXPECT_EQ(game.Played("lose"), 1);
    EXPECT_EQ(game.Played("win"), 0);
    EXPECT_TRUE(game.playerAnimator().GetBool("StandToDown"));
    EXPECT_FALSE(game.enemyAnimator().GetBool("StandToDown"));
    EXPECT_TRUE(game.playerAnimator().GetBool("GameOver"));
    EXPECT_TRUE(game.enemyAnimator().GetBool("GameOver"));
    EXPECT_EQ(game.rule().ScoreLose, 1);
}

TEST(MatchScene, KnockOutWinIsStoredAtOnce) {
    HeadlessGame game("Game", SinglePlay);
    game.StartBout();
    // Below zero rather than at it, so a knock-out test that looked for exactly 0 would miss this
    // one.
    game.enemy().HP = -3;
    game.Step();
    EXPECT_EQ(game.rule().BannerText(), "-    You Win    -");
    EXPECT_EQ(game.Played("win"), 1);
    EXPECT_TRUE(game.enemyAnimator().GetBool("StandToDown"));
    EXPECT_EQ(game.prefs().GetInt(prefkeys::ScoreWin), 1);
    // Setting the value is not enough: at least one flush must have happened by the end of the
    // knock-out frame, without leaving the scene.
    EXPECT_GE(game.prefs().FlushCount(), 1);
}

// One ending by the clock: both fighters' pools going in, then what must come out. The falls are 0
// or 1, to compare with the StandToDown flags, and wins and losses are totals counted from an
// empty score.
struct TieBreakCase {
    const char* name;
    int playerHP, enemyHP, playerMantal, enemyMantal, playerMove, enemyMove;
    const char* banner;
    const char* sound;
    int playerFalls, enemyFalls, wins, losses;
};

class TimeOver : public ::testing::TestWithParam<TieBreakCase> {};

// The pools are written after StartBout, which gives both fighters fresh ones, and before the
// single step that judges them. HP stays above zero in the cases below, so a knock-out cannot end
// the bout first.
TEST_P(TimeOver, TieBreakChainDecidesByHpThenMantalThenMove) {
    const TieBreakCase& c = GetParam();
    HeadlessGame game("Game", SinglePlay);
    game.StartBout();
    auto& p = game.player();
    auto& e = game.enemy();
    p.HP = c.playerHP, e.HP = c.enemyHP;
    p.Mantal = c.playerMantal, e.Mantal = c.enemyMantal;
    p.Move = c.playerMove, e.Move = c.enemyMove;
    game.rule().timeRemaining = 1.0f;  // one frame takes it to 0.983
    game.Step();
    EXPECT_TRUE(game.rule().gameOver);
    // Together the two bounds show that time-over strikes once the clock is under one second, not
    // at zero, and that the clock keeps the value it had then.
    EXPECT_LT(game.rule().timeRemaining, 1.0f);
    EXPECT_GT(game.rule().timeRemaining, 0.9f);
    EXPECT_EQ(game.rule().BannerText(), c.banner);
    EXPECT_TRUE(game.rule().BannerVisible());
    EXPECT_EQ(game.Played(c.sound), 1);
    EXPECT_EQ(game.playerAnimator().GetBool("StandToDown") ? 1 : 0, c.playerFalls);
    EXPECT_EQ(game.enemyAnimator().GetBool("StandToDown") ? 1 : 0, c.enemyFalls);
    EXPECT_EQ(game.rule().ScoreWin, c.wins);
    EXPECT_EQ(game.rule().ScoreLose, c.losses);
    // The stored scores must match the rule's own, and a draw leaves both at 0.
    EXPECT_EQ(game.prefs().GetInt(prefkeys::ScoreWin), c.wins);
    EXPECT_EQ(game.prefs().GetInt(prefkeys::ScoreLose), c.losses);
    // The clock stands still once the bout is over.
    const float frozen = game.rule().timeRemaining;
    game.Step(30);
    EXPECT_FLOAT_EQ(game.rule().timeRemaining, frozen);
}

// HpHigher trails 10 to 90 in both Mantal and Move and still wins, so a later pool cannot overturn
// an earlier one. MantalLower ties at 50 HP and loses 40 to 60; MoveHigher ties twice and wins 80
// to 70. With all equal nobody falls or scores, yet the lose sound plays.
INSTANTIATE_TEST_SUITE_P(Cases, TimeOver,
                         ::testing::Values(TieBreakCase{"HpHigher", 60, 40, 10, 90, 10, 90,
                                                        "-    You Win    -", "win", 0, 1, 1, 0},
                                           TieBreakCase{"MantalLower", 50, 50, 40, 60, 100, 100,
                                                        "-    You Lose    -", "lose", 1, 0, 0, 1},
                                           TieBreakCase{"MoveHigher", 70, 70, 30, 30, 80, 70,
                                                        "-    You Win    -", "win", 0, 1, 1, 0},
                                           TieBreakCase{"AllEqualIsADraw", 50, 50, 50, 50, 50, 50,
                                                        "-    Game Over    -", "lose", 0, 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A frame takes about 0.0167, so 0.01 lands near -0.007 and skips the window under one second
// where the tie-break decides. This ending is silent, unlike a tie-break draw, which plays the
// lose sound.
TEST(MatchScene, ClockRunningOutWithBothStandingEndsTheBoutWithoutAScore) {
    HeadlessGame game("Game", SinglePlay);
    game.StartBout();
    game.rule().timeRemaining = 0.01f;  // a frame takes it past zero before the time-over check
    game.Step();
    EXPECT_TRUE(game.rule().gameOver);
    EXPECT_TRUE(game.rule().BannerVisible());
    EXPECT_EQ(game.Played("win") + game.Played("lose"), 0);
    EXPECT_EQ(game.rule().ScoreWin + game.rule().ScoreLose, 0);
}

TEST(MatchScene, OpponentNameDependsOnThePlayMode) {
    {
        // The inner scope ends this game before the mode 0 one is built, so two engines are not
        // alive together.
        HeadlessGame single("Game", SinglePlay);
        single.Step();
        EXPECT_EQ(single.rule().UserName2, "#Android");
        EXPECT_FALSE(single.Visible("TouchControl/Host"));
        EXPECT_FALSE(single.Visible("TouchControl/Join"));
    }
    HeadlessGame services("Game", [](rt::PreferenceStore& p) { p.SetInt(prefkeys::Mode, 0); });
    services.Step();
    EXPECT_EQ(services.rule().UserName2, "#Waitor");
    EXPECT_TRUE(services.Visible("TouchControl/Host"));
    // Nothing has loaded from the cloud: the online buttons stay unusable.
    EXPECT_FALSE(services.rule().HostButton->interactable);
    EXPECT_FALSE(services.rule().JoinButton->interactable);
}

// Dimmed online buttons are not silent: a press says why nothing starts, and starts nothing.
TEST(MatchScene, DimmedHostAndJoinSayWhyWhenPressedSignedOut) {
    HeadlessGame game("Game", [](rt::PreferenceStore& p) { p.SetInt(prefkeys::Mode, 0); });
    game.Step();
    GameRuleCtrl& r = game.rule();
    ASSERT_TRUE(r.HostButton->Dimmed());
    for (const char* button : {"TouchControl/Host", "TouchControl/Join"}) {
        game.Click(button);
        game.Step(2);
    }
    // The expected text goes through the same row layout with the same label, so the comparison
    // holds wherever the panel breaks its lines.
    const std::string signedOut =
        chattext::Rows(*r.ChatObject, ">> Signed out: sign in from the lobby to play online");
    // The opening hint stays on top and the notice follows twice, once for each button: a repeated
    // message is neither merged nor dropped.
    EXPECT_EQ(r.ChatObject->text, chattext::Rows(*r.ChatObject,
                                                 ">> Press Host or Join to play online; the banner "
                                                 "fights the computer meanwhile") +
                                      signedOut + signedOut);
    // No role taken and no search routine running: the presses left only text behind.
    EXPECT_EQ(r.netRole(), NetRole::None);
    EXPECT_EQ(r.findRoutine, 0);
    EXPECT_FALSE(r.HostButton->interactable);
}

TEST(MatchScene, MatchWithoutTheLobbyReadsModeZeroAndSoundOff) {
    // With no callback the store has neither key, so both read as 0, and a sound setting of 0
    // switches the audio listener off.
    HeadlessGame game("Game");
    game.Step();
    EXPECT_EQ(game.rule().m_Mode, 0);
    EXPECT_EQ(game.rule().m_Sound, 0);
    EXPECT_FALSE(game.engine().audio().ListenerEnabled());
}

TEST(MatchScene, SinglePlayScoreCarriesIntoTheNextMatch) {
    // Declared outside the scope so that the scores outlive the first game; they are copied out
    // while its preferences still exist.
    rt::MemoryPreferenceStore carried;
    {
        HeadlessGame game("Game", SinglePlay);
        game.StartBout();
        game.enemy().HP = 0;
        game.Step();
        for (const char* k : {prefkeys::ScoreTotal, prefkeys::ScoreWin, prefkeys::ScoreLose,
                              prefkeys::ScoreGrade, prefkeys::ScoreRank}) {
            carried.SetInt(k, game.prefs().GetInt(k));
        }
    }
    HeadlessGame next("Game", [&](rt::PreferenceStore& p) {
        SinglePlay(p);
        p.SetInt(prefkeys::ScoreWin, carried.GetInt(prefkeys::ScoreWin));
    });
    next.Step();
    EXPECT_EQ(next.rule().ScoreWin, 1);
}

TEST(MatchScene, TwoMenuPressesOpenOneDialog) {
    HeadlessGame game("Game", SinglePlay);
    game.Step();
    game.Click("TouchControl/Menu");
    game.Step();
    game.Click("TouchControl/Menu");  // under the dialog's shade: never reaches the button
    game.Step();
    // Calls the handler directly, past the shade that stops the pointer, so the handler itself has
    // to refuse a second dialog. A queued count of 0 shows the request was not kept to pop up
    // after the first one closes.
    game.rule().BT_GameMenu();  // a second press however it arrives
    EXPECT_TRUE(DialogManager::Instance().IsShowing());
    EXPECT_EQ(DialogManager::Instance().QueuedCount(), 0u);
    EXPECT_EQ(game.rule().confirmOpen, 1);
    EXPECT_TRUE(game.Visible("Dialogs/ConfirmWindow"));
}

TEST(MatchScene, MenuCancelStaysAndOkGoesToTheLobby) {
    HeadlessGame game("Game", SinglePlay);
    game.StartBout();
    game.Click("TouchControl/Menu");
    game.Step();
    game.Click("Dialogs/ConfirmWindow/Frame/Cancel");
    game.Step();
    EXPECT_FALSE(DialogManager::Instance().IsShowing());
    // Cancel has to clear this mark as well as close the dialog; the second Menu press below shows
    // that the menu can be opened again.
    EXPECT_EQ(game.rule().confirmOpen, 0);
    EXPECT_EQ(game.engine().scene().name(), "Game");
    EXPECT_FALSE(game.rule().gameOver);

    game.Click("TouchControl/Menu");
    game.Step();
    EXPECT_TRUE(DialogManager::Instance().IsShowing());
    game.Click("Dialogs/ConfirmWindow/Frame/OK");
    game.Step();
    EXPECT_EQ(game.engine().scene().name(), "Login");
    EXPECT_FALSE(DialogManager::Instance().IsShowing());
    // The match's rule must not survive into the lobby scene.
    EXPECT_EQ(game.engine().scene().FindObjectOfType<GameRuleCtrl>(true), nullptr);
}

TEST(MatchScene, RestartAfterAResultStartsAFreshBout) {
    HeadlessGame game("Game", SinglePlay);
    game.StartBout();
    game.enemy().HP = 0;
    // Left low on purpose, so the later check for 100 proves that a restart refills the player's
    // pools and not just the beaten enemy's HP.
    game.player().Mantal = 3;
    game.Step(5);
    ASSERT_TRUE(game.rule().gameOver);
    game.Click("TouchControl/GameOver");
    // The restart takes a number of frames not fixed here, so the loop allows up to two seconds
    // and stops on the first frame of the new bout. That keeps the clock within 0.1 of 300, about
    // six frames.
    for (int i = 0; i < 120 && game.rule().gameOver; ++i) game.Step();
    EXPECT_FALSE(game.rule().gameOver);
    EXPECT_EQ(game.enemy().HP, 100);
    EXPECT_EQ(game.player().Mantal, 100);
    EXPECT_FALSE(game.playerAnimator().GetBool("GameOver"));
    EXPECT_EQ(game.Played("start"), 2);
    EXPECT_NEAR(game.rule().timeRemaining, 300.0f, 0.1f);
}

TEST(MatchScene, ChatPanelAppendsReplacesAndTakesCommands) {
    HeadlessGame game("Game", SinglePlay);
    game.Step();
    GameRuleCtrl& r = game.rule();
    r.ChatMsg("one");
    r.ChatMsg("two");
    // Each message brings its own leading line break and space, so the text starts with a break
    // even for the first one.
    EXPECT_EQ(r.ChatObject->text, "\n one\n two");
    r.ChatMsgSet("three");
    EXPECT_EQ(r.ChatObject->text, "\n three");
    game.Click("Chat/Command");
    game.Step();
    // Text goes to the focused field, which is why the click and a step come first. Enter is fed
    // in a later frame, when the line is already in the field.
    game.Next([](rt::Engine& e) { e.input().FeedText("hello there"); });
    game.Step();
    game.Next([](rt::Engine& e) { e.input().FeedKey("return", true); });
    game.Step();
    EXPECT_EQ(r.ChatObject->text, "\n three\n hello there");
    EXPECT_EQ(r.Command->text, "");
    // Enter has just emptied the field, so this direct call takes the empty-command path.
    r.OnCommand();  // empty command clears the panel
    EXPECT_EQ(r.ChatObject->text, "");
}

}  // namespace

namespace {

TEST(MatchControls, TheCommandButtonsReachTheirRelays) {
    HeadlessGame game("Game", [](rt::PreferenceStore& p) { p.SetInt(prefkeys::Mode, 2); });
    game.StartBout();
    rt::GameObject& player = *game.rule().CoPlayer;
    const rt::Vector3 before = player.transform().forward();
    game.Click("TouchControl/TurnRight");
    game.Step();
    // For unit vectors 0.999 is a turn of about 2.6 degrees, so one frame must turn the fighter by
    // more than that.
    EXPECT_LT(glm::dot(before, player.transform().forward()), 0.999f) << "turned";
    game.Click("TouchControl/WalkAt");
    game.Step();
    EXPECT_FALSE(player.GetComponent<CharacterMove>()->arrived) << "walking at the opponent";
    auto* cam = FollowCamera::GetI();
    // Moved away from 6 first, or the reset could pass without doing anything.
    cam->distance = 9.0f;
    game.Click("TouchControl/ViewReset");
    game.Step();
    EXPECT_FLOAT_EQ(cam->distance, 6.0f);
}

}  // namespace
