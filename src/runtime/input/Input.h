#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/core/MathTypes.h"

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
        size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    template <class V>
    using NameMap = std::unordered_map<std::string, V, NameHash, std::equal_to<>>;

public:
    static constexpr int kFirstGamepadCode = 330;
    static constexpr int kGamepadButtons = 20;

    // Called by the engine at the start of each frame, before the back end feeds events:
    // clears the down/up edges and ages the touches.
    void BeginFrame();

    // Keys by lower-case name: "escape", "return", "backspace", "a", "left", "f3", ...
    bool GetKey(std::string_view name) const;
    bool GetKeyDown(std::string_view name) const;
    bool GetKeyUp(std::string_view name) const;
    // Gamepad buttons by code 330 + n.
    bool GetButton(int code) const;
    bool GetButtonDown(int code) const;
    bool GetButtonUp(int code) const;
    // The lowest gamepad code held now, or 0.
    int LowestHeldButton() const;
    float GetAxisRaw(std::string_view name) const;
    // The pointer (mouse): position in pixels, origin bottom-left; button 0 is "Fire1".
    Vector2 mousePosition() const { return mousePosition_; }
    bool GetMouseButton() const { return mouseDown_; }
    bool GetMouseButtonDown() const { return mousePressed_; }
    bool GetMouseButtonUp() const { return mouseReleased_; }
    const std::vector<Touch>& touches() const { return touches_; }
    int touchCount() const { return static_cast<int>(touches_.size()); }
    const std::vector<PointerEvent>& pointerEvents() const { return pointerEvents_; }
    const std::string& textTyped() const { return textTyped_; }

    void FeedKey(std::string_view name, bool down);
    void FeedButton(int code, bool down);
    void FeedAxis(std::string_view name, float value);
    void FeedPointer(PointerEvent::Type type, Vector2 position);
    void FeedTouch(int fingerId, TouchPhase phase, Vector2 position);
    void FeedText(std::string_view text);
    void ReleaseAll();

private:
    struct KeyState {
        bool held = false, down = false, up = false;
    };
    NameMap<KeyState> keys_;
    KeyState buttons_[kGamepadButtons];
    NameMap<float> axes_;
    std::vector<Touch> touches_;
    std::vector<PointerEvent> pointerEvents_;
    std::string textTyped_;
    Vector2 mousePosition_{0.0f};
    bool mouseDown_ = false, mousePressed_ = false, mouseReleased_ = false;
};

}  // namespace rt
