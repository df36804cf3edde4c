// Pictures decoded from bytes held in memory (covers from the services store): a PNG gives its
// pixels; anything else, or a file that claims a picture too large to hold, gives none.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/core/ImageFile.h"

namespace {

std::vector<uint8_t> Png(int w, int h) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 7);
    return rt::ImageFile::EncodePng(w, h, rgba.data());
}

// The big-endian width and height in the IHDR chunk, right after the signature and the chunk head.
void ClaimSize(std::vector<uint8_t>& png, uint32_t w, uint32_t h) {
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<uint8_t>(w >> (24 - 8 * i));
        png[20 + i] = static_cast<uint8_t>(h >> (24 - 8 * i));
    }
}

TEST(ImageFileDecodePng, GivesThePixelsOfAPngAndNothingOfAnythingElse) {
    const std::vector<uint8_t> good = Png(5, 3);
    const rt::ImageFile image = rt::ImageFile::DecodePng(good.data(), good.size());
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(image.width, 5);
    EXPECT_EQ(image.height, 3);
    ASSERT_EQ(image.rgba.size(), 5u * 3u * 4u);
    EXPECT_EQ(image.rgba[7], 49);

    std::vector<uint8_t> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    std::vector<uint8_t> signatureOnly(good.begin(), good.begin() + 8);
    signatureOnly.resize(64, 0xAB);
    std::vector<uint8_t> huge = good;
    ClaimSize(huge, 100000, 100000);
    std::vector<uint8_t> overLimit = Png(40, 10);
    const std::vector<std::vector<uint8_t>> bad = {
        {}, {'n', 'o', 'p', 'e'}, truncated, signatureOnly, huge};
    for (size_t i = 0; i < bad.size(); ++i)
        EXPECT_TRUE(rt::ImageFile::DecodePng(bad[i].data(), bad[i].size()).empty()) << "case " << i;
    EXPECT_TRUE(rt::ImageFile::DecodePng(overLimit.data(), overLimit.size(), 32).empty());
    EXPECT_FALSE(rt::ImageFile::DecodePng(overLimit.data(), overLimit.size(), 40).empty());
    EXPECT_TRUE(rt::ImageFile::DecodePng(nullptr, 10).empty());
}

}  // namespace

// Image files (textures, screenshots) are read through the runtime's reader: a PNG on disk
// gives its pixels, and a missing, empty or foreign file, or a folder, gives none.
#include "runtime/platform/TempDir.h"

namespace {

TEST(ImageFileLoad, ReadsAPngFileAndRefusesAnythingElse) {
    rt::test::TempDir dir;
    const std::vector<uint8_t> png = Png(5, 3);
    rt::test::WriteBytes(dir / "good.png", std::string(png.begin(), png.end()));
    const rt::ImageFile image = rt::ImageFile::Load((dir / "good.png").string());
    EXPECT_EQ(image.width, 5);
    EXPECT_EQ(image.height, 3);
    EXPECT_EQ(image.rgba, rt::ImageFile::DecodePng(png.data(), png.size()).rgba);

    rt::test::WriteBytes(dir / "empty.png", "");
    rt::test::WriteBytes(dir / "text.png", "not a picture");
    std::filesystem::create_directories(dir / "folder.png");
    for (const char* name : {"missing.png", "empty.png", "text.png", "folder.png"})
        EXPECT_TRUE(rt::ImageFile::Load((dir / name).string()).empty()) << name;
}

}  // namespace
