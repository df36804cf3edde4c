#include "game/fighter/WindCtrl.h"
#include "game/scenes/FighterTemplate.h"
#include "runtime/physics/PhysicsWorld.h"
#include "runtime/physics/Rigidbody.h"
#include "runtime/physics/SphereCollider.h"
#include "runtime/render/MeshRenderer.h"

namespace fightertemplate {

rt::GameObject& BuildEnergyWind(rt::Scene& scene, rt::Vector3 position, rt::Quaternion rotation) {
    rt::GameObject& wind = scene.CreateObject("EnergyWind");
    wind.SetTag("EnergyWind");
    wind.SetLayer(rt::PhysicsWorld::LayerIndex("EnergyWind"));
    wind.transform().SetPosition(position);
    wind.transform().SetRotation(rotation);
    // One solid sphere on a moving body: walls feel it as a collision, hit volumes as a trigger
    // contact. The layer table lets it pass through the fighters' own bodies.
    auto& volume = wind.AddComponent<rt::SphereCollider>();
    volume.radius = 0.22f;
    auto& body = wind.AddComponent<rt::Rigidbody>();
    body.useGravity = false;
    body.freezeRotation = true;
    body.mass = 0.1f;
    auto& core = wind.AddComponent<rt::MeshRenderer>();
    core.shape = rt::MeshShape::Sphere;
    core.size = rt::Vector3(0.3f);
    core.color = rt::Color{0.55f, 0.95f, 1.0f, 0.85f};
    rt::GameObject& halo = scene.CreateObject("Halo", &wind.transform());
    auto& glow = halo.AddComponent<rt::MeshRenderer>();
    glow.shape = rt::MeshShape::Sphere;
    glow.size = rt::Vector3(0.5f);
    glow.color = rt::Color{0.35f, 0.75f, 1.0f, 0.35f};
    wind.AddComponent<WindCtrl>();
    return wind;
}

}  // namespace fightertemplate
