#include "runtime/scene/Engine.h"

#include <chrono>

#include "runtime/audio/Audio.h"
#include "runtime/audio/SilentAudio.h"
#include "runtime/platform/MemoryPreferenceStore.h"
#include "runtime/core/Log.h"
#include "runtime/input/AxisSmoother.h"
#include "runtime/input/Input.h"
#include "runtime/net/Network.h"
#include "runtime/platform/Config.h"
#include "runtime/platform/CredentialStore.h"
#include "runtime/platform/GameServicesSdk.h"
#include "runtime/platform/PreferenceStore.h"
#include "runtime/ui/UiSystem.h"

namespace rt {
namespace {
Engine* g_current = nullptr;

using Clock = std::chrono::steady_clock;
double MsSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}
}  // namespace

EngineServices::EngineServices() = default;
EngineServices::~EngineServices() = default;
EngineServices::EngineServices(EngineServices&&) noexcept = default;
EngineServices& EngineServices::operator=(EngineServices&&) noexcept = default;

Engine::Engine(EngineServices services, uint64_t seed) : services_(std::move(services)), seed_(seed) {
    if (!services_.input) services_.input = std::make_unique<Input>();
    if (!services_.network) services_.network = std::make_unique<Network>();
    // Whatever a caller leaves out gets its quiet stand-in, so a bare engine runs headless.
    if (!services_.audio) services_.audio = std::make_unique<SilentAudio>();
    if (!services_.prefs) services_.prefs = std::make_unique<MemoryPreferenceStore>();
    if (!services_.config) services_.config = std::make_unique<Config>();
    if (!services_.gameServices) services_.gameServices = std::make_unique<OfflineGameServices>();
    ui_ = std::make_unique<UiSystem>(*this);
    g_current = this;
    // Routines started before the first frame must wait on this engine's clock, not on the
    // one a previous engine of the process left behind.
    RoutineClock::frame = 0;
    RoutineClock::time = 0.0;
    scene_ = std::make_unique<Scene>(*this);
}

Engine::~Engine() {
    scene_.reset();
    if (g_current == this) g_current = nullptr;
}

Engine* Engine::Current() { return g_current; }

void Engine::SetGameServices(std::unique_ptr<GameServicesSdk> provider) {
    services_.gameServices = provider ? std::move(provider) : std::make_unique<OfflineGameServices>();
}

void Engine::RegisterScene(std::string name, SceneBuilder builder) { scenes_[std::move(name)] = std::move(builder); }

bool Engine::HasScene(std::string_view name) const { return scenes_.find(name) != scenes_.end(); }

void Engine::RegisterTemplate(std::string name, TemplateBuilder builder) {
    templates_[std::move(name)] = std::move(builder);
}

GameObject* Engine::BuildTemplate(Scene& scene, std::string_view name, Vector3 pos, Quaternion rot) {
    auto it = templates_.find(name);
    if (it == templates_.end()) {
        Log::Error("no template named " + std::string(name));
        return nullptr;
    }
    return &it->second(scene, pos, rot);
}

void Engine::LoadScene(std::string_view name) {
    if (!HasScene(name)) {
        Log::Error("no scene named " + std::string(name));
        return;
    }
    pendingScene_ = std::string(name);
    if (!inFrame_) ApplyPendingLoad();
}

void Engine::ApplyPendingLoad() {
    if (pendingScene_.empty()) return;
    const std::string name = std::move(pendingScene_);
    pendingScene_.clear();
    ui_->SetFocus(nullptr);
    scene_->BeginLoad(name, seed_);
    scenes_.at(name)(*scene_);
}

void Engine::SetResolution(int width, int height, bool fullScreen) {
    screen_.width = width;
    screen_.height = height;
    screen_.fullScreen = fullScreen && !screen_.forceWindowed;
    if (backend_) backend_->ApplyResolution(screen_);
}

// The frame, in order. Everything the game does happens inside one of these phases.
void Engine::Step(float deltaTime) {
    inFrame_ = true;
    time_.deltaTime = deltaTime;
    ++time_.frameCount;
    RoutineClock::frame = time_.frameCount;
    RoutineClock::time = time_.time;
    services_.audio->SetFrame(time_.frameCount);
    Scene& s = *scene_;

    // 1. Input, and the answers the platform's services have for us.
    auto t0 = Clock::now();
    services_.input->BeginFrame();
    if (backend_) backend_->PollInput(*this);
    if (inputFeeder_) inputFeeder_(*this);
    services_.gameServices->Poll();
    services_.network->Poll(s);
    // Keys drive the pad's buttons and axes too, except while a text field has them.
    AxisSmoother::Update(*services_.input, deltaTime, ui_->focus() == nullptr);
    timings_.input = MsSince(t0);

    // 2. Fixed steps: FixedUpdate, then the physics step and its contact events.
    t0 = Clock::now();
    s.RunStarts();
    fixedAccumulator_ += deltaTime;
    time_.inFixedStep = true;
    while (fixedAccumulator_ >= time_.fixedDeltaTime - 1e-9) {
        fixedAccumulator_ -= time_.fixedDeltaTime;
        s.RunFixedUpdate();
        for (const auto& system : s.systems()) system->FixedStep(time_.fixedDeltaTime);
        time_.fixedTime += time_.fixedDeltaTime;
    }
    time_.inFixedStep = false;
    timings_.physics = MsSince(t0);

    // 3. Update, then the routines that are due.
    t0 = Clock::now();
    s.RunStarts();
    s.RunUpdate();
    s.RunRoutines(time_.frameCount, time_.time);
    timings_.update = MsSince(t0);

    // 4. Animation (animation events fire here), then LateUpdate.
    t0 = Clock::now();
    for (const auto& system : s.systems()) system->Animate(deltaTime);
    s.RunLateUpdate();
    timings_.animation = MsSince(t0);

    // 5. Render.
    t0 = Clock::now();
    if (backend_) backend_->Render(*this);
    timings_.render = MsSince(t0);

    // 6. GUI pass: the widgets take the pointer, OnGUI draws the HUD, then the widgets draw.
    t0 = Clock::now();
    if (backend_) backend_->BeginGui(*this);
    ui_->ProcessInput();
    s.RunGui();
    ui_->Draw();
    timings_.gui = MsSince(t0);
    t0 = Clock::now();
    if (backend_) backend_->EndGui(*this);
    timings_.present = MsSince(t0);

    // 7. Destruction and scene loads queued during the frame.
    s.FlushDestroyed();
    inFrame_ = false;
    ApplyPendingLoad();

    time_.time += deltaTime;
    time_.sinceStartup += deltaTime;
}

}  // namespace rt
