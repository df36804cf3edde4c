#include "runtime/platform/ScreenDensity.h"

#include <algorithm>
#include <cmath>

namespace rt {

int ScreenDensity::DensityScale(float dpi) {
    // Written out rather than left to the floating-point rounding mode, which a library
    // elsewhere in the process may have changed.
    if (!(dpi > 0.0f) || !std::isfinite(dpi)) return 0;
    // Capped so an absurd reading cannot overflow the integer it becomes.
    const double steps = std::min(static_cast<double>(dpi) / 160.0, 1.0e6);
    const double whole = std::floor(steps);
    const double rest = steps - whole;
    long scale = static_cast<long>(whole);
    if (rest > 0.5 || (rest == 0.5 && scale % 2 != 0)) ++scale;
    return static_cast<int>(scale);
}

int ScreenDensity::BannerSizeToPixels(int size, float dpi) { return size * DensityScale(dpi); }

int ScreenDensity::PixelsToBannerSize(int pixels, float dpi) {
    const int scale = DensityScale(dpi);
    return scale == 0 ? 0 : pixels / scale;
}

}  // namespace rt
