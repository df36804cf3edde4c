#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/core/MathTypes.h"
#include "runtime/core/Time.h"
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
class GameServicesSdk;
class AdsSdk;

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
    std::unique_ptr<GameServicesSdk> gameServices;
    std::unique_ptr<AdsSdk> ads;
};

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
    GameServicesSdk& gameServices() { return *services_.gameServices; }
    // Plugs in another provider (a test's, or one chosen after start-up); null restores the
    // offline one. Answers the old provider still owed are dropped with it.
    void SetGameServices(std::unique_ptr<GameServicesSdk> provider);
    // The ads SDK: house ads from the assets unless another source was plugged in.
    AdsSdk& ads() { return *services_.ads; }
    void SetAds(std::unique_ptr<AdsSdk> ads);

    // Called in the input phase of every frame after the back end has polled: the scripted
    // input of headless runs feeds the input layer from here.
    void SetInputFeeder(std::function<void(Engine&)> feeder) { inputFeeder_ = std::move(feeder); }

    void SetBackend(FrameBackend* backend) { backend_ = backend; }
    FrameBackend* backend() const { return backend_; }
    bool headless() const { return backend_ == nullptr; }

    // Sets the resolution the game draws at (the window follows in a windowed run).
    void SetResolution(int width, int height, bool fullScreen);

    void RequestQuit() { quitRequested_ = true; }
    bool quitRequested() const { return quitRequested_; }
    uint64_t seed() const { return seed_; }

  private:
    void ApplyPendingLoad();
    static std::unique_ptr<AdsSdk> DefaultAds();

    EngineServices services_;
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

}  // namespace rt
