#include <gtest/gtest.h>

#include <limits>

#include "runtime/platform/ScreenDensity.h"

namespace {

struct DensityCase {
    float dpi;
    int scale;
};

// Halves go to the even neighbour, so 1.5 and 2.5 steps both give 2.
TEST(ScreenDensity, ScaleRoundsHalvesToEven) {
    const DensityCase cases[] = {{79, 0},  {80, 0},  {81, 1},  {120, 1}, {160, 1}, {239, 1},
                                 {240, 2}, {320, 2}, {400, 2}, {401, 3}, {480, 3}, {560, 4},
                                 {640, 4}, {720, 4}, {0, 0},   {-160, 0}};
    for (const DensityCase& c : cases)
        EXPECT_EQ(rt::ScreenDensity::DensityScale(c.dpi), c.scale) << c.dpi;
}

TEST(ScreenDensity, NonsenseReadingsHaveScaleZero) {
    EXPECT_EQ(rt::DensityScale(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(rt::DensityScale(-std::numeric_limits<float>::infinity()), 0);
    EXPECT_EQ(rt::DensityScale(std::numeric_limits<float>::infinity()), 0);
    EXPECT_GT(rt::DensityScale(std::numeric_limits<float>::max()), 0);  // capped, never overflowing
}

struct BannerCase {
    float dpi;
    int size;
    int pixels;      // size to pixels
    int fromPixels;  // `size` read back as pixels to a banner size
};

TEST(ScreenDensity, BannerSizesScaleBothWays) {
    const BannerCase cases[] = {
        {160, 50, 50, 50},   // scale 1
        {240, 50, 100, 25},  // scale 2
        {400, 90, 180, 45},  // scale 2
        {480, 50, 150, 16},  // scale 3: 50 / 3 truncates
        {560, 50, 200, 12},  // scale 4: 50 / 4 truncates
        {79, 50, 0, 0},      // scale 0: nothing to divide by
        {0, 7, 0, 0},
    };
    for (const BannerCase& c : cases) {
        EXPECT_EQ(rt::ScreenDensity::BannerSizeToPixels(c.size, c.dpi), c.pixels) << c.dpi;
        EXPECT_EQ(rt::ScreenDensity::PixelsToBannerSize(c.size, c.dpi), c.fromPixels) << c.dpi;
        EXPECT_EQ(rt::BannerSizeToPixels(c.size, c.dpi), c.pixels) << c.dpi;
        EXPECT_EQ(rt::PixelsToBannerSize(c.size, c.dpi), c.fromPixels) << c.dpi;
    }
}

}  // namespace
