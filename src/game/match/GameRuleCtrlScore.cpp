// The match controller's side of the score: what it does when the ScoreBook's rules ask for
// it, and where the score is stored in each play mode.
#include "game/lobby/PrefKeys.h"
#include "game/match/GameRuleCtrl.h"
#include "game/services/GPGSManager.h"
#include "runtime/scene/Engine.h"
#include "runtime/storage/PreferenceStore.h"

void GameRuleCtrl::GameScore(int result) {
    GPGSManager* services = GPGSManager::GetI();
    if (!ServicesOrOnlinePlay()) {
        const Booked booked = BookSinglePlay(result);
        if (booked.reportRank && services) services->SetReportScore(ScoreRank);
        if (!booked.gradeLine.empty()) ChatMsg(booked.gradeLine);
        SaveScore();
        return;
    }
    // Bouts against the computer in game-services play count nothing.
    if (phase() != OnlinePhase::Running) return;
    if (BookOnline(result).reportRank && services) services->SetReportScore(ScoreRank);
    // Saved at once: a game closed before the next bout counts would otherwise lose this
    // result, and the rank the leaderboard already has would be offered again as new.
    if (services) services->AutoSaveData();
}

bool GameRuleCtrl::ReadCloudSavePayload(const std::string& payload, int& grade, int& total,
                                        int& win, int& lose) const {
    const std::vector<std::string> fields = CloudFields(payload);
    if (fields[0] != UserName) return false;
    grade = CloudNumber(fields, 1);
    total = CloudNumber(fields, 2);
    win = CloudNumber(fields, 3);
    lose = CloudNumber(fields, 4);
    // A save from before the rank was kept has none: its wins are on the leaderboard already.
    cloudRank_ = fields.size() > 5 ? CloudNumber(fields, 5) : 0;
    return true;
}

void GameRuleCtrl::LateUpdate() {
    // TimeCheck keeps the second the clock shows 4:50 from counting twice.
    if (TimeCheck == 0 && CountsAtClock(timeRemaining)) {
        TimeCheck = 1;
        if (playMode() == PlayMode::Single || phase() == OnlinePhase::Running) CountBout();
        if (GPGSManager* services = GPGSManager::GetI()) services->AutoSaveData();
    }
    // After this frame's result and count, so the opponent's screen shows them too.
    ShareScore();
}

void GameRuleCtrl::SaveScore() {
    if (ServicesOrOnlinePlay()) {
        if (GPGSManager* services = GPGSManager::GetI()) services->AutoSaveData();
    }
    if (playMode() == PlayMode::Single) {
        rt::PreferenceStore& prefs = engine().prefs();
        prefs.SetInt(prefkeys::ScoreTotal, ScoreTotal);
        prefs.SetInt(prefkeys::ScoreWin, ScoreWin);
        prefs.SetInt(prefkeys::ScoreLose, ScoreLose);
        prefs.SetInt(prefkeys::ScoreGrade, ScoreGrade);
        prefs.SetInt(prefkeys::ScoreRank, ScoreRank);
        prefs.Flush();
    }
}

void GameRuleCtrl::LoadScore() {
    if (ServicesOrOnlinePlay()) {
        if (GPGSManager* services = GPGSManager::GetI()) services->AutoLoadData();
    }
    if (playMode() == PlayMode::Single) {
        rt::PreferenceStore& prefs = engine().prefs();
        ScoreTotal = prefs.GetInt(prefkeys::ScoreTotal);
        ScoreWin = prefs.GetInt(prefkeys::ScoreWin);
        ScoreLose = prefs.GetInt(prefkeys::ScoreLose);
        ScoreGrade = prefs.GetInt(prefkeys::ScoreGrade);
        ScoreRank = prefs.GetInt(prefkeys::ScoreRank);
    }
}

void GameRuleCtrl::GameMode(int mode) {
    m_Mode = mode;
    if (mode == 0) {
        SetPhase(OnlinePhase::None);
        GameStatus = 0;
    } else if (mode > 0) {
        GameStatus = mode;
    }
}
