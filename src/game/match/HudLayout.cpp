/*
 * Scales a HUD rectangle by width and height separately, then flips y.
 */
#include "game/match/HudLayout.h"

#include "runtime/scene/Engine.h"

namespace hudlayout {

rt::Rect OnScreen(const rt::Rect& r, const rt::Screen& screen) {
    const float sx = static_cast<float>(screen.width) / kCanvasWidth;
    const float sy = static_cast<float>(screen.height) / kCanvasHeight;
    const float top = r.y * sy;
    // At 1708 x 960, kClock's lower edge lands at 960 - 140 - 96 = 724.
    return rt::Rect{r.x * sx, static_cast<float>(screen.height) - top - r.h * sy, r.w * sx,
                    r.h * sy};
}

}  // namespace hudlayout
