#include "runtime/input/Input.h"

#include <algorithm>

namespace rt {

void Input::BeginFrame() {
    for (auto& [name, k] : keys_) k.down = k.up = k.repeat = false;
    for (auto& b : buttons_) b.down = b.up = false;
    mousePressed_ = mouseReleased_ = false;
    primaryPressed_ = primaryReleased_ = false;
    pointerEvents_.clear();
    textTyped_.clear();
    touches_.erase(std::remove_if(touches_.begin(), touches_.end(),
                                  [](const Touch& t) {
                                      return t.phase == TouchPhase::Ended ||
                                             t.phase == TouchPhase::Canceled;
                                  }),
                   touches_.end());
    for (auto& t : touches_) {
        t.phase = TouchPhase::Stationary;
        t.deltaPosition = Vector2(0.0f);
    }
}

const Input::KeyState* Input::Key(std::string_view name) const {
    auto it = keys_.find(name);
    return it == keys_.end() ? nullptr : &it->second;
}

bool Input::GetKey(std::string_view name) const {
    const KeyState* k = Key(name);
    return k && k->held && !k->consumed;
}
bool Input::GetKeyDown(std::string_view name) const {
    const KeyState* k = Key(name);
    return k && k->down && !k->consumed;
}
bool Input::GetKeyUp(std::string_view name) const {
    const KeyState* k = Key(name);
    // Consumption is ignored, so the release of a consumed key is still reported.
    return k && k->up;
}
// The user interface consumes the keys it answers and still wants their repeats.
bool Input::GetKeyDownOrRepeat(std::string_view name) const {
    const KeyState* k = Key(name);
    return k && (k->down || k->repeat);
}

std::vector<std::string> Input::KeysDown() const {
    std::vector<std::string> down;
    for (const auto& [name, k] : keys_)
        if (k.down && !k.consumed) down.push_back(name);
    return down;
}

bool Input::CtrlHeld() const {
    // Consumed modifiers still count, so answering one shortcut does not break the next while the
    // modifier stays down. The gui keys stand in for ctrl.
    for (std::string_view key : {"left ctrl", "right ctrl", "left gui", "right gui"}) {
        const KeyState* k = Key(key);
        if (k && k->held) return true;
    }
    return false;
}

bool Input::ShiftHeld() const {
    for (std::string_view key : {"left shift", "right shift"}) {
        const KeyState* k = Key(key);
        if (k && k->held) return true;
    }
    return false;
}

void Input::ConsumeKey(std::string_view name) {
    auto it = keys_.find(name);
    // A key that is up is not marked. One pressed and released within this frame has down set but
    // not held, and can still be consumed.
    if (it != keys_.end() && (it->second.held || it->second.down)) it->second.consumed = true;
}

namespace {
bool ValidCode(int code) {
    return code >= Input::kFirstGamepadCode &&
           code < Input::kFirstGamepadCode + Input::kGamepadButtons;
}
}  // namespace

bool Input::GetButton(int code) const {
    if (!ValidCode(code)) return false;
    const KeyState& b = buttons_[code - kFirstGamepadCode];
    return b.held && !b.consumed;
}
bool Input::GetButtonDown(int code) const {
    if (!ValidCode(code)) return false;
    const KeyState& b = buttons_[code - kFirstGamepadCode];
    return b.down && !b.consumed;
}

void Input::ConsumeButton(int code) {
    if (!ValidCode(code)) return;
    KeyState& b = buttons_[code - kFirstGamepadCode];
    if (b.held || b.down) b.consumed = true;
}
bool Input::GetButtonUp(int code) const {
    return ValidCode(code) && buttons_[code - kFirstGamepadCode].up;
}

int Input::LowestHeldButton() const {
    // Scans upwards, so of two held buttons the lower code wins; 0 means none.
    for (int n = 0; n < kGamepadButtons; ++n) {
        if (buttons_[n].held && !buttons_[n].consumed) return kFirstGamepadCode + n;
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
    // Only a change of state sets an edge; feeding down again for a held key does nothing. A press
    // and release in one frame sets both down and up while held ends false, so GetKeyDown sees a
    // tap that GetKey misses.
    if (down && !k.held) {
        k.down = true;
        k.consumed = false;  // a new press is nobody's yet
    }
    if (!down && k.held) k.up = true;
    k.held = down;
}

void Input::FeedKeyRepeat(std::string_view name) {
    auto it = keys_.find(name);
    // A repeat for a key not known to be held is ignored.
    if (it != keys_.end() && it->second.held) it->second.repeat = true;
}

void Input::FeedButton(int code, bool down) {
    if (!ValidCode(code)) return;
    KeyState& b = buttons_[code - kFirstGamepadCode];
    if (down && !b.held) {
        b.down = true;
        b.consumed = false;
    }
    if (!down && b.held) b.up = true;
    b.held = down;
}

void Input::FeedAxis(std::string_view name, float value) {
    auto it = axes_.find(name);
    if (it == axes_.end()) it = axes_.emplace(std::string(name), 0.0f).first;
    // Values are limited on entry: 1.5 is stored as 1.
    it->second = std::clamp(value, -1.0f, 1.0f);
}

void Input::FeedPointer(PointerEvent::Type type, Vector2 position) {
    mousePosition_ = position;
    if (type == PointerEvent::Type::Down) {
        // A second Down without an Up starts no new touch and sets no new press, though the event
        // is still queued below.
        if (!mouseDown_) {
            mousePressed_ = true;
            TrackTouch(kMouseFingerId, TouchPhase::Began, position);
        }
        mouseDown_ = true;
    } else if (type == PointerEvent::Type::Up) {
        if (mouseDown_) {
            mouseReleased_ = true;
            TrackTouch(kMouseFingerId, TouchPhase::Ended, position);
        }
        mouseDown_ = false;
    } else if (mouseDown_) {
        // The mouse acts as a touch only while its button is down.
        TrackTouch(kMouseFingerId, TouchPhase::Moved, position);
    } else if (!primaryHeld_) {
        primaryPosition_ = position;  // a hovering mouse is where a press would begin
    }
    pointerEvents_.push_back(PointerEvent{type, -1, position});
}

void Input::FeedTouch(int fingerId, TouchPhase phase, Vector2 position) {
    const bool known = std::any_of(touches_.begin(), touches_.end(),
                                   [&](const Touch& t) { return t.fingerId == fingerId; });
    if (phase != TouchPhase::Began && !known)
        return;  // a move or end of a finger we never saw go down
    TrackTouch(fingerId, phase, position);
    const PointerEvent::Type type = phase == TouchPhase::Began   ? PointerEvent::Type::Down
                                    : phase == TouchPhase::Moved ? PointerEvent::Type::Move
                                                                 : PointerEvent::Type::Up;
    pointerEvents_.push_back(PointerEvent{type, fingerId, position});
}

void Input::TrackTouch(int fingerId, TouchPhase phase, Vector2 position) {
    TrackPrimary(fingerId, phase, position);
    auto it = std::find_if(touches_.begin(), touches_.end(),
                           [&](const Touch& t) { return t.fingerId == fingerId; });
    if (phase == TouchPhase::Began) {
        if (it == touches_.end()) {
            touches_.push_back(Touch{fingerId, position, Vector2(0.0f), TouchPhase::Began});
        } else {
            *it = Touch{fingerId, position, Vector2(0.0f), TouchPhase::Began};
        }
        return;
    }
    if (it == touches_.end()) return;
    it->deltaPosition += position - it->position;
    it->position = position;
    // A touch that began this frame keeps Began until the game has seen it.
    if (phase == TouchPhase::Moved && it->phase != TouchPhase::Began) it->phase = TouchPhase::Moved;
    if (phase == TouchPhase::Ended || phase == TouchPhase::Canceled) it->phase = phase;
}

void Input::TrackPrimary(int fingerId, TouchPhase phase, Vector2 position) {
    if (phase == TouchPhase::Began) {
        // The first pointer down stays primary until it lifts; later fingers are ignored
        // meanwhile.
        if (primaryHeld_) return;
        primaryId_ = fingerId;
        primaryHeld_ = primaryPressed_ = true;
        primaryPosition_ = position;
        return;
    }
    // When the primary lifts, a finger already down does not take over; the role waits for a new
    // Began.
    if (!primaryHeld_ || fingerId != primaryId_) return;
    primaryPosition_ = position;
    if (phase == TouchPhase::Ended || phase == TouchPhase::Canceled) {
        primaryHeld_ = false;
        primaryReleased_ = true;
    }
}

// Text fed in several pieces during one frame is joined in order.
void Input::FeedText(std::string_view text) { textTyped_ += text; }

// Lets go of keys, buttons and axes, with release edges only for what was held. Mouse and touches
// are not changed.
void Input::ReleaseAll() {
    for (auto& [name, k] : keys_) {
        if (k.held) k.up = true;
        k.held = false;
    }
    for (auto& b : buttons_) {
        if (b.held) b.up = true;
        b.held = false;
    }
    // This also zeroes the smoothed values AxisSmoother stores among the axes, so they do not
    // glide back to rest.
    for (auto& [name, v] : axes_) v = 0.0f;
}

std::string Input::GamepadButtonName(int code) const {
    const int n = code - kFirstGamepadCode;
    return n >= 0 && n < static_cast<int>(padNames_.size()) ? padNames_[n] : std::string();
}

}  // namespace rt
