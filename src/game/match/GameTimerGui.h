#pragma once
#include <string>

#include "runtime/scene/Component.h"
#include "runtime/scene/GameObject.h"
#include "runtime/ui/Gui.h"

class GameRuleCtrl;

// The match clock at the top centre of the HUD. It only draws; counting the bout when it
// reads 00:04:50 is the match controller's.
class GameTimerGui : public rt::Component {
  public:
    rt::Ref<GameRuleCtrl> ruleCtrl;
    float baseWidth = 854.0f;
    float baseHeight = 480.0f;
    std::string timerIcon;
    rt::GuiStyle timerLabelStyle;
    // The clock as the last GUI pass drew it (empty before the first), for reports.
    std::string shownText;

    void Awake() override;
    void OnGUI() override;
};
