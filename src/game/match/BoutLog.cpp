/*
 * Adds one entry to bouts each time the match controller's gameOver turns from false to true,
 * taking the banner, the time left and the phase as they stand in that frame.
 */
#include "game/match/BoutLog.h"

#include "game/match/GameRuleCtrl.h"

void BoutLog::LateUpdate() {
    GameRuleCtrl* rule = GetComponent<GameRuleCtrl>();
    if (!rule) return;
    const bool running = !rule->gameOver;
    if (wasRunning_ && !running) {
        Entry e;
        e.banner = rule->BannerText();
        e.timeRemaining = rule->timeRemaining;
        e.result = e.banner == GameRuleCtrl::kBannerWin    ? "win"
                   : e.banner == GameRuleCtrl::kBannerLose ? "lose"
                                                           : "draw";
        e.online = rule->phase() == OnlinePhase::Running;
        // GameRuleCtrl calls time below 1.0, so the same limit divides the two endings.
        e.by = rule->timeRemaining >= 1.0f ? "knockout" : "timeover";
        bouts.push_back(e);
    }
    wasRunning_ = running;
}
