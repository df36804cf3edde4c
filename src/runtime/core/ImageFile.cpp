#include "runtime/core/ImageFile.h"

// The implementations stay private to this file so that they can never clash with another
// copy of stb linked into the game (libstb ships one too).
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "runtime/core/TextFile.h"

namespace rt {

ImageFile ImageFile::Load(const std::string& path) {
    ImageFile image;
    // Through the runtime's reader, like every data file, so a size limit holds and a phone
    // can serve the bytes from its app package.
    std::string bytes;
    std::string error;
    if (ReadFileWithin(path, bytes, error, ReadLimits{}) != ReadStatus::Ok || bytes.empty() ||
        bytes.size() > static_cast<size_t>(INT32_MAX))
        return image;
    // Decoded as a file in memory, through the same stb path as DecodePng.
    FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
    if (!file) return image;
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_file(file, &w, &h, &channels, 4);
    std::fclose(file);
    if (!pixels) return image;
    image.width = w;
    image.height = h;
    image.rgba.assign(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    stbi_image_free(pixels);
    return image;
}

ImageFile ImageFile::DecodePng(const uint8_t* bytes, size_t size, int maxSide) {
    ImageFile image;
    // The size is read from the header chunk, which a PNG must open with, before anything is
    // allocated for the pixels.
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (!bytes || size < 24 || size > static_cast<size_t>(INT32_MAX)) return image;
    if (std::memcmp(bytes, kSignature, sizeof kSignature) != 0 ||
        std::memcmp(bytes + 12, "IHDR", 4) != 0)
        return image;
    const auto be32 = [&](size_t at) {
        return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) |
               (uint32_t{bytes[at + 2]} << 8) | uint32_t{bytes[at + 3]};
    };
    const uint32_t side = static_cast<uint32_t>(std::max(maxSide, 0));
    if (be32(16) == 0 || be32(20) == 0 || be32(16) > side || be32(20) > side) return image;
    // Read as a file, through the same stb path as Load.
    FILE* file = fmemopen(const_cast<uint8_t*>(bytes), size, "rb");
    if (!file) return image;
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_file(file, &w, &h, &channels, 4);
    std::fclose(file);
    if (!pixels) return image;
    image.width = w;
    image.height = h;
    image.rgba.assign(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    stbi_image_free(pixels);
    return image;
}

bool ImageFile::SavePng(const std::string& path, int width, int height, const uint8_t* rgba) {
    if (width <= 0 || height <= 0 || !rgba) return false;
    return stbi_write_png(path.c_str(), width, height, 4, rgba, width * 4) != 0;
}

std::vector<uint8_t> ImageFile::EncodePng(int width, int height, const uint8_t* rgba) {
    std::vector<uint8_t> png;
    if (width <= 0 || height <= 0 || !rgba) return png;
    const auto append = [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        const auto* bytes = static_cast<const uint8_t*>(data);
        out->insert(out->end(), bytes, bytes + size);
    };
    if (stbi_write_png_to_func(append, &png, width, height, 4, rgba, width * 4) == 0) png.clear();
    return png;
}

}  // namespace rt
