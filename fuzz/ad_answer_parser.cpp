// Answers of the ad endpoint as a server (or anyone between it and the game) could send them:
// reading one must never crash or read out of bounds, a fill always carries creative bytes,
// and decoding those bytes as the SDK does must fail cleanly on anything that is not a PNG.
// The first byte picks the HTTP status; the rest is the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "runtime/ads/AdSources.h"
#include "runtime/ads/AdsSdk.h"
#include "runtime/core/ImageFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static constexpr long kStatuses[] = {200, 204, 500, 404, 302, 503};
    const long status = kStatuses[data[0] % (sizeof kStatuses / sizeof kStatuses[0])];
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    const rt::AdFetchResult r = rt::ParseAdAnswer(status, body);
    if (r.ok && (status != 200 || r.png.empty())) abort();
    if (!r.ok && r.message.empty()) abort();
    if (r.ok) {
        const rt::ImageFile picture =
            rt::ImageFile::DecodePng(r.png.data(), r.png.size(), rt::AdsSdk::kMaxCreativeSide);
        if (!picture.empty() &&
            picture.rgba.size() != static_cast<size_t>(picture.width) * picture.height * 4)
            abort();
        (void)rt::AdsSdk::OpenableLink(r.link);
    }
    return 0;
}
