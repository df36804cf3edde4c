#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace rt {

// 8-bit RGBA pixels, top row first.
struct ImageFile {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;

    bool empty() const { return width <= 0 || height <= 0; }

    // Any format stb_image reads; an empty image when the file is missing or unreadable.
    static ImageFile Load(const std::string& path);
    // A PNG held in memory; an empty image when the bytes are not one, when it claims either
    // side over `maxSide` pixels (a small file may declare a huge picture), or when a chunk
    // claims more bytes than were given or the compressed data could not hold the declared
    // rows. What it allocates is bounded by a multiple of `size`.
    static ImageFile DecodePng(const uint8_t* bytes, size_t size, int maxSide = 4096);
    // `rgba` is width * height * 4 bytes, top row first.
    static bool SavePng(const std::string& path, int width, int height, const uint8_t* rgba);
    // The PNG bytes of the same; empty when the picture is empty or cannot be encoded.
    static std::vector<uint8_t> EncodePng(int width, int height, const uint8_t* rgba);
};

}  // namespace rt
