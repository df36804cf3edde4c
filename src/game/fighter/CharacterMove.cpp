#include "game/fighter/CharacterMove.h"

void CharacterMove::SetDestination(const rt::Vector3& target) {
    destination = target;
    arrived = false;
}

void CharacterMove::SetDirection(const rt::Vector3& dir) {
    direction = dir;
    // Face the direction at once on the ground plane.
    const rt::Vector3 flat(dir.x, 0.0f, dir.z);
    if (glm::length(flat) > 1e-5f) transform().SetRotation(rt::LookRotation(flat));
}

void CharacterMove::StopMove() {
    destination = transform().position();
    arrived = true;
}

const rt::MessageTable& CharacterMove::Messages() const {
    static const rt::MessageTable table{
        rt::On<&CharacterMove::SetDestination>("SetDestination"),
        rt::On<&CharacterMove::SetDirection>("SetDirection"),
        rt::On<&CharacterMove::StopMove>("StopMove"),
    };
    return table;
}
