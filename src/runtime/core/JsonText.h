#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace rt {

// Nesting deeper than this is refused. Every file the game reads is a few levels deep; code
// that walks, copies, merges or prints a document recurses once per level, so a document
// nested hundreds of thousands deep would overflow the stack long after parsing succeeded.
inline constexpr int kMaxJsonDepth = 64;

struct JsonParseResult {
    bool ok = false;
    bool tooDeep = false;  // parsed as JSON, but nested deeper than kMaxJsonDepth
    std::string error;     // one plain phrase: "syntax error while parsing ... at line 2, column 1"
};

// Parses `text` into `doc`, refusing nesting deeper than kMaxJsonDepth. On failure `doc` is
// left null and the result says why.
JsonParseResult ParseJson(std::string_view text, nlohmann::json& doc, bool ignoreComments = false);

// The same as a value: discarded on any failure, like nlohmann's parse without exceptions.
nlohmann::json ParseJsonOrDiscarded(std::string_view text, bool ignoreComments = false);

}  // namespace rt
