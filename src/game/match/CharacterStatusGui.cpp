/*
 * Draws both fighters' panels on each GUI pass from what the match controller holds at that
 * moment. OnGUI sets the canvas scale first, then each side looks up its fighter's status, builds
 * its score line and hands both to the shared panel code, which draws the name, three bars and the
 * grade mark. A side without a fighter or status is skipped, and nothing is drawn while there is
 * no controller.
 */
#include "game/match/CharacterStatusGui.h"

#include <cstdio>
#include <cstdlib>

#include "game/fighter/CharacterStatus.h"
#include "game/match/GameRuleCtrl.h"
#include "game/match/TwoDigits.h"

namespace {

// Null both for an empty reference and for a fighter without the component.
CharacterStatus* StatusOf(const rt::Ref<rt::GameObject>& fighter) {
    rt::GameObject* g = fighter.get();
    return g ? g->GetComponent<CharacterStatus>() : nullptr;
}

float Fraction(int32_t value, int32_t max) {
    // Both values are cast before dividing, since an integer division would drop the fraction: 50
    // of 200 gives 0.25, not 0.
    return static_cast<float>(value) / static_cast<float>(max);
}
}  // namespace

void CharacterStatusGui::Start() {
    if (!Rule()) return;
    playerStatus = StatusOf(ruleCtrl_->CoPlayer);
    enemyStatus = StatusOf(ruleCtrl_->CoEnemy);
}

void CharacterStatusGui::OnGUI() {
    rt::Gui::SetMatrix(rt::Gui::CanvasScale(baseWidth, baseHeight));
    if (!Rule()) return;
    DrawPlayerStatus();
    DrawEnemyStatus();
}

GameRuleCtrl* CharacterStatusGui::Rule() {
    // The controller may be created after this component; look again rather than drawing
    // nothing for the whole match.
    if (!ruleCtrl_) ruleCtrl_ = scene().FindObjectOfType<GameRuleCtrl>(true);
    return ruleCtrl_.get();
}

void CharacterStatusGui::DrawPlayerStatus() {
    if (!Rule()) return;
    // The network fighter replaces the local one when an online match starts, so follow
    // whoever the controller names now.
    playerStatus = StatusOf(ruleCtrl_->CoPlayer);
    if (!playerStatus) return;
    const std::string score = Grade2String(0);
    DrawCharacterStatus(5.0f, 20.0f, *playerStatus, score, barRect, hpColor);
}

void CharacterStatusGui::DrawEnemyStatus() {
    if (!Rule()) return;
    enemyStatus = StatusOf(ruleCtrl_->CoEnemy);
    if (!enemyStatus) return;
    // Both panels share ScoreLabelStyle, so this must run after the player's panel is drawn, or
    // the player's mark would take the opponent's grade colour.
    const std::string score = Grade2String(1);
    // Mirrors the player's margin of 5: with the default sizes x is 854 - 128 - 5 = 721.
    DrawCharacterStatus(baseWidth - panelRect.w - 5.0f, 20.0f, *enemyStatus, score, barRect,
                        hpColor);
}

void CharacterStatusGui::DrawCharacterStatus(float x, float y, CharacterStatus& status,
                                             const std::string& scoreText, const rt::Rect& bar,
                                             rt::Color hpTint) {
    const rt::Rect& L = labelRect;
    if (const GameRuleCtrl* r = Rule()) {
        // The side is told by address, so playerStatus must be up to date before this call; a
        // status that is not the player's gets the opponent's name.
        rt::Gui::Label({x, y, L.w, L.h}, &status == playerStatus.get() ? r->UserName : r->UserName2,
                       nameLabelStyle);
    }

    // The bars hang below the name when they have a background to sit on.
    const float top = y + (backLifeBarTexture.empty() ? 0.0f : L.h);
    DrawBar(x, top, Fraction(status.HP, status.MaxHP), bar, hpTint);
    DrawBar(x, top + 15.0f, Fraction(status.Mantal, status.MaxMantal), bar, mantalColor);
    DrawBar(x, top + 30.0f, Fraction(status.Move, status.MaxMove), bar, moveColor);

    rt::Gui::Label({x, y + 63.0f, L.w, L.h}, "@", ScoreLabelStyle);
    rt::Gui::Label({x + 25.0f, y + 65.0f, L.w, L.h}, scoreText, nameLabelStyle);
}

void CharacterStatusGui::DrawBar(float x, float y, float fraction, const rt::Rect& bar,
                                 rt::Color tint) {
    if (!backLifeBarTexture.empty()) rt::Gui::DrawTexture({x, y, bar.w, bar.h}, backLifeBarTexture);
    if (frontLifeBarTexture.empty()) return;
    // The margin is given in texture units; scale it to the bar actually drawn.
    const float inset = barMargin * bar.w / barFrameWidth;
    // The margin is taken off both ends. With the defaults the inset is 2 * 128 / 128 = 2 and the
    // full width 124, so a half-full pool draws 62 units.
    const float fillWidth = bar.w - 2.0f * inset;
    // The tint is GUI-wide state; without restoring it, whatever is drawn next would be coloured
    // like this bar.
    const rt::Color saved = rt::Gui::color();
    rt::Gui::SetColor(tint);
    rt::Gui::DrawTexture({x + inset, y, fraction * fillWidth, bar.h}, frontLifeBarTexture);
    rt::Gui::SetColor(saved);
}

std::string CharacterStatusGui::Grade2String(int who) {
    const GameRuleCtrl* rule = Rule();
    if (!rule) return {};
    const GameRuleCtrl& r = *rule;
    const bool player = who == 0;
    const int grade = player ? r.ScoreGrade : r.uScoreGrade;
    ScoreLabelStyle.textColor = GradeColor(grade);
    const int total = player ? r.ScoreTotal : r.uScoreTotal;
    const int win = player ? r.ScoreWin : r.uScoreWin;
    const int lose = player ? r.ScoreLose : r.uScoreLose;
    return TwoDigits(total) + " - " + TwoDigits(win) + " - " + TwoDigits(lose);
}

// A grade outside 1 to 4, zero included, gives white.
rt::Color CharacterStatusGui::GradeColor(int grade) const {
    switch (grade) {
        case 1:
            return {1.0f, 235.0f / 255.0f, 4.0f / 255.0f, 1.0f};
        case 2:
            return gradeBlue;
        case 3:
            return {1.0f, 0.0f, 0.0f, 1.0f};
        case 4:
            return rt::Color::Black();
        default:
            return rt::Color::White();
    }
}
