/*
 * Logs what touches the wall and destroys a colliding body tagged EnergyWind; trigger contacts are
 * only logged.
 */
#include "game/fighter/WallCtrl.h"

#include "runtime/core/Log.h"
#include "runtime/physics/Collider.h"
#include "runtime/physics/Collision.h"
#include "runtime/scene/Scene.h"

void WallCtrl::OnTriggerEnter(rt::Collider& other) {
    rt::Log::Info("WallCtrl " + gameObject().name() + " trigger " + other.gameObject().tag());
}

void WallCtrl::OnCollisionEnter(const rt::Collision& collision) {
    if (!collision.collider) return;
    // The tag test and the removal both use the attached body, not the collider.
    rt::GameObject& body = collision.collider->attachedBody();
    rt::Log::Info("WallCtrl " + gameObject().name() + " collision " + body.tag());
    if (body.tag() == "EnergyWind") scene().Destroy(body);
}
