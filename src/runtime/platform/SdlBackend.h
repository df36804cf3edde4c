#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/MathTypes.h"
#include "runtime/platform/SdlWindow.h"
#include "runtime/render/ImGuiGlRenderer.h"
#include "runtime/render/ImGuiPainter.h"
#include "runtime/render/Renderer.h"
#include "runtime/render/TextureCache.h"
#include "runtime/scene/Engine.h"

struct ImGuiContext;
struct _SDL_GameController;  // NOLINT(bugprone-reserved-identifier): SDL names its type so

namespace rt {

class Input;

// The windowed run: SDL events in, the scene through the Renderer, the UI through Dear ImGui
// (widgets and HUD paint on ImGui's background draw list, so any ImGui window, such as a
// debug panel, sits above them) drawn by our ImGuiGlRenderer, then the swap. Both draw through
// a desktop GL 3.3 or an OpenGL ES 3.0 context, whichever the window got.
class SdlBackend : public FrameBackend {
  public:
    // The left stick's dead zone, as a fraction of full travel.
    static constexpr float kStickDeadZone = 0.2f;

    SdlBackend() = default;
    SdlBackend(const SdlBackend&) = delete;
    SdlBackend& operator=(const SdlBackend&) = delete;
    ~SdlBackend() override;

    // Opens the window for this screen (see SdlWindow::Open) and sets up the renderer and
    // ImGui. False, with a notice, when there is no display or no usable GL.
    bool Open(Screen& screen);
    void Close();
    bool isOpen() const { return window_.isOpen(); }

    void PollInput(Engine& engine) override;
    void Render(Engine& engine) override;
    void BeginGui(Engine& engine) override;
    void EndGui(Engine& engine) override;
    void ApplyResolution(Screen& screen) override;
    void ApplyWindowMode(Screen& screen) override;

    // Hand this to engine.ui().SetPainter; it draws only between BeginGui and EndGui.
    ImGuiPainter& painter() { return painter_; }
    SdlWindow& window() { return window_; }
    Renderer& renderer() { return renderer_; }
    TextureCache& textures() { return textures_; }

    // The next EndGui saves its finished frame there, just before presenting it. A later
    // request before that frame replaces this one.
    void RequestScreenshot(std::string pngPath) { screenshotPath_ = std::move(pngPath); }
    bool screenshotPending() const { return !screenshotPath_.empty(); }
    // Whether the last requested screenshot was written.
    bool lastScreenshotSaved() const { return lastScreenshotSaved_; }
    // Saves the frame in progress (drawn since Render, not yet presented). Between frames
    // there is nothing reliable to read, so it refuses; RequestScreenshot is the usual way.
    bool SaveScreenshot(const std::string& pngPath);

    // F11, or Enter with Alt held: the keys that switch between full screen and a window.
    static bool IsFullScreenToggle(int32_t sdlKeycode, uint16_t modifiers);
    // Switches, and keeps the choice in the preferences for the next start.
    void ToggleFullScreen(Engine& engine);

    // What a pad of SDL's controller type (SDL_GameControllerType) calls our gamepad buttons,
    // by code from Input::kFirstGamepadCode on: PlayStation pads their shapes, Nintendo pads
    // their letters and shoulder names, every other pad an Xbox pad's.
    static std::vector<std::string> PadButtonNames(int controllerType);
    // Our gamepad code (330 + n) for an SDL game-controller button, or 0 for none.
    static int GamepadCode(int sdlButton);
    // Samples per pixel for the scene: none on a renderer that runs on the CPU, where
    // multisampling costs more than the whole frame, unless the setting insists.
    static int SceneSamples(int wanted, bool softwareRenderer, bool inSoftware);
    // Radial dead zone, rescaled so that travel just past it starts from zero.
    static Vector2 ApplyDeadZone(Vector2 stick, float deadZone = kStickDeadZone);
    // An SDL key's name as the input layer knows it ("escape", "return", "left", "f3", "a").
    static std::string KeyName(int32_t sdlKeycode);
    // A window point (origin top-left, in window units) in drawable pixels, origin bottom-left.
    static Vector2 ToScreenPixels(Vector2 windowPoint, Vector2 windowSize, Vector2 drawableSize);

  private:
    void OpenController(int deviceIndex);
    void CloseController(int32_t instanceId);
    void FeedControllerButton(Input& input, int sdlButton);
    void FeedControllerAxes(Input& input);

    SdlWindow window_;
    Renderer renderer_;
    TextureCache textures_;
    ImGuiPainter painter_{&textures_};
    ImGuiGlRenderer gui_;
    ImGuiContext* imgui_ = nullptr;
    ImFont* uiFont_ = nullptr;
    bool controllersStarted_ = false;
    Input* input_ = nullptr;  // the one PollInput feeds
    std::vector<_SDL_GameController*> controllers_;
    std::string screenshotPath_;
    bool lastScreenshotSaved_ = false;
    bool framePending_ = false;  // drawn but not yet presented
    std::vector<uint8_t> readback_, flipped_;
};

}  // namespace rt
