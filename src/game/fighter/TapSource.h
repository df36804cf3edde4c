#pragma once
#include "runtime/core/MathTypes.h"

// Where the player fighter reads a tap on the arena (click to walk or strike). The controls'
// pointer reader is the one source; the fighter knows only this.
class TapSource {
  public:
    virtual ~TapSource() = default;
    virtual bool Clicked() const = 0;
    virtual rt::Vector2 GetCursorPosition() const = 0;
};
