#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "runtime/core/MathTypes.h"
#include "runtime/core/Time.h"
#include "runtime/scene/FrameService.h"
#include "runtime/scene/Scene.h"

namespace rt {

class Input;
class Audio;
class UiSystem;
class PreferenceStore;
class CredentialStore;
class Config;
class Network;
class FrameBackend;

// The screen the game draws to: the display's size and the resolution the game asked for.
// How far in from each edge of the screen, in pixels, system bars, rounded corners and camera
// cut-outs cover it. Zero on a desktop window; a phone's platform layer (or a test) sets it.
struct SafeAreaInsets {
    float left = 0, right = 0, top = 0, bottom = 0;
};

struct Screen {
    int displayWidth = 1920;
    int displayHeight = 1080;
    int width = 1920;
    int height = 1080;
    float dpi = 96.0f;
    bool fullScreen = true;
    // Keeps a window even when full screen is asked for (the --windowed flag).
    bool forceWindowed = false;
    // The window keeps the size it was opened at (the --window-size flag): the scenes'
    // resolution requests leave it alone, as they leave a phone's screen.
    bool keepWindowSize = false;
    // The window size the player chose for a window (not full screen); 0 leaves it to the
    // scenes' resolution, fitted inside the display.
    int windowWidth = 0;
    int windowHeight = 0;
    SafeAreaInsets safeArea;
    // Multisampling of the 3D scene (samples per pixel; 0 is off): "window.antialiasing".
    // Cheap on a graphics card, costly on a renderer that runs on the CPU, where it stays off
    // unless "window.antialiasingInSoftware" asks for it.
    int antialiasing = 4;
    bool antialiasingInSoftware = false;
    // Draw through an OpenGL ES 3.0 context rather than desktop GL 3.3 ("window.gles", --gles).
    // A driver without ES falls back to desktop GL; the window sets this to what it got.
    bool gles = false;
};

// Milliseconds spent in each phase of the last frame (the frame-time overlay reads them).
struct FrameTimings {
    double input = 0, physics = 0, update = 0, animation = 0, render = 0, gui = 0;
    double present = 0;  // drawing the GUI on the GPU and presenting the frame
};

// What a windowed run plugs in: event polling, drawing and presenting. Headless runs have none.
class FrameBackend {
  public:
    virtual ~FrameBackend() = default;
    virtual void PollInput(Engine& engine) = 0;
    virtual void Render(Engine& engine) = 0;  // the 3D scene
    virtual void BeginGui(Engine& engine) = 0;
    virtual void EndGui(Engine& engine) = 0;  // draws the GUI and presents the frame
    virtual void ApplyResolution(Screen& screen) = 0;
    // The player switched between full screen and a window, or chose the window's size.
    virtual void ApplyWindowMode(Screen& screen) { ApplyResolution(screen); }
};

struct EngineServices {
    EngineServices();
    ~EngineServices();
    EngineServices(EngineServices&&) noexcept;
    EngineServices& operator=(EngineServices&&) noexcept;
    std::unique_ptr<Input> input;
    std::unique_ptr<Audio> audio;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<CredentialStore> credentials;
    std::unique_ptr<Config> config;
    std::unique_ptr<Network> network;
};

// Every layer reaches the engine through this header, so it names the layers above the scene
// only by declaration; its lifetime and Step, which run them all, are in frame/EngineFrame.cpp.
class Engine {
  public:
    using SceneBuilder = std::function<void(Scene&)>;
    using TemplateBuilder = std::function<GameObject&(Scene&, Vector3, Quaternion)>;

    explicit Engine(EngineServices services, uint64_t seed = 1);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    ~Engine();

    // The engine of this process; game singletons look their scene up through it.
    static Engine* Current();

    void RegisterScene(std::string name, SceneBuilder builder);
    bool HasScene(std::string_view name) const;
    void RegisterTemplate(std::string name, TemplateBuilder builder);
    GameObject* BuildTemplate(Scene& scene, std::string_view name, Vector3 pos, Quaternion rot);

    // Takes effect at the end of the current frame. Asked for from outside the engine (no frame,
    // load or callback running) it applies at once; asked for from a callback outside a frame
    // (an Awake in a scene builder, an OnDestroy of the scene being unloaded) it waits for the
    // end of the next frame. The last request of a frame wins; during shutdown it is refused.
    void LoadScene(std::string_view name);
    const std::string& pendingScene() const { return pendingScene_; }

    // One whole frame, in the order the game relies on. `deltaTime` is the real time the frame
    // took: a negative or non-finite one counts as 0, one longer than Time::kMaxDeltaTime as
    // that, and the time scale turns it into game time.
    void Step(float deltaTime);

    // Game seconds per real second: game time, fixed steps and routine waits all follow it
    // (0 pauses them; frames, Update and NextFrame go on). Clamped to 0..Time::kMaxTimeScale;
    // a non-finite value is refused.
    void SetTimeScale(float scale);
    float timeScale() const { return time_.timeScale; }

    // Marks a stretch of engine work that runs component code (a frame, a load, a callback
    // called from outside a frame). Scene loads asked for inside one never apply before it
    // ends, so no object is freed while its code runs.
    class Busy {
      public:
        explicit Busy(Engine& engine) : engine_(engine) { ++engine_.busy_; }
        ~Busy() { --engine_.busy_; }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

      private:
        Engine& engine_;
    };
    bool busy() const { return busy_ > 0; }
    bool shuttingDown() const { return shuttingDown_; }

    Scene& scene() { return *scene_; }
    Time& time() { return time_; }
    const Time& time() const { return time_; }
    Screen& screen() { return screen_; }
    FrameTimings& timings() { return timings_; }
    Input& input() { return *services_.input; }
    Audio& audio() { return *services_.audio; }
    UiSystem& ui() { return *ui_; }
    PreferenceStore& prefs() { return *services_.prefs; }
    CredentialStore* credentials() { return services_.credentials.get(); }
    Config& config() { return *services_.config; }
    Network& network() { return *services_.network; }
    // The frame service of kind T (an SDK interface such as GameServicesSdk): the provider set
    // for it, else the one T::MakeDefault(engine) makes, which a bare engine runs with.
    template <class T>
    T& service();
    // Plugs in another provider of kind T (a test's, or one chosen after start-up); null
    // restores the default. It keeps its predecessor's turn in the poll; answers the old
    // provider still owed are dropped with it.
    template <class T>
    void SetService(std::type_identity_t<std::unique_ptr<T>> provider);

    // Called in the input phase of every frame after the back end has polled: the scripted
    // input of headless runs feeds the input layer from here.
    void SetInputFeeder(std::function<void(Engine&)> feeder) { inputFeeder_ = std::move(feeder); }

    void SetBackend(FrameBackend* backend) { backend_ = backend; }
    FrameBackend* backend() const { return backend_; }
    bool headless() const { return backend_ == nullptr; }

    // Sets the resolution the game draws at (the window follows in a windowed run).
    void SetResolution(int width, int height, bool fullScreen);
    // The player's choice, which outranks the scenes' requests: full screen at the desktop's
    // size, or a window of `width` x `height` (0 x 0: the scenes' size), fitted inside the
    // display. Headless, the screen takes the size the window would have.
    void SetWindowMode(bool fullScreen, int width, int height);

    void RequestQuit() { quitRequested_ = true; }
    bool quitRequested() const { return quitRequested_; }
    uint64_t seed() const { return seed_; }

  private:
    struct ServiceSlot {
        std::type_index kind;
        std::unique_ptr<FrameService> provider;
    };
    FrameService* FindService(std::type_index kind) const;
    void PutService(std::type_index kind, std::unique_ptr<FrameService> provider);
    void PollServices();
    void ApplyPendingLoad();

    EngineServices services_;
    std::vector<ServiceSlot> frameServices_;
    // Providers replaced while the services are polled live on until the poll ends: the one
    // replaced may be the one whose callback asked for it.
    std::vector<std::unique_ptr<FrameService>> retiredServices_;
    bool pollingServices_ = false;
    std::unique_ptr<UiSystem> ui_;
    std::unique_ptr<Scene> scene_;
    std::map<std::string, SceneBuilder, std::less<>> scenes_;
    std::map<std::string, TemplateBuilder, std::less<>> templates_;
    std::string pendingScene_;
    Time time_;
    Screen screen_;
    FrameTimings timings_;
    FrameBackend* backend_ = nullptr;
    std::function<void(Engine&)> inputFeeder_;
    double fixedAccumulator_ = 0.0;
    uint64_t seed_;
    int busy_ = 0;
    bool shuttingDown_ = false;
    bool quitRequested_ = false;
};

template <class T>
T& Engine::service() {
    static_assert(std::is_base_of_v<FrameService, T>);
    if (FrameService* found = FindService(typeid(T))) return static_cast<T&>(*found);
    std::unique_ptr<T> made = T::MakeDefault(*this);
    T& provider = *made;
    PutService(typeid(T), std::move(made));
    return provider;
}

template <class T>
void Engine::SetService(std::type_identity_t<std::unique_ptr<T>> provider) {
    static_assert(std::is_base_of_v<FrameService, T>);
    PutService(typeid(T), provider ? std::move(provider) : T::MakeDefault(*this));
}

}  // namespace rt
