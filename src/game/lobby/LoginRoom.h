#pragma once
#include <memory>
#include <string>

#include "game/lobby/ButtonCode.h"
#include "game/lobby/DialogData.h"
#include "runtime/scene/Component.h"
#include "runtime/scene/Routine.h"
#include "runtime/scene/Singleton.h"

namespace rt {
class Dropdown;
class InputField;
class Toggle;
class WebRequest;
}  // namespace rt
class ConfigData;
class GPGSManager;

// The lobby's controller: settings in and out of the preference store, the gamepad trigger
// capture, the version gate and the way into a match. Whatever must outlive the lobby goes to
// ConfigData, GPGSManager or the preference store; nothing here survives the scene.
class LoginRoom : public rt::Component, public rt::SceneSingleton<LoginRoom> {
  public:
    static constexpr const char* kClassName = "LoginRoom";
    static constexpr const char* kKeyMessage = "Do you want to save key ?";
    static constexpr const char* kLTTitle = " JoyStick LT key = ";
    static constexpr const char* kRTTitle = " JoyStick RT key = ";
    // Under a dimmed Online Play: why it cannot be used yet.
    static constexpr const char* kSignInFirst = "Sign in to play online.";
    static constexpr const char* kCheckingVersion = "Checking for a newer version...";
    static constexpr const char* kUpdateFirst = "Update the game to play online.";

    // Scene-assigned widgets.
    rt::Dropdown* m_Drop = nullptr;   // LT action, stored as "AL"
    rt::Dropdown* m_Drop2 = nullptr;  // RT action, stored as "AL2"
    // The computer's level: Easy, Normal, Hard in that order, stored as the index less one.
    rt::Dropdown* m_Difficulty = nullptr;
    rt::InputField* m_ID = nullptr;
    rt::InputField* m_PW = nullptr;  // masks its characters
    rt::Toggle* m_Sound = nullptr;
    rt::Toggle* m_Animation = nullptr;
    rt::GameObject* Login = nullptr;         // has a Button
    rt::GameObject* LoginID = nullptr;       // has a Label
    rt::GameObject* Rank = nullptr;          // has a Button
    rt::GameObject* Achievements = nullptr;  // has a Button; usable while signed in, as Rank
    rt::GameObject* Version = nullptr;       // has a Label
    rt::GameObject* DialogText = nullptr;    // has a Label
    rt::GameObject* GPGSTest = nullptr;      // has a Button; shown on developer devices only
    rt::GameObject* OnlineGame = nullptr;    // has a Button; usable when OnGooleGame would act
    rt::GameObject* OnlineReason = nullptr;  // has a Label: why Online Play is dimmed

    // Taken from the configuration when the scene leaves it empty.
    std::string versionPageUrl;
    // The running version the check compares; empty means the installed package's own name.
    std::string appVersionName;

    float MarketVersion() const { return marketVersion_; }
    float AppVersion() const { return appVersion_; }

    // 1 check running or update prompt open, 0 check finished, 2 the player chose to update.
    int versionState = 1;
    int BT_GET = 0;
    // The default bindings until the store is read (and for good without ConfigData).
    int BT_LT = buttoncode::kDefaultLT;
    int BT_RT = buttoncode::kDefaultRT;
    int rankOpening = 0;
    int keyCaptureMode = 0;  // 0 none, 1 LT, 2 RT
    std::shared_ptr<DialogDataConfirm> keyConfirm;

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

    // Widget handlers.
    void OnGooleGame();
    void OnSingleGame();
    void Logout();
    void OnChessAL();
    void OnChessAL2();
    void OnSound();
    void OnAnimation();
    void OnRank();
    void OnAchievements();
    void OnDifficulty();
    void On_LT();
    void On_RT();
    void OnQuit();
    void OnGPGSTest();

    // The version check, one step per frame; its outcome is `versionState`.
    rt::Routine coGetMarketVersion();
    // The update prompt's answer.
    void OnUpdateAnswer(bool ok);

    // Why Online Play cannot be used now, empty when it can.
    static const char* OnlineRefusal(int versionState, bool signedIn);
    static int Num2Key(int n);
    // "JoystickButton" and the button's number.
    static std::string KeyName(int code);
    int bannerSizeToPixels(int size) const;
    int pixelsToBannerSize(int pixels) const;

    static void SetBool(const std::string& key, bool value);
    static bool GetBool(const std::string& key);
    static bool GetBool(const std::string& key, bool fallback);

    static std::string GetVersionName();
    static int GetVersionCode();

  private:
    void OnLTKey(bool ok);
    void OnRTKey(bool ok);
    void ShowSignedIn(GPGSManager& services);
    void ShowSignedOut(GPGSManager& services);
    void ShowOnlineState(GPGSManager* services);
    void StartSignIn(GPGSManager& services);
    void OpenLeaderboard(GPGSManager& services);
    void PushKeyConfirm(const char* title, int code, void (LoginRoom::*answer)(bool));
    void ApplyResolution();
    void ShowDeveloperPanel();
    // The start steps that need ConfigData: the store into it, and it into the widgets.
    void CopyStoreToConfig(ConfigData& config);
    void FillWidgets(const ConfigData& config);

    float marketVersion_ = 0.0f;
    float appVersion_ = 0.0f;
    std::shared_ptr<rt::WebRequest> versionRequest_;
};
