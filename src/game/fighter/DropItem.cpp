#include "game/fighter/DropItem.h"

#include <cmath>

#include "runtime/physics/Rigidbody.h"
#include "runtime/scene/Scene.h"

void DropItem::Start() {
    auto* body = GetComponent<rt::Rigidbody>();
    if (!body) return;
    // A uniformly random point inside the unit sphere, by rejection.
    rt::Random& random = scene().random();
    rt::Vector3 p;
    do {
        p = {random.Range(-1.0f, 1.0f), random.Range(-1.0f, 1.0f), random.Range(-1.0f, 1.0f)};
    } while (glm::dot(p, p) > 1.0f);
    body->SetVelocity(p * 2.0f + rt::Vector3(0.0f, 8.0f, 0.0f));
}
