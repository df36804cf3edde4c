#include "game/match/GameTimerGui.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "game/match/GameRuleCtrl.h"
#include "game/match/TwoDigits.h"
#include "game/services/GPGSManager.h"

namespace {

// Truncated toward zero; a value no clock can show reads as zero instead of overflowing.
int WholeSeconds(float t) {
    if (!std::isfinite(t) || std::fabs(t) > 1.0e9f) return 0;
    return static_cast<int>(t);
}
}  // namespace

void GameTimerGui::Awake() { ruleCtrl = scene().FindObjectOfType<GameRuleCtrl>(true); }

void GameTimerGui::OnGUI() {
    rt::Gui::SetMatrix(rt::Gui::CanvasScale(baseWidth, baseHeight));
    GameRuleCtrl* rule = ruleCtrl.get();
    if (!rule) return;

    const int s = WholeSeconds(rule->timeRemaining);
    const int h = s / 3600;
    const int m = s / 60 - h * 60;
    const int sec = s % 60;

    // A bout counts once it has lasted ten seconds, so a quick knock-out does not fill the
    // grading block. TimeCheck keeps several GUI passes in that second from counting twice.
    if (sec == 50 && m == 4 && rule->TimeCheck == 0) {
        rule->TimeCheck = 1;
        if (rule->m_Mode == 2 || rule->StartGame == 2) rule->ScoreTotal += 1;
        if (GPGSManager* services = GPGSManager::GetI()) services->AutoSaveData();
    }

    shownText = TwoDigits(h) + ":" + TwoDigits(m) + ":" + TwoDigits(sec);
    rt::Gui::Label({(baseWidth - 128.0f) * 0.5f, 70.0f, 128.0f, 48.0f}, shownText, timerIcon,
                   timerLabelStyle);
}
