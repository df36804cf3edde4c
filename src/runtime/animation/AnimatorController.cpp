/*
 * Turns a JSON description of a state machine into parameters, states with their clips, and
 * transitions that refer to one another by index. Parsing goes in that order, because states name
 * parameters and transitions name both. A faulty entry is reported and then skipped or given a
 * fallback while the rest still loads, and the load functions return a controller even when
 * nothing was usable. Shared hands the same object to callers asking for the same path, as long as
 * somebody still holds it and the file's text has not changed.
 */
#include "runtime/animation/AnimatorController.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "runtime/core/JsonText.h"
#include "runtime/core/Log.h"
#include "runtime/core/TextFile.h"

namespace rt {
namespace {

constexpr std::string_view kLayerPrefix = "Base Layer.";

bool ParseKind(const std::string& s, ParameterKind& out) {
    if (s == "bool")
        out = ParameterKind::Bool;
    else if (s == "trigger")
        out = ParameterKind::Trigger;
    else if (s == "float")
        out = ParameterKind::Float;
    else if (s == "int")
        out = ParameterKind::Int;
    else
        return false;
    return true;
}

bool ParseMode(const std::string& s, ConditionMode& out) {
    if (s == "if")
        out = ConditionMode::If;
    else if (s == "ifnot")
        out = ConditionMode::IfNot;
    else if (s == "greater")
        out = ConditionMode::Greater;
    else if (s == "less")
        out = ConditionMode::Less;
    else if (s == "equals")
        out = ConditionMode::Equals;
    else if (s == "notequal")
        out = ConditionMode::NotEqual;
    else
        return false;
    return true;
}

// Only these pairs mean something; anything else is a slip in the file.
bool ModeFits(ParameterKind kind, ConditionMode mode) {
    // Animator::Holds builds on this: for a bool or trigger it takes a mode other than If as
    // IfNot, and for a float a mode other than Greater as Less, so an unfit pair let through here
    // would be evaluated as something else.
    switch (kind) {
        case ParameterKind::Bool:
        case ParameterKind::Trigger:
            return mode == ConditionMode::If || mode == ConditionMode::IfNot;
        case ParameterKind::Float:
            return mode == ConditionMode::Greater || mode == ConditionMode::Less;
        case ParameterKind::Int:
            return mode != ConditionMode::If && mode != ConditionMode::IfNot;
    }
    return false;
}

// Lenient field reads: a field of the wrong type reads as absent, never throws.
float NumberOr(const nlohmann::json& obj, const char* key, float fallback) {
    auto it = obj.find(key);
    return (it != obj.end() && it->is_number()) ? it->get<float>() : fallback;
}

std::string StringOr(const nlohmann::json& obj, const char* key, const char* fallback) {
    auto it = obj.find(key);
    return (it != obj.end() && it->is_string()) ? it->get<std::string>() : fallback;
}

bool BoolOr(const nlohmann::json& obj, const char* key, bool fallback) {
    auto it = obj.find(key);
    return (it != obj.end() && it->is_boolean()) ? it->get<bool>() : fallback;
}

// The text tells whether the file has changed since the controller was parsed. The weak pointer
// leaves ownership with the users, so a controller nobody holds is freed and the next request
// parses again.
struct SharedEntry {
    std::string text;
    std::weak_ptr<AnimatorController> controller;
};

std::map<std::string, SharedEntry>& SharedCache() {
    static std::map<std::string, SharedEntry> cache;
    return cache;
}

}  // namespace

std::shared_ptr<AnimatorController> AnimatorController::Load(const std::string& path) {
    auto c = std::make_shared<AnimatorController>();
    c->file = path;
    std::string text;
    if (!ReadTextFile(path, text)) {
        c->ReportOnce(path + ": controller file missing or unreadable");
        return c;
    }
    c->ParseGuarded(text);
    return c;
}

void AnimatorController::ParseGuarded(const std::string& text) {
    // The parser checks types as it goes; this only keeps a slip it missed from escaping.
    try {
        Parse(text);
    } catch (const std::exception& e) {
        ReportOnce(file + ": malformed controller (" + e.what() + ")");
    }
}

// Reads the file on each call to compare it with the text behind the live controller. After an
// edit, new callers get a fresh controller while animators holding the old one keep it. Only the
// controller's own text is compared, so a change in a clip file alone does not lead to a new load.
std::shared_ptr<AnimatorController> AnimatorController::Shared(const std::string& path) {
    std::string text;
    const bool readable = ReadTextFile(path, text);
    SharedEntry& entry = SharedCache()[path];
    if (auto live = entry.controller.lock(); live && entry.text == text) return live;
    auto fresh = readable ? std::make_shared<AnimatorController>() : Load(path);
    if (readable) {
        fresh->file = path;
        fresh->ParseGuarded(text);
    }
    // The text is moved away here, so this has to follow the parsing above.
    entry.text = readable ? std::move(text) : std::string();
    entry.controller = fresh;
    return fresh;
}

// The full text of the line is the key, so the same problem found again by another state or
// animator is neither stored nor logged a second time.
void AnimatorController::ReportOnce(const std::string& line) const {
    if (!reported_.insert(line).second) return;
    problems_.push_back(line);
    Log::Notice(line);
}

// Takes plain and full names: "Base Layer.idle" and "idle" find the same state. The result is a
// position in states, or -1, and it stays valid during parsing because Parse appends states and
// does not reorder them.
int AnimatorController::FindState(std::string_view name) const {
    if (name.substr(0, kLayerPrefix.size()) == kLayerPrefix)
        name.remove_prefix(kLayerPrefix.size());
    for (size_t i = 0; i < states.size(); ++i) {
        if (states[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

int AnimatorController::FindParameter(std::string_view name) const {
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (parameters[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

int AnimatorController::FindBone(std::string_view name) const {
    for (size_t i = 0; i < bones.size(); ++i) {
        if (bones[i] == name) return static_cast<int>(i);
    }
    return -1;
}

// Gives bones numbers shared by the controller's clips, so poses from two clips can be blended
// slot by slot. If one clip has tracks for hip and spine they get 0 and 1; a second with spine and
// head then gets 1 and 2. The numbers are written into the clip, so it has to pass through here
// before an animator samples it.
void AnimatorController::AdoptClip(AnimationClip& clip) {
    for (BoneTrack& track : clip.tracks) {
        int slot = FindBone(track.bone);
        if (slot < 0) {
            slot = static_cast<int>(bones.size());
            bones.push_back(track.bone);
        }
        track.slot = slot;
    }
}

// Fills the controller from its text. A document that is not an object leaves it without states.
// Entries are refused one by one, and messages about unnamed entries and transitions carry their
// position in the file.
void AnimatorController::Parse(const std::string& text) {
    const ProblemSink report = [this](const std::string& line) { ReportOnce(line); };
    const nlohmann::json doc = ParseJsonOrDiscarded(text, true);
    if (doc.is_discarded() || !doc.is_object()) {
        report(file + ": malformed controller (not a JSON object)");
        return;
    }

    if (auto ps = doc.find("parameters"); ps != doc.end() && ps->is_array()) {
        for (size_t i = 0; i < ps->size(); ++i) {
            const nlohmann::json& p = (*ps)[i];
            AnimatorParameter param;
            if (!p.is_object() || !p.contains("name") || !p["name"].is_string()) {
                report(file + ": parameter #" + std::to_string(i) + " needs a \"name\"");
                continue;
            }
            param.name = p["name"].get<std::string>();
            const std::string kind = StringOr(p, "kind", "?");
            if (!ParseKind(kind, param.kind)) {
                report(file + ": parameter \"" + param.name + "\" has unknown kind \"" + kind +
                       "\"");
                continue;
            }
            if (FindParameter(param.name) >= 0) {
                report(file + ": parameter \"" + param.name + "\" is declared twice");
                continue;
            }
            // Booleans and numbers are taken for any kind: true becomes 1, and Animator::Adopt
            // reads a non-zero default of a bool or trigger as set.
            if (auto d = p.find("default"); d != p.end()) {
                if (d->is_boolean())
                    param.defaultValue = d->get<bool>() ? 1.0f : 0.0f;
                else if (d->is_number())
                    param.defaultValue = d->get<float>();
            }
            parameters.push_back(std::move(param));
        }
    } else if (doc.contains("parameters")) {
        report(file + ": \"parameters\" must be an array");
    }

    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    // Failures are remembered as well, so a second state naming the same bad file gets the reason
    // without another attempt to load it.
    struct LoadedClip {
        std::shared_ptr<AnimationClip> clip;
        std::string failure;  // why a clip that could not be used was refused
    };
    std::map<std::string, LoadedClip> clips;  // one load per file
    PoseLibraryCache poseCache;
    if (auto ss = doc.find("states"); ss != doc.end() && ss->is_array()) {
        for (size_t i = 0; i < ss->size(); ++i) {
            const nlohmann::json& s = (*ss)[i];
            if (!s.is_object() || !s.contains("name") || !s["name"].is_string() ||
                s["name"].get<std::string>().empty()) {
                report(file + ": state #" + std::to_string(i) + " needs a \"name\"");
                continue;
            }
            AnimatorState state;
            state.name = s["name"].get<std::string>();
            state.fullName = std::string(kLayerPrefix) + state.name;
            if (FindState(state.name) >= 0) {
                report(file + ": state \"" + state.name + "\" is declared twice");
                continue;
            }
            state.speed = NumberOr(s, "speed", 1.0f);
            // Time must not run backwards: the event window and the loop passes in Animator assume
            // that it grows.
            if (state.speed < 0.0f) {
                report(file + ": state \"" + state.name +
                       "\" has a negative speed; playing it forwards");
                state.speed = -state.speed;
            }
            auto clipField = s.find("clip");
            if (clipField == s.end() || !clipField->is_string() ||
                clipField->get<std::string>().empty()) {
                report(file + ": state \"" + state.name + "\" has no clip; it holds the rest pose");
            } else {
                const std::filesystem::path rel(clipField->get<std::string>());
                // Normalising works on the text alone and gives different spellings one key:
                // "clips/../run.json" and "run.json" share a single load.
                const std::string clipPath =
                    (rel.is_absolute() ? rel : folder / rel).lexically_normal().string();
                auto found = clips.find(clipPath);
                if (found == clips.end()) {
                    // A clip that loads passes its own complaints on; one that cannot be used is
                    // told as one line about the state it leaves without motion.
                    std::vector<std::string> complaints;
                    LoadedClip loaded;
                    loaded.clip = AnimationClip::Load(
                        clipPath, [&](const std::string& line) { complaints.push_back(line); },
                        &poseCache);
                    if (loaded.clip) {
                        // Done once per file, before a state can refer to the clip, so its tracks
                        // have their slots by then.
                        AdoptClip(*loaded.clip);
                        for (const std::string& line : complaints) report(line);
                    } else {
                        loaded.failure =
                            complaints.empty() ? clipPath + ": unusable clip" : complaints.front();
                    }
                    found = clips.emplace(clipPath, std::move(loaded)).first;
                }
                state.clip = found->second.clip;
                if (!state.clip) {
                    report(file + ": state \"" + state.name + "\" holds the rest pose; " +
                           found->second.failure);
                }
            }
            // The state's own setting wins over the clip's, so one clip can loop in one state and
            // play once in another.
            state.loop = BoolOr(s, "loop", state.clip ? state.clip->loop : false);
            if (auto owns = s.find("owns"); owns != s.end()) {
                const int p = owns->is_string() ? FindParameter(owns->get<std::string>()) : -1;
                // Animator uses an owned parameter's slot on its bool table without looking at the
                // kind, so another kind must not get through. The state itself is kept, just
                // without a command.
                if (p >= 0 && parameters[static_cast<size_t>(p)].kind == ParameterKind::Bool) {
                    state.owned = p;
                } else {
                    report(file + ": state \"" + state.name + "\" owns " + owns->dump() +
                           ", which is no bool parameter");
                }
            }
            // A state without a usable clip is added too, so transitions to it still resolve.
            states.push_back(std::move(state));
        }
    } else {
        report(file + ": \"states\" must be an array");
    }
    if (states.empty()) return;

    defaultState = 0;
    if (auto d = doc.find("defaultState"); d != doc.end()) {
        const int found = d->is_string() ? FindState(d->get<std::string>()) : -1;
        if (found >= 0) {
            defaultState = found;
        } else {
            report(file + ": default state \"" +
                   (d->is_string() ? d->get<std::string>() : d->dump()) +
                   "\" is unknown; starting in \"" + states[0].name + "\"");
        }
    }

    if (auto ts = doc.find("transitions"); ts != doc.end() && ts->is_array()) {
        for (size_t i = 0; i < ts->size(); ++i) {
            const nlohmann::json& t = (*ts)[i];
            const std::string where = file + ": transition #" + std::to_string(i);
            if (!t.is_object()) {
                report(where + " is not an object");
                continue;
            }
            const std::string from = StringOr(t, "from", "");
            const std::string to = StringOr(t, "to", "");
            AnimatorTransition tr;
            // -1 stands for any state here, but it is also what FindState returns for an unknown
            // name, so the check below has to compare the text as well.
            tr.from = from == "any" ? -1 : FindState(from);
            tr.to = FindState(to);
            if (from != "any" && tr.from < 0) {
                report(where + " starts from unknown state \"" + from + "\"");
                continue;
            }
            if (tr.to < 0) {
                report(where + " goes to unknown state \"" + to + "\"");
                continue;
            }
            const std::string label = where + " (" + from + " -> " + to + ")";
            // One bad condition refuses the whole transition; dropping just the condition would
            // let it fire more often than written. The loop still goes on, so the remaining faults
            // are reported in the same load.
            bool usable = true;
            if (auto cs = t.find("conditions"); cs != t.end()) {
                if (!cs->is_array()) {
                    report(label + ": \"conditions\" must be an array");
                    usable = false;
                } else {
                    for (const nlohmann::json& c : *cs) {
                        std::string param, mode;
                        float threshold = 0.0f;
                        // A condition is either an array such as ["speed", "greater", 0.5] or an
                        // object with the fields parameter, mode and threshold. A missing
                        // threshold is 0, and any other form leaves both names empty.
                        if (c.is_array() && c.size() >= 2 && c[0].is_string() && c[1].is_string()) {
                            param = c[0].get<std::string>();
                            mode = c[1].get<std::string>();
                            if (c.size() >= 3 && c[2].is_number()) threshold = c[2].get<float>();
                        } else if (c.is_object()) {
                            param = StringOr(c, "parameter", "");
                            mode = StringOr(c, "mode", "");
                            threshold = NumberOr(c, "threshold", 0.0f);
                        }
                        AnimatorCondition cond;
                        cond.parameter = FindParameter(param);
                        cond.threshold = threshold;
                        if (cond.parameter < 0) {
                            report(label + ": condition on unknown parameter \"" +
                                   (param.empty() ? c.dump() : param) + "\"");
                            usable = false;
                        } else if (!ParseMode(mode, cond.mode) ||
                                   !ModeFits(parameters[static_cast<size_t>(cond.parameter)].kind,
                                             cond.mode)) {
                            report(label + ": condition mode \"" + mode +
                                   "\" does not fit parameter \"" + param + "\"");
                            usable = false;
                        }
                        tr.conditions.push_back(cond);
                    }
                }
            }
            if (!usable) continue;
            tr.hasExitTime = BoolOr(t, "hasExitTime", false);
            // A fraction of the clip's length; the default 1 means its end.
            tr.exitTime = NumberOr(t, "exitTime", 1.0f);
            // A negative duration becomes 0, which StartTransition treats as a cut without a
            // blend.
            tr.duration = std::max(0.0f, NumberOr(t, "duration", 0.0f));
            tr.canTransitionToSelf = BoolOr(t, "canTransitionToSelf", true);
            if (!tr.hasExitTime && tr.conditions.empty()) {
                report(label +
                       " has neither conditions nor an exit time; it would fire every frame");
                continue;
            }
            // Taken before the push, so it is the position the new transition gets. The lists keep
            // the file's order, and that order is the priority: Animator takes the first
            // transition that holds.
            const int index = static_cast<int>(transitions.size());
            transitions.push_back(std::move(tr));
            // The local tr has been moved from, so the stored element is read instead.
            if (transitions.back().from < 0) {
                anyStateTransitions.push_back(index);
            } else {
                states[static_cast<size_t>(transitions.back().from)].transitions.push_back(index);
            }
        }
    } else if (doc.contains("transitions")) {
        report(file + ": \"transitions\" must be an array");
    }
}

}  // namespace rt
