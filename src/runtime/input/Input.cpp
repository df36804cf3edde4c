#include "runtime/input/Input.h"

#include <algorithm>

namespace rt {

void Input::BeginFrame() {
    for (auto& [name, k] : keys_) k.down = k.up = false;
    for (auto& b : buttons_) b.down = b.up = false;
    mousePressed_ = mouseReleased_ = false;
    pointerEvents_.clear();
    textTyped_.clear();
    touches_.erase(std::remove_if(touches_.begin(), touches_.end(),
                                  [](const Touch& t) {
                                      return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
                                  }),
                   touches_.end());
    for (auto& t : touches_) {
        t.phase = TouchPhase::Stationary;
        t.deltaPosition = Vector2(0.0f);
    }
}

bool Input::GetKey(std::string_view name) const {
    auto it = keys_.find(name);
    return it != keys_.end() && it->second.held;
}
bool Input::GetKeyDown(std::string_view name) const {
    auto it = keys_.find(name);
    return it != keys_.end() && it->second.down;
}
bool Input::GetKeyUp(std::string_view name) const {
    auto it = keys_.find(name);
    return it != keys_.end() && it->second.up;
}

namespace {
bool ValidCode(int code) {
    return code >= Input::kFirstGamepadCode && code < Input::kFirstGamepadCode + Input::kGamepadButtons;
}
}  // namespace

bool Input::GetButton(int code) const { return ValidCode(code) && buttons_[code - kFirstGamepadCode].held; }
bool Input::GetButtonDown(int code) const { return ValidCode(code) && buttons_[code - kFirstGamepadCode].down; }
bool Input::GetButtonUp(int code) const { return ValidCode(code) && buttons_[code - kFirstGamepadCode].up; }

int Input::LowestHeldButton() const {
    for (int n = 0; n < kGamepadButtons; ++n) {
        if (buttons_[n].held) return kFirstGamepadCode + n;
    }
    return 0;
}

float Input::GetAxisRaw(std::string_view name) const {
    auto it = axes_.find(name);
    return it == axes_.end() ? 0.0f : it->second;
}

void Input::FeedKey(std::string_view name, bool down) {
    auto it = keys_.find(name);
    if (it == keys_.end()) it = keys_.emplace(std::string(name), KeyState{}).first;
    KeyState& k = it->second;
    if (down && !k.held) k.down = true;
    if (!down && k.held) k.up = true;
    k.held = down;
}

void Input::FeedButton(int code, bool down) {
    if (!ValidCode(code)) return;
    KeyState& b = buttons_[code - kFirstGamepadCode];
    if (down && !b.held) b.down = true;
    if (!down && b.held) b.up = true;
    b.held = down;
}

void Input::FeedAxis(std::string_view name, float value) {
    auto it = axes_.find(name);
    if (it == axes_.end()) it = axes_.emplace(std::string(name), 0.0f).first;
    it->second = std::clamp(value, -1.0f, 1.0f);
}

void Input::FeedPointer(PointerEvent::Type type, Vector2 position) {
    mousePosition_ = position;
    if (type == PointerEvent::Type::Down) {
        if (!mouseDown_) mousePressed_ = true;
        mouseDown_ = true;
    } else if (type == PointerEvent::Type::Up) {
        if (mouseDown_) mouseReleased_ = true;
        mouseDown_ = false;
    }
    pointerEvents_.push_back(PointerEvent{type, -1, position});
}

void Input::FeedTouch(int fingerId, TouchPhase phase, Vector2 position) {
    auto it = std::find_if(touches_.begin(), touches_.end(), [&](const Touch& t) { return t.fingerId == fingerId; });
    if (phase == TouchPhase::Began) {
        if (it == touches_.end()) {
            touches_.push_back(Touch{fingerId, position, Vector2(0.0f), TouchPhase::Began});
        } else {
            *it = Touch{fingerId, position, Vector2(0.0f), TouchPhase::Began};
        }
        pointerEvents_.push_back(PointerEvent{PointerEvent::Type::Down, fingerId, position});
        return;
    }
    if (it == touches_.end()) return;  // a move or end of a finger we never saw go down
    it->deltaPosition += position - it->position;
    it->position = position;
    // A touch that began this frame keeps Began until the game has seen it.
    if (phase == TouchPhase::Moved && it->phase != TouchPhase::Began) it->phase = TouchPhase::Moved;
    if (phase == TouchPhase::Ended || phase == TouchPhase::Canceled) it->phase = phase;
    pointerEvents_.push_back(PointerEvent{
        phase == TouchPhase::Moved ? PointerEvent::Type::Move : PointerEvent::Type::Up, fingerId, position});
}

void Input::FeedText(std::string_view text) { textTyped_ += text; }

void Input::ReleaseAll() {
    for (auto& [name, k] : keys_) {
        if (k.held) k.up = true;
        k.held = false;
    }
    for (auto& b : buttons_) {
        if (b.held) b.up = true;
        b.held = false;
    }
    for (auto& [name, v] : axes_) v = 0.0f;
}

}  // namespace rt
