#include "game/lobby/LoginRoom.h"

#include <algorithm>
#include <exception>

#include "game/fighter/Difficulty.h"
#include "game/lobby/ButtonCode.h"
#include "game/lobby/ConfigData.h"
#include "game/lobby/DeveloperDevice.h"
#include "game/lobby/DialogManager.h"
#include "game/lobby/PrefKeys.h"
#include "game/lobby/StoreVersionCheck.h"
#include "game/services/AndroidManager.h"
#include "game/services/GPGSManager.h"
#include "runtime/core/Log.h"
#include "runtime/input/Input.h"
#include "runtime/platform/DeviceInfo.h"
#include "runtime/platform/NativeBridge.h"
#include "runtime/platform/ScreenDensity.h"
#include "runtime/platform/WebRequest.h"
#include "runtime/scene/Engine.h"
#include "runtime/storage/Config.h"
#include "runtime/storage/CredentialStore.h"
#include "runtime/storage/PreferenceStore.h"
#include "runtime/ui/Button.h"
#include "runtime/ui/Dropdown.h"
#include "runtime/ui/InputField.h"
#include "runtime/ui/Label.h"
#include "runtime/ui/Toggle.h"

namespace {

void SetInteractable(rt::GameObject* g, bool on) {
    if (!g) return;
    if (auto* b = g->GetComponent<rt::Button>()) b->interactable = on;
}

void SetText(rt::GameObject* g, const std::string& text) {
    if (!g) return;
    if (auto* l = g->GetComponent<rt::Label>()) l->text = text;
}

rt::PreferenceStore* Prefs() {
    rt::Engine* e = rt::Engine::Current();
    return e ? &e->prefs() : nullptr;
}

}  // namespace

void LoginRoom::Awake() {
    ShowDeveloperPanel();
    ApplyResolution();
    if (versionPageUrl.empty()) versionPageUrl = engine().config().GetString("versionPageUrl");
}

void LoginRoom::ShowDeveloperPanel() {
    // The log itself was switched when the configuration was loaded.
    if (GPGSTest) GPGSTest->SetActive(IsDeveloperDevice(engine().config()));
}

void LoginRoom::OnGPGSTest() { engine().LoadScene("GPGSTest"); }

void LoginRoom::ApplyResolution() {
    const rt::Screen& s = engine().screen();
    if (s.displayWidth >= 1920 && s.displayHeight >= 1080) {
        engine().SetResolution(1920, 1080, true);
    } else {
        engine().SetResolution(16 * s.displayHeight / 9, s.displayHeight, true);
    }
}

// The start steps run in one fixed order. Steps that copy the store into ConfigData (and the
// widgets from it) need that record: without one they are skipped whole, store writes
// included, so a scene without ConfigData neither half-writes the store nor fills widgets
// from nothing. The bindings then keep their defaults.
void LoginRoom::Start() {
    GPGSManager* services = GPGSManager::GetI();
    if (services) services->LoadState = 0;  // the next online match loads the cloud score again

    SetText(Version, "Zandokai " + GetVersionName() + "." + std::to_string(GetVersionCode()));

    ConfigData* config = ConfigData::GetI();
    if (config) CopyStoreToConfig(*config);

    versionState = 1;
    StartRoutine(coGetMarketVersion());

    if (services) {
        if (services->Authenticated()) {
            ShowSignedIn(*services);
        } else {
            ShowSignedOut(*services);
            StartSignIn(*services);
        }
    }

    if (config) FillWidgets(*config);
}

void LoginRoom::CopyStoreToConfig(ConfigData& config) {
    rt::PreferenceStore& prefs = engine().prefs();
    config.config_Mode = 0;

    config.config_ID = prefs.GetString(prefkeys::ID);
    rt::CredentialStore* vault = engine().credentials();
    config.config_PW = vault ? vault->Get(prefkeys::PW) : std::string();

    BT_LT = buttoncode::Map(prefs.GetInt(prefkeys::BT_LT), buttoncode::kDefaultLT);
    BT_RT = buttoncode::Map(prefs.GetInt(prefkeys::BT_RT), buttoncode::kDefaultRT);
    config.config_LT = BT_LT;
    config.config_RT = BT_RT;

    if (prefs.HasKey(prefkeys::Sound)) {
        config.config_Sound = prefs.GetInt(prefkeys::Sound) == 1;
    } else {
        if (m_Sound) m_Sound->SetIsOn(true, false);
        config.config_Sound = true;
        prefs.SetInt(prefkeys::Sound, 1);
        prefs.Flush();
    }
    if (prefs.HasKey(prefkeys::Animation)) {
        config.config_Animation = prefs.GetInt(prefkeys::Animation) == 1;
    } else {
        if (m_Animation) m_Animation->SetIsOn(true, false);
        config.config_Animation = true;
        prefs.SetInt(prefkeys::Animation, 1);
        prefs.Flush();
    }

    config.config_AL = prefs.GetInt(prefkeys::AL);
    config.config_AL2 = prefs.GetInt(prefkeys::AL2);
}

void LoginRoom::FillWidgets(const ConfigData& config) {
    if (m_ID) m_ID->text = config.config_ID;
    if (m_PW) {
        m_PW->password = true;
        m_PW->text = config.config_PW;
    }
    if (m_Drop) m_Drop->SetValue(config.config_AL, false);
    if (m_Drop2) m_Drop2->SetValue(config.config_AL2, false);
    if (m_Difficulty)
        m_Difficulty->SetValue(
            static_cast<int>(DifficultyFromStored(engine().prefs().GetInt(prefkeys::Difficulty))) +
                1,
            false);
    if (m_Animation) m_Animation->SetIsOn(config.config_Animation, false);
    if (m_Sound) m_Sound->SetIsOn(config.config_Sound, false);
}

void LoginRoom::Update() {
    const rt::Input& input = engine().input();
    // Held, not pressed: the quit request repeats every frame until the game has closed.
    if (input.GetKey("escape")) {
        OnQuit();
        return;
    }

    GPGSManager* services = GPGSManager::GetI();
    if (services && services->LoginState == 1 && versionState == 0) {
        if (services->Authenticated()) {
            ShowSignedIn(*services);
        } else {
            ShowSignedOut(*services);
        }
    }

    ShowOnlineState(services);

    if (keyCaptureMode > 0) {
        for (int code = buttoncode::kFirst; code <= buttoncode::kLast; ++code) {
            if (input.GetButton(code)) {
                BT_GET = code;
                break;
            }
        }
        SetText(DialogText, (keyCaptureMode == 1 ? kLTTitle : kRTTitle) + KeyName(BT_GET));
    }
}

const char* LoginRoom::OnlineRefusal(int versionState, bool signedIn) {
    if (versionState == 1) return kCheckingVersion;
    if (versionState == 2) return kUpdateFirst;
    return signedIn ? "" : kSignInFirst;
}

// Online Play is usable exactly when OnGooleGame would act, and says why not while it is not.
void LoginRoom::ShowOnlineState(GPGSManager* services) {
    const char* why = OnlineRefusal(versionState, services && services->Authenticated());
    SetInteractable(OnlineGame, *why == '\0');
    SetText(OnlineReason, why);
}

void LoginRoom::OnDestroy() {
    if (versionRequest_) versionRequest_->Cancel();
}

void LoginRoom::ShowSignedIn(GPGSManager& services) {
    SetInteractable(Login, true);
    SetInteractable(Rank, true);
    SetInteractable(Achievements, true);
    SetText(LoginID, services.DisplayName());
    services.LoginState = 2;
}

void LoginRoom::ShowSignedOut(GPGSManager& services) {
    SetInteractable(Login, false);
    SetInteractable(Rank, false);
    SetInteractable(Achievements, false);
    SetText(LoginID, "");
    services.LoginState = 0;
}

// A failing sign-in must never cost the player single play.
void LoginRoom::StartSignIn(GPGSManager& services) {
    try {
        services.LogIn();
    } catch (const std::exception& e) {
        rt::Log::Error(std::string("LogIn Exception ") + e.what());
    }
}

void LoginRoom::OpenLeaderboard(GPGSManager& services) { services.ShowLeaderboardUI(); }

void LoginRoom::OnGooleGame() {
    GPGSManager* services = GPGSManager::GetI();
    if (versionState != 0 || !services || !services->Authenticated()) return;
    if (ConfigData* config = ConfigData::GetI()) config->config_Mode = 0;
    // No flush: the scene change follows at once and the match reads the mode from the store.
    engine().prefs().SetInt(prefkeys::Mode, 0);
    engine().LoadScene("Game");
}

void LoginRoom::OnSingleGame() {
    if (ConfigData* config = ConfigData::GetI()) config->config_Mode = 2;
    engine().prefs().SetInt(prefkeys::Mode, 2);
    engine().LoadScene("Game");
}

void LoginRoom::Logout() {
    GPGSManager* services = GPGSManager::GetI();
    if (!services) return;
    if (!services->Authenticated()) {
        StartSignIn(*services);  // the answer comes back through LoginState
        return;
    }
    services->LogOut();
    ShowSignedOut(*services);
}

void LoginRoom::OnChessAL() {
    if (!m_Drop) return;
    const int index = m_Drop->value();
    if (ConfigData* config = ConfigData::GetI()) config->config_AL = index;
    engine().prefs().SetInt(prefkeys::AL, index);
    engine().prefs().Flush();
}

void LoginRoom::OnChessAL2() {
    if (!m_Drop2) return;
    const int index = m_Drop2->value();
    if (ConfigData* config = ConfigData::GetI()) config->config_AL2 = index;
    engine().prefs().SetInt(prefkeys::AL2, index);
    engine().prefs().Flush();
}

void LoginRoom::OnSound() {
    GPGSManager* services = GPGSManager::GetI();
    rt::Log::Info("LoginState " + std::to_string(services ? services->LoginState : 0));
    if (!m_Sound) return;
    if (ConfigData* config = ConfigData::GetI()) config->config_Sound = m_Sound->isOn;
    SetBool(prefkeys::Sound, m_Sound->isOn);
}

void LoginRoom::OnAnimation() {
    if (!m_Animation) return;
    if (ConfigData* config = ConfigData::GetI()) config->config_Animation = m_Animation->isOn;
    SetBool(prefkeys::Animation, m_Animation->isOn);
}

void LoginRoom::OnRank() {
    GPGSManager* services = GPGSManager::GetI();
    if (rankOpening == 1 || !services || !services->Authenticated()) return;
    rankOpening = 1;
    OpenLeaderboard(*services);
    rankOpening = 0;
}

void LoginRoom::OnAchievements() {
    GPGSManager* services = GPGSManager::GetI();
    if (services && services->Authenticated()) services->ShowAchievementsUI();
}

void LoginRoom::OnDifficulty() {
    if (!m_Difficulty) return;
    const Difficulty level = DifficultyFromStored(m_Difficulty->value() - 1);
    engine().prefs().SetInt(prefkeys::Difficulty, static_cast<int>(level));
    engine().prefs().Flush();
}

void LoginRoom::PushKeyConfirm(const char* title, int code, void (LoginRoom::*answer)(bool)) {
    // The queue outlives the scene; an answer that arrives after the lobby is gone is dropped.
    rt::Ref<LoginRoom> self(this);
    keyConfirm = std::make_shared<DialogDataConfirm>(title + KeyName(code), kKeyMessage,
                                                     [self, answer](bool ok) {
                                                         if (LoginRoom* room = self.get())
                                                             (room->*answer)(ok);
                                                     });
    DialogManager::Instance().Push(keyConfirm);
}

void LoginRoom::On_LT() {
    if (keyCaptureMode > 0) return;
    BT_GET = BT_LT;
    keyCaptureMode = 1;
    SetText(DialogText, kLTTitle + KeyName(BT_GET));
    PushKeyConfirm(kLTTitle, BT_LT, &LoginRoom::OnLTKey);
}

void LoginRoom::On_RT() {
    if (keyCaptureMode > 0) return;
    BT_GET = BT_RT;
    keyCaptureMode = 2;
    SetText(DialogText, kRTTitle + KeyName(BT_GET));
    PushKeyConfirm(kRTTitle, BT_RT, &LoginRoom::OnRTKey);
}

void LoginRoom::OnLTKey(bool ok) {
    if (ok) {
        BT_LT = BT_GET;
        if (ConfigData* config = ConfigData::GetI()) config->config_LT = BT_GET;
        engine().prefs().SetInt(prefkeys::BT_LT, BT_LT);
        engine().prefs().Flush();
    }
    keyCaptureMode = 0;
    SetText(DialogText, "");  // the capture is over: no stale line for the next dialog
}

void LoginRoom::OnRTKey(bool ok) {
    keyCaptureMode = 0;
    SetText(DialogText, "");  // the capture is over: no stale line for the next dialog
    if (!ok) return;
    BT_RT = BT_GET;
    if (ConfigData* config = ConfigData::GetI()) config->config_RT = BT_GET;
    engine().prefs().SetInt(prefkeys::BT_RT, BT_RT);
    engine().prefs().Flush();
    rt::Log::Info("OK Pressed " + std::to_string(BT_RT));
}

// Everything written in the lobby is on disk before the native side is asked to close us.
void LoginRoom::OnQuit() {
    engine().prefs().Flush();
    rt::NativeBridge::Instance().CallStatic(AndroidManager::kBridgeClass,
                                            rt::NativeBridge::kQuitMethod,
                                            {rt::NativeBridge::kQuitArgument});
}

rt::Routine LoginRoom::coGetMarketVersion() {
    // No address configured: there is no store to ask, and the lobby carries on as current.
    if (versionPageUrl.empty()) {
        versionState = 0;
        co_return;
    }
    if (!StoreVersionCheck::IsWebAddress(versionPageUrl)) {
        rt::Log::Info("VerstionCheck Error");
        versionState = 0;
        co_return;
    }
    // No time limit: a page that never comes keeps the gate shut for this visit. The fetch
    // runs beside the frame and keeps its limits on size, redirects and scheme.
    versionRequest_ = rt::WebRequest::Get(versionPageUrl);
    const std::shared_ptr<rt::WebRequest> request = versionRequest_;
    while (!request->done()) co_await rt::NextFrame();

    // Only a successful answer's body is read as the version: an error page that happens to
    // hold a number must not send the player to the store.
    const std::string text = request->ok() ? request->text() : std::string();
    rt::Log::Info("GetMarketVersion " + StoreVersionCheck::LogSafe(text));

    float market = 0.0f;
    if (!StoreVersionCheck::ParseVersion(text, market)) {
        rt::Log::Info("VerstionCheck Error");
        versionState = 0;
        co_return;
    }
    marketVersion_ = market;

    float app = 0.0f;
    if (!StoreVersionCheck::ParseVersion(appVersionName.empty() ? GetVersionName() : appVersionName,
                                         app)) {
        co_return;  // no comparable running version: online play stays closed for this visit
    }
    appVersion_ = app;
    rt::Log::Info(StoreVersionCheck::CompareLine(marketVersion_, appVersion_));

    if (marketVersion_ == appVersion_) {
        versionState = 0;
        co_return;
    }
    versionState = 1;
    rt::Ref<LoginRoom> self(this);
    DialogManager::Instance().Push(std::make_shared<DialogDataConfirm>(
        StoreVersionCheck::PromptTitle(appVersion_, marketVersion_),
        StoreVersionCheck::kPromptMessage, [self](bool ok) {
            if (LoginRoom* room = self.get()) room->OnUpdateAnswer(ok);
        }));
}

// Both answers close the game: a version that differs from the store never reaches online play.
void LoginRoom::OnUpdateAnswer(bool ok) {
    if (!ok) {
        rt::Log::Info("Cancel Pressed");
        OnQuit();
        return;
    }
    rt::Log::Info("OK Pressed");
    versionState = 2;
    rt::NativeBridge::Instance().OpenUrl(
        StoreVersionCheck::StoreLink(engine().config().GetString("packageName")));
    OnQuit();
    versionState = 2;
}

int LoginRoom::Num2Key(int n) {
    return (n >= buttoncode::kFirst && n <= buttoncode::kLast) ? n : buttoncode::kFirst;
}

std::string LoginRoom::KeyName(int code) {
    return "JoystickButton" + std::to_string(code - buttoncode::kFirst);
}

int LoginRoom::bannerSizeToPixels(int size) const {
    return rt::BannerSizeToPixels(size, engine().screen().dpi);
}

int LoginRoom::pixelsToBannerSize(int pixels) const {
    return rt::PixelsToBannerSize(pixels, engine().screen().dpi);
}

void LoginRoom::SetBool(const std::string& key, bool value) {
    rt::PreferenceStore* prefs = Prefs();
    if (!prefs) return;
    prefs->SetInt(key, value ? 1 : 0);
    prefs->Flush();
}

bool LoginRoom::GetBool(const std::string& key) {
    rt::PreferenceStore* prefs = Prefs();
    return prefs && prefs->GetInt(key) == 1;
}

bool LoginRoom::GetBool(const std::string& key, bool fallback) {
    rt::PreferenceStore* prefs = Prefs();
    if (!prefs || !prefs->HasKey(key)) return fallback;
    return prefs->GetInt(key) == 1;
}

std::string LoginRoom::GetVersionName() { return rt::NativeBridge::Instance().VersionName(); }

int LoginRoom::GetVersionCode() { return rt::NativeBridge::Instance().VersionCode(); }
