#pragma once
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "runtime/core/MathTypes.h"
#include "runtime/scene/Message.h"

namespace rt {

// A named moment of a clip; the animator sends it as a message to its own object when the
// clip's time passes it.
struct AnimationEvent {
    float time = 0.0f;
    std::string name;
    MessageId id;  // interned at load, so firing compares integers
};

struct RotationKey {
    float time = 0.0f;
    Quaternion value{1.0f, 0.0f, 0.0f, 0.0f};
};

struct PositionKey {
    float time = 0.0f;
    Vector3 value{0.0f};
};

// The keys of one bone, sorted by time. A bone may have rotation keys, position keys or both.
struct BoneTrack {
    std::string bone;
    std::vector<RotationKey> rotations;
    std::vector<PositionKey> positions;
    int slot = -1;  // the controller's bone slot; set when a controller adopts the clip
};

// Where load problems go. Each call is one problem worth a maintainer's attention.
using ProblemSink = std::function<void(const std::string&)>;

// Named poses shared by the clips of one load: a file is read and reported once, however
// many clips start their keys from it.
struct PoseLibraryCache {
    std::map<std::string, nlohmann::json> files;  // path -> its "poses" object (null if unusable)
};

// Keyframed local bone rotations (and optional local positions), with a length, a loop flag
// and events. Between keys rotations slerp and positions lerp; before the first key the first
// value holds and after the last key the last one, so a loop should end on its first pose.
//
// File format (JSON, // comments allowed):
//   { "name": "attack_punch01", "length": 0.5, "loop": false,
//     "poses": "../poses.json",                  // optional library of named poses
//     "keys": [ { "time": 0.0, "pose": "guard",  // optional: start from a library pose
//                 "rotations": { "Bip001 L UpperArm": [x, y, z] },   // Euler degrees, or
//                                                 // [w, x, y, z] as a quaternion
//                 "positions": { "Bip001 Pelvis": [x, y, z] } } ],
//     "events": [ { "time": 0.15, "name": "StartAttackHit" } ] }
// Every bone a key names (itself or through its pose) gets a key at that time.
// Euler degrees go through rt::EulerDegrees: z first, then x, then y, about the parent's axes.
class AnimationClip {
  public:
    std::string name;
    std::string file;  // where it was loaded from (for messages)
    float length = 0.0f;
    bool loop = false;
    std::vector<BoneTrack> tracks;
    std::vector<AnimationEvent> events;  // sorted by time, file order kept for equal times

    // Reads a clip. Problems go to `report` (malformed file, bad key, unknown pose); a file
    // that cannot be used at all gives null. `cache` shares pose libraries between clips.
    static std::shared_ptr<AnimationClip> Load(const std::string& path, const ProblemSink& report,
                                               PoseLibraryCache* cache = nullptr);
    // The same from text already read; `path` names it in messages and anchors "poses".
    static std::shared_ptr<AnimationClip> Parse(const std::string& text, const std::string& path,
                                                const ProblemSink& report,
                                                PoseLibraryCache* cache = nullptr);

    const BoneTrack* FindTrack(std::string_view bone) const;
    const AnimationEvent* FindEvent(std::string_view eventName) const;

    // Value of a track at clip time `t` (seconds); the caller's fallback when it has no keys.
    static Quaternion SampleRotation(const BoneTrack& track, float t, Quaternion fallback);
    static Vector3 SamplePosition(const BoneTrack& track, float t, Vector3 fallback);

  private:
    static std::shared_ptr<AnimationClip> ParseChecked(const std::string& text,
                                                       const std::string& path,
                                                       const ProblemSink& report,
                                                       PoseLibraryCache* cache);
};

// Euler degrees [x, y, z] or a quaternion [w, x, y, z]; false when the value is neither.
bool ParseRotation(const nlohmann::json& value, Quaternion& out);
bool ParseVector3(const nlohmann::json& value, Vector3& out);

}  // namespace rt
