/*
 * Gives scene code one way to read and drive a rigid body, whether or not its Bullet body exists.
 * With a body, calls go straight to Bullet; without one, values wait in the proxy's pending
 * fields, and the getters read velocities back from there. New vectors are checked for finiteness
 * before they reach either place.
 */
#include "runtime/physics/Rigidbody.h"

#include <string>

#include "runtime/core/Log.h"
#include "runtime/physics/BulletMath.h"
#include "runtime/physics/PhysicsProxies.h"
#include "runtime/physics/PhysicsWorld.h"

namespace rt {
namespace {
// Bullet spreads one NaN through the body's whole island and never recovers from it.
bool Refused(const Rigidbody& body, Vector3 v, const char* what) {
    if (IsFinite(v)) return false;
    Log::Warning(std::string("Rigidbody.") + what + " refused a non-finite value on " +
                 body.gameObject().name());
    return true;
}
}  // namespace

Rigidbody::Rigidbody() : proxy_(std::make_unique<RigidbodyProxy>()) { proxy_->owner = this; }

Rigidbody::~Rigidbody() {
    // A proxy with no world has nothing to leave.
    if (proxy_->world) proxy_->world->Unregister(*this);
}

void Rigidbody::Awake() { PhysicsWorld::Of(scene()).Register(*this); }

Vector3 Rigidbody::velocity() const {
    if (proxy_->body) return FromBt(proxy_->body->getLinearVelocity());
    return proxy_->pendingVelocity;
}

void Rigidbody::SetVelocity(Vector3 v) {
    if (Refused(*this, v, "SetVelocity")) return;
    if (proxy_->body) {
        proxy_->body->setLinearVelocity(ToBt(v));
        // Setting a velocity does not wake a Bullet body, so a sleeping one would stay put without
        // this.
        proxy_->body->activate();
    } else {
        proxy_->pendingVelocity = v;
        proxy_->hasPendingVelocity = true;
    }
}

Vector3 Rigidbody::angularVelocity() const {
    if (proxy_->body) return FromBt(proxy_->body->getAngularVelocity());
    return proxy_->pendingAngularVelocity;
}

void Rigidbody::SetAngularVelocity(Vector3 w) {
    if (Refused(*this, w, "SetAngularVelocity")) return;
    if (proxy_->body) {
        proxy_->body->setAngularVelocity(ToBt(w));
        proxy_->body->activate();
    } else {
        proxy_->pendingAngularVelocity = w;
        proxy_->hasPendingAngularVelocity = true;
    }
}

void Rigidbody::AddForce(Vector3 force, ForceMode mode) {
    if (Refused(*this, force, "AddForce")) return;
    // A mass of zero or less counts as 1, which keeps the division for Impulse finite.
    const float m = mass > 0.0f ? mass : 1.0f;
    switch (mode) {
        case ForceMode::Acceleration:
            // An acceleration of 3 on a mass of 2 becomes a force of 6, applied by the next case.
            force *= m;
            [[fallthrough]];
        case ForceMode::Force:
            if (proxy_->body) {
                proxy_->body->applyCentralForce(ToBt(force));
                proxy_->body->activate();
            } else {
                // Waiting forces add up, while a waiting velocity is overwritten by the next.
                proxy_->pendingForce += force;
            }
            break;
        case ForceMode::Impulse:
            // An impulse of 10 on a mass of 2 adds 5 m/s; SetVelocity then checks the sum and
            // wakes the body.
            SetVelocity(velocity() + force / m);
            break;
        case ForceMode::VelocityChange:
            SetVelocity(velocity() + force);
            break;
    }
}

bool Rigidbody::IsSleeping() const {
    return proxy_->body && proxy_->body->getActivationState() == ISLAND_SLEEPING;
}

void Rigidbody::WakeUp() {
    // The forced form also activates static and kinematic bodies, which a plain activate() skips.
    if (proxy_->body) proxy_->body->activate(true);
}

}  // namespace rt
