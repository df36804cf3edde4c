/*
 * Writes a score change as one line of text for instances to exchange, and reads such a line back.
 * ParseScoreChange consumes the text from the left through Field and Number, which shorten the
 * same rest; a full parse must leave it empty. Formatting does not check its input.
 */
#include "services/ScoreChange.h"

#include <algorithm>
#include <charconv>

#include "services/ServicesStore.h"

namespace svc {

std::string FormatScoreChange(const ScoreChange& c) {
    return c.board + " " + std::to_string(c.version) + " " + std::to_string(c.account) + " " +
           std::to_string(c.score) + " " + std::to_string(c.achieved);
}

namespace {

// The next blank-separated field, or false when there is none or it is empty.
bool Field(std::string_view& rest, std::string_view& field) {
    // From "b1 3 7" this takes "b1" and leaves "3 7"; two blanks in a row make an empty field,
    // which fails.
    const std::size_t end = rest.find(' ');
    field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return !field.empty();
}

bool Number(std::string_view& rest, std::int64_t& out) {
    std::string_view field;
    if (!Field(rest, field)) return false;
    // from_chars accepts a minus but no plus or leading blank, and it reports overflow; the end
    // check refuses "12x".
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), out);
    return ec == std::errc() && end == field.data() + field.size();
}

}  // namespace

bool ParseScoreChange(std::string_view text, ScoreChange& out) {
    // After the last field a trailing blank would leave rest empty, just as the proper end does,
    // so it is refused here.
    if (text.empty() || text.back() == ' ') return false;
    std::string_view rest = text;
    std::string_view board;
    if (!Field(rest, board) || board.size() > kMaxIdBytes) return false;
    const bool plain = std::all_of(board.begin(), board.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.' || c == '_' || c == '~';
    });
    if (!plain) return false;
    out.board = std::string(board);
    if (!Number(rest, out.version) || !Number(rest, out.account) || !Number(rest, out.score) ||
        !Number(rest, out.achieved) || !rest.empty())
        return false;
    return out.version >= 1 && out.score >= kMinScore && out.score <= kMaxScore;
}

}  // namespace svc
