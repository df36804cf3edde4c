#pragma once
#include <string>

#include "runtime/scene/Component.h"
#include "runtime/scene/GameObject.h"
#include "runtime/ui/Button.h"
#include "runtime/ui/InputField.h"
#include "runtime/ui/Label.h"

// A diagnostic panel for the game-services account: each button drives one operation of the
// game-services gateway by hand, on three pages (leaderboard, achievements, save and load),
// under a line that shows who is signed in. The operations' answers show in the gateway's log
// label.
class GPGSUILayer : public rt::Component {
  public:
    static constexpr const char* kClassName = "GPGSUILayer";

    // Assigned in the scene.
    rt::Button* LoginBTN = nullptr;
    rt::Button* LogoutBTN = nullptr;
    rt::Label* UserInfoLabel = nullptr;
    rt::GameObject* LeaderBoardTrans = nullptr;
    rt::InputField* Score1Input = nullptr;
    rt::InputField* Score2Input = nullptr;
    rt::GameObject* AchievementTrans = nullptr;
    rt::InputField* AchievementInput = nullptr;
    rt::GameObject* CloudSaveNLoadTrans = nullptr;

    void Start() override;

    // The handlers keep the names the panel's buttons are wired to, leading underscore included.
    // NOLINTBEGIN(bugprone-reserved-identifier)
    void _On_ShowLayer_LeardBoard();
    void _On_ShowLayer_Achievement();
    void _On_ShowLayer_SaveNLoad();
    void _On_GooglePlayLogin();
    void _On_GooglePlayLogout();

    void _On_ShowLeaderboard();
    void _On_LeaderScoreClick();
    void _On_Leader2ScroreClick();

    void _On_ShowAchieveUI();
    void _On_LoadAchieveDataClick();
    void _On_UnlockAchievement(const std::string& id);
    void _On_DirectUnLockAchievement(const std::string& id);

    void _On_SaveGameData();
    void _On_LoadGameData();
    void _On_SelectSaveGameData();
    void _On_SelectLoadGameData();
    // NOLINTEND(bugprone-reserved-identifier)

    // The user line from the current sign-in state.
    void UpdateLoginBTN();
    // The user line from a sign-in's answer.
    void UpdateLoginDatas(bool ok, const std::string& message);

  private:
    void ShowOnly(rt::GameObject* page);
};
