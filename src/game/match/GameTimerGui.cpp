/*
 * Draws the match clock from the controller's remaining time, drawing nothing when no controller
 * was found.
 */
#include "game/match/GameTimerGui.h"

#include "game/match/GameRuleCtrl.h"
#include "game/match/TwoDigits.h"

void GameTimerGui::Awake() { ruleCtrl = scene().FindObjectOfType<GameRuleCtrl>(true); }

void GameTimerGui::OnGUI() {
    rt::Gui::SetMatrix(rt::Gui::CanvasScale(baseWidth, baseHeight));
    GameRuleCtrl* rule = ruleCtrl.get();
    if (!rule) return;

    // The same whole seconds the bout count reads.
    const int s = ScoreBook::WholeSeconds(rule->timeRemaining);
    // 3725 seconds give h 1, m 62 - 60 = 2 and sec 5, shown as 01:02:05.
    const int h = s / 3600;
    const int m = s / 60 - h * 60;
    const int sec = s % 60;

    shownText = TwoDigits(h) + ":" + TwoDigits(m) + ":" + TwoDigits(sec);
    // Must stay equal to hudlayout::kClock, which MatchLayout keeps clear: (854 - 128) / 2 = 363.
    rt::Gui::Label({(baseWidth - 128.0f) * 0.5f, 70.0f, 128.0f, 48.0f}, shownText, timerIcon,
                   timerLabelStyle);
}
