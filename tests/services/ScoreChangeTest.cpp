#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/ScoreChange.h"
#include "services/ServicesStore.h"

namespace {

// What an instance takes from the change feed, where anyone who may write to the database
// can put any text: one well-formed change, and nothing else.
TEST(ScoreChange, OnlyAWellFormedChangeIsTaken) {
    struct Case {
        std::string text;
        bool taken;
    };
    const std::string max = std::to_string(svc::kMaxScore);
    const std::vector<Case> cases{
        {"ranking 12 7 900 1800000000000", true},
        {"ranking 1 7 -" + max + " 0", true},
        {"ranking 1 7 " + max + "1 0", false},  // beyond the scores a board takes
        {"ranking 0 7 900 1", false},           // versions start at 1
        {"ranking 12 7 900", false},
        {"ranking 12 7 900 1 2", false},
        {"ranking 12 7 900 1 ", false},
        {"ranking  12 7 900 1", false},
        {" ranking 12 7 900 1", false},
        {"ranking 12 7 9x0 1", false},
        {"ranking 12 7 +900 1", false},
        {"ranking 99999999999999999999 7 900 1", false},
        {"rank/ing 12 7 900 1", false},
        {std::string(129, 'r') + " 1 7 900 1", false},
        {std::string("ranking 12 7 900 1\0", 19), false},
        {"", false},
    };
    for (const Case& c : cases) {
        svc::ScoreChange change;
        EXPECT_EQ(svc::ParseScoreChange(c.text, change), c.taken) << c.text;
    }
    svc::ScoreChange change;
    ASSERT_TRUE(svc::ParseScoreChange("local-leaderboard 3 42 -17 1800000000123", change));
    EXPECT_EQ(change.board, "local-leaderboard");
    EXPECT_EQ(change.version, 3);
    EXPECT_EQ(change.account, 42);
    EXPECT_EQ(change.score, -17);
    EXPECT_EQ(change.achieved, 1800000000123);
    EXPECT_EQ(svc::FormatScoreChange(change), "local-leaderboard 3 42 -17 1800000000123");
}

}  // namespace
