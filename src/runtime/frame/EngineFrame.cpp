#include <algorithm>
#include <chrono>
#include <cmath>

#include "runtime/audio/Audio.h"
#include "runtime/audio/SilentAudio.h"
#include "runtime/core/Log.h"
#include "runtime/input/AxisSmoother.h"
#include "runtime/input/Input.h"
#include "runtime/net/Network.h"
#include "runtime/scene/Engine.h"
#include "runtime/storage/Config.h"
#include "runtime/storage/CredentialStore.h"
#include "runtime/storage/MemoryPreferenceStore.h"
#include "runtime/storage/PreferenceStore.h"
#include "runtime/ui/UiSystem.h"

// The engine's lifetime and its frame. They sit above every layer the frame runs, while the
// rest of the engine stays in scene/ beside what every layer reaches it from.
namespace rt {
namespace {
Engine* g_current = nullptr;

using Clock = std::chrono::steady_clock;
// The time since `mark` in milliseconds, moving `mark` to now: one clock read ends a phase and
// starts the next.
double Lap(Clock::time_point& mark) {
    const Clock::time_point now = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - mark).count();
    mark = now;
    return ms;
}

// What the engine makes of the frame time it is handed: time never runs backwards or jumps.
float GuardedFrameTime(float dt) {
    if (!std::isfinite(dt) || dt <= 0.0f) return 0.0f;
    return std::min(dt, Time::kMaxDeltaTime);
}
}  // namespace

EngineServices::EngineServices() = default;
EngineServices::~EngineServices() = default;
EngineServices::EngineServices(EngineServices&&) noexcept = default;
EngineServices& EngineServices::operator=(EngineServices&&) noexcept = default;

Engine::Engine(EngineServices services, uint64_t seed)
    : services_(std::move(services)), seed_(seed) {
    if (!services_.input) services_.input = std::make_unique<Input>();
    if (!services_.network) services_.network = std::make_unique<Network>();
    // Whatever a caller leaves out gets its quiet stand-in, so a bare engine runs headless.
    if (!services_.audio) services_.audio = std::make_unique<SilentAudio>();
    if (!services_.prefs) services_.prefs = std::make_unique<MemoryPreferenceStore>();
    if (!services_.config) services_.config = std::make_unique<Config>();
    ui_ = std::make_unique<UiSystem>(*this);
    g_current = this;
    // Routines started before the first frame must wait on this engine's clock, not on the
    // one a previous engine of the process left behind.
    RoutineClock::frame = 0;
    RoutineClock::time = 0.0;
    scene_ = std::make_unique<Scene>(*this);
}

Engine::~Engine() {
    // The scene is torn down while scene() still answers: an OnDestroy may look it up (a
    // singleton's GetI does). Loads asked for now are refused.
    shuttingDown_ = true;
    {
        Busy teardown(*this);
        scene_->Teardown();
    }
    scene_.reset();
    // Newest first, the way members go.
    while (!frameServices_.empty()) frameServices_.pop_back();
    if (g_current == this) g_current = nullptr;
}

Engine* Engine::Current() { return g_current; }

void Engine::ApplyPendingLoad() {
    if (pendingScene_.empty() || shuttingDown_) return;
    // A load asked for while this one runs (from an OnDestroy of the old scene, an Awake in
    // the builder) stays pending until the end of the next frame: one load at a time.
    Busy loading(*this);
    const std::string name = std::exchange(pendingScene_, {});
    const SceneBuilder builder = scenes_.at(name);  // a copy: the builder may register scenes
    ui_->SetFocus(nullptr);
    scene_->BeginLoad(name, seed_);
    builder(*scene_);
    // What the builder (or an Awake in it) destroyed goes now: a frame never starts with
    // objects that are already dying.
    scene_->FlushDestroyed();
}

// The frame, in order. Everything the game does happens inside one of these phases.
void Engine::Step(float realDeltaTime) {
    if (busy_ > 0) {
        Log::Error("a frame was stepped from inside the engine; ignored");
        return;
    }
    Busy frame(*this);
    const float unscaled = GuardedFrameTime(realDeltaTime);
    const float deltaTime = unscaled * time_.timeScale;
    time_.unscaledDeltaTime = unscaled;
    time_.deltaTime = deltaTime;
    if (!(time_.fixedDeltaTime >= 1e-3f) || !std::isfinite(time_.fixedDeltaTime)) {
        time_.fixedDeltaTime = Time::kFixedDeltaTime;  // a step of 0 would never end the loop
    }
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
    PollServices();
    services_.network->Poll(s);
    // The focused field, an open modal window or a menu answers keys and pad first, and
    // consumes what it used; keys drive the pad's buttons and axes only while the UI leaves
    // them to the game. The player's hand moves in real time, whatever the time scale.
    ui_->ProcessKeys();
    AxisSmoother::Update(*services_.input, unscaled, !ui_->TakesKeys());
    timings_.input = Lap(t0);

    // 2. Fixed steps: FixedUpdate, then the physics step and its contact events.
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
    timings_.physics = Lap(t0);

    // 3. Update, then the routines that are due.
    s.RunStarts();
    s.RunUpdate();
    s.RunRoutines(time_.frameCount, time_.time);
    timings_.update = Lap(t0);

    // 4. Animation (animation events fire here), then LateUpdate.
    for (const auto& system : s.systems()) system->Animate(deltaTime);
    s.RunLateUpdate();
    timings_.animation = Lap(t0);
    // The frame's states leave as it shows them.
    services_.network->EndFrame();
    timings_.input += Lap(t0);

    // 5. Render. Without a back end nothing runs here or in the present below, and their
    // times are not worth two clock reads a frame.
    timings_.render = 0.0;
    if (backend_) {
        backend_->Render(*this);
        timings_.render = Lap(t0);
    }

    // 6. GUI pass: the widgets take the pointer, OnGUI draws the HUD, then the widgets draw.
    if (backend_) backend_->BeginGui(*this);
    ui_->ProcessInput();
    s.RunGui();
    ui_->Draw();
    timings_.gui = Lap(t0);
    timings_.present = 0.0;
    if (backend_) {
        backend_->EndGui(*this);
        timings_.present = Lap(t0);
    }

    // 7. Destruction and scene loads queued during the frame. A scene built now runs from the
    // next frame on, so it already sees that frame's time (and its routines wait from there).
    s.FlushDestroyed();
    time_.time += deltaTime;
    time_.sinceStartup += unscaled;
    RoutineClock::time = time_.time;
    ApplyPendingLoad();
}

}  // namespace rt
