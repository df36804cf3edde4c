// The match scene's pause and its keyboard path, headless and driven like a player: an open
// dialog stops a single-play bout, a sent chat line hands the keys back to the fighter, and a
// keyboard alone reaches the match's buttons and leaves for the lobby.
#include <gtest/gtest.h>

#include <vector>

#include "game/controls/FollowCamera.h"
#include "game/fighter/CharaAnimation.h"
#include "game/fighter/WindCtrl.h"
#include "game/lobby/DialogManager.h"
#include "game/lobby/PrefKeys.h"
#include "runtime/input/Input.h"
#include "runtime/ui/InputField.h"
#include "runtime/ui/Label.h"
#include "runtime/ui/UiSystem.h"
#include "support/HeadlessGame.h"

namespace {

void Mode(rt::PreferenceStore& p, int mode) {
    p.SetInt(prefkeys::Mode, mode);
    p.SetInt(prefkeys::Sound, 1);
}

void Press(HeadlessGame& game, const char* key, int frames = 1) {
    game.Next([key](rt::Engine& e) { e.input().FeedKey(key, true); });
    game.Step();
    game.Next([key](rt::Engine& e) { e.input().FeedKey(key, false); });
    game.Step(frames);
}

std::string DialogMessage(HeadlessGame& game) {
    rt::GameObject* g = game.engine().scene().Find("Dialogs/ConfirmWindow/Frame/Message");
    auto* label = g ? g->GetComponent<rt::Label>() : nullptr;
    return label ? label->text : "<none>";
}

// What a player sees of a bout: the clock, both fighters' pools and places, the winds in flight.
struct Snapshot {
    float clock;
    int playerHP, enemyHP, playerMantal, enemyMove;
    rt::Vector3 player, enemy;
    std::vector<rt::Vector3> winds;

    static Snapshot Of(HeadlessGame& g) {
        Snapshot s{g.rule().timeRemaining,
                   g.player().HP,
                   g.enemy().HP,
                   g.player().Mantal,
                   g.enemy().Move,
                   g.rule().CoPlayer->transform().position(),
                   g.rule().CoEnemy->transform().position(),
                   {}};
        for (WindCtrl* w : g.engine().scene().FindObjectsOfType<WindCtrl>())
            s.winds.push_back(w->transform().position());
        return s;
    }
    bool operator==(const Snapshot&) const = default;
};

TEST(MatchPause, AnOpenDialogStopsTheSinglePlayBoutAndClosingItResumes) {
    HeadlessGame game("Game", [](rt::PreferenceStore& p) { Mode(p, 2); });
    game.StartBout();
    // The computer walks in and a wind is in flight when the menu opens.
    game.rule().EnergyWindStart();
    game.Step(40);
    ASSERT_FALSE(game.engine().scene().FindObjectsOfType<WindCtrl>().empty());
    game.Click("TouchControl/Menu");
    game.Step();
    ASSERT_TRUE(DialogManager::Instance().IsShowing());
    EXPECT_EQ(DialogMessage(game), "") << "single play keeps the dialog's own text";
    EXPECT_TRUE(game.rule().Paused());

    const Snapshot frozen = Snapshot::Of(game);
    game.Step(300);  // five seconds of the computer's chances
    EXPECT_TRUE(Snapshot::Of(game) == frozen);
    EXPECT_FLOAT_EQ(game.engine().timeScale(), 0.0f);

    // The dialog itself runs on real time: Escape answers it and the bout goes on.
    Press(game, "escape");
    EXPECT_FALSE(DialogManager::Instance().IsShowing());
    EXPECT_FALSE(game.rule().Paused());
    EXPECT_FLOAT_EQ(game.engine().timeScale(), 1.0f);
    game.Step(60);
    EXPECT_NEAR(game.rule().timeRemaining, frozen.clock - 1.0f, 0.05f);
}

TEST(MatchPause, LeavingFromThePauseHandsTheLobbyThePlayersTimeScale) {
    HeadlessGame game("Game", [](rt::PreferenceStore& p) { Mode(p, 2); });
    game.engine().SetTimeScale(2.0f);  // as --time-scale sets it
    game.StartBout();
    game.Click("TouchControl/Menu");
    game.Step(3);
    EXPECT_FLOAT_EQ(game.engine().timeScale(), 0.0f);
    game.Click("Dialogs/ConfirmWindow/Frame/OK");
    game.Step(2);
    ASSERT_EQ(game.engine().scene().name(), "Login");
    EXPECT_FLOAT_EQ(game.engine().timeScale(), 2.0f);
}

TEST(MatchPause, OnlinePlayModesGoOnAndTheDialogSaysSo) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        HeadlessGame game("Game", [mode](rt::PreferenceStore& p) { Mode(p, mode); });
        game.StartBout();
        game.Click("TouchControl/Menu");
        game.Step();
        ASSERT_TRUE(DialogManager::Instance().IsShowing());
        EXPECT_EQ(DialogMessage(game), GameRuleCtrl::kNoPauseNote);
        EXPECT_FALSE(game.rule().Paused());
        const float clock = game.rule().timeRemaining;
        game.Step(60);
        EXPECT_NEAR(game.rule().timeRemaining, clock - 1.0f, 0.05f);
        Press(game, "escape");
        EXPECT_FALSE(DialogManager::Instance().IsShowing());
    }
}

// Keys after a sent line: J is the left punch again, and nothing more lands in the field.
TEST(MatchChat, EnterSendsTheLineAndTheNextKeysMoveTheFighter) {
    HeadlessGame game("Game", [](rt::PreferenceStore& p) { Mode(p, 2); });
    game.StartBout();
    GameRuleCtrl& r = game.rule();
    game.Click("Chat/Command");
    game.Step();
    ASSERT_EQ(game.engine().ui().focus(), r.Command);
    game.Next([](rt::Engine& e) { e.input().FeedText("gg"); });
    game.Step();
    Press(game, "return");
    EXPECT_EQ(r.ChatObject->text, "\n gg");
    EXPECT_EQ(game.engine().ui().focus(), nullptr);
    EXPECT_FALSE(r.Command->focused());

    auto* anim = r.CoPlayer->GetComponent<CharaAnimation>();
    game.Next([](rt::Engine& e) {
        e.input().FeedKey("j", true);
        e.input().FeedText("j");
    });
    game.Step();
    game.Next([](rt::Engine& e) { e.input().FeedKey("j", false); });
    bool punched = false;
    for (int i = 0; i < 30 && !punched; ++i) {
        game.Step();
        punched = anim->action == CharaAnimation::attack_punch01;
    }
    EXPECT_TRUE(punched) << "J reached the fighter";
    EXPECT_EQ(r.Command->text, "");
    EXPECT_EQ(r.ChatObject->text, "\n gg");
}

std::string Focus(HeadlessGame& game) {
    rt::Widget* f = game.engine().ui().focus();
    return f ? f->gameObject().name() : "";
}

void PadPress(HeadlessGame& game, int button) {
    game.Next([button](rt::Engine& e) { e.input().FeedButton(button, true); });
    game.Step();
    game.Next([button](rt::Engine& e) { e.input().FeedButton(button, false); });
    game.Step();
}

bool Punches(HeadlessGame& game) {
    auto* anim = game.rule().CoPlayer->GetComponent<CharaAnimation>();
    Press(game, "j", 0);
    for (int i = 0; i < 30; ++i) {
        game.Step();
        if (anim->action == CharaAnimation::attack_punch01) return true;
    }
    return false;
}

// From the start banner to the lobby with nothing but keys, and the fighter's keys stay its own.
TEST(MatchKeys, AKeyboardAlonePlaysABoutAndLeavesForTheLobby) {
    HeadlessGame game("Game", [](rt::PreferenceStore& p) { Mode(p, 2); });
    game.Step();
    Press(game, "return", 60);  // Enter starts the bout, as the pad's Start does
    ASSERT_FALSE(game.rule().gameOver);
    ASSERT_FALSE(game.rule().BannerVisible());

    // Host and Join are not shown in single play, and the hidden banner is passed over.
    Press(game, "tab");
    EXPECT_EQ(Focus(game), "Menu");
    EXPECT_TRUE(game.engine().ui().focusShown());
    Press(game, "tab");
    EXPECT_EQ(Focus(game), "TurnLeft");
    Press(game, "backspace");
    EXPECT_EQ(Focus(game), "LookAt");
    game.Next([](rt::Engine& e) { e.input().FeedKey("left shift", true); });
    Press(game, "tab");
    Press(game, "tab");
    game.Next([](rt::Engine& e) { e.input().FeedKey("left shift", false); });
    game.Step();
    EXPECT_EQ(Focus(game), "Menu");
    EXPECT_TRUE(Punches(game)) << "J is the fighter's with a match button focused";
    EXPECT_EQ(Focus(game), "Menu");
    EXPECT_FALSE(DialogManager::Instance().IsShowing());

    Press(game, "return");
    ASSERT_TRUE(DialogManager::Instance().IsShowing());
    EXPECT_EQ(Focus(game), "OK");
    Press(game, "return", 2);
    EXPECT_EQ(game.engine().scene().name(), "Login");
}

TEST(MatchKeys, EscapeLetsGoOfAButtonElseAsksForTheMenu) {
    HeadlessGame game("Game", [](rt::PreferenceStore& p) { Mode(p, 2); });
    game.StartBout();
    Press(game, "tab");
    ASSERT_EQ(Focus(game), "Menu");
    Press(game, "escape");
    EXPECT_EQ(Focus(game), "");
    EXPECT_FALSE(DialogManager::Instance().IsShowing());

    Press(game, "escape");
    EXPECT_TRUE(DialogManager::Instance().IsShowing());
    EXPECT_TRUE(game.rule().Paused());
    Press(game, "escape");
    EXPECT_FALSE(DialogManager::Instance().IsShowing());
    EXPECT_FALSE(game.rule().Paused());
    EXPECT_EQ(game.engine().scene().name(), "Game");
    // Enter with no button walked to is the fighter's again.
    EXPECT_TRUE(Punches(game));
}

TEST(MatchKeys, ThePadsBackWalksTheButtonsAndStartPressesOne) {
    constexpr int kBack = 338, kStart = 339, kB = 331;
    HeadlessGame game("Game", [](rt::PreferenceStore& p) { Mode(p, 1); });
    game.StartBout();
    // Online play shows Host and Join; the walk goes through them.
    PadPress(game, kBack);
    EXPECT_EQ(Focus(game), "Host");
    PadPress(game, kBack);
    EXPECT_EQ(Focus(game), "Join");
    PadPress(game, kBack);
    EXPECT_EQ(Focus(game), "Menu");
    PadPress(game, kStart);
    ASSERT_TRUE(DialogManager::Instance().IsShowing());
    PadPress(game, kB);
    EXPECT_FALSE(DialogManager::Instance().IsShowing());
    EXPECT_EQ(Focus(game), "Menu") << "the focus comes back where the dialog opened";

    // After a result the banner is first in the walk, and Start on it starts the next bout.
    game.enemy().HP = 0;
    game.Step(5);
    ASSERT_TRUE(game.rule().gameOver);
    Press(game, "escape");  // lets go of Menu, so the walk starts over
    PadPress(game, kBack);
    EXPECT_EQ(Focus(game), "GameOver");
    PadPress(game, kStart);
    for (int i = 0; i < 120 && game.rule().gameOver; ++i) game.Step();
    EXPECT_FALSE(game.rule().gameOver);
}

// Enter presses only a button the keys walked to: after a click the button keeps no claim on it.
TEST(MatchKeys, EnterPressesAWalkedToButtonButNotAClickedOne) {
    HeadlessGame game("Game", [](rt::PreferenceStore& p) { Mode(p, 2); });
    game.StartBout();
    FollowCamera* cam = FollowCamera::GetI();
    cam->distance = 9.0f;
    game.Click("TouchControl/ViewReset");
    game.Step();
    ASSERT_FLOAT_EQ(cam->distance, 6.0f);
    cam->distance = 9.0f;
    Press(game, "return");
    EXPECT_FLOAT_EQ(cam->distance, 9.0f);

    game.Next([](rt::Engine& e) { e.input().FeedKey("left shift", true); });
    Press(game, "tab");
    game.Next([](rt::Engine& e) { e.input().FeedKey("left shift", false); });
    game.Step();
    ASSERT_EQ(Focus(game), "ViewReset") << "Shift+Tab from nothing goes to the last button";
    Press(game, "return");
    EXPECT_FLOAT_EQ(cam->distance, 6.0f);
}

}  // namespace
