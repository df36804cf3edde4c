#pragma once
#include <string>

struct SDL_Window;
union SDL_Event;

namespace rt {

struct Screen;

// The game's window and its GL context: GL 3.3 core, else OpenGL ES 3.0, or the other way
// round when the screen asks for ES (Screen::gles, which afterwards tells which one came). Its
// framebuffer is single-sampled (the renderer multisamples off screen). Vsync is on when the driver
// allows it.
class SdlWindow {
  public:
    SdlWindow() = default;
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;
    ~SdlWindow();

    // Where the player's last full-screen choice (F11, Alt+Enter) is kept: 1 full screen, 0 a
    // window. Absent until the player first toggles.
    static constexpr const char* kFullScreenPreference = "FullScreen";
    // The window size the player chose, in pixels; absent, the scenes' own size.
    static constexpr const char* kWindowWidthPreference = "WindowWidth";
    static constexpr const char* kWindowHeightPreference = "WindowHeight";

    // Fills in the display's size and DPI, then opens the window: full screen at the desktop's
    // own size (borderless, no video mode change) when full screen is asked for and not
    // overridden by forceWindowed, else a resizable window of the screen's resolution.
    // Afterwards screen.width and height hold the drawable size. False, with a notice saying
    // why, when there is no display, no GL, or only a video driver that shows nothing.
    bool Open(Screen& screen);
    void Close();
    bool isOpen() const { return window_ != nullptr; }

    // Full screen in a window's place or the other way round. A window comes back at the size
    // the scenes last asked for, fitted well inside the display. Returns whether the window
    // is now full screen.
    bool ToggleFullScreen(Screen& screen);
    bool fullScreen() const;

    // Whether a video driver that draws nowhere a person can see (SDL's "offscreen" and
    // "dummy") must be refused: it is only taken when SDL_VIDEODRIVER names it, since a game
    // that quietly runs with no window never ends for the person who started it.
    static bool RefusesVideoDriver(const std::string& driver, const std::string& requested);

    void ApplyResolution(Screen& screen);
    // Full screen or a window as the screen now asks (Screen::forceWindowed), the window at
    // the player's size when one is chosen. The scenes' later resolution requests leave a
    // window the player chose alone.
    void ApplyWindowMode(Screen& screen);
    // Keeps the screen's size equal to the drawable size when the window is resized.
    void HandleEvent(const SDL_Event& event, Screen& screen);
    void Swap();

    SDL_Window* window() const { return window_; }
    void* glContext() const { return context_; }
    bool gles() const { return gles_; }
    // GL_RENDERER of the context, and whether it names a rasteriser that runs on the CPU.
    const std::string& rendererName() const { return rendererName_; }
    bool softwareRenderer() const { return IsSoftwareRenderer(rendererName_); }
    static bool IsSoftwareRenderer(const std::string& rendererName);
    void DrawableSize(int& width, int& height) const;
    void WindowSize(int& width, int& height) const;

  private:
    bool TryCreate(int width, int height, unsigned flags, bool gles);

    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    bool gles_ = false;
    std::string rendererName_;
    bool videoStarted_ = false;
    // The size the scenes last asked for, which a window returns to after full screen.
    int requestedWidth_ = 0;
    int requestedHeight_ = 0;
    bool playerWindow_ = false;  // the window came from the player's toggle
};

}  // namespace rt
