/*
 * Walks and turns a fighter on the arena floor, either towards a stored destination or directly by
 * touch. Both ways go through Steer, which blends the velocity and picks the facing, and then
 * MoveBody, which adds gravity and moves the body. The arrived flag links them: setting a
 * destination clears it, and once it is set the fighter brakes instead of walking. The position is
 * clamped to the arena at both ends of Update and again in LateUpdate.
 */
#include "game/fighter/CharacterMove.h"

#include <algorithm>
#include <cmath>

#include "game/fighter/CharaAnimation.h"
#include "game/fighter/MatchView.h"
#include "runtime/core/Log.h"
#include "runtime/physics/CharacterController.h"
#include "runtime/scene/Engine.h"

namespace {
constexpr float kStopSpeed = 0.1f;
constexpr float kFacingDot = 0.99f;

rt::Vector3 Flat(const rt::Vector3& v) { return {v.x, 0.0f, v.z}; }
}  // namespace

void CharacterMove::Start() {
    controller = GetComponent<rt::CharacterController>();
    animation = GetComponent<CharaAnimation>();
    // Starting from its own place gives the fighter no distance to walk before the first command.
    destination = transform().position();
}

bool CharacterMove::Halted() const {
    MatchView* match = MatchView::Get();
    if (match && match->BoutOver()) return true;
    // Relies on the enum's order: everything after jump_kick is falling, lying or getting up.
    // Attacks and jumps do not halt walking.
    return animation && animation->action > CharaAnimation::jump_kick;
}

void CharacterMove::KeepInBox() {
    const rt::Vector3 p = transform().position();
    // Sideways the fighter is held between both walls, but in height only from below, so jumps are
    // not cut off.
    const rt::Vector3 inside(std::clamp(p.x, -kArenaHalfX, kArenaHalfX), std::max(p.y, 0.0f),
                             std::clamp(p.z, -kArenaHalfZ, kArenaHalfZ));
    if (inside != p) transform().SetPosition(inside);
}

void CharacterMove::Update() {
    // Runs before the halt check, so even a fallen fighter or one whose bout is over stays inside.
    KeepInBox();
    if (Halted()) return;
    const float dt = engine().time().deltaTime;
    const rt::Vector3 pos = transform().position();
    if (controller && controller->isGrounded()) {
        // The fighter's own height replaces the target's, so a destination above or below the
        // floor can still be reached.
        const rt::Vector3 target(destination.x, pos.y, destination.z);
        const rt::Vector3 toTarget = target - pos;
        const float dist = glm::length(toTarget);
        // On top of the target there is no direction to normalise; zero avoids dividing by
        // nothing.
        const rt::Vector3 dir = dist > 1e-6f ? toTarget / dist : rt::Vector3(0.0f);
        // Arrival sticks: being pushed out of the radius afterwards does not set the fighter
        // walking again until a new command.
        if (dist < arrivalRadius || arrived) arrived = true;
        Steer(dir, !arrived, walkSpeed, dt);
    }
    MoveBody(dt);
    KeepInBox();
}

// Move events push the fighter from the animation step, after Update: without this a back
// punch started near a wall would carry the fighter through it until the next frame's clamp,
// and every frame it is drawn, hit-tested and reported outside the box.
void CharacterMove::LateUpdate() { KeepInBox(); }

void CharacterMove::Steer(const rt::Vector3& dir, bool walk, float speed, float dt) {
    const rt::Vector3 wanted = walk ? dir * speed : rt::Vector3(0.0f);
    // Closes a share of the gap each step: 10% at 0.02 s, all of it from 0.2 s up. The cap keeps a
    // long frame from overshooting the wanted velocity.
    velocity = glm::mix(velocity, wanted, std::min(dt * 5.0f, 1.0f));
    // On the ground this drops the fall speed that MoveBody's gravity has built up.
    velocity.y = 0.0f;
    // A requested facing wins over the walking direction until MoveBody finds it reached.
    if (turnOverride) {
        TurnTowards(rt::LookRotation(turnDirection, rt::kUp), dt);
    } else if (glm::length(velocity) > kStopSpeed && !arrived && glm::length(dir) > 1e-6f) {
        TurnTowards(rt::LookRotation(dir, rt::kUp), dt);
    }
}

void CharacterMove::TurnTowards(const rt::Quaternion& goal, float dt) {
    const rt::Quaternion current = transform().rotation();
    // A quaternion and its negative are the same rotation, so the sign is dropped; the cap below
    // keeps rounding from handing acos a value above 1, which would give NaN.
    float cosHalf = std::abs(glm::dot(current, goal));
    cosHalf = std::min(cosHalf, 1.0f);
    const float angle = glm::degrees(2.0f * std::acos(cosHalf));
    const float step = rotationSpeed * dt;
    if (angle <= step || angle < 1e-4f) {
        transform().SetRotation(goal);
    } else {
        // The fraction makes the turn rate constant: with 90 degrees left and a step of 6, slerp
        // goes 1/15 of the way.
        transform().SetRotation(glm::slerp(current, goal, step / angle));
    }
}

void CharacterMove::MoveBody(float dt) {
    velocity += rt::Vector3(0.0f, -1.0f, 0.0f) * gravityAcceleration * dt;
    const bool grounded = controller && controller->isGrounded();
    rt::Vector3 displacement = velocity * dt;
    // Presses the body one unit down each move, so it keeps contact with the floor instead of
    // losing its grounded state.
    if (grounded) displacement += rt::Vector3(0.0f, -1.0f, 0.0f);
    if (controller) {
        controller->Move(displacement);
        // A fighter that barely moves, for instance against a wall, counts as arrived and stops
        // trying to walk.
        if (glm::length(controller->velocity()) < kStopSpeed) arrived = true;
    } else {
        transform().Translate(displacement);
    }
    // Both vectors have unit length, so the dot is the cosine of the angle between them: the turn
    // ends within about 8 degrees.
    if (turnOverride && glm::dot(transform().forward(), turnDirection) > kFacingDot)
        turnOverride = false;
}

void CharacterMove::SetDestination(const rt::Vector3& target) {
    arrived = false;
    destination = target;
}

void CharacterMove::SetDirection(const rt::Vector3& direction) {
    const rt::Vector3 flat = Flat(direction);
    const float len = glm::length(flat);
    // A zero or vertical direction names no facing on the floor: keep the one we have, and
    // end any turn in progress rather than leave one that can never finish.
    if (!(len > 1e-6f)) {
        turnOverride = false;
        return;
    }
    // Stored at unit length because MoveBody compares its dot product with a cosine.
    turnDirection = flat / len;
    turnOverride = true;
}

// The velocity is not cut: the next grounded Update finds no distance left and lets Steer brake.
void CharacterMove::StopMove() { destination = transform().position(); }

void CharacterMove::TouchMove(const rt::Vector3& direction) {
    if (Halted()) return;
    arrived = false;
    destination = direction;
    const float dt =
        engine().time().inFixedStep ? engine().time().fixedDeltaTime : engine().time().deltaTime;
    // The direction is not normalised, so its length scales the speed. In the air there is no
    // steering, and the body keeps its velocity.
    if (controller && controller->isGrounded()) Steer(direction, true, walkSpeed, dt);
    MoveBody(dt);
    // Keeps Update from walking on by itself: without further touches it only brakes.
    arrived = true;
}

void CharacterMove::TouchMove(const rt::Vector3& direction, float speed) {
    if (Halted()) return;
    arrived = false;
    destination = direction;
    // May be called from a fixed step or a frame, so the time step is taken from whichever is
    // running.
    const float dt =
        engine().time().inFixedStep ? engine().time().fixedDeltaTime : engine().time().deltaTime;
    if (controller && controller->isGrounded()) Steer(direction, true, speed, dt);
    MoveBody(dt);
    arrived = true;
    rt::Log::Info("TouchMove direction " + std::to_string(direction.x) + ", " +
                  std::to_string(direction.z) + " arrived " + (arrived ? "True" : "False"));
    rt::Log::Info("TouchMove velocity " + std::to_string(velocity.x) + ", " +
                  std::to_string(velocity.y) + ", " + std::to_string(velocity.z));
}

const rt::MessageTable& CharacterMove::Messages() const {
    static const rt::MessageTable table{
        rt::On<&CharacterMove::SetDestination>("SetDestination"),
        rt::On<&CharacterMove::SetDirection>("SetDirection"),
        rt::On<&CharacterMove::StopMove>("StopMove"),
    };
    return table;
}
