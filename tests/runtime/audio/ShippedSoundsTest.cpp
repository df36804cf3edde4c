#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace rt {
namespace {

uint32_t U32(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t U16(const char* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Every sound the game names must ship in the one format the mixer is tuned for, and stay
// small enough to load at once.
TEST(ShippedSounds, AreSmallMono16Bit22kWavs) {
    for (const char* name : {"start", "win", "lose", "end", "coin", "punch", "kick", "swing",
                             "damage", "down", "jump", "wind", "defence"}) {
        const auto file =
            std::filesystem::path(ZK_ASSET_DIR) / "sounds" / (std::string(name) + ".wav");
        SCOPED_TRACE(file.string());
        ASSERT_TRUE(std::filesystem::exists(file));
        const auto size = std::filesystem::file_size(file);
        EXPECT_LE(size, 70u * 1024u);
        std::ifstream in(file, std::ios::binary);
        char h[44];
        ASSERT_TRUE(in.read(h, sizeof h));
        ASSERT_EQ(std::string(h, 4), "RIFF");
        ASSERT_EQ(std::string(h + 8, 8), "WAVEfmt ");
        EXPECT_EQ(U16(h + 20), 1) << "PCM";
        EXPECT_EQ(U16(h + 22), 1) << "channels";
        EXPECT_EQ(U32(h + 24), 22050u) << "rate";
        EXPECT_EQ(U16(h + 34), 16) << "bits";
        const double seconds = static_cast<double>(size - 44) / (22050.0 * 2.0);
        EXPECT_GT(seconds, 0.05);
        EXPECT_LE(seconds, 1.5);
    }
}

}  // namespace
}  // namespace rt
