#pragma once
#include "runtime/core/MathTypes.h"
#include "runtime/scene/Component.h"

class FollowCamera;

// Keeps its object, the camera's look target, on the fight: a point midway between the two
// fighters in play, at a fixed height, eased so the view glides instead of jerking with every
// step, blow or restart. When the fighters stand further apart across the view than the
// picture holds at the camera's distance, the point leads towards the camera just far enough
// that both fit, as a camera operator would step back. With no fighters in play it stays.
class FightCentre : public rt::Component {
  public:
    float height = 1.0f;
    // How fast the point closes on its aim: the gap shrinks by e^-(rate * dt) per frame.
    float rate = 4.0f;
    // The furthest the point trails its aim, so a fighter thrown or sliding fast is not left
    // behind the picture's edge while the easing catches up.
    float maxLag = 0.4f;
    // Share of the picture's half width the fighters may fill before the point leads; the
    // rest absorbs the easing's lag and the bodies' width.
    float fill = 0.8f;
    // Width of a fighter around its root, counted on each side.
    float bodyHalfWidth = 0.5f;

    void LateUpdate() override;

    // Where the target heads for, for fighters at `a` and `b` seen by `camera` (none: the
    // plain midpoint) in a picture of `aspect` width over height.
    rt::Vector3 Aim(rt::Vector3 a, rt::Vector3 b, const FollowCamera* camera, float aspect) const;

  private:
    bool placed_ = false;
};
