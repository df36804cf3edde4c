#include "game/controls/FollowCamera.h"

#include <cmath>

rt::Vector3 FollowCamera::OrbitPosition(rt::Vector3 target) const {
    const float yaw = glm::radians(horizontalAngle);
    const float pitch = glm::radians(verticalAngle);
    // Yaw 0 puts the camera on the -z side of the target, looking along +z.
    const rt::Vector3 back(-std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch));
    return target + back * distance;
}

void FollowCamera::LateUpdate() {
    const rt::Vector3 target = (lookTarget ? lookTarget->position() : rt::Vector3(0.0f)) + offset;
    transform().SetPosition(OrbitPosition(target));
    transform().LookAt(target);
}
