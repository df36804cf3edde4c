#pragma once
// Shared pieces of the animation tests: a scratch folder holding a tiny rig, its clips and a
// controller, a headless engine, and a component that records the events it receives.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "runtime/animation/Animator.h"
#include "runtime/animation/RigBuilder.h"
#include "runtime/core/Log.h"
#include "runtime/scene/Engine.h"

namespace animtest {

class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zk-anim-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    void Write(const std::string& name, const std::string& text) const {
        const auto file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }

  private:
    std::filesystem::path path_;
};

// Root -> Arm (at shoulder height) -> Hand; the arm carries a drawn mesh.
inline const char* kTinyRig = R"({ "bones": [
    { "name": "Root", "position": [0, 0, 0] },
    { "name": "Arm", "parent": "Root", "position": [0, 1, 0],
      "mesh": { "shape": "capsule", "size": [0.1, 0.5, 0.1], "center": [0, -0.25, 0] } },
    { "name": "Hand", "parent": "Arm", "position": [0, -0.5, 0] } ] })";

// A clip holding the arm turned `yawDegrees` about y for `length` seconds.
inline std::string HoldClip(float yawDegrees, float length, bool loop,
                            const std::string& events = "[]") {
    return "{ \"length\": " + std::to_string(length) + ", \"loop\": " + (loop ? "true" : "false") +
           ", \"keys\": [ { \"time\": 0, \"rotations\": { \"Arm\": [0, " +
           std::to_string(yawDegrees) + ", 0] } } ], \"events\": " + events + " }";
}

// Receives the test clips' events in order; `tag` tells two recorders apart.
class EventRecorder : public rt::Component {
  public:
    explicit EventRecorder(std::string t = "") : tag(std::move(t)) {}
    std::string tag;
    std::vector<std::string> received;

    void Note(const char* name) { received.push_back(tag + name); }
    void IdleStart() { Note("IdleStart"); }
    void Beat() { Note("Beat"); }
    void Begin() { Note("Begin"); }
    void Hit() { Note("Hit"); }
    void Done() { Note("Done"); }
    void A() { Note("A"); }
    void B0() { Note("B0"); }
    void B1() { Note("B1"); }
    const rt::MessageTable& Messages() const override {
        static const rt::MessageTable table{rt::On<&EventRecorder::IdleStart>("IdleStart"),
                                            rt::On<&EventRecorder::Beat>("Beat"),
                                            rt::On<&EventRecorder::Begin>("Begin"),
                                            rt::On<&EventRecorder::Hit>("Hit"),
                                            rt::On<&EventRecorder::Done>("Done"),
                                            rt::On<&EventRecorder::A>("A"),
                                            rt::On<&EventRecorder::B0>("B0"),
                                            rt::On<&EventRecorder::B1>("B1")};
        return table;
    }
};

// A fighter-shaped object: the rig under a root that carries the animator.
struct TinyFighter {
    rt::GameObject* root = nullptr;
    rt::Animator* animator = nullptr;
    rt::BoneMap bones;
};

inline TinyFighter BuildTiny(rt::Scene& scene, const std::string& rigPath,
                             const std::string& controllerPath,
                             const std::string& name = "Fighter") {
    TinyFighter f;
    f.root = &scene.CreateObject(name);
    f.bones = rt::RigBuilder::Build(scene, f.root->transform(), std::make_shared<rt::Material>(),
                                    rigPath);
    f.animator = &f.root->AddComponent<rt::Animator>();
    f.animator->LoadController(controllerPath);
    return f;
}

// Yaw of a bone's local rotation, in degrees.
inline float YawDegrees(const rt::Transform& t) {
    const rt::Vector3 f = t.localRotation() * rt::kForward;
    return glm::degrees(std::atan2(f.x, f.z));
}

inline int CountContaining(const std::vector<std::string>& lines, const std::string& text) {
    int n = 0;
    for (const auto& l : lines) n += l.find(text) != std::string::npos ? 1 : 0;
    return n;
}

}  // namespace animtest
