#pragma once
#include <string>

#include "runtime/scene/Component.h"
#include "runtime/scene/GameObject.h"
#include "runtime/ui/Gui.h"

class CharacterStatus;
class GameRuleCtrl;

// The two status panels of the HUD: the local player's at the top left, the opponent's at the
// top right, each with a name, the three pool bars, the grade mark and the score line. Drawn
// on an 854 x 480 canvas stretched over the screen.
class CharacterStatusGui : public rt::Component {
  public:
    float baseWidth = 854.0f;
    float baseHeight = 480.0f;
    rt::Ref<CharacterStatus> playerStatus;
    rt::Ref<CharacterStatus> enemyStatus;
    rt::Rect labelRect{0, 0, 120, 24};
    rt::GuiStyle nameLabelStyle;
    rt::GuiStyle ScoreLabelStyle;
    std::string backLifeBarTexture;   // empty: no bar background
    std::string frontLifeBarTexture;  // empty: no bar fill
    float barMargin = 2.0f;
    float barFrameWidth = 128.0f;
    rt::Rect barRect{0, 0, 128, 10};
    rt::Color hpColor{0.0f, 1.0f, 0.0f, 1.0f};
    rt::Rect panelRect{0, 0, 128, 24};
    rt::Color mantalColor{0.0f, 1.0f, 1.0f, 1.0f};
    rt::Color moveColor{1.0f, 235.0f / 255.0f, 4.0f / 255.0f, 1.0f};
    // Asked for as (0.5, 0.5, 255); a colour channel saturates at 1.
    rt::Color gradeBlue{0.5f, 0.5f, 1.0f, 1.0f};

    void Start() override;
    void OnGUI() override;

    void DrawPlayerStatus();
    void DrawEnemyStatus();
    void DrawCharacterStatus(float x, float y, CharacterStatus& status,
                             const std::string& scoreText, const rt::Rect& bar, rt::Color hpTint);
    // The score line of the player (0) or the opponent (any other value); tints the grade mark
    // with that side's grade as a side effect, so build it right before its panel.
    std::string Grade2String(int who);

    rt::Color GradeColor(int grade) const;

  private:
    GameRuleCtrl* Rule();
    void DrawBar(float x, float y, float fraction, const rt::Rect& bar, rt::Color tint);

    rt::Ref<GameRuleCtrl> ruleCtrl_;
};
