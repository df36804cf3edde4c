/*
 * Applies any slide to the camera's angles, then places it on a sphere around the look target and
 * aims it, and last moves it to the hit point if Ground lies between the two.
 */
#include "game/controls/FollowCamera.h"

#include <algorithm>
#include <cmath>

#include "game/controls/InputManager.h"
#include "runtime/physics/PhysicsWorld.h"
#include "runtime/physics/RaycastHit.h"
#include "runtime/scene/Engine.h"

// With distance 5, yaw 0 and pitch 10 the offset from the target is about (0, 0.87, -4.92).
rt::Vector3 FollowCamera::OrbitPosition(rt::Vector3 target) const {
    const float yaw = glm::radians(horizontalAngle);
    const float pitch = glm::radians(verticalAngle);
    // Yaw 0 puts the camera on the -z side of the target, looking along +z.
    const rt::Vector3 back(-std::sin(yaw) * std::cos(pitch), std::sin(pitch),
                           -std::cos(yaw) * std::cos(pitch));
    return target + back * distance;
}

void FollowCamera::SetView(float d, float h, float rot, float v) {
    distance = d;
    horizontalAngle = h;
    rotAngle = rot;
    verticalAngle = v;
}

void FollowCamera::Start() { inputManager = scene().FindObjectOfType<InputManager>(); }

void FollowCamera::LateUpdate() {
    if (inputManager && inputManager->Moved()) {
        // A slide across the full width turns the view by rotAngle degrees: 640 of 1280 pixels at
        // 180 gives 90.
        const float k = rotAngle / static_cast<float>(std::max(engine().screen().width, 1));
        const rt::Vector2 d = inputManager->GetDeltaPosition();
        horizontalAngle = std::fmod(horizontalAngle + k * d.x, 360.0f);
        // fmod keeps the sign, so -10 becomes 350 here.
        if (horizontalAngle < 0.0f) horizontalAngle += 360.0f;
        // Stopping at 60 degrees keeps the view off the vertical, where yaw loses its meaning.
        verticalAngle = std::clamp(verticalAngle - k * d.y, -60.0f, 60.0f);
    }
    if (!lookTarget) return;
    const rt::Vector3 target = lookTarget->position() + offset;
    const rt::Vector3 at = OrbitPosition(target);
    transform().SetPosition(at);
    transform().LookAt(target);
    rt::RaycastHit hit;
    const uint32_t ground = rt::PhysicsWorld::LayerMask({"Ground"});
    if (rt::PhysicsWorld::Of(scene()).Linecast(target, at, ground, &hit))
        transform().SetPosition(hit.point);
}
