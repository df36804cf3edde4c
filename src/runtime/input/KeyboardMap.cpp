#include "runtime/input/KeyboardMap.h"

#include "runtime/input/Input.h"

namespace rt {

const std::vector<KeyboardMap::KeyButton>& KeyboardMap::DefaultButtons() {
    static const std::vector<KeyButton> table{
        {"k", 330},
        {"l", 331},
        {"j", 332},
        {"i", 333},
        {"u", 334},
        {"o", 335},
        {"q", 336},
        {"e", 337},
        {"backspace", 338},
        {"return", 339},
        {"keypad enter", 339},
    };
    return table;
}

const std::vector<KeyboardMap::KeyAxis>& KeyboardMap::DefaultAxes() {
    static const std::vector<KeyAxis> table{
        {"right", "Horizontal", 1.0f}, {"d", "Horizontal", 1.0f}, {"left", "Horizontal", -1.0f},
        {"a", "Horizontal", -1.0f},    {"up", "Vertical", 1.0f},  {"w", "Vertical", 1.0f},
        {"down", "Vertical", -1.0f},   {"s", "Vertical", -1.0f},  {"q", "Left Trigger", 1.0f},
        {"e", "Right Trigger", 1.0f},
    };
    return table;
}

KeyboardMap::KeyboardMap() : buttons_(DefaultButtons()), axes_(DefaultAxes()) {}

void KeyboardMap::Remap(const std::function<std::string(std::string_view defaultKey)>& keyFor) {
    buttons_.clear();
    axes_.clear();
    remapped_.clear();
    auto key = [&](const std::string& from) {
        for (const auto& [was, now] : remapped_)
            if (was == from) return now;
        remapped_.emplace_back(from, keyFor(from));
        return remapped_.back().second;
    };
    for (const KeyButton& b : DefaultButtons()) {
        std::string k = key(b.key);
        if (!k.empty()) buttons_.push_back({std::move(k), b.code});
    }
    for (const KeyAxis& a : DefaultAxes()) {
        std::string k = key(a.key);
        if (!k.empty()) axes_.push_back({std::move(k), a.axis, a.value});
    }
}

std::string KeyboardMap::KeyFor(std::string_view defaultKey) const {
    for (const auto& [was, now] : remapped_)
        if (was == defaultKey) return now;
    return std::string(defaultKey);
}

void KeyboardMap::Apply(Input& input, bool presses) {
    for (const KeyButton& kb : input.keyboard().Buttons()) {
        // A press and a release in one frame still make one press of the button.
        if (presses && input.GetKeyDown(kb.key)) input.FeedButton(kb.code, true);
        if (input.GetKeyUp(kb.key) && !input.GetKey(kb.key)) input.FeedButton(kb.code, false);
    }
}

float KeyboardMap::AxisFromKeys(const Input& input, std::string_view axis) {
    // Opposite keys held together cancel, as on a pad's stick pushed nowhere.
    bool plus = false, minus = false;
    for (const KeyAxis& ka : input.keyboard().Axes()) {
        if (ka.axis != axis || !input.GetKey(ka.key)) continue;
        (ka.value > 0.0f ? plus : minus) = true;
    }
    return (plus ? 1.0f : 0.0f) - (minus ? 1.0f : 0.0f);
}

}  // namespace rt
