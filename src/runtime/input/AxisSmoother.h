#pragma once
#include <array>
#include <string>
#include <string_view>

namespace rt {

class Input;

// The named axes as the game reads them: each follows the pad's raw value plus the keyboard's
// share, moving towards it at a fixed rate, and lands exactly on the target, so a full push
// reads exactly 1 and a let-go stick exactly 0. A target on the other side of 0 drops the value
// to 0 at once, the way a player turning round expects. Keys have no travel: while one pushes
// the axis, and on the frame it lets go, the value is the target itself.
//
// The smoothed values are kept in the input layer itself (under names no back end uses), so
// they live and die with it and the scripted input of headless runs drives them like a pad.
class AxisSmoother {
  public:
    static constexpr float kSensitivity = 3.0f;  // units a second towards a pushed target
    static constexpr float kGravity = 3.0f;      // units a second back to rest
    static constexpr std::array<std::string_view, 4> kAxes{"Horizontal", "Vertical", "Left Trigger",
                                                           "Right Trigger"};

    // The end of the engine's input phase, once a frame after the back end and the scripted
    // input have fed it: the keyboard onto the pad's codes, then one smoothing step per axis.
    // `keysPlay` is false while the keys are typing into a text field: then they neither press
    // buttons nor push axes.
    static void Update(Input& input, float dt, bool keysPlay = true);
    // The smoothed value of a named axis; 0 for a name that is not smoothed.
    static float GetAxis(const Input& input, std::string_view name);
    // One smoothing step from `current` towards `target`.
    static float Step(float current, float target, float dt);
};

}  // namespace rt
