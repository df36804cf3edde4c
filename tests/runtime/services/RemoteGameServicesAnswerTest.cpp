// How the remote provider reads answers of zandokai-services: a well-formed answer fills the
// store's records, and an answer that is malformed in any way (wrong types, numbers out of range,
// error answers with odd fields) becomes an error with a reason, never an exception or a
// guess, since the provider reads them on its worker thread where a throw ends the game.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "runtime/services/RemoteGameServices.h"

namespace {

using svc::StoreError;

// Builds a reply with status 200 and an empty third field. In the failure table that field carries
// the connection error text when the status is 0, so leaving it empty here means the transport
// itself worked and only the body is on trial.
rt::ServicesReply Ok(std::string body) { return {200, std::move(body), ""}; }

TEST(RemoteGameServicesAnswers, ReadsWellFormedAnswersIntoTheRecords) {
    const auto snapshot = rt::ReadSnapshotAnswer(
        Ok(R"({"snapshot":{"name":"ScoreData","description":"d","playedTime":9,)"
           R"("lastModified":1700000000000,"version":2,"size":3,"hasCover":true,"coverSize":70},)"
           R"("data":"YWJj"})"));
    ASSERT_TRUE(snapshot.ok()) << snapshot.message;
    EXPECT_EQ(snapshot.value.meta.name, "ScoreData");
    EXPECT_EQ(snapshot.value.meta.playedTime, 9);
    EXPECT_EQ(snapshot.value.meta.lastModified, 1700000000000);
    EXPECT_EQ(snapshot.value.meta.version, 2);
    EXPECT_EQ(snapshot.value.meta.coverSize, 70u);
    EXPECT_TRUE(snapshot.value.meta.hasCover);
    // "YWJj" is the base64 form of "abc", so this shows that the reader hands out decoded bytes
    // and not the text from the wire.
    EXPECT_EQ(snapshot.value.data, "abc");

    const auto session = rt::ReadSessionAnswer(
        Ok(R"({"token":"t","expires":5,"user":{"id":"9007199254740993","account":"kim"}})"));
    ASSERT_TRUE(session.ok()) << session.message;
    // The number is 2^53 + 1. Had the id gone through a double, it would have come back as
    // 9007199254740992, which is why the answer carries it as a string and the reader has to parse
    // it as an integer.
    EXPECT_EQ(session.value.account, 9007199254740993);  // past what a double holds exactly

    const auto entries = rt::ReadEntriesAnswer(
        Ok(R"({"entries":[{"rank":1,"id":"4","displayName":"Kim","score":-3,"achieved":8}]})"));
    ASSERT_TRUE(entries.ok()) << entries.message;
    ASSERT_EQ(entries.value.size(), 1u);
    // Scores are signed; a negative one has to pass through the range checks unchanged.
    EXPECT_EQ(entries.value[0].score, -3);

    const auto achievements = rt::ReadAchievementsAnswer(
        Ok(R"({"achievements":[{"id":"a","percent":12.5,"totalSteps":10,"currentSteps":3}]})"));
    ASSERT_TRUE(achievements.ok()) << achievements.message;
    EXPECT_EQ(achievements.value.at(0).percent, 12.5);
    EXPECT_EQ(achievements.value.at(0).totalSteps, 10);

    // For a cover, 404 is an ordinary answer meaning there is none, so the result is ok and empty.
    // The failure table holds the other side: a 401 for the same request is an error.
    const auto noCover = rt::ReadCoverAnswer({404, "", ""});
    EXPECT_TRUE(noCover.ok());
    EXPECT_TRUE(noCover.value.empty());
}

// One row of the failure table: a reader, the reply it is given, and the error it must return. The
// readers return different result types, so each is wrapped to yield just its error and can then
// be stored in the same kind of std::function. The text in what labels the row when it fails.
struct BadAnswer {
    const char* what;
    std::function<svc::StoreError(const rt::ServicesReply&)> read;
    rt::ServicesReply reply;
    StoreError error;
};

// Turns a reader into a function that returns its error alone and checks on the way that a reason
// was given. The value is dropped, so rows for snapshots, users and lists can share one table.
template <class Read>
std::function<svc::StoreError(const rt::ServicesReply&)> ErrorOf(Read read) {
    return [read](const rt::ServicesReply& r) {
        const auto result = read(r);
        // This has to be an EXPECT: a gtest ASSERT returns without a value, which does not compile
        // in a lambda that returns an error.
        EXPECT_FALSE(result.message.empty());
        return result.error;
    };
}

// There is no try block, because a reader that throws fails the test by itself. A new reader joins
// by being wrapped with ErrorOf and given a row.
TEST(RemoteGameServicesAnswers, RefusesMalformedAnswersWithAReasonAndNeverThrows) {
    const auto snapshot = ErrorOf(rt::ReadOpenedSnapshotAnswer);
    const auto user = ErrorOf(rt::ReadUserAnswer);
    const auto plain = ErrorOf(rt::ReadPlainAnswer);
    // Three sources decide the error. A known code in the body comes first, so "exists" wins over
    // status 500; otherwise the status is used, as with 404 and 401; a 200 with unusable contents
    // counts as Storage. The numeric rows pick values that a plain cast would turn into something
    // believable: 4294967296 becomes 0 in a 32-bit int, 1.5 becomes 1, and 18446744073709551615
    // becomes -1 in an int64.
    const BadAnswer cases[] = {
        // Error answers whose fields are not text once threw out of the worker.
        {"numeric error code",
         plain,
         {500, R"({"error":5,"message":["x"]})", ""},
         StoreError::Storage},
        {"object message", plain, {404, R"({"message":{}})", ""}, StoreError::NotFound},
        {"code beats status", plain, {500, R"({"error":"exists"})", ""}, StoreError::Exists},
        {"no answer", plain, {0, "", "Couldn't connect to server"}, StoreError::Storage},
        {"cover refused", ErrorOf(rt::ReadCoverAnswer), {401, "", ""}, StoreError::Unauthorized},
        // Numbers the JSON library would cast without a check.
        {"played time 1e300", snapshot, Ok(R"({"snapshot":{"playedTime":1e300}})"),
         StoreError::Storage},
        {"version as a fraction", snapshot, Ok(R"({"snapshot":{"version":1.5}})"),
         StoreError::Storage},
        {"negative size", snapshot, Ok(R"({"snapshot":{"size":-1}})"), StoreError::Storage},
        {"version past int64", snapshot, Ok(R"({"snapshot":{"version":18446744073709551615}})"),
         StoreError::Storage},
        {"steps past int", ErrorOf(rt::ReadAchievementsAnswer),
         Ok(R"({"achievements":[{"totalSteps":4294967296}]})"), StoreError::Storage},
        {"percent as text", ErrorOf(rt::ReadAchievementsAnswer),
         Ok(R"({"achievements":[{"percent":"50"}]})"), StoreError::Storage},
        // Shapes.
        {"snapshot not an object", snapshot, Ok(R"({"snapshot":[1]})"), StoreError::Storage},
        {"list as an object", ErrorOf(rt::ReadSnapshotListAnswer), Ok(R"({"snapshots":{"a":{}}})"),
         StoreError::Storage},
        {"entry not an object", ErrorOf(rt::ReadEntriesAnswer), Ok(R"({"entries":[7]})"),
         StoreError::Storage},
        {"id with trailing text", user, Ok(R"({"user":{"id":"12abc"}})"), StoreError::Storage},
        {"id as a number", user, Ok(R"({"user":{"id":12}})"), StoreError::Storage},
        {"not JSON", user, Ok("<html>"), StoreError::Storage},
        {"bad base64", ErrorOf(rt::ReadSnapshotAnswer), Ok(R"({"snapshot":{},"data":"@@"})"),
         StoreError::Storage},
    };
    // EXPECT keeps the loop going after a mismatch, so one run shows every row that fails.
    for (const auto& c : cases) EXPECT_EQ(c.read(c.reply), c.error) << c.what;
}

}  // namespace
