/*
 * Turns the raw text of a request into the fields the routes read, and offers the lookups they
 * read them with. SetTarget splits a target at its delimiters first and only then hands each piece
 * to PercentDecode, so an encoded delimiter stays data. The lookups scan the pairs in order, so
 * the earliest of several equal names wins where one value is wanted. EscapeForLog stands apart
 * and prepares text bound for a log.
 */
#include "services/HttpMessage.h"

#include <cstdio>

namespace svc {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

const std::string* HttpRequest::Header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (EqualsIgnoreCase(k, name)) return &v;
    return nullptr;
}

bool HttpRequest::HasParam(std::string_view key) const {
    for (const auto& [k, v] : query)
        if (k == key) return true;
    return false;
}

std::string HttpRequest::Param(std::string_view key) const {
    for (const auto& [k, v] : query)
        if (k == key) return v;
    return {};
}

std::vector<std::string> HttpRequest::Params(std::string_view key) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : query)
        if (k == key) out.push_back(v);
    return out;
}

std::string PercentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both digits must lie inside the text: for "%41" at i = 0, 2 < 3 holds, while a trailing
        // "%4" falls through and is copied literally. Decoding is a single pass, so "%2541" gives
        // "%41" and not "A".
        if (c == '%' && i + 2 < text.size()) {
            const int hi = HexDigit(text[i + 1]);
            const int lo = HexDigit(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(plusIsSpace && c == '+' ? ' ' : c);
    }
    return out;
}

void SetTarget(HttpRequest& request, std::string_view target) {
    const std::size_t q = target.find('?');
    request.path = PercentDecode(target.substr(0, q), false);
    request.query.clear();
    if (q == std::string_view::npos) return;
    std::string_view rest = target.substr(q + 1);
    // A fragment never reaches a server, but one sent anyway is not part of the query.
    rest = rest.substr(0, rest.find('#'));
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        if (!pair.empty()) {
            // Only the first '=' splits, so "a=b=c" gives a the value "b=c". "a" and "a=" both
            // give an empty value; HasParam tells them from an absent key, which Param cannot.
            const std::size_t eq = pair.find('=');
            request.query.emplace_back(PercentDecode(pair.substr(0, eq), true),
                                       eq == std::string_view::npos
                                           ? std::string()
                                           : PercentDecode(pair.substr(eq + 1), true));
        }
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
}

std::string EscapeForLog(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == '\\') {
            // Room for a backslash, 'x', two digits and the terminating zero. The unsigned cast
            // above keeps a byte such as 0xE9 from turning negative and passing the c < 0x20 test.
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

}  // namespace svc
