#pragma once
#include "runtime/core/MathTypes.h"
#include "runtime/scene/Component.h"

// Turns the primary pointer into a tap (Clicked) and a slide that starts high on the screen
// (Moved, with this frame's delta).
class InputManager : public rt::Component {
public:
    rt::Vector2 slideStartPosition{0.0f};
    rt::Vector2 prevPosition{0.0f};
    rt::Vector2 delta{0.0f};
    bool dragging = false;

    void Update() override;
    rt::Vector2 GetCursorPosition() const;
    bool Clicked() const;
    bool Moved() const { return dragging; }
    rt::Vector2 GetDeltaPosition() const { return delta; }
};
