/*
 * Runs a state machine over animation clips and poses a bone hierarchy with the result. Setters
 * write named values into tables, which transition conditions read back through slots resolved
 * when a controller is adopted. A tick adopts and binds if needed, takes at most one transition,
 * drops commands that lead nowhere, advances the clock, writes the blended pose and sends events
 * last. State, bone and parameter numbers are indexes into the adopted controller, so code using
 * them must run after Adopt, and after Bind where it touches bones.
 */
#include "runtime/animation/Animator.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <unordered_map>

#include "runtime/animation/AnimationSystem.h"
#include "runtime/core/Assets.h"
#include "runtime/core/Log.h"
#include "runtime/scene/GameObject.h"
#include "runtime/scene/Scene.h"

namespace rt {
namespace {

// Frame times add up in floats: an event keyed at a clip's end must fire in the same frame
// that the clip's exit time is reached, or the state would be left before its end event.
constexpr double kTimeSlack = 1e-5;
// A huge frame (a debugger pause) must not replay a looping clip's events hundreds of times.
constexpr int kMaxLoopPassesPerTick = 4;

// Walks depth first and does not enter t itself. A name deep under the first child is met before
// the same name on a later sibling, and emplace keeps the earlier entry.
void CollectDescendants(const Transform& t, std::unordered_map<std::string_view, Transform*>& out) {
    for (Transform* child : t.children()) {
        out.emplace(child->gameObject().name(), child);  // the first (shallowest-leftmost) wins
        CollectDescendants(*child, out);
    }
}

}  // namespace

bool Animator::LoadController(const std::string& path) {
    std::string resolved = path;
    std::error_code ec;
    if (std::filesystem::path(path).is_relative() && !std::filesystem::exists(resolved, ec)) {
        resolved = Assets::Path(path);
    }
    controller = AnimatorController::Shared(resolved);
    Adopt();
    return controller->ok();
}

// ---- parameters --------------------------------------------------------------------------

void Animator::SetBool(std::string_view name, bool value) {
    // Slot adds a name it does not know, so a value may be set before the controller is there.
    // Adopt then finds that entry and keeps its value instead of the declared default.
    bools_.values[static_cast<size_t>(bools_.Slot(name, 0))] = value;
}
bool Animator::GetBool(std::string_view name) const {
    const int i = bools_.Find(name);
    return i >= 0 && bools_.values[static_cast<size_t>(i)] != 0;
}
void Animator::SetTrigger(std::string_view name) {
    triggers_.values[static_cast<size_t>(triggers_.Slot(name, 0))] = 1;
}
void Animator::ResetTrigger(std::string_view name) {
    if (const int i = triggers_.Find(name); i >= 0) triggers_.values[static_cast<size_t>(i)] = 0;
}
bool Animator::GetTrigger(std::string_view name) const {
    const int i = triggers_.Find(name);
    return i >= 0 && triggers_.values[static_cast<size_t>(i)] != 0;
}
bool Animator::ConsumeTrigger(std::string_view name) {
    const int i = triggers_.Find(name);
    if (i < 0 || triggers_.values[static_cast<size_t>(i)] == 0) return false;
    triggers_.values[static_cast<size_t>(i)] = 0;
    return true;
}
void Animator::SetFloat(std::string_view name, float value) {
    floats_.values[static_cast<size_t>(floats_.Slot(name, 0.0f))] = value;
}
float Animator::GetFloat(std::string_view name) const {
    const int i = floats_.Find(name);
    return i >= 0 ? floats_.values[static_cast<size_t>(i)] : 0.0f;
}
void Animator::SetInteger(std::string_view name, int value) {
    ints_.values[static_cast<size_t>(ints_.Slot(name, 0))] = value;
}
int Animator::GetInteger(std::string_view name) const {
    const int i = ints_.Find(name);
    return i >= 0 ? ints_.values[static_cast<size_t>(i)] : 0;
}

// ---- state -------------------------------------------------------------------------------

const std::string& Animator::currentStateName() const {
    if (adopted_ && current_ >= 0) return adopted_->states[static_cast<size_t>(current_)].fullName;
    return currentState_;
}

void Animator::SetCurrentStateName(std::string name) {
    if (adopted_ && adopted_->ok()) return;
    currentState_ = std::move(name);
}

void Animator::Play(std::string_view stateName) {
    if (controller.get() != adopted_.get()) Adopt();
    if (!adopted_ || !adopted_->ok()) {
        std::string_view plain = stateName;
        if (plain.substr(0, 11) == "Base Layer.") plain.remove_prefix(11);
        currentState_ = "Base Layer." + std::string(plain);
        return;
    }
    const int s = adopted_->FindState(stateName);
    if (s < 0) {
        adopted_->ReportOnce(adopted_->file + ": Play asked for unknown state \"" +
                             std::string(stateName) + "\"");
        return;
    }
    // Leave has to come before Enter, since it reads current_ to find the bool to clear. Playing
    // the current state restarts it but keeps its command raised.
    fading_ = false;
    Leave(s);
    Enter(s);
}

std::vector<std::string> Animator::CurrentClipNames() const {
    std::vector<std::string> names;
    if (!adopted_ || current_ < 0) return names;
    if (const auto& clip = adopted_->states[static_cast<size_t>(current_)].clip)
        names.push_back(clip->name);
    if (fading_ && from_ >= 0) {
        if (const auto& clip = adopted_->states[static_cast<size_t>(from_)].clip)
            names.push_back(clip->name);
    }
    return names;
}

float Animator::normalizedTime() const {
    if (!adopted_ || current_ < 0) return 0.0f;
    const auto& clip = adopted_->states[static_cast<size_t>(current_)].clip;
    // Without a playable length there is nothing to divide by: the state counts as not begun until
    // its first tick and as finished after it. Otherwise 1.5 seconds into a 0.6 second clip gives
    // 2.5.
    if (!clip || clip->length <= 0.0f) return entryPending_ ? 0.0f : 1.0f;
    return static_cast<float>(time_ / clip->length);
}

// ---- set-up ------------------------------------------------------------------------------

void Animator::Start() {
    AnimationSystem::Of(scene()).Register(*this);
    registered_ = true;
    if (controller.get() != adopted_.get()) Adopt();
    if (adopted_ && !bound_) Bind();
}

void Animator::OnDestroy() {
    // Start may not have run. The system is looked up with GetSystem rather than Of, which would
    // add one to the scene just to leave it.
    if (!registered_) return;
    registered_ = false;
    if (auto* system = scene().GetSystem<AnimationSystem>()) system->Unregister(*this);
}

// Takes a reference of its own to the controller, so the indexes kept here stay matched to it when
// the public pointer is reassigned. Resets the state and the bindings but leaves the value tables
// alone, so values set earlier by name carry over.
void Animator::Adopt() {
    adopted_ = controller;
    params_.clear();
    bound_ = false;
    current_ = -1;
    fading_ = false;
    entryPending_ = false;
    if (!adopted_) return;
    // One entry is pushed per declared parameter, in order, so a condition's parameter number
    // indexes params_ directly.
    for (const AnimatorParameter& p : adopted_->parameters) {
        const bool on = p.defaultValue != 0.0f;
        switch (p.kind) {
            case ParameterKind::Bool:
                params_.push_back({p.kind, bools_.Slot(p.name, on)});
                break;
            case ParameterKind::Trigger:
                params_.push_back({p.kind, triggers_.Slot(p.name, on)});
                break;
            case ParameterKind::Float:
                params_.push_back({p.kind, floats_.Slot(p.name, p.defaultValue)});
                break;
            case ParameterKind::Int:
                params_.push_back(
                    {p.kind, ints_.Slot(p.name, static_cast<int>(std::lround(p.defaultValue)))});
                break;
        }
    }
    const size_t n = adopted_->bones.size();
    bones_.assign(n, BoneBinding{});
    for (auto* v : {&inRot_, &fromRot_, &outRot_}) v->assign(n, IdentityRotation());
    for (auto* v : {&inPos_, &fromPos_, &outPos_}) v->assign(n, Vector3(0.0f));
}

void Animator::Rebind() {
    if (controller.get() != adopted_.get()) Adopt();
    if (adopted_) Bind();
}

// Matches bone slots to transforms by name and records the local pose they have at this moment as
// the rest pose, so it has to run before the first WritePose. A slot without a match stays null
// and is passed over when posing.
void Animator::Bind() {
    bound_ = true;
    std::unordered_map<std::string_view, Transform*> found;
    CollectDescendants(transform(), found);
    for (size_t s = 0; s < bones_.size(); ++s) {
        auto it = found.find(adopted_->bones[s]);
        BoneBinding& b = bones_[s];
        b.transform = it == found.end() ? nullptr : it->second;
        if (b.transform) {
            b.restRotation = b.transform->localRotation();
            b.restPosition = b.transform->localPosition();
            outRot_[s] = b.restRotation;
            outPos_[s] = b.restPosition;
        }
    }
    for (const AnimatorState& state : adopted_->states) {
        if (!state.clip) continue;
        for (const BoneTrack& track : state.clip->tracks) {
            if (track.slot >= 0 && !bones_[static_cast<size_t>(track.slot)].transform) {
                adopted_->ReportOnce(state.clip->file + ": bone \"" + track.bone +
                                     "\" is not in the rig; its keys are skipped");
            }
        }
    }
}

// ---- the tick ----------------------------------------------------------------------------

void Animator::Enter(int state) {
    current_ = state;
    time_ = 0.0;
    prevTime_ = 0.0;
    entryPending_ = true;
    ++serial_;
}

void Animator::Tick(float dt) {
    if (controller.get() != adopted_.get()) Adopt();
    if (!adopted_ || !adopted_->ok()) return;
    if (!bound_) Bind();
    if (current_ < 0) {
        Enter(adopted_->defaultState);
    } else if (!entryPending_) {
        // Skipped for a state that Play has entered since the last tick, so it is shown for at
        // least one frame before it can be left.
        EvaluateTransitions();
    }
    // Read after EvaluateTransitions, which may just have entered a state. For a fresh entry, -1
    // puts time 0 inside the event window; a state already running starts from its own time, so
    // what was fired last frame does not fire again.
    const double before = entryPending_ ? -1.0 : time_;
    entryPending_ = false;
    const auto& states = adopted_->states;
    prevTime_ = std::max(before, 0.0);
    time_ += static_cast<double>(dt) * states[static_cast<size_t>(current_)].speed;
    if (fading_) {
        if (from_ >= 0)
            fromTime_ += static_cast<double>(dt) * states[static_cast<size_t>(from_)].speed;
        fadeElapsed_ += dt;
        if (fadeElapsed_ >= fadeDuration_) fading_ = false;
    }
    WritePose();
    // Comes after the pose, so handlers see this frame's bones, and last, because a handler may
    // jump to another state or destroy the object.
    FireEvents(before, time_);
}

bool Animator::Holds(const AnimatorTransition& t) const {
    if (t.hasExitTime) {
        const auto& clip = adopted_->states[static_cast<size_t>(current_)].clip;
        // With no clip, or one of zero length, the exit time is ignored and the conditions decide
        // alone.
        const double len = clip ? clip->length : 0.0;
        if (len > 0.0) {
            const double exit = t.exitTime * len;
            // exitTime is a fraction of the clip: 0.75 of a 2 second clip is 1.5. When looping, a
            // step from 3.49 to 3.51 moves the floor from 0 to 1 and passes, while 3.51 to 3.53
            // stays at 1 and does not. Without looping, the test keeps passing once the time is
            // reached.
            if (adopted_->states[static_cast<size_t>(current_)].loop) {
                // A looping state reaches its exit time once per pass.
                if (std::floor((time_ + kTimeSlack - exit) / len) <=
                    std::floor((prevTime_ + kTimeSlack - exit) / len)) {
                    return false;
                }
            } else if (time_ + kTimeSlack < exit) {
                return false;
            }
        }
    }
    for (const AnimatorCondition& c : t.conditions) {
        const ParamRef& p = params_[static_cast<size_t>(c.parameter)];
        const auto slot = static_cast<size_t>(p.slot);
        switch (p.kind) {
            case ParameterKind::Bool:
            case ParameterKind::Trigger: {
                // Triggers are read but not cleared here, so a transition that fails on a later
                // condition leaves them raised; StartTransition clears them.
                const bool on = (p.kind == ParameterKind::Bool ? bools_.values[slot]
                                                               : triggers_.values[slot]) != 0;
                if (on != (c.mode == ConditionMode::If)) return false;
                break;
            }
            case ParameterKind::Float: {
                const float v = floats_.values[slot];
                // The negated comparisons make a NaN value fail both modes.
                if (c.mode == ConditionMode::Greater ? !(v > c.threshold) : !(v < c.threshold))
                    return false;
                break;
            }
            case ParameterKind::Int: {
                const int v = ints_.values[slot];
                const int th = static_cast<int>(std::lround(c.threshold));
                bool ok = false;
                switch (c.mode) {
                    case ConditionMode::Greater:
                        ok = v > th;
                        break;
                    case ConditionMode::Less:
                        ok = v < th;
                        break;
                    case ConditionMode::Equals:
                        ok = v == th;
                        break;
                    case ConditionMode::NotEqual:
                        ok = v != th;
                        break;
                    default:
                        break;
                }
                if (!ok) return false;
                break;
            }
        }
    }
    return true;
}

void Animator::EvaluateTransitions() {
    const auto& all = adopted_->transitions;
    bool moved = false;
    // Transitions from any state interrupt even a cross-fade: a hit must land at once. The
    // first one whose conditions hold decides, even when its state is the one playing: a
    // raised knock-down then keeps the fighter falling instead of handing it to a reel.
    for (int i : adopted_->anyStateTransitions) {
        const AnimatorTransition& t = all[static_cast<size_t>(i)];
        if (!Holds(t)) continue;
        if (t.canTransitionToSelf || t.to != current_) {
            StartTransition(t);
            moved = true;
        }
        // Stops even when the self check above held the transition back. The moved flag is then
        // still false, so the state's own transitions below are tried.
        break;
    }
    if (!moved) {
        // Also during a cross-fade, so a command given while a move blends back to rest is
        // taken at once rather than dropped below.
        for (int i : adopted_->states[static_cast<size_t>(current_)].transitions) {
            const AnimatorTransition& t = all[static_cast<size_t>(i)];
            if (Holds(t)) {
                StartTransition(t);
                // One transition per tick: StartTransition has changed current_, so Holds would
                // test the rest of this list against the wrong state.
                break;
            }
        }
    }
    DropStrandedCommands();
}

bool Animator::Waits(int parameter) const {
    for (int i : adopted_->states[static_cast<size_t>(current_)].transitions) {
        for (const AnimatorCondition& c :
             adopted_->transitions[static_cast<size_t>(i)].conditions) {
            if (c.parameter == parameter) return true;
        }
    }
    return false;
}

void Animator::DropStrandedCommands() {
    // A command the playing state can neither follow now nor wait for is dropped, never kept
    // for later: a move is not queued behind another one.
    const int own = adopted_->states[static_cast<size_t>(current_)].owned;
    for (const AnimatorState& s : adopted_->states) {
        // The playing state's own command stays raised until Leave clears it. The parser lets a
        // state own nothing but a bool, so the slot below is valid in bools_.
        if (s.owned < 0 || s.owned == own) continue;
        const auto slot = static_cast<size_t>(params_[static_cast<size_t>(s.owned)].slot);
        if (bools_.values[slot] != 0 && !Waits(s.owned)) bools_.values[slot] = 0;
    }
}

void Animator::Leave(int next) {
    if (current_ < 0 || next == current_) return;
    const int own = adopted_->states[static_cast<size_t>(current_)].owned;
    if (own >= 0) bools_.values[static_cast<size_t>(params_[static_cast<size_t>(own)].slot)] = 0;
}

void Animator::StartTransition(const AnimatorTransition& t) {
    for (const AnimatorCondition& c : t.conditions) {
        const ParamRef& p = params_[static_cast<size_t>(c.parameter)];
        if (p.kind == ParameterKind::Trigger) triggers_.values[static_cast<size_t>(p.slot)] = 0;
    }
    if (t.duration > 0.0f) {
        if (fading_) {
            // Fading out of a blend: keep what is on screen as the pose to fade from.
            fromRot_ = outRot_;
            fromPos_ = outPos_;
            // -1 keeps WritePose from sampling over the pose just frozen.
            from_ = -1;
        } else {
            // Saved before Enter resets both. The outgoing clip keeps advancing during the fade.
            from_ = current_;
            fromTime_ = time_;
        }
        fading_ = true;
        fadeElapsed_ = 0.0f;
        fadeDuration_ = t.duration;
    } else {
        fading_ = false;
    }
    Leave(t.to);
    Enter(t.to);
}

// Maps the unwrapped state time to a time within the clip: 2.3 seconds in a 1 second clip becomes
// 0.3 when looping and 1.0, the clip's end, when not. The early return also keeps a zero length
// away from fmod, which would give NaN.
float Animator::ClipTime(int state, double time) const {
    const AnimatorState& s = adopted_->states[static_cast<size_t>(state)];
    const double len = s.clip ? s.clip->length : 0.0;
    if (len <= 0.0) return 0.0f;
    if (s.loop) return static_cast<float>(std::fmod(std::max(time, 0.0), len));
    return static_cast<float>(std::clamp(time, 0.0, len));
}

void Animator::SampleState(int state, double time, std::vector<Quaternion>& rot,
                           std::vector<Vector3>& pos) const {
    // Starting from the rest pose lets a bone the clip has no track for go back to rest; otherwise
    // it would keep whatever was last in the buffer.
    for (size_t s = 0; s < bones_.size(); ++s) {
        rot[s] = bones_[s].restRotation;
        pos[s] = bones_[s].restPosition;
    }
    const auto& clip = adopted_->states[static_cast<size_t>(state)].clip;
    if (!clip) return;
    const float t = ClipTime(state, time);
    for (const BoneTrack& track : clip->tracks) {
        const auto s = static_cast<size_t>(track.slot);
        if (!bones_[s].transform) continue;
        rot[s] = AnimationClip::SampleRotation(track, t, rot[s]);
        pos[s] = AnimationClip::SamplePosition(track, t, pos[s]);
    }
}

void Animator::WritePose() {
    SampleState(current_, time_, inRot_, inPos_);
    if (fading_) {
        if (from_ >= 0) SampleState(from_, fromTime_, fromRot_, fromPos_);
        const float w =
            fadeDuration_ > 0.0f ? std::clamp(fadeElapsed_ / fadeDuration_, 0.0f, 1.0f) : 1.0f;
        for (size_t s = 0; s < bones_.size(); ++s) {
            outRot_[s] = glm::slerp(fromRot_[s], inRot_[s], w);
            outPos_[s] = glm::mix(fromPos_[s], inPos_[s], w);
        }
    } else {
        // Swapping saves a copy, as SampleState refills the incoming buffers completely next time.
        // The out buffers must keep the last written pose, because an interrupted fade starts from
        // it.
        outRot_.swap(inRot_);
        outPos_.swap(inPos_);
    }
    for (size_t s = 0; s < bones_.size(); ++s) {
        if (Transform* t = bones_[s].transform) {
            t->SetLocalRotation(outRot_[s]);
            t->SetLocalPosition(outPos_[s]);
        }
    }
}

void Animator::FireEvents(double before, double now) {
    const AnimatorState& state = adopted_->states[static_cast<size_t>(current_)];
    if (!state.clip || state.clip->events.empty()) return;
    const AnimationClip& clip = *state.clip;
    const uint64_t serial = serial_;
    GameObject& owner = gameObject();
    // Events of the (prev, now] window, nudged by the slack; false once a handler has made
    // the rest meaningless (jumped elsewhere, destroyed or switched off this fighter).
    const double lo = before + kTimeSlack;
    // Moving both ends by the slack keeps neighbouring windows joined. A step from 0.48 to
    // 0.499999 already fires an event at 0.5, and the next window opens beyond it, so it is not
    // sent twice.
    const double hi = now + kTimeSlack;
    auto fire = [&](const AnimationEvent& e) {
        owner.SendMessage(e.id);
        return serial_ == serial && isActiveAndEnabled();
    };
    const double len = clip.length;
    if (!state.loop || len <= 0.0) {
        for (const AnimationEvent& e : clip.events) {
            if (e.time > lo && e.time <= hi && !fire(e)) return;
        }
        return;
    }
    // A fresh entry has a negative lower end, and there is no pass before 0. With a 1 second clip,
    // a window from 0.9 to 2.3 covers passes 0 to 2, and an event at 0.2 fires for 1.2 and 2.2.
    long first = std::max(0L, static_cast<long>(std::floor(lo / len)));
    const long last = static_cast<long>(std::floor(hi / len));
    // If the last pass is 100, the first becomes 97; events of earlier passes are dropped, not
    // sent later.
    first = std::max(first, last - kMaxLoopPassesPerTick + 1);
    for (long pass = first; pass <= last; ++pass) {
        for (const AnimationEvent& e : clip.events) {
            const double at = static_cast<double>(pass) * len + e.time;
            if (at > lo && at <= hi && !fire(e)) return;
        }
    }
}

}  // namespace rt
