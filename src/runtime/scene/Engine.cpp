/*
 * Holds the engine's registries and settings: frame services keyed by type, scene and template
 * builders keyed by name, the time scale and the screen. Registering a name again replaces its
 * builder. LoadScene records the name and applies it at once only when busy_ is 0. Screen changes
 * go into screen_ first, then to the back end if one is set.
 */
#include "runtime/scene/Engine.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "runtime/core/Log.h"

namespace rt {

FrameService* Engine::FindService(std::type_index kind) const {
    for (const ServiceSlot& slot : frameServices_)
        if (slot.kind == kind) return slot.provider.get();
    return nullptr;
}

void Engine::PutService(std::type_index kind, std::unique_ptr<FrameService> provider) {
    for (ServiceSlot& slot : frameServices_) {
        if (slot.kind != kind) continue;
        // Swapping inside the slot keeps the poll order. Outside a poll the old provider dies on
        // return.
        std::unique_ptr<FrameService> old = std::exchange(slot.provider, std::move(provider));
        if (pollingServices_) retiredServices_.push_back(std::move(old));
        return;
    }
    frameServices_.push_back({kind, std::move(provider)});
}

void Engine::PollServices() {
    pollingServices_ = true;
    // By index: a callback may add a service, which then answers in this same poll.
    for (size_t i = 0; i < frameServices_.size(); ++i) frameServices_[i].provider->Poll(*this);
    // Lowered before the clearing, so a provider whose destructor replaces another service does
    // not add to the list while it is being emptied.
    pollingServices_ = false;
    retiredServices_.clear();
}

void Engine::RegisterScene(std::string name, SceneBuilder builder) {
    scenes_[std::move(name)] = std::move(builder);
}

bool Engine::HasScene(std::string_view name) const { return scenes_.find(name) != scenes_.end(); }

void Engine::RegisterTemplate(std::string name, TemplateBuilder builder) {
    templates_[std::move(name)] = std::move(builder);
}

GameObject* Engine::BuildTemplate(Scene& scene, std::string_view name, Vector3 pos,
                                  Quaternion rot) {
    auto it = templates_.find(name);
    if (it == templates_.end()) {
        Log::Error("no template named " + std::string(name));
        return nullptr;
    }
    // A copy: the builder may register templates itself.
    const TemplateBuilder builder = it->second;
    return &builder(scene, pos, rot);
}

void Engine::LoadScene(std::string_view name) {
    if (!HasScene(name)) {
        Log::Error("no scene named " + std::string(name));
        return;
    }
    if (shuttingDown_) {
        Log::Warning("scene " + std::string(name) + " not loaded: the game is shutting down");
        return;
    }
    // A later request overwrites an earlier one, while an unknown name, refused above, leaves the
    // earlier one pending.
    pendingScene_ = std::string(name);
    if (busy_ == 0) ApplyPendingLoad();
}

void Engine::SetTimeScale(float scale) {
    // Checked before the clamp, since std::clamp would hand a NaN straight through; -2 simply
    // becomes 0.
    if (!std::isfinite(scale)) {
        Log::Warning("time scale refused: not a number");
        return;
    }
    time_.timeScale = std::clamp(scale, 0.0f, Time::kMaxTimeScale);
}

void Engine::SetResolution(int width, int height, bool fullScreen) {
    if (screen_.keepWindowSize) return;
    screen_.width = width;
    screen_.height = height;
    screen_.fullScreen = fullScreen && !screen_.forceWindowed;
    if (backend_) backend_->ApplyResolution(screen_);
}

void Engine::SetWindowMode(bool fullScreen, int width, int height) {
    screen_.forceWindowed = !fullScreen;
    if (fullScreen) screen_.fullScreen = true;
    // Negative sizes become 0, which counts as no chosen size.
    screen_.windowWidth = std::max(0, width);
    screen_.windowHeight = std::max(0, height);
    if (backend_) {
        backend_->ApplyWindowMode(screen_);
        return;
    }
    if (fullScreen) {
        screen_.width = screen_.displayWidth;
        screen_.height = screen_.displayHeight;
    } else if (screen_.windowWidth > 0 && screen_.windowHeight > 0) {
        // Each side is capped on its own: 2560 x 1000 on a 1920 x 1080 display gives 1920 x 1000.
        // With either side 0 the resolution stays as it was.
        screen_.width = std::min(screen_.windowWidth, screen_.displayWidth);
        screen_.height = std::min(screen_.windowHeight, screen_.displayHeight);
    }
}

}  // namespace rt
