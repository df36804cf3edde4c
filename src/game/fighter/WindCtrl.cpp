/*
 * Moves the projectile forward each frame and removes it once it is too far from its starting
 * position.
 */
#include "game/fighter/WindCtrl.h"

#include "runtime/scene/Engine.h"

void WindCtrl::Start() {
    selfTransform = &transform();
    spawnPosition = transform().position();
}

void WindCtrl::Update() {
    if (!selfTransform || removing_) return;
    const float dt = engine().time().deltaTime;
    selfTransform->Translate(selfTransform->rotation() * rt::Vector3(0.0f, 0.0f, speed * dt));
    const rt::Vector3 d = spawnPosition - selfTransform->position();
    // Both sides are squared: the default 20 means about 4.47 units of distance.
    if (glm::dot(d, d) > rangeSqr) StartRoutine(DestroyBullet());
}

void WindCtrl::RemoveBullet() { StartRoutine(DestroyBullet()); }

rt::Routine WindCtrl::DestroyBullet() {
    removing_ = true;
    scene().Destroy(gameObject());
    co_return;
}
