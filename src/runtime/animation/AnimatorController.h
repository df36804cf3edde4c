#pragma once
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/animation/AnimationClip.h"

namespace rt {

enum class ParameterKind { Bool, Trigger, Float, Int };

struct AnimatorParameter {
    std::string name;
    ParameterKind kind = ParameterKind::Bool;
    float defaultValue = 0.0f;  // bools and triggers: non-zero is set
};

enum class ConditionMode { If, IfNot, Greater, Less, Equals, NotEqual };

struct AnimatorCondition {
    int parameter = -1;  // index into AnimatorController::parameters
    ConditionMode mode = ConditionMode::If;
    float threshold = 0.0f;
};

struct AnimatorTransition {
    int from = -1;  // state index; -1 is "any state"
    int to = -1;
    std::vector<AnimatorCondition> conditions;  // all must hold
    bool hasExitTime = false;
    float exitTime = 1.0f;  // normalized time of the source state
    float duration = 0.0f;  // cross-fade seconds
    // "any" transitions only: whether one may restart the state that is already playing.
    bool canTransitionToSelf = true;
};

struct AnimatorState {
    std::string name;
    std::string fullName;                       // "Base Layer." + name
    std::shared_ptr<const AnimationClip> clip;  // null holds the rest pose
    float speed = 1.0f;
    bool loop = false;
    // The bool command that leads into this state ("owns"), -1 if none. The state machine
    // clears it when the state is left, so a state interrupted before its end event can never
    // start itself again, and it drops it when raised while no transition can take it now.
    int owned = -1;
    std::vector<int> transitions;  // indices into AnimatorController::transitions, in file order
};

// A state machine asset shared by every animator that loads the same file: parameters with
// defaults, one base layer of states, transitions from a state or from any state.
//
// File format (JSON, // comments allowed; clip paths are relative to this file):
//   { "parameters": [ { "name": "Punch1", "kind": "bool", "default": false }, ... ],
//     "defaultState": "attack_idle",
//     "states": [ { "name": "attack_punch01", "clip": "clips/attack_punch01.json",
//                   "speed": 1.0, "loop": false, "owns": "Punch1" }, ... ],  // loop defaults to
//                   the clip's
//     "transitions": [ { "from": "attack_idle" | "any", "to": "attack_punch01",
//                        "conditions": [ ["Punch1", "if"], ["Hp", "greater", 0] ],
//                        "hasExitTime": false, "exitTime": 1.0, "duration": 0.06,
//                        "canTransitionToSelf": false }, ... ] }
// Bad entries are reported once, at load, and skipped; a state whose clip is missing stays,
// holding the rest pose.
class AnimatorController {
  public:
    std::string file;
    std::vector<AnimatorParameter> parameters;
    std::vector<AnimatorState> states;
    std::vector<AnimatorTransition> transitions;
    std::vector<int> anyStateTransitions;  // indices into transitions, in file order
    int defaultState = -1;
    // Every bone any clip animates; tracks refer to these slots.
    std::vector<std::string> bones;

    // Reads a controller and its clips. Problems go to rt::Log::Notice (and problems());
    // never null: an unreadable file gives an empty controller with its problem recorded.
    static std::shared_ptr<AnimatorController> Load(const std::string& path);
    // The controller already loaded from `path` while something still holds it (when the
    // file is unchanged), else a fresh Load: two fighters share one asset and one report.
    static std::shared_ptr<AnimatorController> Shared(const std::string& path);

    bool ok() const { return !states.empty(); }
    // By plain name ("attack_idle") or full name ("Base Layer.attack_idle"); -1 if none.
    int FindState(std::string_view name) const;
    int FindParameter(std::string_view name) const;
    int FindBone(std::string_view name) const;

    // Reports a problem found while using the asset (a bone the rig lacks), only the first
    // time that exact line comes up for this asset.
    void ReportOnce(const std::string& line) const;
    const std::vector<std::string>& problems() const { return problems_; }

  private:
    void Parse(const std::string& text);
    void ParseGuarded(const std::string& text);
    void AdoptClip(AnimationClip& clip);

    mutable std::vector<std::string> problems_;
    mutable std::set<std::string> reported_;
};

}  // namespace rt
