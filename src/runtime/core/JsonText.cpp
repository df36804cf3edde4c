#include "runtime/core/JsonText.h"

namespace rt {
namespace {

// nlohmann prefixes its messages with an exception id that means nothing to a player.
std::string PlainParseError(const std::string& what) {
    auto close = what.find("] ");
    return close == std::string::npos ? what : what.substr(close + 2);
}

}  // namespace

JsonParseResult ParseJson(std::string_view text, nlohmann::json& doc, bool ignoreComments) {
    JsonParseResult result;
    bool tooDeep = false;
    // The parser itself keeps its nesting on the heap; the callback drops every container
    // past the limit before it is built, so nothing deep ever exists as a value.
    const nlohmann::json::parser_callback_t limitDepth =
        [&tooDeep](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
            if ((event == nlohmann::json::parse_event_t::object_start ||
                 event == nlohmann::json::parse_event_t::array_start) &&
                depth >= kMaxJsonDepth) {
                tooDeep = true;
                return false;
            }
            return true;
        };
    nlohmann::json parsed;
    try {
        parsed = nlohmann::json::parse(text, limitDepth, true, ignoreComments);
    } catch (const nlohmann::json::parse_error& e) {
        doc = nullptr;
        result.error = PlainParseError(e.what());
        return result;
    }
    if (tooDeep) {
        doc = nullptr;
        result.tooDeep = true;
        result.error = "it is nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        return result;
    }
    doc = std::move(parsed);
    result.ok = true;
    return result;
}

nlohmann::json ParseJsonOrDiscarded(std::string_view text, bool ignoreComments) {
    nlohmann::json doc;
    if (!ParseJson(text, doc, ignoreComments).ok)
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return doc;
}

}  // namespace rt
