// Scores, grades and rank of the local player.
#include <algorithm>

#include "game/match/GameRuleCtrl.h"
#include "game/match/PrefKeys.h"
#include "game/services/GPGSManager.h"
#include "runtime/scene/Engine.h"
#include "runtime/storage/PreferenceStore.h"

namespace {
constexpr int kBlockLength = 30;    // bouts per grading block
constexpr int kUpGradeMargin = 21;  // wins minus losses that move the grade up
constexpr int kDownGradeMargin = 9;
constexpr int kTopGrade = 4;
}  // namespace

std::string GameRuleCtrl::GradeToColor(int grade) {
    switch (grade) {
        case 0:
            return "White";
        case 1:
            return "Yellow";
        case 2:
            return "Blue";
        case 3:
            return "Red";
        case 4:
            return "Black";
        default:
            return "normal";
    }
}

void GameRuleCtrl::GameScore(int result) {
    GPGSManager* services = GPGSManager::GetI();
    if (m_Mode > 1) {
        if (result == 0) {
            ScoreLose += 1;
        } else if (result == 1) {
            ScoreWin += 1;
            if (ScoreGrade >= 1 && ScoreGrade >= uScoreGrade) ScoreRank += 1;
            if (services) services->SetReportScore(ScoreRank);
        }
        if (ScoreTotal >= kBlockLength) {
            const int d = ScoreWin - ScoreLose;
            if (d >= kUpGradeMargin) {
                ScoreGrade = std::min(ScoreGrade + 1, kTopGrade);
                ChatMsg(">> " + GradeToColor(ScoreGrade) + " UpGrade");
            } else if (d <= kDownGradeMargin) {
                ScoreGrade = std::max(ScoreGrade - 1, 0);
                ChatMsg(">> " + GradeToColor(ScoreGrade) + " DownGrade");
            }
            ScoreTotal = ScoreWin = ScoreLose = 0;
        }
        SaveScore();
        return;
    }
    if (StartGame != 2) return;  // bouts against the computer in game-services play count nothing
    if (result == 0) {
        ScoreLose += 1;
    } else if (result == 1) {
        ScoreWin += 1;
        if (ScoreGrade >= uScoreGrade) ScoreRank += 1;
        if (services) services->SetReportScore(ScoreRank);
    }
}

void GameRuleCtrl::SaveScore() {
    if (m_Mode <= 1) {
        if (GPGSManager* services = GPGSManager::GetI()) services->AutoSaveData();
    }
    if (m_Mode == 2) {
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
    if (m_Mode <= 1) {
        if (GPGSManager* services = GPGSManager::GetI()) services->AutoLoadData();
    }
    if (m_Mode == 2) {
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
        StartGame = 0;
        GameStatus = 0;
    } else if (mode > 0) {
        GameStatus = mode;
    }
}
