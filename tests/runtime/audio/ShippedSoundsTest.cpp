#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace rt {
namespace {

// Copying with memcpy avoids a misaligned read; the bytes are taken in the host's order, which
// matches WAV's on little-endian machines.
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

void ExpectShippedWav(const std::string& name, double maxSeconds, uintmax_t maxBytes) {
    const auto file = std::filesystem::path(ZK_ASSET_DIR) / "sounds" / (name + ".wav");
    SCOPED_TRACE(file.string());
    ASSERT_TRUE(std::filesystem::exists(file));
    const auto size = std::filesystem::file_size(file);
    EXPECT_LE(size, maxBytes);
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
    EXPECT_LE(seconds, maxSeconds);
}

// Every sound the game names must ship in the one format the mixer is tuned for, and stay
// small enough to load at once.
TEST(ShippedSounds, AreSmallMono16Bit22kWavs) {
    for (const char* name : {"start", "win", "lose", "end", "coin", "punch", "kick", "swing",
                             "damage", "down", "jump", "wind", "defence", "button", "dialog"}) {
        ExpectShippedWav(name, 1.5, 70u * 1024u);
    }
}

// The music loops stream in the same format; a few seconds each keeps the package small.
TEST(ShippedSounds, MusicLoopsAreShortMono16Bit22kWavs) {
    for (const char* name : {"lobby_music", "match_music"}) {
        ExpectShippedWav(name, 10.0, 450u * 1024u);
    }
}

}  // namespace
}  // namespace rt
