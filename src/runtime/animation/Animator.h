#pragma once
#include <string>
#include <string_view>
#include <unordered_map>

#include "runtime/scene/Component.h"

namespace rt {

// The parameters of a fighter's animation state machine: bools, triggers (a bool that the
// state machine consumes), floats and ints, read and written by name. Unknown names read as
// false or zero.
class Animator : public Component {
public:
    void SetBool(std::string_view name, bool value) { bools_[std::string(name)] = value; }
    bool GetBool(std::string_view name) const;
    void SetTrigger(std::string_view name) { triggers_[std::string(name)] = true; }
    void ResetTrigger(std::string_view name) { triggers_[std::string(name)] = false; }
    bool GetTrigger(std::string_view name) const;
    // Consumes a set trigger: returns whether it was set.
    bool ConsumeTrigger(std::string_view name);
    void SetFloat(std::string_view name, float value) { floats_[std::string(name)] = value; }
    float GetFloat(std::string_view name) const;
    void SetInteger(std::string_view name, int value) { ints_[std::string(name)] = value; }
    int GetInteger(std::string_view name) const;

    // Full name of the current state, for example "Base Layer.attack_idle".
    const std::string& currentStateName() const { return currentState_; }
    void SetCurrentStateName(std::string name) { currentState_ = std::move(name); }

private:
    std::unordered_map<std::string, bool> bools_;
    std::unordered_map<std::string, bool> triggers_;
    std::unordered_map<std::string, float> floats_;
    std::unordered_map<std::string, int> ints_;
    std::string currentState_ = "Base Layer.attack_idle";
};

}  // namespace rt
