/*
 * Answers the game's calls to a phone's native layer on the desktop, mostly by logging them. Two
 * calls have a real effect: the quit request is passed to the current Engine, and links go to a
 * hook or to SDL. Messages in the other direction go through one replaceable handler.
 */
#include "runtime/platform/NativeBridge.h"

#include <SDL.h>

#include <string_view>

#include "BuildInfo.h"
#include "runtime/core/Log.h"
#include "runtime/scene/Engine.h"

namespace rt {

NativeBridge& NativeBridge::Instance() {
    static NativeBridge bridge;
    return bridge;
}

std::string NativeBridge::VersionName() const { return build::kVersionName; }
int NativeBridge::VersionCode() const { return build::kVersionCode; }

void NativeBridge::CallStatic(const std::string& className, const std::string& method,
                              const std::vector<std::string>& args) {
    Log::Info("AndroidCall " + className + "." + method);
    // Method, argument count and argument must all match; the class name is not checked. Other
    // static calls end with the log line above.
    if (method == kQuitMethod && args.size() == 1 && args[0] == kQuitArgument) RequestQuit();
}

void NativeBridge::Call(const std::string& objectName, const std::string& method,
                        const std::vector<std::string>&) {
    // The desktop has no activity to act on; the call is only traced.
    Log::Info("AndroidCall " + objectName + "." + method);
}

void NativeBridge::RequestQuit() const {
    if (Engine* engine = Engine::Current()) {
        engine->RequestQuit();
    } else {
        Log::Warning("quit requested with no engine running");
    }
}

void NativeBridge::SendMessageToGame(const std::string& objectName, const std::string& method,
                                     const std::string& arg) {
    if (!messageHandler_) {
        Log::Warning("native message " + method + " for " + objectName + " has no receiver");
        return;
    }
    auto handler = messageHandler_;  // the receiver may replace itself while it runs
    handler(objectName, method, arg);
}

// A link shorter than the prefix simply compares unequal and is returned as it is. For a match,
// everything after the question mark is carried over unchanged.
std::string NativeBridge::DesktopUrl(const std::string& url) {
    static constexpr std::string_view kStore = "market://details?";
    if (url.compare(0, kStore.size(), kStore) != 0) return url;
    return "https://play.google.com/store/apps/details?" + url.substr(kStore.size());
}

void NativeBridge::OpenUrl(const std::string& url) {
    Log::Info("OpenUrl " + url);
    // The hook comes before the engine check and receives the link as the game gave it, so it
    // works without an engine and sees the untranslated form. The copy keeps the function alive if
    // the hook replaces itself.
    if (openUrlHandler_) {
        auto handler = openUrlHandler_;
        handler(url);
        return;
    }
    Engine* engine = Engine::Current();
    if (!engine || engine->headless()) return;
    const std::string target = DesktopUrl(url);
    if (SDL_OpenURL(target.c_str()) != 0)
        Log::Warning("could not open " + target + ": " + SDL_GetError());
}

}  // namespace rt
