#include "game/services/GPGSManager.h"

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

void GPGSManager::SetReportScore(int /*rank*/) {}
void GPGSManager::AutoSaveData() {}
void GPGSManager::AutoLoadData() {}

void GPGSManager::LogIn() {}
void GPGSManager::LogOut() { authenticated_ = false; }
void GPGSManager::ShowLeaderboard() {}

void GPGSManager::SetSignedInForTesting(bool signedIn, std::string displayName) {
    authenticated_ = signedIn;
    displayName_ = std::move(displayName);
}
