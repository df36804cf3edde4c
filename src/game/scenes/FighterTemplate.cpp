#include "game/scenes/FighterTemplate.h"

#include "game/fighter/CharaAnimation.h"
#include "game/fighter/CharacterMove.h"
#include "game/fighter/CharacterStatus.h"
#include "game/fighter/EnemyCtrl.h"
#include "game/fighter/PlayerCtrl.h"
#include "game/scenes/PlaceholderMotion.h"
#include "runtime/animation/Animator.h"
#include "runtime/core/Assets.h"
#include "runtime/render/MeshRenderer.h"

namespace fightertemplate {
namespace {
rt::MeshRenderer& Part(rt::Scene& scene, rt::Transform& parent, const char* name, rt::MeshShape shape,
                       rt::Vector3 size, rt::Vector3 at, rt::Color color) {
    rt::GameObject& g = scene.CreateObject(name, &parent);
    g.transform().SetLocalPosition(at);
    auto& m = g.AddComponent<rt::MeshRenderer>();
    m.shape = shape;
    m.size = size;
    m.color = color;
    return m;
}

rt::AudioClip Clip(const char* name) { return rt::AudioClip{name, rt::Assets::Path(std::string("sounds/") + name + ".wav")}; }
}  // namespace

rt::GameObject& Build(rt::Scene& scene, Side side, rt::Vector3 position, rt::Quaternion rotation) {
    const bool player = side == Side::Player;
    rt::GameObject& root = scene.CreateObject(player ? "Player" : "Enemy");
    root.SetTag(player ? "Player" : "Enemy");
    root.transform().SetPosition(position);
    root.transform().SetRotation(rotation);

    root.AddComponent<CharacterStatus>();
    root.AddComponent<rt::Animator>();
    auto& anim = root.AddComponent<CharaAnimation>();
    root.AddComponent<CharacterMove>();
    if (player) {
        root.AddComponent<PlayerCtrl>();
    } else {
        root.AddComponent<EnemyCtrl>();
    }

    scene.CreateObject("Skeleton", &root.transform());
    rt::GameObject& body = scene.CreateObject("Body", &root.transform());
    const rt::Color c = player ? kOwnColor : kOtherColor;
    const rt::Color skin{0.93f, 0.80f, 0.68f, 1.0f};
    const rt::Color dark{0.15f, 0.15f, 0.18f, 1.0f};
    Part(scene, body.transform(), "Torso", rt::MeshShape::Capsule, {0.42f, 0.75f, 0.42f}, {0, 1.15f, 0}, c);
    Part(scene, body.transform(), "HeadMesh", rt::MeshShape::Sphere, {0.26f, 0.26f, 0.26f}, {0, 1.68f, 0}, skin);
    Part(scene, body.transform(), "LegL", rt::MeshShape::Capsule, {0.17f, 0.85f, 0.17f}, {-0.11f, 0.43f, 0}, dark);
    Part(scene, body.transform(), "LegR", rt::MeshShape::Capsule, {0.17f, 0.85f, 0.17f}, {0.11f, 0.43f, 0}, dark);
    Part(scene, body.transform(), "ArmL", rt::MeshShape::Capsule, {0.13f, 0.62f, 0.13f}, {-0.3f, 1.17f, 0.06f}, c);
    Part(scene, body.transform(), "ArmR", rt::MeshShape::Capsule, {0.13f, 0.62f, 0.13f}, {0.3f, 1.17f, 0.06f}, c);

    rt::GameObject& wind = scene.CreateObject("WindPos", &root.transform());
    wind.transform().SetLocalPosition({0.0f, 1.2f, 0.5f});
    anim.WindPos = &wind.transform();
    anim.Sound_Punch = Clip("punch");
    anim.Sound_Back = Clip("kick");
    anim.Sound_Jump = Clip("jump");
    anim.Sound_Jumppunch = Clip("swing");
    anim.Sound_Jumpkick = Clip("swing");
    anim.Sound_Defence = Clip("defence");
    anim.Sound_Stand = Clip("jump");
    anim.Sound_Down = Clip("down");
    anim.Sound_Wind = Clip("wind");

    root.AddComponent<PlaceholderMotion>().body = &body.transform();
    return root;
}

void Register(rt::Engine& engine) {
    engine.RegisterTemplate("Player", [](rt::Scene& s, rt::Vector3 p, rt::Quaternion r) -> rt::GameObject& {
        return Build(s, Side::Player, p, r);
    });
    engine.RegisterTemplate("Enemy", [](rt::Scene& s, rt::Vector3 p, rt::Quaternion r) -> rt::GameObject& {
        return Build(s, Side::Enemy, p, r);
    });
    engine.RegisterTemplate("OnPlayer", [](rt::Scene& s, rt::Vector3 p, rt::Quaternion r) -> rt::GameObject& {
        return Build(s, Side::Player, p, r);
    });
}

}  // namespace fightertemplate
