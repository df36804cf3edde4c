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

namespace {

uint32_t Be32(const uint8_t* at) {
    return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) |
           uint32_t{at[3]};
}

// A chunk's data may be at most 2^31 - 1 bytes long.
constexpr uint32_t kMaxChunkLength = 0x7fffffffu;
// Deflate turns one byte of compressed data into at most 1032 bytes (a 258-byte copy for every
// two bits), so compressed chunks of n bytes can never fill more than 1032 * n bytes of rows.
constexpr uint64_t kMaxInflateRatio = 1032;

// stb sizes its buffers by what the chunks claim before it reads them: the compressed data's
// buffer by a chunk's length, the rows by the header's size. So before stb sees the bytes, every
// chunk up to the end chunk must lie inside them, and the compressed data must be able to hold
// the rows the header declares; what stb then allocates is bounded by a multiple of the input.
bool ChunksWithin(const uint8_t* bytes, size_t size) {
    // The header chunk, which the caller has found at its place: 13 bytes of data.
    if (size < 33 || Be32(bytes + 8) != 13) return false;
    const uint64_t width = Be32(bytes + 16);
    const uint64_t height = Be32(bytes + 20);
    const uint64_t depth = bytes[24];
    uint64_t channels = 0;
    switch (bytes[25]) {
        case 0:
            channels = 1;
            break;  // grey
        case 2:
            channels = 3;
            break;  // red, green, blue
        case 3:
            channels = 1;
            break;  // palette index
        case 4:
            channels = 2;
            break;  // grey and alpha
        case 6:
            channels = 4;
            break;  // red, green, blue and alpha
        default:
            return false;
    }
    if (depth == 0 || depth > 16 || width == 0 || height == 0) return false;

    uint64_t compressed = 0;
    // Each pass moves past at least the 12 bytes of a chunk's length, type and check value.
    for (size_t at = 8; size - at >= 12;) {
        const uint32_t length = Be32(bytes + at);
        if (length > kMaxChunkLength || length > size - at - 12) return false;
        const uint8_t* type = bytes + at + 4;
        if (std::memcmp(type, "IDAT", 4) == 0) {
            // stb would copy an empty first data chunk into a buffer it has not made yet.
            if (length == 0 && compressed == 0) return false;
            compressed += length;
        }
        if (std::memcmp(type, "IEND", 4) == 0) {
            // The rows without their filter bytes, which every layout (interlaced or not) holds
            // at the least.
            const uint64_t rowBytes = (width * channels * depth + 7) / 8;
            return compressed > 0 && rowBytes <= compressed * kMaxInflateRatio / height;
        }
        at += 12 + size_t{length};
    }
    return false;  // no end chunk inside the bytes: cut short
}

// Any picture stb reads, as RGBA: decoded as a file in memory, the one stb path that both the
// game's own files and pictures from outside go through. Empty when stb refuses it.
ImageFile DecodeRgba(const void* bytes, size_t size) {
    ImageFile image;
    FILE* file = fmemopen(const_cast<void*>(bytes), size, "rb");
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

}  // namespace

ImageFile ImageFile::Load(const std::string& path) {
    ImageFile image;
    // Through the runtime's reader, like every data file, so a size limit holds and a phone
    // can serve the bytes from its app package.
    std::string bytes;
    std::string error;
    if (ReadFileWithin(path, bytes, error, ReadLimits{}) != ReadStatus::Ok || bytes.empty() ||
        bytes.size() > static_cast<size_t>(INT32_MAX))
        return image;
    return DecodeRgba(bytes.data(), bytes.size());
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
    const uint32_t side = static_cast<uint32_t>(std::max(maxSide, 0));
    const uint32_t width = Be32(bytes + 16);
    const uint32_t height = Be32(bytes + 20);
    if (width == 0 || height == 0 || width > side || height > side) return image;
    if (!ChunksWithin(bytes, size)) return image;
    return DecodeRgba(bytes, size);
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
