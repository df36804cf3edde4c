/*
 * Turns a JSON rig description into scene objects: a tree of bone transforms, plus a child object
 * with a MeshRenderer for each bone that has a mesh. Load reads the file on every call but parses
 * it only when its text differs from the cached copy, and Build then walks the resulting list
 * once, front to back. That single pass works because parsing accepts a bone only after the parent
 * it names, so the order of the list is a contract between the two halves. A bad entry is logged
 * and either dropped or stripped of its mesh, and the rest of the rig still loads.
 */
#include "runtime/animation/RigBuilder.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "runtime/animation/AnimationClip.h"
#include "runtime/core/Assets.h"
#include "runtime/core/JsonText.h"
#include "runtime/core/Log.h"
#include "runtime/core/TextFile.h"

namespace rt {
namespace {

// The last text read for one path and the bones parsed from it; comparing texts is how a changed
// file is noticed.
struct CachedRig {
    std::string text;
    std::shared_ptr<const std::vector<RigBone>> bones;
};

bool ParseShape(const std::string& s, MeshShape& out) {
    if (s == "box")
        out = MeshShape::Box;
    else if (s == "capsule")
        out = MeshShape::Capsule;
    else if (s == "sphere")
        out = MeshShape::Sphere;
    else
        return false;
    return true;
}

// Swaps a leading "Bip001" for "Mesh", so "Bip001 Pelvis" becomes "Mesh Pelvis"; any other name
// gets "Mesh " in front, so "Tail" becomes "Mesh Tail".
std::string MeshName(const std::string& bone) {
    constexpr std::string_view prefix = "Bip001";
    if (bone.compare(0, prefix.size(), prefix) == 0) return "Mesh" + bone.substr(prefix.size());
    return "Mesh " + bone;
}

std::vector<RigBone> Parse(const std::string& text, const std::string& path) {
    std::vector<RigBone> bones;
    const nlohmann::json doc = ParseJsonOrDiscarded(text, true);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("bones") ||
        !doc["bones"].is_array()) {
        Log::Notice(path + ": malformed rig (expected an object with a \"bones\" array)");
        return bones;
    }
    std::set<std::string> names;
    const nlohmann::json& list = doc["bones"];
    for (size_t i = 0; i < list.size(); ++i) {
        const nlohmann::json& b = list[i];
        if (!b.is_object() || !b.contains("name") || !b["name"].is_string() ||
            b["name"].get<std::string>().empty()) {
            Log::Notice(path + ": bone #" + std::to_string(i) + " needs a \"name\"");
            continue;
        }
        RigBone bone;
        bone.name = b["name"].get<std::string>();
        if (names.count(bone.name)) {
            Log::Notice(path + ": bone \"" + bone.name + "\" is declared twice");
            continue;
        }
        if (auto p = b.find("parent"); p != b.end() && p->is_string()) {
            bone.parent = p->get<std::string>();
            // The set holds only bones accepted so far, so this refuses a parent listed later, an
            // unknown one and the bone itself. Dropping a bone therefore drops its whole subtree,
            // since its children no longer find their parent.
            if (!bone.parent.empty() && !names.count(bone.parent)) {
                Log::Notice(path + ": bone \"" + bone.name + "\" names parent \"" + bone.parent +
                            "\", which is not declared before it");
                continue;
            }
        }
        if (auto p = b.find("position"); p != b.end() && !ParseVector3(*p, bone.position)) {
            Log::Notice(path + ": bone \"" + bone.name + "\" has a bad \"position\"");
        }
        if (auto r = b.find("rotation"); r != b.end() && !ParseRotation(*r, bone.rotation)) {
            Log::Notice(path + ": bone \"" + bone.name + "\" has a bad \"rotation\"");
        }
        if (auto desc = b.find("mesh"); desc != b.end()) {
            const std::string shape =
                desc->is_object() && desc->contains("shape") && (*desc)["shape"].is_string()
                    ? (*desc)["shape"].get<std::string>()
                    : std::string();
            // A missing or unknown shape costs only the mesh: hasMesh stays false, but the bone is
            // still added below, so its children keep their parent.
            if (!ParseShape(shape, bone.mesh.shape)) {
                Log::Notice(path + ": mesh of bone \"" + bone.name + "\" has unknown shape \"" +
                            shape + "\"");
            } else {
                bone.hasMesh = true;
                bone.mesh.name = MeshName(bone.name);
                if (auto n = desc->find("name"); n != desc->end() && n->is_string())
                    bone.mesh.name = n->get<std::string>();
                if (auto s = desc->find("size");
                    s != desc->end() && !ParseVector3(*s, bone.mesh.size)) {
                    Log::Notice(path + ": mesh of bone \"" + bone.name + "\" has a bad \"size\"");
                }
                if (auto c = desc->find("center");
                    c != desc->end() && !ParseVector3(*c, bone.mesh.center)) {
                    Log::Notice(path + ": mesh of bone \"" + bone.name + "\" has a bad \"center\"");
                }
                if (auto r = desc->find("rotation");
                    r != desc->end() && !ParseRotation(*r, bone.mesh.rotation)) {
                    Log::Notice(path + ": mesh of bone \"" + bone.name +
                                "\" has a bad \"rotation\"");
                }
            }
        }
        names.insert(bone.name);
        bones.push_back(std::move(bone));
    }
    // Checked at the end: a mesh may be listed before the bone whose name it takes.
    for (RigBone& bone : bones) {
        // For example, a mesh on "Bip001 Head" that names itself "Bip001 Head" ends up as "Mesh
        // Head mesh".
        if (bone.hasMesh && names.count(bone.mesh.name)) {
            Log::Notice(path + ": mesh of bone \"" + bone.name +
                        "\" is named like a bone; renamed");
            bone.mesh.name = MeshName(bone.name) + " mesh";
        }
    }
    return bones;
}

}  // namespace

std::string RigBuilder::DefaultRigPath() { return Assets::Path("fighter/rig.json"); }

std::shared_ptr<const std::vector<RigBone>> RigBuilder::Load(const std::string& rigFile) {
    static std::map<std::string, CachedRig> cache;
    std::string text;
    ReadTextFile(rigFile, text);
    CachedRig& entry = cache[rigFile];
    // The pointer test matters on the first call for a path: a new entry has empty text, which
    // would match a file that gave no text and return null. Storing the text even for a failed
    // parse keeps an unchanged bad file from being reported again.
    if (entry.bones && entry.text == text) return entry.bones;
    entry.text = text;
    if (text.empty()) {
        Log::Notice(rigFile + ": rig file missing, unreadable or empty");
        entry.bones = std::make_shared<const std::vector<RigBone>>();
    } else {
        entry.bones = std::make_shared<const std::vector<RigBone>>(Parse(text, rigFile));
    }
    return entry.bones;
}

BoneMap RigBuilder::Build(Scene& scene, Transform& parent,
                          const std::shared_ptr<Material>& material) {
    return Build(scene, parent, material, DefaultRigPath());
}

BoneMap RigBuilder::Build(Scene& scene, Transform& parent,
                          const std::shared_ptr<Material>& material, const std::string& rigFile) {
    BoneMap bones;
    const auto rig = Load(rigFile);
    for (const RigBone& b : *rig) {
        Transform* under = &parent;
        if (!b.parent.empty())
            under = bones.at(b.parent);  // parents precede children (checked at load)
        GameObject& g = scene.CreateObject(b.name, under);
        g.transform().SetLocalPosition(b.position);
        g.transform().SetLocalRotation(b.rotation);
        // The map holds plain pointers into the scene's objects, so an entry is usable only while
        // its bone object exists.
        bones.emplace(b.name, &g.transform());
        if (b.hasMesh) {
            // The primitive gets its own object under the bone, so the mesh rotation turns only
            // what is drawn and never the child bones.
            GameObject& m = scene.CreateObject(b.mesh.name, &g.transform());
            m.transform().SetLocalRotation(b.mesh.rotation);
            auto& renderer = m.AddComponent<MeshRenderer>();
            renderer.shape = b.mesh.shape;
            renderer.size = b.mesh.size;
            // The file gives the centre in the bone's axes; the renderer offsets in the mesh
            // object's.
            renderer.center = glm::inverse(b.mesh.rotation) * b.mesh.center;
            renderer.material = material;
            // A null material is accepted; the renderer then keeps the colour it was created with.
            if (material) renderer.color = material->color;
        }
    }
    return bones;
}

}  // namespace rt
