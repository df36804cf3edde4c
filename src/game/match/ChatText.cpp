#include "game/match/ChatText.h"

#include <algorithm>
#include <cmath>

#include "runtime/ui/Label.h"

namespace chattext {

int Rows(const rt::Label& label) {
    if (label.fontSize <= 0.0f) return 2;
    return std::max(2, static_cast<int>(std::floor(label.size.y / label.fontSize)));
}

void Append(rt::Label& label, const std::string& line) {
    std::string& text = label.text;
    text += "\n " + line;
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
