#pragma once
#include "game/fighter/TapSource.h"
#include "runtime/core/MathTypes.h"
#include "runtime/scene/Component.h"

// Turns the primary pointer ("Fire1": the mouse's primary button or the first finger) into a
// tap (Clicked) and a slide that starts high on the screen (Moved, with this frame's delta).
class InputManager : public rt::Component, public TapSource {
  public:
    rt::Vector2 slideStartPosition{0.0f};
    rt::Vector2 prevPosition{0.0f};
    rt::Vector2 delta{0.0f};
    bool dragging = false;

    void Update() override;
    rt::Vector2 GetCursorPosition() const override;
    bool Clicked() const override;
    bool Moved() const { return dragging; }
    rt::Vector2 GetDeltaPosition() const { return delta; }

  private:
    bool blocked_ = false;        // a modal dialog was open this frame
    bool pressOnWidget_ = false;  // the current press began on a widget
};
