/*
 * Reads version texts into numbers and builds the texts and links that the update prompt needs.
 * Parsing trims the text, checks its shape by hand and only then converts it, so the caller's
 * number is written on success alone. No function keeps state between calls, so they can be used
 * in any order.
 */
#include "game/lobby/StoreVersionCheck.h"

#include <cctype>
#include <charconv>
#include <cstdio>

namespace {
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// digits+ ( '.' digits+ )?
bool IsPlainDecimal(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && IsDigit(s[i])) ++i;
    if (i == 0) return false;
    if (i == s.size()) return true;
    if (s[i] != '.') return false;
    const size_t fraction = ++i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    // A dot needs a digit after it: for "1." both fraction and i are 2, so the text is refused.
    return i > fraction && i == s.size();
}
}  // namespace

bool StoreVersionCheck::ParseVersion(std::string_view text, float& out) {
    const std::string_view s = Trim(text);
    if (!IsPlainDecimal(s)) return false;
    float v = 0.0f;
    const auto [end, ec] =
        std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    // A very long run of digits passes the shape check but can exceed float's range; from_chars
    // then reports an error and out keeps its old value.
    if (ec != std::errc() || end != s.data() + s.size()) return false;
    out = v;
    return true;
}

std::string StoreVersionCheck::FormatVersion(float v) {
    char buf[32];
    // Seven digits hide float rounding: 1.1f widened to double is about 1.10000002 and still
    // prints as 1.1.
    std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(v));
    return buf;
}

std::string StoreVersionCheck::PromptTitle(float appVersion, float marketVersion) {
    return " Version " + FormatVersion(appVersion) + " -> " + FormatVersion(marketVersion);
}

std::string StoreVersionCheck::CompareLine(float marketVersion, float appVersion) {
    return "<color=red>MarketVer : </color> " + FormatVersion(marketVersion) +
           " -- <color=red>AppVer : </color> " + FormatVersion(appVersion);
}

std::string StoreVersionCheck::StoreLink(std::string_view packageName) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string link = "market://details?id=";
    for (const char ch : packageName) {
        // A signed char above 0x7F would be negative, which isalnum does not allow and which would
        // spoil the kHex index.
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '.' || c == '_' || c == '-' || c == '~') {
            link += ch;
        } else {
            // High half first: '&' is 0x26 and becomes %26.
            link += '%';
            link += kHex[c >> 4];
            link += kHex[c & 0x0F];
        }
    }
    return link;
}

bool StoreVersionCheck::IsWebAddress(std::string_view url) {
    for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
        // The strict comparison refuses a bare scheme with nothing after it.
        if (url.size() > scheme.size() && url.substr(0, scheme.size()) == scheme) return true;
    }
    return false;
}

std::string StoreVersionCheck::LogSafe(std::string_view text) {
    std::string out;
    for (const char ch : text.substr(0, kLoggedChars)) {
        const auto c = static_cast<unsigned char>(ch);
        out += (c < 0x20 || c == 0x7F) ? '?' : ch;
    }
    if (text.size() > kLoggedChars) out += "...";
    return out;
}
