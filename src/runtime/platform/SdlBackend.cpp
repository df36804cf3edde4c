/*
 * Runs the game in a window: it turns SDL events into calls on the engine's Input, draws the scene
 * and ImGui's UI with GL, and presents the result. Open builds the parts in order (window, scene
 * renderer, controllers, ImGui) and Close takes them down while the GL context still exists. A
 * frame goes Render, BeginGui, EndGui; EndGui draws the UI, takes a requested screenshot and only
 * then swaps. framePending_ ties these together: it is true while the back buffer holds a drawn
 * but unpresented frame, which is the only time SaveScreenshot will read it. Controller events say
 * only that something changed, and the state fed onward is read afresh from the open pads.
 */
#include "runtime/platform/SdlBackend.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "backends/imgui_impl_sdl.h"
#include "runtime/core/ImageFile.h"
#include "runtime/core/Log.h"
#include "runtime/input/Input.h"
#include "runtime/storage/PreferenceStore.h"

namespace rt {
namespace {

// SDL axes run from -32768 to 32767, so 32767 maps to exactly 1 and -32768 lands just past -1,
// which AxisValue clamps.
constexpr float kAxisScale = 1.0f / 32767.0f;
constexpr float kTriggerPressed = 0.5f;
// SDL reports triggers as axes, not buttons, so GamepadCode leaves offsets 6 and 7 free for these
// two; FeedControllerAxes presses them instead.
constexpr int kLeftTriggerButton = Input::kFirstGamepadCode + 6;
constexpr int kRightTriggerButton = Input::kFirstGamepadCode + 7;

float AxisValue(SDL_GameController* pad, SDL_GameControllerAxis axis) {
    return std::clamp(static_cast<float>(SDL_GameControllerGetAxis(pad, axis)) * kAxisScale, -1.0f,
                      1.0f);
}

}  // namespace

SdlBackend::~SdlBackend() { Close(); }

// Starts from a closed state, so opening again rebuilds everything. Each failure after the window
// exists goes through Close, which leaves nothing half open.
bool SdlBackend::Open(Screen& screen) {
    Close();
    // Touches arrive as touches; the mouse events SDL would synthesise from them are skipped
    // below. The input layer itself makes the mouse the first finger, so SDL must not.
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    // No Close is needed here: SdlWindow::Open undoes its own work when it fails, and nothing else
    // has been started yet.
    if (!window_.Open(screen)) return false;
    if (!renderer_.Init(window_.gles())) {
        Close();
        return false;
    }
    const int samples = SceneSamples(screen.antialiasing, window_.softwareRenderer(),
                                     screen.antialiasingInSoftware);
    if (screen.antialiasing > 1 && samples == 0) {
        Log::Info(
            window_.rendererName() +
            " draws on the CPU: antialiasing is off (window.antialiasingInSoftware keeps it)");
    }
    renderer_.SetSamples(samples);
    // A failure here costs only the pads: opening goes on. The flag makes Close quit the subsystem
    // only if this call started it.
    controllersStarted_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    if (!controllersStarted_) Log::Warning(std::string("no game controllers: ") + SDL_GetError());

    IMGUI_CHECKVERSION();
    // From here on a non-null imgui_ marks the UI as set up: PollInput, BeginGui, EndGui and Close
    // all test it before touching ImGui.
    imgui_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing of ImGui's is worth keeping between runs
    io.LogFilename = nullptr;
    // The game decides whether the cursor shows.
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    ImGui::StyleColorsDark();
    // ImGui's own small font stays the default for its windows; the UI font is for the painter.
    io.Fonts->AddFontDefault();
    // Both fonts have to be in the atlas before gui_.Init receives it below.
    uiFont_ = ImGuiPainter::LoadFont(*io.Fonts, ImGuiPainter::DefaultFontPath());
    ImGui_ImplSDL2_InitForOpenGL(window_.window(), window_.glContext());
    if (!gui_.Init(window_.gles(), *io.Fonts)) {
        Close();
        return false;
    }
    ImGuiPainter::SmoothFontTexture(*io.Fonts);
    // The glyphs stay; the pixels live on in the texture only.
    io.Fonts->ClearTexData();

    // SDL sends SDL_TEXTINPUT only while text input is on, so it stays on until Close and
    // PollInput can pass typed text along at any time.
    SDL_StartTextInput();
    return true;
}

// Can be called twice or after a partly failed Open, as each stage checks its own flag, pointer or
// list. The order is the reverse of need: whatever uses the GL context or an SDL subsystem goes
// before that context or subsystem does.
void SdlBackend::Close() {
    if (imgui_) {
        SDL_StopTextInput();
        gui_.Shutdown();
        // The SDL side of ImGui keeps its data in the current ImGui context, so it shuts down
        // before that context is destroyed.
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext(imgui_);
        imgui_ = nullptr;
        uiFont_ = nullptr;
    }
    for (SDL_GameController* pad : controllers_) SDL_GameControllerClose(pad);
    controllers_.clear();
    if (controllersStarted_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    controllersStarted_ = false;
    // An open window means a live GL context, which the textures, pictures and renderer need to
    // give up what they hold on the GPU. window_.Close below deletes that context.
    if (window_.isOpen()) {
        textures_.Clear();
        painter_.ReleasePictures();
        renderer_.Shutdown();
    }
    window_.Close();
    framePending_ = false;
}

// Drains the whole SDL queue once per call. Quit requests do not stop the loop, so the events
// behind them are still delivered.
void SdlBackend::PollInput(Engine& engine) {
    if (!isOpen()) return;
    Input& input = engine.input();
    Screen& screen = engine.screen();
    int ww = 0, wh = 0, dw = 0, dh = 0;
    window_.WindowSize(ww, wh);
    window_.DrawableSize(dw, dh);
    // Captures the sizes by reference, so after a resize in the middle of the queue the later
    // pointer events are converted with the new sizes.
    auto toPixels = [&](int x, int y) {
        return ToScreenPixels(Vector2(static_cast<float>(x), static_cast<float>(y)),
                              Vector2(static_cast<float>(ww), static_cast<float>(wh)),
                              Vector2(static_cast<float>(dw), static_cast<float>(dh)));
    };

    // Set before the loop because a pad's added or removed event, handled inside it, sends the
    // button names through input_.
    input_ = &input;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // ImGui sees each event first, but its answer is not used: the game gets the same event as
        // well.
        if (imgui_) ImGui_ImplSDL2_ProcessEvent(&e);
        switch (e.type) {
            case SDL_QUIT:
                engine.RequestQuit();
                break;
            case SDL_WINDOWEVENT:
                window_.HandleEvent(e, screen);
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) engine.RequestQuit();
                // Keys let go while another window had the focus would otherwise stay held.
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) input.ReleaseAll();
                // Refreshes the sizes that toPixels and the finger events below work with;
                // otherwise the rest of this queue would be scaled to the old window.
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    window_.WindowSize(ww, wh);
                    window_.DrawableSize(dw, dh);
                }
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                // The window's own keys: nothing in the game hears them, so Alt+Enter never
                // also presses the focused button.
                if (IsFullScreenToggle(e.key.keysym.sym, e.key.keysym.mod)) {
                    // Only the first key-down counts, or holding the key would flip the mode back
                    // and forth. The key-up is swallowed too, since the break below is reached
                    // either way.
                    if (e.type == SDL_KEYDOWN && !e.key.repeat) ToggleFullScreen(engine);
                    break;
                }
                const std::string name = KeyName(e.key.keysym.sym);
                // SDL gives an empty name to a key it does not know, and such a key is dropped.
                if (name.empty()) break;
                // A repeat is no new press: only text editing hears it.
                if (e.key.repeat) {
                    input.FeedKeyRepeat(name);
                } else {
                    input.FeedKey(name, e.type == SDL_KEYDOWN);
                }
                break;
            }
            case SDL_TEXTINPUT:
                input.FeedText(e.text.text);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT)
                    break;
                input.FeedPointer(e.type == SDL_MOUSEBUTTONDOWN ? PointerEvent::Type::Down
                                                                : PointerEvent::Type::Up,
                                  toPixels(e.button.x, e.button.y));
                break;
            case SDL_MOUSEMOTION:
                if (e.motion.which == SDL_TOUCH_MOUSEID) break;
                input.FeedPointer(PointerEvent::Type::Move, toPixels(e.motion.x, e.motion.y));
                break;
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: {
                const TouchPhase phase = e.type == SDL_FINGERDOWN ? TouchPhase::Began
                                         : e.type == SDL_FINGERUP ? TouchPhase::Ended
                                                                  : TouchPhase::Moved;
                // SDL gives finger positions as fractions of the window from the top left, so they
                // scale straight to the drawable without toPixels. With a drawable 1000 pixels
                // high, y = 0.25 becomes 750 from the bottom.
                const Vector2 pos(e.tfinger.x * static_cast<float>(dw),
                                  (1.0f - e.tfinger.y) * static_cast<float>(dh));
                // Never negative, so a finger is never taken for the mouse.
                input.FeedTouch(static_cast<int>(e.tfinger.fingerId & 0x7fffffff), phase, pos);
                break;
            }
            case SDL_CONTROLLERDEVICEADDED:
                // The meaning of which differs between these two events: a device index when a pad
                // is added, an instance id when it is removed.
                OpenController(e.cdevice.which);
                break;
            case SDL_CONTROLLERDEVICEREMOVED:
                CloseController(e.cdevice.which);
                // The pad that left sends no release events. With it out of the list, reading
                // every button and axis again lets go of what it alone held and keeps what another
                // pad still holds.
                for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) FeedControllerButton(input, b);
                FeedControllerAxes(input);
                break;
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_CONTROLLERBUTTONUP:
                FeedControllerButton(input, e.cbutton.button);
                break;
            case SDL_CONTROLLERAXISMOTION:
                FeedControllerAxes(input);
                break;
            default:
                break;
        }
    }
}

bool SdlBackend::IsFullScreenToggle(int32_t sdlKeycode, uint16_t modifiers) {
    if (sdlKeycode == SDLK_F11) return true;
    const bool enter = sdlKeycode == SDLK_RETURN || sdlKeycode == SDLK_KP_ENTER;
    return enter && (modifiers & KMOD_ALT) != 0;
}

void SdlBackend::ToggleFullScreen(Engine& engine) {
    // The preference stores the mode the window really ended in, not the one asked for: if SDL
    // refuses full screen, 0 is saved.
    const bool full = window_.ToggleFullScreen(engine.screen());
    PreferenceStore& prefs = engine.prefs();
    prefs.SetInt(SdlWindow::kFullScreenPreference, full ? 1 : 0);
    prefs.Flush();
    Log::Info(full ? "full screen" : "windowed");
}

void SdlBackend::OpenController(int deviceIndex) {
    if (!SDL_IsGameController(deviceIndex)) return;
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    // A device index can shift as pads come and go, while an instance id stays with one
    // connection, so the id tells whether this pad is already open. A pad announced twice is thus
    // listed once.
    for (SDL_GameController* pad : controllers_) {
        if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)) == id)
            return;  // already open
    }
    if (SDL_GameController* pad = SDL_GameControllerOpen(deviceIndex)) {
        // Appending keeps the list in order of connection, which CloseController relies on when it
        // takes the last entry as the newest pad.
        controllers_.push_back(pad);
        // The newest pad is the one in the player's hands.
        if (input_) input_->SetGamepadButtonNames(PadButtonNames(SDL_GameControllerGetType(pad)));
        Log::Info(std::string("game controller connected: ") +
                  (SDL_GameControllerName(pad) ? SDL_GameControllerName(pad) : "?"));
    }
}

void SdlBackend::CloseController(int32_t instanceId) {
    auto it = std::find_if(controllers_.begin(), controllers_.end(), [&](SDL_GameController* pad) {
        return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)) == instanceId;
    });
    // An id that was never opened, such as a joystick that is no game controller, is ignored.
    if (it == controllers_.end()) return;
    SDL_GameControllerClose(*it);
    controllers_.erase(it);
    if (input_) {
        // The names fall back to the newest pad still connected, or to an empty list when none is
        // left.
        input_->SetGamepadButtonNames(
            controllers_.empty() ? std::vector<std::string>{}
                                 : PadButtonNames(SDL_GameControllerGetType(controllers_.back())));
    }
}

// Every pad drives the same buttons: a button is held while any pad holds it.
void SdlBackend::FeedControllerButton(Input& input, int sdlButton) {
    const int code = GamepadCode(sdlButton);
    // Buttons without a code of ours, such as the guide button, feed nothing.
    if (!code) return;
    bool held = false;
    for (SDL_GameController* pad : controllers_) {
        held = held || SDL_GameControllerGetButton(
                           pad, static_cast<SDL_GameControllerButton>(sdlButton)) != 0;
    }
    input.FeedButton(code, held);
}

// The stick pushed furthest wins, and each trigger reads the deepest press of any pad.
void SdlBackend::FeedControllerAxes(Input& input) {
    Vector2 stick(0.0f);
    float left = 0.0f, right = 0.0f;
    for (SDL_GameController* pad : controllers_) {
        // SDL's y grows downwards; ours is up positive.
        const Vector2 s(AxisValue(pad, SDL_CONTROLLER_AXIS_LEFTX),
                        -AxisValue(pad, SDL_CONTROLLER_AXIS_LEFTY));
        // The comparison is strict, so between equal pushes the pad opened earlier wins, and a
        // centred stick never replaces the zero start.
        if (glm::length(s) > glm::length(stick)) stick = s;
        left = std::max(left, AxisValue(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
        right = std::max(right, AxisValue(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    }
    // Applied once, to the winner: it is the longest push, so if it falls inside the dead zone the
    // others do too.
    stick = ApplyDeadZone(stick);
    input.FeedAxis("Horizontal", stick.x);
    input.FeedAxis("Vertical", stick.y);
    input.FeedAxis("Left Trigger", left);
    input.FeedAxis("Right Trigger", right);
    input.FeedButton(kLeftTriggerButton, left > kTriggerPressed);
    input.FeedButton(kRightTriggerButton, right > kTriggerPressed);
}

void SdlBackend::Render(Engine& engine) {
    if (!isOpen()) return;
    int w = 0, h = 0;
    // The size is asked for every frame, so a resize or a mode change needs no separate notice to
    // the renderer.
    window_.DrawableSize(w, h);
    renderer_.Render(engine.scene(), w, h);
    framePending_ = true;
}

void SdlBackend::BeginGui(Engine& /*engine*/) {
    if (!imgui_) return;
    // This sets ImGui's display size in window units, so the override below has to come after it
    // and before ImGui::NewFrame, which lays out the frame from these values.
    ImGui_ImplSDL2_NewFrame();
    // ImGui works in window units by default; our UI works in drawable pixels. Making ImGui's
    // display the drawable keeps one pixel space for the painter, the pointer and ImGui.
    int ww = 0, wh = 0, dw = 0, dh = 0;
    window_.WindowSize(ww, wh);
    window_.DrawableSize(dw, dh);
    ImGuiIO& io = ImGui::GetIO();
    // A window with no area would divide by zero below; ImGui then keeps the values it was given.
    if (ww > 0 && wh > 0 && dw > 0 && dh > 0) {
        io.DisplaySize = ImVec2(static_cast<float>(dw), static_cast<float>(dh));
        io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
        // ImGui marks an absent mouse with -FLT_MAX, which must not be scaled. Otherwise, with a
        // window 1280 wide and a drawable 2560 wide, x = 100 becomes 200.
        if (io.MousePos.x > -FLT_MAX) {
            io.MousePos = ImVec2(io.MousePos.x * static_cast<float>(dw) / static_cast<float>(ww),
                                 io.MousePos.y * static_cast<float>(dh) / static_cast<float>(wh));
        }
    }
    ImGui::NewFrame();
    // The draw lists belong to the frame just begun, so they are fetched anew after NewFrame each
    // time.
    painter_.BeginFrame(ImGui::GetBackgroundDrawList(), uiFont_, static_cast<float>(dh),
                        ImGui::GetForegroundDrawList());
}

void SdlBackend::EndGui(Engine& /*engine*/) {
    if (!isOpen()) return;
    if (imgui_) {
        // The painter writes into ImGui's draw lists, so it finishes before ImGui::Render closes
        // them and gui_ draws the result over the scene.
        painter_.EndFrame();
        ImGui::Render();
        int w = 0, h = 0;
        window_.DrawableSize(w, h);
        gui_.Render(ImGui::GetDrawData(), w, h);
    }
    framePending_ = true;
    // Taken after the UI is drawn and before the swap, so the picture is complete and still
    // readable. The path is cleared even when saving fails: a request gets one try.
    if (!screenshotPath_.empty()) {
        lastScreenshotSaved_ = SaveScreenshot(screenshotPath_);
        screenshotPath_.clear();
    }
    window_.Swap();
    framePending_ = false;
}

void SdlBackend::ApplyResolution(Screen& screen) { window_.ApplyResolution(screen); }
void SdlBackend::ApplyWindowMode(Screen& screen) { window_.ApplyWindowMode(screen); }

// Reads the window's back buffer, turns it the right way up and writes a PNG. Every failure
// returns false, and the frame itself can still be presented.
bool SdlBackend::SaveScreenshot(const std::string& pngPath) {
    if (!isOpen()) return false;
    // Once presented, a frame is gone: the front buffer of a multisampled or composited
    // window reads back black (it does under Xvfb), so only the frame in progress is saved.
    if (!framePending_) {
        Log::Warning("a screenshot needs a frame in progress; use RequestScreenshot");
        return false;
    }
    int w = 0, h = 0;
    window_.DrawableSize(w, h);
    if (w <= 0 || h <= 0) return false;
    // Computed in size_t so that a large window cannot overflow int. At 1920 by 1080 a row is 7680
    // bytes and the whole frame 8294400.
    const size_t rowBytes = static_cast<size_t>(w) * 4;
    readback_.resize(rowBytes * static_cast<size_t>(h));
    flipped_.resize(readback_.size());
    // Errors left over from earlier calls must not be taken for a failed read.
    ClearGlErrors();
    // The scene may have been drawn through another framebuffer; 0 is the window's own, and until
    // the swap its back buffer holds this frame.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, readback_.data());
    if (glGetError() != GL_NO_ERROR) {
        Log::Warning("the frame could not be read back for a screenshot");
        return false;
    }
    // GL's rows run bottom to top, PNG's top to bottom; the window's alpha means nothing.
    for (int y = 0; y < h; ++y) {
        uint8_t* dst = flipped_.data() + static_cast<size_t>(y) * rowBytes;
        // With h = 3, output row 0 comes from GL row 2, row 1 from row 1 and row 2 from row 0.
        std::memcpy(dst, readback_.data() + static_cast<size_t>(h - 1 - y) * rowBytes, rowBytes);
        // Every fourth byte from index 3 is an alpha value; 255 makes the saved picture opaque.
        for (size_t x = 3; x < rowBytes; x += 4) dst[x] = 255;
    }
    if (!ImageFile::SavePng(pngPath, w, h, flipped_.data())) {
        Log::Notice("cannot write the screenshot " + pngPath);
        return false;
    }
    return true;
}

// The position in the list is the offset from Input::kFirstGamepadCode, so each list must keep
// GamepadCode's order: four face buttons, two shoulders, two triggers, back, start, two stick
// presses, then the four D-pad directions.
std::vector<std::string> SdlBackend::PadButtonNames(int controllerType) {
    const std::vector<std::string> dpad = {"D-pad up", "D-pad down", "D-pad left", "D-pad right"};
    std::vector<std::string> names;
    switch (controllerType) {
        case SDL_CONTROLLER_TYPE_PS3:
            names = {"Cross", "Circle", "Square", "Triangle", "L1", "R1",
                     "L2",    "R2",     "Select", "Start",    "L3", "R3"};
            break;
        case SDL_CONTROLLER_TYPE_PS4:
            names = {"Cross", "Circle", "Square", "Triangle", "L1", "R1",
                     "L2",    "R2",     "Share",  "Options",  "L3", "R3"};
            break;
        case SDL_CONTROLLER_TYPE_PS5:
            names = {"Cross", "Circle", "Square", "Triangle", "L1", "R1",
                     "L2",    "R2",     "Create", "Options",  "L3", "R3"};
            break;
        case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO:
        case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR:
            // SDL reports these by the letters printed on them.
            names = {"A",  "B",  "X", "Y", "L",          "R",
                     "ZL", "ZR", "-", "+", "Left stick", "Right stick"};
            break;
        default:
            names = {"A",  "B",  "X",    "Y",     "LB",         "RB",
                     "LT", "RT", "Back", "Start", "Left stick", "Right stick"};
            break;
    }
    names.insert(names.end(), dpad.begin(), dpad.end());
    return names;
}

// Maps by SDL's button names, not their numeric values. Zero can mean "none" because the codes
// start well above it; a right stick press, for instance, is 330 + 11 = 341.
int SdlBackend::GamepadCode(int sdlButton) {
    int n = -1;
    switch (sdlButton) {
        case SDL_CONTROLLER_BUTTON_A:
            n = 0;
            break;
        case SDL_CONTROLLER_BUTTON_B:
            n = 1;
            break;
        case SDL_CONTROLLER_BUTTON_X:
            n = 2;
            break;
        case SDL_CONTROLLER_BUTTON_Y:
            n = 3;
            break;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
            n = 4;
            break;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
            n = 5;
            break;
        case SDL_CONTROLLER_BUTTON_BACK:
            n = 8;
            break;
        case SDL_CONTROLLER_BUTTON_START:
            n = 9;
            break;
        case SDL_CONTROLLER_BUTTON_LEFTSTICK:
            n = 10;
            break;
        case SDL_CONTROLLER_BUTTON_RIGHTSTICK:
            n = 11;
            break;
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            n = 12;
            break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            n = 13;
            break;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            n = 14;
            break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            n = 15;
            break;
        default:
            return 0;
    }
    return Input::kFirstGamepadCode + n;
}

// A wanted value of 1 or less means no multisampling and gives 0. With 4 wanted, a GPU gets 4,
// while a CPU renderer gets 0, or 4 if inSoftware is set.
int SdlBackend::SceneSamples(int wanted, bool softwareRenderer, bool inSoftware) {
    if (wanted <= 1) return 0;
    return softwareRenderer && !inSoftware ? 0 : wanted;
}

Vector2 SdlBackend::ApplyDeadZone(Vector2 stick, float deadZone) {
    const float length = glm::length(stick);
    // The first test also catches a centred stick, whose zero length would be divided by below;
    // the second keeps 1 - deadZone above zero.
    if (length <= deadZone || deadZone >= 1.0f) return Vector2(0.0f);
    // With a dead zone of 0.2, a push of 0.6 gives 0.4 / 0.8 = 0.5. The cap matters on diagonals:
    // (1, 1) has length 1.41 and comes out as about (0.71, 0.71), so the direction is kept and the
    // length never exceeds 1.
    const float scaled = std::min((length - deadZone) / (1.0f - deadZone), 1.0f);
    return stick * (scaled / length);
}

std::string SdlBackend::KeyName(int32_t sdlKeycode) {
    // A phone's back button arrives as SDL's AC Back key; the game knows it as Escape.
    if (sdlKeycode == SDLK_AC_BACK) return "escape";
    // Copied into a string of our own because SDL's result may be overwritten by its next call,
    // and because it is changed to lower case in place.
    std::string name = SDL_GetKeyName(static_cast<SDL_Keycode>(sdlKeycode));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

Vector2 SdlBackend::ToScreenPixels(Vector2 windowPoint, Vector2 windowSize, Vector2 drawableSize) {
    // A window without a size gets scale 1 rather than a division by zero. For an 800 by 600
    // window on a 1600 by 1200 drawable both scales are 2, and the point (100, 50) becomes (200,
    // 1100).
    const Vector2 scale(windowSize.x > 0.0f ? drawableSize.x / windowSize.x : 1.0f,
                        windowSize.y > 0.0f ? drawableSize.y / windowSize.y : 1.0f);
    return {windowPoint.x * scale.x, drawableSize.y - windowPoint.y * scale.y};
}

}  // namespace rt
