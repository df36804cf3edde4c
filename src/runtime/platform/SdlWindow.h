#pragma once
#include <string>

struct SDL_Window;
union SDL_Event;

namespace rt {

struct Screen;

// The game's window and its GL context: GL 3.3 core with 4x MSAA when the driver has it,
// then without MSAA, then GLES 3.0. Vsync is on when the driver allows it.
class SdlWindow {
  public:
    SdlWindow() = default;
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;
    ~SdlWindow();

    // Fills in the display's size and DPI, then opens the window at the screen's resolution:
    // full screen in that video mode when full screen is asked for and not overridden by
    // forceWindowed, else a resizable window. Afterwards screen.width and height hold the
    // drawable size. False, with a notice saying why, when there is no display or no GL.
    bool Open(Screen& screen);
    void Close();
    bool isOpen() const { return window_ != nullptr; }

    void ApplyResolution(Screen& screen);
    // Keeps the screen's size equal to the drawable size when the window is resized.
    void HandleEvent(const SDL_Event& event, Screen& screen);
    void Swap();

    SDL_Window* window() const { return window_; }
    void* glContext() const { return context_; }
    bool gles() const { return gles_; }
    int msaaSamples() const { return msaaSamples_; }
    void DrawableSize(int& width, int& height) const;
    void WindowSize(int& width, int& height) const;

  private:
    bool TryCreate(int width, int height, unsigned flags, bool gles, int samples);

    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    bool gles_ = false;
    int msaaSamples_ = 0;
    bool videoStarted_ = false;
};

}  // namespace rt
