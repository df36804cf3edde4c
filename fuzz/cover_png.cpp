// Saved-game covers as the services store hands them back: PNG bytes another device (or a
// hostile server) stored. Decoding them at the picker's side limit must never crash, read out of
// bounds or allocate beyond a multiple of the bytes given, and a picture it gives is whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "game/scenes/ServicesScreens.h"
#include "runtime/core/ImageFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr int kSide = ServicesScreens::kMaxCoverSide;
    const rt::ImageFile picture = rt::ImageFile::DecodePng(data, size, kSide);
    if (picture.empty()) {
        if (!picture.rgba.empty()) abort();
        return 0;
    }
    if (picture.width > kSide || picture.height > kSide) abort();
    if (picture.rgba.size() != static_cast<size_t>(picture.width) * picture.height * 4) abort();
    return 0;
}
