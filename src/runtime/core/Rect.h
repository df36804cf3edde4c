#pragma once
#include "runtime/core/MathTypes.h"

namespace rt {

// A rectangle in screen pixels, origin bottom-left (the pointer's coordinates).
struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    bool Contains(Vector2 p) const { return p.x >= x && p.x <= x + w && p.y >= y && p.y <= y + h; }
    Vector2 Center() const { return {x + w * 0.5f, y + h * 0.5f}; }
};

}  // namespace rt
