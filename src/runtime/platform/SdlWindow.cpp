#include "runtime/platform/SdlWindow.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "runtime/core/Log.h"
#include "runtime/scene/Engine.h"

namespace rt {
namespace {
constexpr const char* kTitle = "Zandokai";
constexpr float kDefaultDpi = 96.0f;

bool WantsFullScreen(const Screen& s) { return s.fullScreen && !s.forceWindowed; }

// A window larger than the display would hang off it; fit the requested size inside.
void FitWindowed(const Screen& s, int& width, int& height) {
    // A size of 0 or less means the whole display. Each axis is capped by itself, so the shape may
    // change: 1600x1200 on a 1920x1080 display becomes 1600x1080. An unknown display size, 0, sets
    // no cap.
    width = s.width > 0 ? s.width : s.displayWidth;
    height = s.height > 0 ? s.height : s.displayHeight;
    if (s.displayWidth > 0) width = std::min(width, s.displayWidth);
    if (s.displayHeight > 0) height = std::min(height, s.displayHeight);
}

// A window the player asked for after full screen: the scenes' size, but never so large that
// it hides the desktop around it.
void FitToggledWindow(const Screen& s, int requestedWidth, int requestedHeight, int& width,
                      int& height) {
    constexpr float kMostOfDisplay = 0.85f;
    width = requestedWidth > 0 ? requestedWidth : s.displayWidth;
    height = requestedHeight > 0 ? requestedHeight : s.displayHeight;
    if (s.displayWidth <= 0 || s.displayHeight <= 0 || width <= 0 || height <= 0) return;
    const float room =
        std::min(kMostOfDisplay * static_cast<float>(s.displayWidth) / static_cast<float>(width),
                 kMostOfDisplay * static_cast<float>(s.displayHeight) / static_cast<float>(height));
    if (room < 1.0f) {
        width = std::max(1, static_cast<int>(static_cast<float>(width) * room));
        height = std::max(1, static_cast<int>(static_cast<float>(height) * room));
    }
}

// The window the player chose (its size, fitted inside the display), or else the toggle's.
void FitPlayerWindow(const Screen& s, int requestedWidth, int requestedHeight, int& width,
                     int& height) {
    if (s.windowWidth <= 0 || s.windowHeight <= 0) {
        FitToggledWindow(s, requestedWidth, requestedHeight, width, height);
        return;
    }
    width = s.displayWidth > 0 ? std::min(s.windowWidth, s.displayWidth) : s.windowWidth;
    height = s.displayHeight > 0 ? std::min(s.windowHeight, s.displayHeight) : s.windowHeight;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The drawable is measured in pixels, while the window's own size may be in scaled units: on a
// display with a scale of 2, a 1280x720 window can have a 2560x1440 drawable.
void ReadDrawable(SDL_Window* window, Screen& screen) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    // An empty drawable leaves the last good size in place, so code that divides by the height
    // never gets a zero from here.
    if (w > 0 && h > 0) {
        screen.width = w;
        screen.height = h;
    }
}
}  // namespace

SdlWindow::~SdlWindow() { Close(); }

bool SdlWindow::Open(Screen& screen) {
    Close();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        Log::Notice(std::string("no display to open the game's window on: ") + SDL_GetError());
        return false;
    }
    videoStarted_ = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* requested = std::getenv("SDL_VIDEODRIVER");
    if (RefusesVideoDriver(driver ? driver : "", requested ? requested : "")) {
        Log::Notice(std::string("no display to open the game's window on: SDL offers only its \"") +
                    (driver ? driver : "") + "\" video driver, which shows nothing");
        Close();
        return false;
    }

    SDL_DisplayMode desktop{};
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0) {
        screen.displayWidth = desktop.w;
        screen.displayHeight = desktop.h;
    }
    float dpi = 0.0f;
    screen.dpi =
        (SDL_GetDisplayDPI(0, &dpi, nullptr, nullptr) == 0 && dpi > 0.0f) ? dpi : kDefaultDpi;

    const bool fullScreen = WantsFullScreen(screen);
    requestedWidth_ = screen.width;
    requestedHeight_ = screen.height;
    int width = screen.width, height = screen.height;
    if (fullScreen) {
        width = screen.displayWidth;
        height = screen.displayHeight;
    } else if (screen.forceWindowed && screen.windowWidth > 0 && screen.windowHeight > 0) {
        FitPlayerWindow(screen, requestedWidth_, requestedHeight_, width, height);
        playerWindow_ = true;
    } else {
        FitWindowed(screen, width, height);
    }
    // Full screen covers the desktop at its own size: changing the video mode would leave any
    // monitor that is not of the size the scenes ask for cropped or letterboxed, and the
    // layout adapts to whatever size it gets. Resizable either way, so a toggle back to a
    // window can be resized.
    const unsigned flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_SHOWN |
                           SDL_WINDOW_RESIZABLE |
                           (fullScreen ? static_cast<unsigned>(SDL_WINDOW_FULLSCREEN_DESKTOP) : 0u);
    // The window's own framebuffer is never multisampled: asking for that makes some drivers
    // (Mesa's software ones) spend hundreds of milliseconds opening it. The renderer draws the
    // scene into a multisampled target of its own when antialiasing is on.
    // The context asked for first, then the other kind: every driver we meet offers one of them.
    const bool first = screen.gles;
    bool created = TryCreate(width, height, flags, first);
    if (!created) {
        const std::string why = SDL_GetError();
        created = TryCreate(width, height, flags, !first);
        if (created && first) {
            Log::Notice("no OpenGL ES 3.0 context (" + why +
                        "); drawing with desktop OpenGL 3.3 instead");
        } else if (created) {
            Log::Info("no OpenGL 3.3 core context (" + why + "); drawing with OpenGL ES 3.0");
        }
    }
    if (!created) {
        Log::Notice(std::string("no OpenGL 3.3 or OpenGL ES 3.0 context for the game's window: ") +
                    SDL_GetError());
        Close();
        return false;
    }
    screen.gles = gles_;
    SDL_GL_SetSwapInterval(1);
    ReadDrawable(window_, screen);
    return true;
}

// Either stores a finished window and context in the members and returns true, or destroys what it
// made and leaves the members alone, so Open can simply try again with the other profile.
bool SdlWindow::TryCreate(int width, int height, unsigned flags, bool gles) {
    // GL attributes are global to SDL and are read while the window and context are created. They
    // must be set before both, and reset so that nothing is left from the previous attempt.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                        gles ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, gles ? 0 : 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_Window* window = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          width, height, flags);
    if (!window) return false;
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        SDL_DestroyWindow(window);
        return false;
    }
    SDL_GL_MakeCurrent(window, context);
    // The context must really be what the shaders are written for.
    const int version = epoxy_gl_version();
    // epoxy needs the context to be current to answer, and packs the version as major * 10 +
    // minor. Asking for desktop GL and getting 3.2 gives 32 < 33 and is refused; so is a context
    // of the other kind, whatever its version.
    if (epoxy_is_desktop_gl() == gles || version < (gles ? 30 : 33)) {
        SDL_SetError("the driver offers OpenGL%s %d.%d only", epoxy_is_desktop_gl() ? "" : " ES",
                     version / 10, version % 10);
        SDL_GL_DeleteContext(context);
        SDL_DestroyWindow(window);
        return false;
    }
    window_ = window;
    context_ = context;
    gles_ = gles;
    // glGetString may return null, which std::string must not be built from.
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    rendererName_ = name ? name : "";
    return true;
}

bool SdlWindow::IsSoftwareRenderer(const std::string& rendererName) {
    static constexpr const char* kSoftware[] = {
        "llvmpipe", "softpipe", "swrast", "Software Rasterizer", "SwiftShader", "lavapipe"};
    for (const char* s : kSoftware) {
        if (rendererName.find(s) != std::string::npos) return true;
    }
    return false;
}

// Each step is guarded and clears its member, so this works after a half-finished Open and when
// called twice. The context goes before the window it draws to, and the subsystem last.
void SdlWindow::Close() {
    if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    if (window_) SDL_DestroyWindow(window_);
    context_ = nullptr;
    window_ = nullptr;
    rendererName_.clear();
    if (videoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    videoStarted_ = false;
}

bool SdlWindow::RefusesVideoDriver(const std::string& driver, const std::string& requested) {
    const std::string name = Lower(driver);
    if (name != "offscreen" && name != "dummy") return false;
    // SDL_VIDEODRIVER may list several drivers, comma-separated, in the order to try them.
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a literal + string + literal.
    std::string asked(1, ',');
    asked += Lower(requested);
    asked += ',';
    std::string listed(1, ',');
    listed += name;
    listed += ',';
    return asked.find(listed) == std::string::npos;
}

bool SdlWindow::fullScreen() const {
    return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
}

bool SdlWindow::ToggleFullScreen(Screen& screen) {
    if (!window_) return false;
    if (fullScreen()) {
        screen.forceWindowed = true;
        SDL_SetWindowFullscreen(window_, 0);
        int width = 0, height = 0;
        FitPlayerWindow(screen, requestedWidth_, requestedHeight_, width, height);
        SDL_SetWindowSize(window_, width, height);
        SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        playerWindow_ = true;
    } else {
        playerWindow_ = false;
        screen.forceWindowed = false;
        screen.fullScreen = true;
        if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
            Log::Warning(std::string("cannot go full screen: ") + SDL_GetError());
        }
    }
    ReadDrawable(window_, screen);
    return fullScreen();
}

void SdlWindow::ApplyWindowMode(Screen& screen) {
    if (!window_) return;
    if (WantsFullScreen(screen)) {
        playerWindow_ = false;
        if (!fullScreen() && SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
            Log::Warning(std::string("cannot go full screen: ") + SDL_GetError());
    } else {
        if (fullScreen()) SDL_SetWindowFullscreen(window_, 0);
        int width = 0, height = 0;
        FitPlayerWindow(screen, requestedWidth_, requestedHeight_, width, height);
        SDL_SetWindowResizable(window_, SDL_TRUE);
        SDL_SetWindowSize(window_, width, height);
        SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        playerWindow_ = true;
    }
    ReadDrawable(window_, screen);
}

void SdlWindow::ApplyResolution(Screen& screen) {
    if (!window_) return;
    requestedWidth_ = screen.width;
    requestedHeight_ = screen.height;
    const bool isFullScreen = fullScreen();
    if (WantsFullScreen(screen)) {
        // The desktop's size whatever the scene asked for; going there again would flicker.
        if (!isFullScreen && SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
            Log::Warning(std::string("cannot go full screen: ") + SDL_GetError());
        }
    } else if (playerWindow_ && !isFullScreen) {
        // The window the player switched to (and perhaps resized) stays as it is when the
        // next scene asks for its resolution.
    } else {
        int width = 0, height = 0, currentWidth = 0, currentHeight = 0;
        FitWindowed(screen, width, height);
        SDL_GetWindowSize(window_, &currentWidth, &currentHeight);
        if (isFullScreen || currentWidth != width || currentHeight != height) {
            SDL_SetWindowFullscreen(window_, 0);
            SDL_SetWindowResizable(window_, SDL_TRUE);
            SDL_SetWindowSize(window_, width, height);
            SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        }
    }
    ReadDrawable(window_, screen);
}

void SdlWindow::HandleEvent(const SDL_Event& event, Screen& screen) {
    if (!window_ || event.type != SDL_WINDOWEVENT ||
        event.window.windowID != SDL_GetWindowID(window_))
        return;
    if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
        event.window.event == SDL_WINDOWEVENT_RESIZED) {
        // The event carries the window's size, not its pixels, so the drawable is asked for
        // instead. Both event kinds may arrive for one resize; reading twice does no harm.
        ReadDrawable(window_, screen);
    }
}

void SdlWindow::Swap() {
    if (window_) SDL_GL_SwapWindow(window_);
}

void SdlWindow::DrawableSize(int& width, int& height) const {
    width = height = 0;
    if (window_) SDL_GL_GetDrawableSize(window_, &width, &height);
}

void SdlWindow::WindowSize(int& width, int& height) const {
    width = height = 0;
    if (window_) SDL_GetWindowSize(window_, &width, &height);
}

}  // namespace rt
