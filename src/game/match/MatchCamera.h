#pragma once

// The camera the match controller's view reset speaks to. The controls' follow camera is the
// one implementation, so the match does not reach up into the controls.
class MatchCamera {
  public:
    virtual ~MatchCamera() = default;
    // The scene's camera; null, with the follow camera's missing-instance line in the log, when
    // there is none.
    static MatchCamera* Get();
    // Distance from the look target, then yaw, turn and pitch in degrees.
    virtual void SetView(float distance, float horizontalAngle, float rotAngle,
                         float verticalAngle) = 0;
};
