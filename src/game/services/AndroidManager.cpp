/*
 * Forwards named calls to the native activity through the runtime's bridge. Instance runs Init
 * before handing out the object, so AndroidCall has its handle; Release destroys the object, so
 * references taken earlier must not be used afterwards.
 */
#include "game/services/AndroidManager.h"

#include "runtime/core/Log.h"
#include "runtime/platform/NativeBridge.h"

std::unique_ptr<AndroidManager>& AndroidManager::Slot() {
    static std::unique_ptr<AndroidManager> instance;
    return instance;
}

AndroidManager& AndroidManager::Instance() {
    std::unique_ptr<AndroidManager>& slot = Slot();
    if (!slot) {
        slot = std::make_unique<AndroidManager>();
        slot->Init();
    }
    return *slot;
}

void AndroidManager::Release() { Slot().reset(); }

void AndroidManager::Init() { activity = kCurrentActivity; }

void AndroidManager::AndroidCall(const std::string& method, const std::vector<std::string>& args) {
    rt::NativeBridge::Instance().Call(activity, method, args);
    rt::Log::Info("AndroidCall: " + method);
}
