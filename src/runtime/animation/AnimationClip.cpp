/*
 * Turns the JSON text of a clip into an AnimationClip and samples its tracks at a given time.
 * Loading passes from Load through Parse to ParseChecked, which reads the header fields and pose
 * library, gathers keys by bone, reads the events, and only then settles the length and sorts.
 * Problems go to the sink while the rest is still read; null comes back only when the file cannot
 * be read, the text is not a JSON object, or reading it throws. Sampling depends on the sort made
 * at the end of parsing.
 */
#include "runtime/animation/AnimationClip.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "runtime/core/JsonText.h"
#include "runtime/core/TextFile.h"

namespace rt {
namespace {

std::string Seconds(float t) {
    std::ostringstream s;
    s << t << " s";
    return s.str();
}

// The "poses" object of a pose library file, read once per cache; null when unusable.
const nlohmann::json& PoseLibrary(const std::string& path, const ProblemSink& report,
                                  PoseLibraryCache& cache) {
    // An unusable library is cached as null too, so a second clip naming the same path gets null
    // at once and the problem is not reported again.
    auto it = cache.files.find(path);
    if (it != cache.files.end()) return it->second;
    nlohmann::json poses;  // null
    std::string text;
    if (!ReadTextFile(path, text)) {
        report(path + ": pose library missing or unreadable");
    } else {
        nlohmann::json doc = ParseJsonOrDiscarded(text, true);
        if (doc.is_discarded() || !doc.is_object() || !doc.contains("poses") ||
            !doc["poses"].is_object()) {
            report(path + ": malformed pose library (expected an object with a \"poses\" object)");
        } else {
            poses = std::move(doc["poses"]);
        }
    }
    // A std::map does not move its entries on insertion, so the returned reference stays good
    // while the cache lives, even as more libraries are added.
    return cache.files.emplace(path, std::move(poses)).first->second;
}

// Gathers tracks in the order bones are first named. The index holds positions rather than
// pointers, because the vector moves its tracks when it grows.
struct TrackBuilder {
    std::vector<BoneTrack> tracks;
    std::unordered_map<std::string, size_t> index;

    // The reference lasts only until the next new bone is added, so push a key through it at once
    // and do not keep it.
    BoneTrack& Track(const std::string& bone) {
        auto it = index.find(bone);
        if (it != index.end()) return tracks[it->second];
        // Must come before the push_back: the size at this point is the position the new track
        // will take.
        index.emplace(bone, tracks.size());
        tracks.push_back(BoneTrack{bone, {}, {}, -1});
        return tracks.back();
    }
};

// The bone values one key sets: its pose's, then its own on top (a key's own value for a bone
// replaces the pose's, so each bone gets one key at that time).
struct KeyValues {
    std::vector<std::pair<std::string, Quaternion>> rotations;
    std::vector<std::pair<std::string, Vector3>> positions;

    // The last write wins. If the pose puts a bone at [0, 1, 0] and the key then gives [0, 2, 0],
    // one entry with [0, 2, 0] remains, in its first place in the list.
    template <class T>
    static void Put(std::vector<std::pair<std::string, T>>& list, const std::string& bone,
                    const T& value) {
        for (auto& [name, v] : list) {
            if (name == bone) {
                v = value;
                return;
            }
        }
        list.emplace_back(bone, value);
    }
};

// A bone -> value object of a pose, and the words its messages use.
struct BoneField {
    const char* name;      // the key in the pose
    const char* objectOf;  // what the object maps bone names to
    const char* noun;      // one value
    const char* expected;  // how one value is written
};
constexpr BoneField kRotations{"rotations", "rotation", "rotation",
                               "[x, y, z] degrees or [w, x, y, z]"};
constexpr BoneField kPositions{"positions", "[x, y, z]", "position", "[x, y, z]"};

// Reads `field` of `pose` into `out` with `parse`; `where` names the pose or key in messages.
template <class T, class Parse>
void ReadBones(const nlohmann::json& pose, const BoneField& field, const std::string& where,
               const ProblemSink& report, Parse parse,
               std::vector<std::pair<std::string, T>>& out) {
    const auto found = pose.find(field.name);
    // A pose may set only rotations or only positions, so a missing field is no problem and is not
    // reported.
    if (found == pose.end()) return;
    if (!found->is_object()) {
        report(where + ": \"" + field.name + "\" must be an object of bone name -> " +
               field.objectOf);
        return;
    }
    for (const auto& [bone, value] : found->items()) {
        T v;
        // A bad value costs only its own bone. When it stands in a key that also names a pose, the
        // pose's value for that bone stays in effect.
        if (!parse(value, v)) {
            report(where + ": " + field.noun + " of bone \"" + bone + "\" is not " +
                   field.expected);
            continue;
        }
        KeyValues::Put(out, bone, v);
    }
}

// Reads the "rotations" and "positions" of `pose` (a library pose or the key itself) into
// `out`. `where` names the pose or key in messages.
void ReadPose(const nlohmann::json& pose, const std::string& where, const ProblemSink& report,
              KeyValues& out) {
    ReadBones(pose, kRotations, where, report, ParseRotation, out.rotations);
    ReadBones(pose, kPositions, where, report, ParseVector3, out.positions);
}

template <class Key>
void SortKeys(std::vector<Key>& keys) {
    // Stable, so keys with equal times keep their file order. That allows a jump in mid-clip: with
    // two keys at 1.0, times before it blend towards the first and times from 1.0 on start from
    // the second.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const Key& a, const Key& b) { return a.time < b.time; });
}

// Index of the last key at or before t, never the last key (keys sorted, t inside their span).
template <class Key>
size_t KeyBefore(const std::vector<Key>& keys, float t) {
    // Stops at the last key but one, so that i + 1 is a valid index for the caller. For times 0,
    // 0.2 and 0.5 and t = 0.3 it steps once and returns 1.
    size_t i = 0;
    while (i + 2 < keys.size() && keys[i + 1].time <= t) ++i;
    return i;
}

}  // namespace

// On failure `out` is left as it was.
bool ParseVector3(const nlohmann::json& value, Vector3& out) {
    if (!value.is_array() || value.size() != 3) return false;
    // Checked one by one, because get<float> throws on a string and that would cost the whole clip
    // instead of one value.
    for (const auto& c : value) {
        if (!c.is_number()) return false;
    }
    out = Vector3(value[0].get<float>(), value[1].get<float>(), value[2].get<float>());
    return true;
}

// The element count picks the form: three numbers are Euler degrees, four are a quaternion with w
// first. `out` is written only on success.
bool ParseRotation(const nlohmann::json& value, Quaternion& out) {
    if (!value.is_array() || (value.size() != 3 && value.size() != 4)) return false;
    for (const auto& c : value) {
        if (!c.is_number()) return false;
    }
    if (value.size() == 3) {
        out = EulerDegrees(value[0].get<float>(), value[1].get<float>(), value[2].get<float>());
        return true;
    }
    const Quaternion q(value[0].get<float>(), value[1].get<float>(), value[2].get<float>(),
                       value[3].get<float>());
    // A quaternion of almost no length gives no direction to normalize. Others need not be unit
    // length: [2, 0, 0, 0] becomes [1, 0, 0, 0].
    if (glm::length(q) < 1e-6f) return false;
    out = glm::normalize(q);
    return true;
}

std::shared_ptr<AnimationClip> AnimationClip::Load(const std::string& path,
                                                   const ProblemSink& report,
                                                   PoseLibraryCache* cache) {
    std::string text;
    if (!ReadTextFile(path, text)) {
        report(path + ": clip file missing or unreadable");
        return nullptr;
    }
    return Parse(text, path, report, cache);
}

std::shared_ptr<AnimationClip> AnimationClip::Parse(const std::string& text,
                                                    const std::string& path,
                                                    const ProblemSink& report,
                                                    PoseLibraryCache* cache) {
    // The reader checks types as it goes; this only keeps a slip it missed from escaping.
    try {
        return ParseChecked(text, path, report, cache);
    } catch (const std::exception& e) {
        // Unlike a bad key or event, which is reported while the clip survives, an exception loses
        // the whole clip.
        report(path + ": malformed clip (" + e.what() + ")");
        return nullptr;
    }
}

std::shared_ptr<AnimationClip> AnimationClip::ParseChecked(const std::string& text,
                                                           const std::string& path,
                                                           const ProblemSink& report,
                                                           PoseLibraryCache* cache) {
    const nlohmann::json doc = ParseJsonOrDiscarded(text, true);
    if (doc.is_discarded() || !doc.is_object()) {
        report(path + ": malformed clip (not a JSON object)");
        return nullptr;
    }
    auto clip = std::make_shared<AnimationClip>();
    clip->file = path;
    // The fallback name: "anims/punch.json" gives "punch" unless the file has a string "name".
    clip->name = std::filesystem::path(path).stem().string();
    if (auto n = doc.find("name"); n != doc.end() && n->is_string())
        clip->name = n->get<std::string>();
    if (auto l = doc.find("loop"); l != doc.end() && l->is_boolean()) clip->loop = l->get<bool>();
    // Decides two things later: whether times are checked against the end of the clip, and whether
    // the length is taken from the last key or event.
    bool hasLength = false;
    if (auto l = doc.find("length"); l != doc.end()) {
        if (l->is_number() && l->get<float>() > 0.0f) {
            clip->length = l->get<float>();
            hasLength = true;
        } else {
            report(path + ": \"length\" must be a positive number of seconds");
        }
    }

    // Declared at function level because `library` may point into it until the last key has been
    // read.
    PoseLibraryCache localCache;
    PoseLibraryCache& poses = cache ? *cache : localCache;
    const nlohmann::json* library = nullptr;
    if (auto p = doc.find("poses"); p != doc.end()) {
        if (!p->is_string()) {
            report(path + ": \"poses\" must name a pose library file");
        } else {
            // A relative path starts from the clip's own folder: "../poses.json" in
            // "anims/punch/a.json" becomes "anims/poses.json". Normalizing it lets clips in
            // different folders share one cache entry.
            const std::filesystem::path rel(p->get<std::string>());
            const std::string libPath =
                rel.is_absolute()
                    ? rel.string()
                    : (std::filesystem::path(path).parent_path() / rel).lexically_normal().string();
            const nlohmann::json& lib = PoseLibrary(libPath, report, poses);
            if (!lib.is_null()) library = &lib;
        }
    }

    TrackBuilder tracks;
    // Latest time among both keys and events, used as the length when the file gives no usable
    // one.
    float lastTime = 0.0f;
    if (auto keys = doc.find("keys"); keys != doc.end()) {
        if (!keys->is_array()) {
            report(path + ": \"keys\" must be an array");
        } else {
            for (size_t i = 0; i < keys->size(); ++i) {
                const nlohmann::json& key = (*keys)[i];
                const std::string where = path + ": key #" + std::to_string(i);
                if (!key.is_object() || !key.contains("time") || !key["time"].is_number()) {
                    report(where + " needs a numeric \"time\"");
                    continue;
                }
                float t = key["time"].get<float>();
                // The small slack absorbs rounding. With a length of 0.5, a key at 0.50005 passes
                // unchanged, while one at 0.6 is reported and pulled back to 0.5.
                if (t < 0.0f || (hasLength && t > clip->length + 1e-4f)) {
                    report(where + " at " + Seconds(t) + " lies outside the clip");
                    t = std::clamp(t, 0.0f, hasLength ? clip->length : t);
                }
                lastTime = std::max(lastTime, t);
                KeyValues values;
                if (auto pose = key.find("pose"); pose != key.end()) {
                    // A pose that is not a string is dumped as JSON, so the message can still show
                    // what was written.
                    const std::string poseName =
                        pose->is_string() ? pose->get<std::string>() : pose->dump();
                    const nlohmann::json* found = nullptr;
                    if (library && pose->is_string()) {
                        if (auto it = library->find(poseName);
                            it != library->end() && it->is_object())
                            found = &*it;
                    }
                    if (found) {
                        ReadPose(*found, where + " (pose \"" + poseName + "\")", report, values);
                    } else {
                        // Only the pose is lost; bones the key sets itself still get their keys
                        // below.
                        report(where + " uses unknown pose \"" + poseName + "\"");
                    }
                }
                // Has to follow the pose, since a later value replaces an earlier one and the
                // key's own must win.
                ReadPose(key, where, report, values);
                // Values reach the tracks only after pose and key are merged, so one entry adds at
                // most one rotation and one position key per bone.
                for (const auto& [bone, q] : values.rotations)
                    tracks.Track(bone).rotations.push_back(RotationKey{t, q});
                for (const auto& [bone, v] : values.positions)
                    tracks.Track(bone).positions.push_back(PositionKey{t, v});
            }
        }
    }

    std::vector<std::pair<float, std::string>> events;
    if (auto ev = doc.find("events"); ev != doc.end()) {
        if (!ev->is_array()) {
            report(path + ": \"events\" must be an array");
        } else {
            for (size_t i = 0; i < ev->size(); ++i) {
                const nlohmann::json& e = (*ev)[i];
                // An empty name is refused along with a missing one.
                if (!e.is_object() || !e.contains("time") || !e["time"].is_number() ||
                    !e.contains("name") || !e["name"].is_string() ||
                    e["name"].get<std::string>().empty()) {
                    report(path + ": event #" + std::to_string(i) +
                           " needs a numeric \"time\" and a \"name\"");
                    continue;
                }
                float t = e["time"].get<float>();
                const std::string name = e["name"].get<std::string>();
                if (t < 0.0f || (hasLength && t > clip->length + 1e-4f)) {
                    report(path + ": event \"" + name + "\" at " + Seconds(t) +
                           " lies outside the clip");
                    t = std::clamp(t, 0.0f, hasLength ? clip->length : t);
                }
                // Events stretch a clip without a length as well: keys up to 0.4 and an event at
                // 0.6 give 0.6.
                lastTime = std::max(lastTime, t);
                events.emplace_back(t, name);
            }
        }
    }

    if (!hasLength) {
        clip->length = lastTime;
        // A "length" that is present but unusable was reported above, so only an absent one is
        // reported here. With no keys or events the length is 0.
        if (!doc.contains("length")) report(path + ": no \"length\"; using " + Seconds(lastTime));
    }
    // The file may list keys in any order, but sampling needs them sorted by time.
    for (BoneTrack& track : tracks.tracks) {
        SortKeys(track.rotations);
        SortKeys(track.positions);
    }
    clip->tracks = std::move(tracks.tracks);
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [t, n] : events) clip->events.push_back(AnimationEvent{t, n, MessageId(n)});
    return clip;
}

// The pointer leads into `tracks` and is good only while that vector is unchanged; null means the
// clip has no track for the bone.
const BoneTrack* AnimationClip::FindTrack(std::string_view bone) const {
    for (const BoneTrack& t : tracks) {
        if (t.bone == bone) return &t;
    }
    return nullptr;
}

// With several events of one name this gives the earliest, as the list is sorted by time.
const AnimationEvent* AnimationClip::FindEvent(std::string_view eventName) const {
    for (const AnimationEvent& e : events) {
        if (e.name == eventName) return &e;
    }
    return nullptr;
}

namespace {
// The value of sorted keys at t: held before the first and after the last, blended between.
template <class Key, class T, class Blend>
T SampleKeys(const std::vector<Key>& k, float t, T fallback, Blend blend) {
    if (k.empty()) return fallback;
    // This return and the next leave t strictly between the first and last key, so at least two
    // keys exist when KeyBefore runs. A single key is always answered by one of them.
    if (t <= k.front().time) return k.front().value;
    if (t >= k.back().time) return k.back().value;
    const size_t i = KeyBefore(k, t);
    const float span = k[i + 1].time - k[i].time;
    // Share of the way to the next key: between keys at 0.2 and 0.6, t = 0.3 gives 0.25.
    const float a = span > 0.0f ? (t - k[i].time) / span : 1.0f;
    return blend(k[i].value, k[i + 1].value, a);
}
}  // namespace

// glm::slerp turns along the shorter arc, so a key written as q or as -q blends the same way.
Quaternion AnimationClip::SampleRotation(const BoneTrack& track, float t, Quaternion fallback) {
    return SampleKeys(
        track.rotations, t, fallback,
        [](const Quaternion& x, const Quaternion& y, float a) { return glm::slerp(x, y, a); });
}

Vector3 AnimationClip::SamplePosition(const BoneTrack& track, float t, Vector3 fallback) {
    return SampleKeys(
        track.positions, t, fallback,
        [](const Vector3& x, const Vector3& y, float a) { return glm::mix(x, y, a); });
}

}  // namespace rt
