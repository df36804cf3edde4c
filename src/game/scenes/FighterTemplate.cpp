#include "game/scenes/FighterTemplate.h"

#include <algorithm>
#include <string>
#include <vector>

#include "game/fighter/AttackArea.h"
#include "game/fighter/AttackAreaActivator.h"
#include "game/fighter/CharaAnimation.h"
#include "game/fighter/CharacterMove.h"
#include "game/fighter/CharacterStatus.h"
#include "game/fighter/CombatTally.h"
#include "game/fighter/EnemyCtrl.h"
#include "game/fighter/HitArea.h"
#include "game/fighter/PlayerCtrl.h"
#include "game/fighter/SearchArea.h"
#include "game/lobby/PrefKeys.h"
#include "game/net/CharaSynchronizer.h"
#include "runtime/animation/AnimationClip.h"
#include "runtime/animation/Animator.h"
#include "runtime/animation/RigBuilder.h"
#include "runtime/core/Assets.h"
#include "runtime/net/NetworkView.h"
#include "runtime/physics/BoxCollider.h"
#include "runtime/physics/CapsuleCollider.h"
#include "runtime/physics/CharacterController.h"
#include "runtime/physics/PhysicsWorld.h"
#include "runtime/physics/SphereCollider.h"
#include "runtime/render/MeshRenderer.h"
#include "runtime/render/SkinnedBody.h"

namespace fightertemplate {
namespace {

rt::AudioClip Clip(const char* name) {
    return rt::AudioClip{name, rt::Assets::Path(std::string("sounds/") + name + ".wav")};
}

// Volumes on the bones. Sizes are tuned to the clips' extended poses so blows land at the
// distances the controllers fight from. A jump kick counts only when the foot and the head are
// more than 0.7 apart as their volumes first touch. The foot crosses about 0.06 per physics
// step, so the two volumes together reach well past that (0.92): a kick arriving from range
// lands whichever step it first touches on, and one that opens its window with the foot
// already deep in the head (point-blank) does not.
constexpr float kFistRadius = 0.11f;
// The opponent's search volume only ever looks for the player's body; a layer of its own keeps
// it from testing every bone it encloses.
constexpr int kSearchLayer = 14;
constexpr float kFootRadius = 0.30f;
constexpr float kHeadRadius = 0.62f;

void AttackVolume(rt::Transform* bone, float radius) {
    if (!bone) return;
    auto& c = bone->gameObject().AddComponent<rt::SphereCollider>();
    c.isTrigger = true;
    c.radius = radius;
    bone->gameObject().AddComponent<AttackArea>();
}

// How far the drawn fighter reaches from its upright axis in the guard it stands and closes in,
// over the stance's whole bob (the fists sink and rise). The body capsule is made that wide,
// so two fighters walking into each other stop where what is drawn of them meets instead of
// one's fists and chest sinking into the other. The bones go back to their rest pose after:
// the animator takes its rest pose from them when it starts.
float GuardReach(rt::Transform& root, const rt::BoneMap& bones, const rt::SkinnedBody& body) {
    const auto clip = rt::AnimationClip::Load(rt::Assets::Path("fighter/clips/attack_idle.json"),
                                              [](const std::string&) {});
    const rt::Vector3 axis = root.position();
    float reach = body.HorizontalReach(axis);
    if (!clip) return reach;
    struct Rest {
        rt::Transform* bone;
        rt::Quaternion rotation;
        rt::Vector3 position;
    };
    std::vector<Rest> rest;
    for (const auto& [name, bone] : bones)
        rest.push_back({bone, bone->localRotation(), bone->localPosition()});
    constexpr int kSamples = 8;
    for (int i = 0; i < kSamples; ++i) {
        const float t = clip->length * static_cast<float>(i) / kSamples;
        for (const Rest& r : rest) {
            if (const rt::BoneTrack* track = clip->FindTrack(r.bone->gameObject().name())) {
                r.bone->SetLocalRotation(rt::AnimationClip::SampleRotation(*track, t, r.rotation));
                r.bone->SetLocalPosition(rt::AnimationClip::SamplePosition(*track, t, r.position));
            }
        }
        reach = std::max(reach, body.HorizontalReach(axis));
    }
    for (const Rest& r : rest) {
        r.bone->SetLocalRotation(r.rotation);
        r.bone->SetLocalPosition(r.position);
    }
    return reach;
}

template <class Shape>
Shape& HitVolume(rt::Transform* bone, int layer) {
    bone->gameObject().SetLayer(layer);
    auto& c = bone->gameObject().AddComponent<Shape>();
    c.isTrigger = true;
    bone->gameObject().AddComponent<HitArea>();
    return c;
}

}  // namespace

rt::GameObject& Build(rt::Scene& scene, Side side, rt::Vector3 position, rt::Quaternion rotation) {
    const bool player = side == Side::Player;
    rt::GameObject& root = scene.CreateObject(player ? "Player" : "Enemy");
    root.SetTag(player ? "Player" : "Enemy");
    root.SetLayer(rt::PhysicsWorld::LayerIndex(player ? "Player" : "Enemy"));
    root.transform().SetPosition(position);
    root.transform().SetRotation(rotation);

    // Child 0: the skeleton. Its own children are the rig's root bone and, second, the point
    // the opponent aims its kicks at.
    rt::GameObject& skeleton = scene.CreateObject("Skeleton", &root.transform());
    auto material = std::make_shared<rt::Material>();
    material->color = player ? kOwnColor : kOtherColor;
    rt::BoneMap bones = rt::RigBuilder::Build(scene, skeleton.transform(), material);
    rt::GameObject& aim = scene.CreateObject("Bip001 Target", &skeleton.transform());
    aim.transform().SetLocalPosition({0.0f, 0.95f, 0.0f});

    // Child 1: the body, whose material recolours every drawn part.
    rt::GameObject& bodyObject = scene.CreateObject("Body", &root.transform());
    auto& body = bodyObject.AddComponent<rt::SkinnedBody>();
    for (rt::MeshRenderer* r : scene.FindObjectsOfType<rt::MeshRenderer>(true)) {
        if (r->transform().IsChildOf(skeleton.transform())) body.parts.push_back(r);
    }
    body.SetMaterial(material);

    auto bone = [&](const char* name) -> rt::Transform* {
        auto it = bones.find(name);
        return it == bones.end() ? nullptr : it->second;
    };
    AttackVolume(bone("Bip001 L Hand"), kFistRadius);
    AttackVolume(bone("Bip001 R Hand"), kFistRadius);
    AttackVolume(bone("Bip001 L Foot"), kFootRadius);
    AttackVolume(bone("Bip001 R Foot"), kFootRadius);
    const int hitLayer = rt::PhysicsWorld::LayerIndex(player ? "PlayerHit" : "EnemyHit");
    if (rt::Transform* chest = bone("Bip001 Spine2")) {
        auto& c = HitVolume<rt::CapsuleCollider>(chest, hitLayer);
        c.radius = 0.17f;
        c.height = 0.46f;
        c.center = {0.0f, 0.08f, 0.0f};
    }
    if (rt::Transform* pelvis = bone("Bip001 Pelvis")) {
        auto& c = HitVolume<rt::BoxCollider>(pelvis, hitLayer);
        c.size = {0.36f, 0.26f, 0.26f};
        c.center = {0.0f, 0.02f, 0.0f};
    }
    if (rt::Transform* head = bone("Bip001 Head")) {
        auto& c = HitVolume<rt::SphereCollider>(head, hitLayer);
        c.radius = kHeadRadius;
    }

    root.AddComponent<CharacterStatus>();
    auto& animator = root.AddComponent<rt::Animator>();
    animator.LoadController(rt::Assets::Path("fighter/animator.json"));
    auto& view = root.AddComponent<rt::NetworkView>();
    auto& controller = root.AddComponent<rt::CharacterController>();
    controller.radius = GuardReach(root.transform(), bones, body);
    controller.height = 1.8f;
    controller.center = {0.0f, 0.9f, 0.0f};
    auto& anim = root.AddComponent<CharaAnimation>();
    root.AddComponent<CharacterMove>();
    root.AddComponent<AttackAreaActivator>();
    root.AddComponent<CombatTally>();
    // The fighter's identity streams its pose, gauges and flags to the other device.
    view.observed = &root.AddComponent<CharaSynchronizer>();
    if (player) {
        auto& ctrl = root.AddComponent<PlayerCtrl>();
        ctrl.Sound_Damage = Clip("damage");
        ctrl.Sound_DamageWind = Clip("wind");
        ctrl.Sound_End = Clip("end");
        ctrl.mat_player = std::make_shared<rt::Material>(rt::Material{kOwnColor});
        ctrl.mat_Enemy = std::make_shared<rt::Material>(rt::Material{kOtherColor});
    } else {
        auto& ctrl = root.AddComponent<EnemyCtrl>();
        ctrl.Sound_Damage = Clip("damage");
        ctrl.Sound_DamageWind = Clip("wind");
        ctrl.Sound_End = Clip("end");
        ctrl.difficultyPreference = prefkeys::Difficulty;
        rt::GameObject& search = scene.CreateObject("SearchArea", &root.transform());
        search.SetLayer(kSearchLayer);
        search.transform().SetLocalPosition({0.0f, 0.9f, 0.0f});
        auto& volume = search.AddComponent<rt::SphereCollider>();
        volume.isTrigger = true;
        volume.radius = 6.0f;
        search.AddComponent<SearchArea>();
    }

    rt::GameObject& wind = scene.CreateObject("WindPos", &root.transform());
    // Far enough ahead that the wind starts clear of the thrower's own head volume.
    wind.transform().SetLocalPosition({0.0f, 1.4f, 1.25f});
    anim.WindPos = &wind.transform();
    anim.Head = bone("Bip001 Head");
    anim.LeftFoot = bone("Bip001 L Foot");
    anim.RightFoot = bone("Bip001 R Foot");
    anim.Sound_Punch = Clip("punch");
    anim.Sound_Back = Clip("kick");
    anim.Sound_Jump = Clip("jump");
    anim.Sound_Jumppunch = Clip("swing");
    anim.Sound_Jumpkick = Clip("swing");
    anim.Sound_Defence = Clip("defence");
    anim.Sound_Stand = Clip("jump");
    anim.Sound_Down = Clip("down");
    anim.Sound_Wind = Clip("wind");
    return root;
}

void ConfigureLayers(rt::Scene& scene) {
    rt::PhysicsWorld& physics = rt::PhysicsWorld::Of(scene);
    const int player = rt::PhysicsWorld::LayerIndex("Player");
    for (int layer = 0; layer < rt::PhysicsWorld::kMaxLayers; ++layer) {
        physics.SetLayerCollision(kSearchLayer, layer, layer == player);
    }
    const int windLayer = rt::PhysicsWorld::LayerIndex("EnergyWind");
    for (const char* body : {"Player", "Enemy", "EnergyWind"}) {
        physics.SetLayerCollision(windLayer, rt::PhysicsWorld::LayerIndex(body), false);
    }
}

void Register(rt::Engine& engine) {
    engine.RegisterTemplate("Player",
                            [](rt::Scene& s, rt::Vector3 p, rt::Quaternion r) -> rt::GameObject& {
                                return Build(s, Side::Player, p, r);
                            });
    engine.RegisterTemplate("Enemy",
                            [](rt::Scene& s, rt::Vector3 p, rt::Quaternion r) -> rt::GameObject& {
                                return Build(s, Side::Enemy, p, r);
                            });
    engine.RegisterTemplate("OnPlayer",
                            [](rt::Scene& s, rt::Vector3 p, rt::Quaternion r) -> rt::GameObject& {
                                return Build(s, Side::Player, p, r);
                            });
    engine.RegisterTemplate("EnergyWind",
                            [](rt::Scene& s, rt::Vector3 p, rt::Quaternion r) -> rt::GameObject& {
                                return BuildEnergyWind(s, p, r);
                            });
}

}  // namespace fightertemplate
