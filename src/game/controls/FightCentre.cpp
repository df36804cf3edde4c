#include "game/controls/FightCentre.h"

#include <algorithm>
#include <cmath>

#include "game/controls/FollowCamera.h"
#include "game/match/GameRuleCtrl.h"
#include "runtime/render/Camera.h"
#include "runtime/scene/Engine.h"

rt::Vector3 FightCentre::Aim(rt::Vector3 a, rt::Vector3 b, const FollowCamera* camera,
                             float aspect) const {
    rt::Vector3 mid = (a + b) * 0.5f;
    mid.y = height;  // a jump does not bob the view
    const rt::Camera* lens = camera ? camera->GetComponent<rt::Camera>() : nullptr;
    if (!lens) return mid;
    // The camera's horizontal axes for its yaw: it looks along `ahead`, `across` is its side.
    const float yaw = glm::radians(camera->horizontalAngle);
    const rt::Vector3 ahead(std::sin(yaw), 0.0f, std::cos(yaw));
    const rt::Vector3 across(std::cos(yaw), 0.0f, -std::sin(yaw));
    const rt::Vector3 gap = b - a;
    const float halfAcross = std::abs(glm::dot(gap, across)) * 0.5f + bodyHalfWidth;
    const float halfAlong = std::abs(glm::dot(gap, ahead)) * 0.5f;
    const float slope =
        std::tan(glm::radians(lens->fieldOfView) * 0.5f) * std::max(aspect, 0.1f) * fill;
    // The nearer fighter is the tighter fit: it needs halfAcross <= slope * its depth.
    const float depth = camera->distance * std::cos(glm::radians(camera->verticalAngle));
    const float lead = halfAcross / std::max(slope, 1e-3f) + halfAlong - depth;
    if (lead > 0.0f) mid -= ahead * lead;
    return mid;
}

// Runs before the camera's own late step (the target is created before the camera), so the
// camera frames this frame's poses.
void FightCentre::LateUpdate() {
    GameRuleCtrl* rule = GameRuleCtrl::GetI();
    if (!rule) return;
    rt::GameObject* a = rule->CoPlayer.get();
    rt::GameObject* b = rule->CoEnemy.get();
    if (!a || !b) return;
    const rt::Screen& screen = engine().screen();
    const float aspect = screen.height > 0
                             ? static_cast<float>(screen.width) / static_cast<float>(screen.height)
                             : 16.0f / 9.0f;
    const rt::Vector3 aim =
        Aim(a->transform().position(), b->transform().position(), FollowCamera::GetI(), aspect);
    if (!std::isfinite(aim.x) || !std::isfinite(aim.z)) return;
    if (!placed_) {
        transform().SetPosition(aim);
        placed_ = true;
        return;
    }
    const float keep = std::exp(-rate * engine().time().deltaTime);
    rt::Vector3 lag = (transform().position() - aim) * keep;
    const float behind = glm::length(lag);
    if (behind > maxLag) lag *= maxLag / behind;
    transform().SetPosition(aim + lag);
}
