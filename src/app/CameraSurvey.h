#pragma once
#include <cstdint>
#include <string>

#include "runtime/core/MathTypes.h"

namespace rt {
class Camera;
}

// Whether the match camera keeps both fighters in the picture: a headless match of the bot
// against the computer, the result banner pressed through the pointer as a player would, and
// every half second of game time both heads projected through the camera's own view and
// projection at 16:9.
struct CameraSurveyResult {
    long samples = 0;
    long bothInView = 0;
    int bouts = 0;         // bouts that reached a result
    bool stalled = false;  // a result after which no new bout came, however often pressed
    uint64_t frames = 0;
    // The sample that came closest to (or furthest past) the picture's edge: the smallest
    // distance of a head from an edge, as a share of the picture (negative: outside).
    float worstMargin = 1.0f;
    std::string worstAt;  // game time and head positions of that sample
};

CameraSurveyResult SurveyCamera(uint64_t seed, int bouts);

// The share of a `view`-sized picture between `point` and the nearest edge, through the
// camera's own view and projection: negative outside the picture, -1 behind the camera.
float ViewMargin(const rt::Camera& camera, rt::Vector3 point, rt::Vector2 view);
