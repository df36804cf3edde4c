// The version page's answer as any server could send it, read the way the lobby reads it: the
// logged excerpt must hold no control character and stay short, the body reads as a version only
// when it is a plain non-negative decimal, and the prompt built from it must not crash.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "game/lobby/StoreVersionCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view page(reinterpret_cast<const char*>(data), size);

    const std::string logged = StoreVersionCheck::LogSafe(page);
    if (logged.size() > StoreVersionCheck::kLoggedChars + 3) abort();
    for (const char ch : logged) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) abort();
    }

    float market = -1.0f;
    if (!StoreVersionCheck::ParseVersion(page, market)) {
        if (market != -1.0f) abort();  // a refused page leaves the value alone
        return 0;
    }
    if (!std::isfinite(market) || market < 0.0f) abort();
    const std::string title = StoreVersionCheck::PromptTitle(1.1f, market);
    const std::string line = StoreVersionCheck::CompareLine(market, 1.1f);
    if (title.empty() || line.empty()) abort();
    return 0;
}
