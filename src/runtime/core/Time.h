#pragma once
#include <cstdint>

namespace rt {

struct Time {
    static constexpr float kFixedDeltaTime = 0.02f;  // 50 physics steps a second
    // The longest frame the engine accepts (12 fixed steps at most): a stall (a dragged
    // window, a debugger) must not skip the match ahead, nor run hundreds of fixed steps in one
    // frame. The windowed loop holds its frames to a shorter 0.1 s of its own.
    static constexpr float kMaxDeltaTime = 0.25f;
    static constexpr float kMaxTimeScale = 100.0f;

    float deltaTime = 0.0f;          // game time of the current frame: the real frame time, scaled
    float unscaledDeltaTime = 0.0f;  // the real frame time, after the engine's guard
    float timeScale = 1.0f;          // game seconds per real second (Engine::SetTimeScale)
    float fixedDeltaTime = kFixedDeltaTime;
    double time = 0.0;          // game time at the start of this frame
    double fixedTime = 0.0;     // game time of the current fixed step
    double sinceStartup = 0.0;  // real (unscaled) time since the engine started
    uint64_t frameCount = 0;
    bool inFixedStep = false;  // true while FixedUpdate and physics run
};

}  // namespace rt
