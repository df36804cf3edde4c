#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/animation/AnimatorController.h"
#include "runtime/core/MathTypes.h"
#include "runtime/scene/Component.h"

namespace rt {

// Plays a fighter's state machine on the rig under its object: evaluates transitions from the
// parameters, advances and cross-fades clips, writes bone local rotations (and positions where
// a clip keys them), and sends each clip event that time passed as a message to its own
// object. The AnimationSystem of the scene ticks it after the routines, every frame.
//
// Parameters are bools, triggers (a bool that the state machine consumes when it fires a
// transition), floats and ints, read and written by name. Unknown names read as false or zero.
// Names the controller declares start at its defaults; others may still be set and read.
//
// Rules that keep a fighter from being trapped between states:
//  * From any state, the first transition whose conditions hold ends the search, even when it
//    leads to the state already playing (which it then does not restart).
//  * A state that owns a bool (its command) clears it when it is left, whether its end event
//    came or not, so an interrupted move can never start itself again.
//  * After each evaluation, a command bool that the playing state can neither follow nor wait
//    for (no transition out of it names it) is dropped: commands are never queued.
class Animator : public Component {
  public:
    // The shared state machine asset. Assigning it directly works too: it is taken up on the
    // next tick.
    std::shared_ptr<AnimatorController> controller;

    // Loads (or shares, with every animator that loaded the same file) a controller. A relative
    // path that does not exist as given is looked up under the assets folder
    // ("fighter/animator.json"). False when the file gave no usable state machine; its problems
    // have been reported.
    bool LoadController(const std::string& path);

    void SetBool(std::string_view name, bool value);
    bool GetBool(std::string_view name) const;
    void SetTrigger(std::string_view name);
    void ResetTrigger(std::string_view name);
    bool GetTrigger(std::string_view name) const;
    // Consumes a set trigger: returns whether it was set.
    bool ConsumeTrigger(std::string_view name);
    void SetFloat(std::string_view name, float value);
    float GetFloat(std::string_view name) const;
    void SetInteger(std::string_view name, int value);
    int GetInteger(std::string_view name) const;

    // Full name of the current state, for example "Base Layer.attack_idle"; once a transition
    // starts, the state it goes to.
    const std::string& currentStateName() const;
    // Only names the state while no controller drives this animator; with a controller the
    // state machine owns the state (use Play to jump).
    void SetCurrentStateName(std::string name);
    // Jumps to a state (plain or full name) at its start, without a cross-fade. Its events at
    // time 0 fire on the next tick.
    void Play(std::string_view stateName);

    // Names of the clips being played, the incoming one first (two during a cross-fade).
    std::vector<std::string> CurrentClipNames() const;
    // Time in the current state over its clip's length: passes 1 once a clip that does not
    // loop has ended, and counts the passes of one that loops.
    float normalizedTime() const;
    bool IsInTransition() const { return fading_; }

    // One frame of the state machine; the AnimationSystem calls it.
    void Tick(float dt);
    // Looks the rig's bones up again (after the rig under this object was rebuilt) and takes
    // their current local pose as the rest pose.
    void Rebind();

    void Start() override;
    void OnDestroy() override;

  private:
    template <class T>
    struct Table {
        std::map<std::string, int, std::less<>> index;
        std::vector<T> values;
        int Find(std::string_view name) const {
            auto it = index.find(name);
            return it == index.end() ? -1 : it->second;
        }
        int Slot(std::string_view name, T initial) {
            if (int i = Find(name); i >= 0) return i;
            index.emplace(std::string(name), static_cast<int>(values.size()));
            values.push_back(initial);
            return static_cast<int>(values.size()) - 1;
        }
    };
    struct ParamRef {
        ParameterKind kind;
        int slot;
    };
    struct BoneBinding {
        Transform* transform = nullptr;
        Quaternion restRotation{1.0f, 0.0f, 0.0f, 0.0f};
        Vector3 restPosition{0.0f};
    };

    void Adopt();
    void Bind();
    void Enter(int state);
    void EvaluateTransitions();
    bool Holds(const AnimatorTransition& t) const;
    void StartTransition(const AnimatorTransition& t);
    // Whether a transition out of the playing state has `parameter` among its conditions.
    bool Waits(int parameter) const;
    void DropStrandedCommands();
    // Clears the owned bool of the state being left for `next`.
    void Leave(int next);
    float ClipTime(int state, double time) const;
    void SampleState(int state, double time, std::vector<Quaternion>& rot,
                     std::vector<Vector3>& pos) const;
    void WritePose();
    void FireEvents(double before, double now);

    Table<uint8_t> bools_;
    Table<uint8_t> triggers_;
    Table<float> floats_;
    Table<int> ints_;
    std::string currentState_ = "Base Layer.attack_idle";

    std::shared_ptr<AnimatorController> adopted_;
    std::vector<ParamRef> params_;    // per controller parameter
    std::vector<BoneBinding> bones_;  // per controller bone slot
    bool bound_ = false;
    bool registered_ = false;

    int current_ = -1;
    double time_ = 0.0;      // seconds into the current state, speed applied, never wrapped
    double prevTime_ = 0.0;  // time_ before the last advance (exit times that loops cross)
    bool entryPending_ = false;
    uint64_t serial_ = 0;  // changes on every state entry, so events stop when a handler jumps

    bool fading_ = false;
    int from_ = -1;  // outgoing state; -1 fades from the frozen pose of an interrupted fade
    double fromTime_ = 0.0;
    float fadeElapsed_ = 0.0f;
    float fadeDuration_ = 0.0f;

    std::vector<Quaternion> inRot_, fromRot_, outRot_;
    std::vector<Vector3> inPos_, fromPos_, outPos_;
};

}  // namespace rt
