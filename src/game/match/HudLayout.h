#pragma once
#include "runtime/core/Rect.h"

namespace rt {
struct Screen;
}

// Where the match HUD draws, so that the match's widgets can keep clear of it. The HUD draws
// on a canvas of 854 x 480 units stretched over the whole screen; these are its rectangles on
// that canvas (origin top-left, y down): each status panel from its name down to its score
// line (24 + 63 + 24 units of rows, the width of a bar), and the clock.
namespace hudlayout {

constexpr float kCanvasWidth = 854.0f;
constexpr float kCanvasHeight = 480.0f;
constexpr rt::Rect kPlayerPanel{5.0f, 20.0f, 128.0f, 89.0f};
constexpr rt::Rect kEnemyPanel{721.0f, 20.0f, 128.0f, 89.0f};
constexpr rt::Rect kClock{363.0f, 70.0f, 128.0f, 48.0f};

// The screen pixels (origin bottom-left, as widgets use) that a HUD canvas rectangle covers.
rt::Rect OnScreen(const rt::Rect& canvasRect, const rt::Screen& screen);

}  // namespace hudlayout
