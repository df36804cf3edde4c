/*
 * Ties a collider to its scene's physics world through a proxy, whose world pointer is null before
 * Awake registers it.
 */
#include "runtime/physics/Collider.h"

#include "runtime/physics/PhysicsProxies.h"
#include "runtime/physics/PhysicsWorld.h"

namespace rt {

Collider::Collider() : proxy_(std::make_unique<ColliderProxy>()) { proxy_->owner = this; }

Collider::~Collider() {
    // A world destroyed first has already cleared this pointer, so nothing is unregistered twice.
    if (proxy_->world) proxy_->world->Unregister(*this);
}

void Collider::Awake() { PhysicsWorld::Of(scene()).Register(*this); }

GameObject& Collider::attachedBody() const {
    if (proxy_->world) {
        if (GameObject* body = proxy_->world->FindBody(gameObject())) return *body;
    }
    return gameObject();
}

PhysicsWorld* Collider::world() const { return proxy_->world; }

}  // namespace rt
