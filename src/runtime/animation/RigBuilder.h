#pragma once
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/core/MathTypes.h"
#include "runtime/render/MeshRenderer.h"
#include "runtime/scene/Scene.h"

namespace rt {

using BoneMap = std::unordered_map<std::string, Transform*>;

// One drawn primitive hanging off a bone, in the bone's own axes.
struct RigMesh {
    std::string name;  // never a bone's name, so finding a bone by name finds the bone
    MeshShape shape = MeshShape::Box;
    Vector3 size{0.1f};
    Vector3 center{0.0f};
    Quaternion rotation{1.0f, 0.0f, 0.0f, 0.0f};  // turns the primitive (a capsule lies along y)
};

struct RigBone {
    std::string name;
    std::string parent;      // empty: hangs directly under the transform the rig is built under
    Vector3 position{0.0f};  // rest local position
    Quaternion rotation{1.0f, 0.0f, 0.0f, 0.0f};  // rest local rotation
    bool hasMesh = false;
    RigMesh mesh;
};

// Builds a skeleton of bone objects from a rig file, and the mannequin drawn on it: one
// primitive per bone that lists a "mesh", all sharing one Material so recolouring it
// recolours the whole body.
//
// File format (JSON, // comments allowed), parents before their children:
//   { "bones": [ { "name": "Bip001 Pelvis", "parent": "Bip001", "position": [0, 0.95, 0],
//                  "rotation": [x, y, z],               // Euler degrees or [w, x, y, z]
//                  "mesh": { "shape": "box" | "capsule" | "sphere", "size": [x, y, z],
//                            "center": [x, y, z], "rotation": [x, y, z], "name": "..." } } ] }
// A mesh's object is named "Mesh" + the bone's name without its "Bip001" prefix unless the
// mesh names itself. Problems are reported once per file content and the bone skipped.
class RigBuilder {
  public:
    // The shipped fighter rig, assets/fighter/rig.json.
    static std::string DefaultRigPath();

    // The bones of a rig file (cached while the file is unchanged); empty if unusable.
    static std::shared_ptr<const std::vector<RigBone>> Load(const std::string& rigFile);

    static BoneMap Build(Scene& scene, Transform& parent,
                         const std::shared_ptr<Material>& material);
    static BoneMap Build(Scene& scene, Transform& parent, const std::shared_ptr<Material>& material,
                         const std::string& rigFile);
};

}  // namespace rt
