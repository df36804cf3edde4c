#pragma once
#include <charconv>
#include <string>

// A HUD number: at least two digits, a minus sign in front of negatives, longer numbers in
// full (7 -> "07", -5 -> "-05", 123 -> "123"). Drawn several times a frame, so it formats
// without printf.
inline std::string TwoDigits(int v) {
    char buf[16];
    char* p = buf;
    long long n = v;
    if (n < 0) {
        *p++ = '-';
        n = -n;
    }
    if (n < 10) *p++ = '0';
    p = std::to_chars(p, buf + sizeof buf, n).ptr;
    return std::string(buf, p);
}
