#pragma once
// A score change as instances announce it to each other: "BOARD VERSION ACCOUNT SCORE
// ACHIEVED", the board's id and four decimal integers. It arrives from the database, which
// any client with access to it can write to, so a reader takes only what it can apply.
#include <cstdint>
#include <string>
#include <string_view>

namespace svc {

struct ScoreChange {
    std::string board;
    std::int64_t version = 0;  // the board's version this change made, from 1
    std::int64_t account = 0;
    std::int64_t score = 0;  // within kMinScore..kMaxScore
    std::int64_t achieved = 0;
};

std::string FormatScoreChange(const ScoreChange& change);
// False, leaving `out` unspecified, for anything but one well-formed change.
bool ParseScoreChange(std::string_view text, ScoreChange& out);

}  // namespace svc
