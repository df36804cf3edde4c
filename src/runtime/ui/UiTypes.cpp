/*
 * Estimates text width without a font, counting UTF-8 code points instead of bytes.
 */
#include "runtime/ui/UiTypes.h"

namespace rt {

float UiPainter::TextWidth(const std::string& text, float pixelSize) {
    size_t codePoints = 0;
    for (unsigned char c : text) codePoints += (c & 0xC0) != 0x80 ? 1 : 0;
    return 0.55f * pixelSize * static_cast<float>(codePoints);
}

}  // namespace rt
