#pragma once

namespace rt {

// Screen density in the platform's steps of 160 dpi, and the banner sizes that ad slots are
// measured in. A banner size is density-independent: it becomes pixels by the density scale.
class ScreenDensity {
  public:
    // dpi / 160 rounded to the nearest integer, halves to the even one (240 -> 2, 400 -> 2,
    // 560 -> 4), so a scale never flips between two neighbours at a half. A dpi that is not a
    // positive number has scale 0.
    static int DensityScale(float dpi);
    static int BannerSizeToPixels(int size, float dpi);
    // Truncates; 0 when the scale is 0, since nothing sensible divides by it.
    static int PixelsToBannerSize(int pixels, float dpi);
};

inline int DensityScale(float dpi) { return ScreenDensity::DensityScale(dpi); }
inline int BannerSizeToPixels(int size, float dpi) {
    return ScreenDensity::BannerSizeToPixels(size, dpi);
}
inline int PixelsToBannerSize(int pixels, float dpi) {
    return ScreenDensity::PixelsToBannerSize(pixels, dpi);
}

}  // namespace rt
