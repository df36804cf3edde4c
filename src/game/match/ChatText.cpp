#include "game/match/ChatText.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "runtime/ui/Label.h"

namespace chattext {

int Rows(const rt::Label& label) {
    if (label.fontSize <= 0.0f) return 2;
    return std::max(2, static_cast<int>(std::floor(label.size.y / label.fontSize)));
}

// Widths are judged by code points at a generous average glyph width, since the panel is
// filled before anything is drawn (and a headless run never draws).
constexpr float kGlyphWidth = 0.6f;

std::string Rows(const rt::Label& label, const std::string& line) {
    const size_t fit =
        label.fontSize > 0.0f
            ? std::max<size_t>(8,
                               static_cast<size_t>(label.size.x / (kGlyphWidth * label.fontSize)))
            : line.size();
    // Byte offsets of each code point, so that a row never splits a character.
    std::vector<size_t> starts;
    for (size_t i = 0; i < line.size(); ++i)
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) starts.push_back(i);
    starts.push_back(line.size());
    std::string out;
    size_t from = 0;  // index into starts
    // The blank before each row takes one glyph of its width.
    const size_t perRow = fit > 1 ? fit - 1 : 1;
    while (from + 1 < starts.size()) {
        size_t to = std::min(from + perRow, starts.size() - 1);
        if (to < starts.size() - 1) {
            // Break after the last space in the row's second half, when there is one.
            for (size_t k = to; k > from + perRow / 2; --k) {
                if (line[starts[k]] == ' ') {
                    to = k;
                    break;
                }
            }
        }
        std::string row = line.substr(starts[from], starts[to] - starts[from]);
        while (!out.empty() && !row.empty() && row.front() == ' ') row.erase(0, 1);
        out += "\n " + row;
        from = to;
        while (from + 1 < starts.size() && line[starts[from]] == ' ') ++from;
    }
    if (out.empty()) out = "\n ";
    return out;
}

void Append(rt::Label& label, const std::string& line) {
    std::string& text = label.text;
    text += Rows(label, line);
    // Keep the newest lines: cut in front of the n-th line break from the end.
    const int keep = Rows(label) - 1;
    int seen = 0;
    for (size_t i = text.size(); i-- > 0;) {
        if (text[i] != '\n') continue;
        if (++seen == keep) {
            if (i > 0) text.erase(0, i);
            return;
        }
    }
}

}  // namespace chattext
