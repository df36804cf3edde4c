#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/core/MathTypes.h"
#include "runtime/input/KeyboardMap.h"

namespace rt {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;
    Vector2 position{0.0f};  // pixels, origin bottom-left
    Vector2 deltaPosition{0.0f};
    TouchPhase phase = TouchPhase::Began;
};

// A press, release or move of a pointer (the mouse, id -1, or a finger by its id), in the
// order it happened within the frame. The UI consumes these so that a press and a release in
// one frame still make a click.
struct PointerEvent {
    enum class Type { Down, Up, Move };
    Type type = Type::Down;
    int pointerId = -1;
    Vector2 position{0.0f};
};

// Input state of the current frame. Back ends (SDL, the scripted file) feed it between
// frames; the game reads it during the frame.
class Input {
    // Lookups by string_view without building a string: the input is read many times a frame.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const noexcept {
            return std::hash<std::string_view>{}(s);
        }
    };
    template <class V>
    using NameMap = std::unordered_map<std::string, V, NameHash, std::equal_to<>>;

  public:
    static constexpr int kFirstGamepadCode = 330;
    static constexpr int kGamepadButtons = 20;
    // The mouse's place in the touch list while its button is held: on a desktop it is the
    // first finger, so everything that follows fingers follows the mouse too.
    static constexpr int kMouseFingerId = -1;

    // Called by the engine at the start of each frame, before the back end feeds events:
    // clears the down/up edges and ages the touches.
    void BeginFrame();

    // Keys by lower-case name: "escape", "return", "backspace", "a", "left", "f3", ...
    // A key that was consumed reads as let go until it is released and pressed again.
    bool GetKey(std::string_view name) const;
    bool GetKeyDown(std::string_view name) const;
    bool GetKeyUp(std::string_view name) const;
    // Down this frame, or repeated by the keyboard while held (for text editing).
    bool GetKeyDownOrRepeat(std::string_view name) const;
    // Every key pressed this frame that nothing has consumed, in no particular order.
    std::vector<std::string> KeysDown() const;
    // Either ctrl key (or the command key) is held.
    bool CtrlHeld() const;
    bool ShiftHeld() const;
    // The user interface has answered this press: nothing else sees the key until it is let
    // go, so an Escape that closed a dialog does not also quit.
    void ConsumeKey(std::string_view name);
    void ConsumeButton(int code);
    // Gamepad buttons by code 330 + n; a consumed press reads as let go, as for keys.
    bool GetButton(int code) const;
    bool GetButtonDown(int code) const;
    bool GetButtonUp(int code) const;
    // The lowest gamepad code held now, or 0.
    int LowestHeldButton() const;
    float GetAxisRaw(std::string_view name) const;
    // The mouse: position in pixels, origin bottom-left, and its primary button.
    Vector2 mousePosition() const { return mousePosition_; }
    bool GetMouseButton() const { return mouseDown_; }
    bool GetMouseButtonDown() const { return mousePressed_; }
    bool GetMouseButtonUp() const { return mouseReleased_; }
    // "Fire1": the primary pointer, which is the mouse's primary button or the first finger.
    // The pointer that goes down while no other holds the part is primary until it is let go.
    bool GetFire1() const { return primaryHeld_; }
    bool GetFire1Down() const { return primaryPressed_; }
    bool GetFire1Up() const { return primaryReleased_; }
    // Where the primary pointer is, or was last.
    Vector2 primaryPosition() const { return primaryPosition_; }
    const std::vector<Touch>& touches() const { return touches_; }
    int touchCount() const { return static_cast<int>(touches_.size()); }
    const std::vector<PointerEvent>& pointerEvents() const { return pointerEvents_; }
    const std::string& textTyped() const { return textTyped_; }

    void FeedKey(std::string_view name, bool down);
    // The keyboard's own repeat of a held key.
    void FeedKeyRepeat(std::string_view name);
    void FeedButton(int code, bool down);
    void FeedAxis(std::string_view name, float value);
    void FeedPointer(PointerEvent::Type type, Vector2 position);
    void FeedTouch(int fingerId, TouchPhase phase, Vector2 position);
    void FeedText(std::string_view text);
    void ReleaseAll();

    // What the connected pad itself calls each button ("Cross", "RT", "D-pad up"), by code
    // from kFirstGamepadCode on; set by the back end that knows the pad, empty with no pad.
    void SetGamepadButtonNames(std::vector<std::string> names) { padNames_ = std::move(names); }
    // Empty when no pad is connected or it has no name for that button.
    std::string GamepadButtonName(int code) const;

    // Which keys stand in for the pad's buttons and axes; the player may rebind them.
    KeyboardMap& keyboard() { return keyboard_; }
    const KeyboardMap& keyboard() const { return keyboard_; }

  private:
    struct KeyState {
        bool held = false, down = false, up = false, repeat = false, consumed = false;
    };
    const KeyState* Key(std::string_view name) const;
    // Keeps the touch list and "Fire1" for any pointer; the mouse is one with kMouseFingerId.
    void TrackTouch(int fingerId, TouchPhase phase, Vector2 position);
    void TrackPrimary(int fingerId, TouchPhase phase, Vector2 position);
    NameMap<KeyState> keys_;
    KeyState buttons_[kGamepadButtons];
    NameMap<float> axes_;
    std::vector<Touch> touches_;
    std::vector<PointerEvent> pointerEvents_;
    std::string textTyped_;
    Vector2 mousePosition_{0.0f};
    bool mouseDown_ = false, mousePressed_ = false, mouseReleased_ = false;
    int primaryId_ = 0;
    bool primaryHeld_ = false, primaryPressed_ = false, primaryReleased_ = false;
    Vector2 primaryPosition_{0.0f};
    std::vector<std::string> padNames_;
    KeyboardMap keyboard_;
};

}  // namespace rt
