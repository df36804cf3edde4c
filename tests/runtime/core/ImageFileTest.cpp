// Pictures decoded from bytes held in memory (covers from the services store): a PNG gives its
// pixels; anything else, or a file that claims a picture too large to hold, gives none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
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

// A 2x1 picture whose second compressed-data chunk claims 1,744,837,135 bytes (0x68001a0f)
// where 16 follow: 96 bytes in all, the signature, the header, a whole first data chunk, the
// lying one and the end chunk.
constexpr uint8_t kLyingChunkPng[96] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xf4, 0x22, 0x7f,
    0x8a, 0x00, 0x00, 0x00, 0x0f, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x98, 0x6d, 0xf0, 0xff,
    0x3f, 0x08, 0x03, 0x00, 0x17, 0x1f, 0x05, 0x93, 0x04, 0xf5, 0xb8, 0x77, 0x68, 0x00, 0x1a, 0x0f,
    0x49, 0x44, 0x41, 0x54, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

#if defined(__SANITIZE_ADDRESS__)
#define ZK_HAS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZK_HAS_ASAN 1
#endif
#endif

#ifdef ZK_HAS_ASAN
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             size_t),
                                                         void (*free_hook)(const volatile void*));

// The largest single allocation made on this thread while `watching`, seen through the
// sanitizer's allocator, which every malloc, realloc and new goes through.
thread_local bool watching = false;
thread_local size_t largest = 0;

size_t LargestAllocationOf(const std::function<void()>& run) {
    static const int installed = __sanitizer_install_malloc_and_free_hooks(
        [](const volatile void*, size_t size) {
            if (watching) largest = std::max(largest, size);
        },
        [](const volatile void*) {});
    EXPECT_NE(installed, 0);
    largest = 0;
    watching = true;
    run();
    watching = false;
    return largest;
}
#endif

TEST(ImageFileDecodePng, RefusesAChunkThatClaimsMoreThanWasGivenWithoutAllocatingIt) {
#ifdef ZK_HAS_ASAN
    rt::ImageFile image;
    const size_t largest = LargestAllocationOf(
        [&] { image = rt::ImageFile::DecodePng(kLyingChunkPng, sizeof kLyingChunkPng); });
    EXPECT_TRUE(image.empty());
    EXPECT_LT(largest, size_t{64} * 1024) << "the chunk's claimed length was allocated";
#else
    EXPECT_TRUE(rt::ImageFile::DecodePng(kLyingChunkPng, sizeof kLyingChunkPng).empty());
    GTEST_SKIP() << "allocations are only observed under the address sanitizer";
#endif
}

// The chunk walk refuses what cannot be whole and lets through what a real encoder writes,
// however well it compresses.
TEST(ImageFileDecodePng, WalksTheChunksBeforeDecoding) {
    const std::vector<uint8_t> good = Png(5, 3);
    // Chunk lengths sit at 8 (header), 33 (the first data chunk).
    const auto withLength = [&](size_t at, uint32_t length) {
        std::vector<uint8_t> png = good;
        for (int i = 0; i < 4; ++i) png[at + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
        return png;
    };
    const uint32_t dataLength = (uint32_t{good[33]} << 24) | (uint32_t{good[34]} << 16) |
                                (uint32_t{good[35]} << 8) | good[36];
    std::vector<uint8_t> noEnd(good.begin(), good.end() - 12);
    // A 2048x2048 header over the same few bytes of compressed rows.
    std::vector<uint8_t> bigRows = good;
    ClaimSize(bigRows, 2048, 2048);
    std::vector<uint8_t> emptyFirstData = good;
    const uint8_t emptyData[12] = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xaf, 0x06, 0x1e};
    emptyFirstData.insert(emptyFirstData.begin() + 33, emptyData, emptyData + 12);
    std::vector<uint8_t> noData = good;
    noData.erase(noData.begin() + 33, noData.begin() + 33 + 12 + dataLength);
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> bad = {
        {"data chunk one byte past the end", withLength(33, dataLength + 13)},
        {"data chunk over 2^31", withLength(33, 0x80000000u)},
        {"header not 13 bytes", withLength(8, 14)},
        {"no end chunk", noEnd},
        {"rows the data cannot hold", bigRows},
        {"no data chunk", noData},
        {"empty first data chunk", emptyFirstData},
    };
    for (const auto& [what, png] : bad)
        EXPECT_TRUE(rt::ImageFile::DecodePng(png.data(), png.size(), 2048).empty()) << what;

    // One colour over 1024x1024 compresses far below the 4 MB of its pixels.
    const std::vector<uint8_t> flat(size_t{1024} * 1024 * 4, 0x40);
    const std::vector<uint8_t> dense = rt::ImageFile::EncodePng(1024, 1024, flat.data());
    ASSERT_FALSE(dense.empty());
    const rt::ImageFile image = rt::ImageFile::DecodePng(dense.data(), dense.size(), 2048);
    ASSERT_EQ(image.width, 1024);
    EXPECT_EQ(image.rgba, flat);
    std::vector<uint8_t> trailing = good;
    trailing.insert(trailing.end(), {'x', 'y', 'z'});
    EXPECT_FALSE(rt::ImageFile::DecodePng(trailing.data(), trailing.size()).empty())
        << "bytes after the end chunk are not read";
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
