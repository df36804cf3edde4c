#include "game/services/GPGSManager.h"

#include "runtime/core/Log.h"
#include "runtime/platform/Config.h"
#include "runtime/platform/GameServicesSdk.h"
#include "runtime/scene/Engine.h"
#include "runtime/scene/Singleton.h"

GPGSManager* GPGSManager::GetI() {
    static rt::Ref<GPGSManager> instance;
    if (GPGSManager* g = instance.get()) return g;
    rt::Engine* engine = rt::Engine::Current();
    if (!engine) return nullptr;
    GPGSManager* found = engine->scene().FindObjectOfType<GPGSManager>(true);
    if (!found) found = &engine->scene().CreateObject("GPGSManager").AddComponent<GPGSManager>();
    instance.Reset(found);
    return found;
}

rt::GameServicesSdk& GPGSManager::Sdk() const { return engine().gameServices(); }

void GPGSManager::Awake() {
    InitializeGPGS();
    LoadState = 0;
}

void GPGSManager::InitializeGPGS() {
    if (isInitialized) return;
    rt::Log::Info("InitializeGPGS:EnableSavedGames()");
    Sdk().Configure(true);
    isInitialized = true;
}

void GPGSManager::LogIn() {
    InitializeGPGS();
    Sdk().SetDefaultLeaderboard(engine().config().GetString("services.leaderboardId"));
    // The answer may come after this object is gone (a scene change); then nobody is told.
    rt::Ref<GPGSManager> self(this);
    Sdk().Authenticate([self](bool success, const std::string& message) {
        if (GPGSManager* g = self.get()) g->SignInCallback(success, message);
    });
}

void GPGSManager::LogOut() { Sdk().SignOut(); }

void GPGSManager::SignInCallback(bool success, const std::string& message) {
    const auto user = Sdk().User();
    rt::Log::Info("SignInCallback : " + std::string(success ? "True" : "False") + ", " + message + ", " +
                  (user ? user->displayName : std::string()) + " ");
    if (!success) {
        LoginState = 0;
        rt::Log::Info("Login Fail ");
        return;
    }
    if (!Authenticated() || !user) {
        rt::Log::Error("!! SignInCallback Error Null : ");
        return;
    }
    LoginState = 1;
    UserName = user->displayName;
}

bool GPGSManager::Authenticated() const { return Sdk().SignedIn(); }

std::string GPGSManager::DisplayName() const {
    if (!Authenticated()) return {};
    const auto user = Sdk().User();
    return user ? user->displayName : std::string();
}

void GPGSManager::ShowLeaderboardUI() { ShowLeaderboardUI(std::string()); }

void GPGSManager::ShowLeaderboardUI(const std::string& id) {
    if (Authenticated()) Sdk().ShowLeaderboard(id);
}

void GPGSManager::SetReportScore(int /*rank*/) {}
void GPGSManager::AutoSaveData() {}
void GPGSManager::AutoLoadData() {}
