#pragma once
#include <cstdint>

namespace rt {

struct Time {
    static constexpr float kFixedDeltaTime = 0.02f;  // 50 physics steps a second

    float deltaTime = 0.0f;       // duration of the current frame
    float fixedDeltaTime = kFixedDeltaTime;
    double time = 0.0;            // game time at the start of this frame
    double fixedTime = 0.0;       // game time of the current fixed step
    double sinceStartup = 0.0;    // wall time since the engine started
    uint64_t frameCount = 0;
    bool inFixedStep = false;     // true while FixedUpdate and physics run
};

}  // namespace rt
