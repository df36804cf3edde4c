#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/PostgresDb.h"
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

namespace {

// Connection URIs as the daemon prints them: the password, wherever it stands, never.
TEST(PostgresUri, APasswordIsRedactedWhereverItStands) {
    struct Case {
        std::string uri, shown;
    };
    const std::vector<Case> cases{
        {"postgresql://zk:s3cret@db.example:5432/zk", "postgresql://zk:***@db.example:5432/zk"},
        {"postgres://zk:p@ss@db/zk", "postgres://zk:***@db/zk"},
        {"postgresql://zk@db/zk?password=s3cret&sslmode=require",
         "postgresql://zk@db/zk?password=***&sslmode=require"},
        {"postgresql://db/zk?sslmode=require&password=s3cret",
         "postgresql://db/zk?sslmode=require&password=***"},
        {"postgresql://zk:s3cret@/zk?host=/run/postgresql",
         "postgresql://zk:***@/zk?host=/run/postgresql"},
        {"postgresql://zk@db/zk", "postgresql://zk@db/zk"},
        {"postgresql://db/zk?host=/tmp/a@b", "postgresql://db/zk?host=/tmp/a@b"},
    };
    for (const Case& c : cases) EXPECT_EQ(svc::RedactUri(c.uri), c.shown) << c.uri;
    const std::string with = svc::WithPassword("postgresql://zk@db/zk", "a&b c%");
    EXPECT_EQ(with, "postgresql://zk@db/zk?password=a%26b%20c%25");
    EXPECT_EQ(svc::RedactUri(with), "postgresql://zk@db/zk?password=***");
    EXPECT_TRUE(svc::IsPostgresUri("postgres://db/zk"));
    EXPECT_FALSE(svc::IsPostgresUri("state/postgresql.db"));
}

}  // namespace
