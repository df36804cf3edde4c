// zandokai-services as a real process on 127.0.0.1, driven over HTTP.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runtime/platform/TempDir.h"
#include "services/ServicesDaemon.h"
#include "services/ServicesStore.h"

namespace {

using nlohmann::json;

// One HTTP exchange as plain values. A failed connection leaves the defaults, and since 0 equals
// no HTTP status, a comparison with the expected status fails without any separate error path.
struct Answer {
    int status = 0;  // 0: no answer (connection refused or cut)
    std::string body;
    // Holds a discarded value when the body is not JSON, as with a raw cover; is_object() and
    // contains() are then false. Such answers are compared through body instead.
    json j;
};

// Standard alphabet with padding. libsodium's length counts the closing NUL: the 3 bytes "Kim"
// need 4 characters, so n is 5 and the last byte is cut off again below.
std::string Base64(const std::string& bytes) {
    const std::size_t n = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string out(n, '\0');
    sodium_bin2base64(out.data(), n, reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(n - 1);
    return out;
}

// Decoded data is never longer than its text (4 characters give at most 3 bytes), so a buffer of
// the text's size is enough, and len then trims it to the real length. No characters are ignored,
// so the text may not contain line breaks or spaces.
std::string FromBase64(const std::string& text) {
    std::string out(text.size(), '\0');
    std::size_t len = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                      text.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL);
    out.resize(len);
    return out;
}

// A small HTTP client for one daemon port. Its time limits turn a daemon that hangs or has been
// killed into an Answer with status 0, so a test fails on its expectation and does not block.
class Client {
  public:
    explicit Client(int port) : http_("127.0.0.1", port) {
        http_.set_connection_timeout(5);
        http_.set_read_timeout(20);
        http_.set_write_timeout(20);
    }

    // The token is sent as the complete Authorization value with nothing added, which lets tests
    // send malformed or non-bearer values; callers with a real token pass it through Bearer()
    // first. An empty token sends no header at all. A method other than the four named here goes
    // out as GET, and then the body is dropped.
    Answer Call(const std::string& method, const std::string& path, const std::string& body = "",
                const std::string& token = "") {
        httplib::Headers headers;
        if (!token.empty()) headers.emplace("Authorization", token);
        const char* type = "application/json";
        auto send = [&]() -> httplib::Result {
            if (method == "POST") return http_.Post(path.c_str(), headers, body, type);
            if (method == "PUT") return http_.Put(path.c_str(), headers, body, type);
            if (method == "PATCH") return http_.Patch(path.c_str(), headers, body, type);
            if (method == "DELETE") return http_.Delete(path.c_str(), headers, body, type);
            return http_.Get(path.c_str(), headers);
        };
        const httplib::Result r = send();
        Answer a;
        // A Result without a response means the transport failed, and it must not be dereferenced.
        if (!r) return a;
        a.status = r->status;
        a.body = r->body;
        // The false turns exceptions off, so a body that is not JSON becomes a discarded value and
        // does not end the test with a throw.
        a.j = json::parse(a.body, nullptr, false);
        return a;
    }

  private:
    httplib::Client http_;
};

std::string Bearer(const std::string& token) { return "Bearer " + token; }

// The first column of every row of a query run straight on the file, one per line.
std::string Query(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    // The daemon may have the same file open and locked, so wait up to 5 s for it.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* st = nullptr;
    std::string out;
    // SQL that does not prepare gives an empty string, while a count of zero gives "0\n", so a
    // mistyped query cannot pass for a zero result. A statement without rows, such as an UPDATE,
    // still runs in full on the first step and returns an empty string.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            const auto* p = sqlite3_column_text(st, 0);
            // A NULL column becomes an empty line. The value is read as a C string, so it ends at
            // its first zero byte.
            out += p ? reinterpret_cast<const char*>(p) : "";
            out += "\n";
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// One leaderboard and two achievements. "steps:10" is counted in steps and reaches 100 percent at
// 10, while "level" has no step count and refuses increments. Tests read the achievements by
// position, with level at 0 and steps at 1, so additions here can shift them.
const std::vector<std::string> kDefinitions{"--leaderboard", "ranking",       "--achievement",
                                            "level",         "--achievement", "steps:10"};

// One daemon on a fresh database, with the account kim signed in.
class DaemonTest : public ::testing::Test {
  protected:
    // The order is fixed: the port is known only once Start has returned, the client needs the
    // port, and SignUp needs the client. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        auto extra = kDefinitions;
        extra.insert(extra.end(), {"--published-version", "1.13"});
        daemon = std::make_unique<ServicesDaemon>(Db(), extra);
        ASSERT_TRUE(daemon->Start());
        client = std::make_unique<Client>(daemon->port());
        kim = SignUp("kim", "Kim");
    }

    std::string Db() const { return (dir / "services.db").string(); }

    // Creates the account and answers its bearer header.
    std::string SignUp(const std::string& name, const std::string& display) {
        // The password is always "pw-" plus the account name. Tests sign in again with that form
        // and search answers for the "pw-" prefix, so changing it would empty those checks of
        // meaning. EXPECT is used because gtest's ASSERT cannot return from a function that yields
        // a value.
        auto c = client->Call(
            "POST", "/v1/accounts",
            json{{"account", name}, {"password", "pw-" + name}, {"displayName", display}}.dump());
        EXPECT_EQ(c.status, 201) << c.body;
        auto s = client->Call("POST", "/v1/sessions",
                              json{{"account", name}, {"password", "pw-" + name}}.dump());
        EXPECT_EQ(s.status, 201) << s.body;
        return Bearer(s.j.value("token", ""));
    }

    // base is the version the caller believes is stored, with 0 for a name that has no snapshot
    // yet; the first commit then makes version 1. The data is given raw and encoded here.
    Answer Commit(const std::string& token, const std::string& name, std::int64_t base,
                  const std::string& data, std::int64_t played) {
        return client->Call("PUT", "/v1/snapshots/" + name,
                            json{{"baseVersion", base},
                                 {"data", Base64(data)},
                                 {"playedTime", played},
                                 {"description", "d"}}
                                .dump(),
                            token);
    }

    // Declared first so that it is destroyed last: the client goes, then the daemon is stopped,
    // and only then the directory holding its database.
    rt::test::TempDir dir;
    std::unique_ptr<ServicesDaemon> daemon;
    std::unique_ptr<Client> client;
    std::string kim;
};

TEST_F(DaemonTest, ServesTheVersionSettingAndStopsCleanlyOnSigterm) {
    auto v = client->Call("GET", "/v1/version");
    EXPECT_EQ(v.status, 200);
    // Compared as raw text, because "1.13" would also parse as a JSON number.
    EXPECT_EQ(v.body, "1.13");
    // Stop passes on the exit code, so 0 shows that the daemon handled the signal itself; being
    // killed by SIGTERM (15) would give 128 + 15 = 143. The fixture's later Stop finds no process
    // and does nothing.
    EXPECT_EQ(daemon->Stop(), 0) << "SIGTERM ends the daemon with status 0";
}

TEST_F(DaemonTest, EveryRouteRefusesBadInputAndChangesNothing) {
    // Sets up known state, a snapshot at version 1 and a score of 50, for two purposes: cases with
    // baseVersion 1 are then wrong only in the field they test, and the checks at the end can tell
    // whether a refused request changed anything.
    ASSERT_EQ(Commit(kim, "ScoreData", 0, "Kim,2,15,9,6", 100).status, 200);
    ASSERT_EQ(
        client->Call("POST", "/v1/leaderboards/ranking/scores", R"({"score":50})", kim).status,
        200);
    // A cover that starts with the PNG signature, so in the case that uses it only the negative
    // playedTime is at fault.
    const std::string png = Base64(std::string("\x89PNG\r\n\x1a\n", 8) + "x");

    struct Case {
        const char* method;
        std::string path;
        std::string body;
        int status;
    };
    // One byte over the limit once decoded, so it must be refused for its size (413) and not as
    // bad input (400).
    const std::string big = Base64(std::string(svc::kMaxSnapshotBytes + 1, 'z'));
    // Malformed or out-of-range input expects 400, unknown names 404, a taken account 409 and
    // oversized data 413. Some rows sit just past an edge: count=101, a description of 1001
    // characters, and a score of 18446744073709551615, which is 2^64 - 1 and does not fit a signed
    // 64-bit integer. The "Renamed" row pairs a good name with a bad avatar, so the name must not
    // be applied on its own. A baseVersion of 99 is ahead of the stored 1 and is bad input, not a
    // conflict.
    const std::vector<Case> cases{
        {"POST", "/v1/accounts", "{bad", 400},
        {"POST", "/v1/accounts", "[1,2]", 400},
        {"POST", "/v1/accounts", rt::test::NestedArrays(1000000), 400},
        {"POST", "/v1/accounts",
         R"({"account":"lee","password":"abcdef","x":)" + rt::test::NestedArrays(20) + "}", 400},
        {"POST", "/v1/accounts", R"({"account":"lee"})", 400},
        {"POST", "/v1/accounts", R"({"account":5,"password":"abcdef"})", 400},
        {"POST", "/v1/accounts", R"({"account":"lee","password":"abcdef","displayName":"L,ee"})",
         400},
        {"POST", "/v1/accounts", R"({"account":"kim","password":"abcdef"})", 409},
        {"POST", "/v1/sessions", "{bad", 400},
        {"POST", "/v1/sessions", R"({"account":"kim"})", 400},
        {"PATCH", "/v1/me", "{bad", 400},
        {"PATCH", "/v1/me", R"({"displayName":"Kim,2"})", 400},
        {"PATCH", "/v1/me", R"({"displayName":3})", 400},
        {"PATCH", "/v1/me", R"({"displayName":"Renamed","avatarImage":"../x"})", 400},
        {"POST", "/v1/me/friends", "{}", 400},
        {"POST", "/v1/me/friends", R"({"account":"nobody"})", 404},
        {"DELETE", "/v1/me/friends/nobody", "", 404},
        {"POST", "/v1/leaderboards/ranking/scores", "{bad", 400},
        {"POST", "/v1/leaderboards/ranking/scores", R"({"score":"99"})", 400},
        {"POST", "/v1/leaderboards/ranking/scores", R"({"score":99.5})", 400},
        {"POST", "/v1/leaderboards/ranking/scores", R"({"score":18446744073709551615})", 400},
        {"POST", "/v1/leaderboards/nosuch/scores", R"({"score":99})", 404},
        {"GET", "/v1/leaderboards/ranking/top?count=0", "", 400},
        {"GET", "/v1/leaderboards/ranking/top?count=abc", "", 400},
        {"GET", "/v1/leaderboards/ranking/top?count=101", "", 400},
        {"GET", "/v1/leaderboards/nosuch/top", "", 404},
        {"GET", "/v1/leaderboards/ranking/around?radius=-1", "", 400},
        {"GET", "/v1/leaderboards/nosuch/around", "", 404},
        {"GET", "/v1/leaderboards/nosuch/me", "", 404},
        {"POST", "/v1/achievements/level/progress", R"({"percent":"x"})", 400},
        {"POST", "/v1/achievements/level/progress", R"({"percent":-3})", 400},
        {"POST", "/v1/achievements/level/progress", "{bad", 400},
        {"POST", "/v1/achievements/nosuch/unlock", "", 404},
        {"POST", "/v1/achievements/steps/increment", R"({"steps":0})", 400},
        {"POST", "/v1/achievements/steps/increment", R"({"steps":10000000000})", 400},
        {"POST", "/v1/achievements/level/increment", R"({"steps":1})", 400},
        {"GET", "/v1/snapshots?max=-1", "", 400},
        {"POST", "/v1/snapshots/bad%20name/open", "", 400},
        {"GET", "/v1/snapshots/nosuch", "", 404},
        {"GET", "/v1/snapshots/ScoreData/cover", "", 404},
        {"PUT", "/v1/snapshots/ScoreData", "{bad", 400},
        {"PUT", "/v1/snapshots/ScoreData", R"({"data":"", "playedTime":1})", 400},
        {"PUT", "/v1/snapshots/ScoreData", R"({"baseVersion":1,"data":"!!!","playedTime":1})", 400},
        {"PUT", "/v1/snapshots/ScoreData", R"({"baseVersion":99,"data":"","playedTime":1})", 400},
        {"PUT", "/v1/snapshots/ScoreData",
         R"({"baseVersion":1,"data":"","playedTime":1,"cover":"R0lGODlh"})", 400},
        {"PUT", "/v1/snapshots/ScoreData",
         R"({"baseVersion":1,"data":"","playedTime":-1,"cover":")" + png + "\"}", 400},
        {"PUT", "/v1/snapshots/ScoreData",
         R"({"baseVersion":1,"playedTime":1,"data":")" + big + "\"}", 413},
        {"PUT", "/v1/snapshots/ScoreData", std::string(6 * 1024 * 1024, ' '), 413},
        {"PUT", "/v1/snapshots/x",
         R"({"baseVersion":0,"data":"","playedTime":1,"description":)" +
             json(std::string(1001, 'd')).dump() + "}",
         400},
        {"DELETE", "/v1/snapshots/nosuch", "", 404},
        {"GET", "/v1/nosuch", "", 404},
    };
    // Each case carries kim's valid token, so a refusal comes from the input and not from a
    // missing sign-in.
    for (const auto& c : cases) {
        auto a = client->Call(c.method, c.path, c.body, kim);
        EXPECT_EQ(a.status, c.status)
            << c.method << " " << c.path << " " << c.body.substr(0, 80) << " -> " << a.body;
        // Every refusal must keep the same JSON shape, whichever layer produced it. For a body
        // that is not JSON both tests are false, so this fails without throwing.
        EXPECT_TRUE(a.j.is_object() && a.j.contains("message") && a.j.contains("error"))
            << c.method << " " << c.path << ": " << a.body.substr(0, 200);
    }

    auto snap = client->Call("GET", "/v1/snapshots/ScoreData", "", kim);
    EXPECT_EQ(FromBase64(snap.j["data"]), "Kim,2,15,9,6");
    // Still version 1: none of the refused PUTs or the refused open counted as a commit.
    EXPECT_EQ(snap.j["snapshot"]["version"], 1);
    EXPECT_FALSE(snap.j["snapshot"]["hasCover"]);
    auto list = client->Call("GET", "/v1/snapshots", "", kim);
    // The commit to "x" with the overlong description must not have left an empty snapshot behind.
    EXPECT_EQ(list.j["snapshots"].size(), 1u);
    EXPECT_EQ(client->Call("GET", "/v1/leaderboards/ranking/me", "", kim).j["entry"]["score"], 50);
    auto me = client->Call("GET", "/v1/me", "", kim);
    EXPECT_EQ(me.j["user"]["displayName"], "Kim");
    EXPECT_EQ(me.j["user"]["avatarImage"], "");
    auto achievements = client->Call("GET", "/v1/achievements", "", kim).j["achievements"];
    ASSERT_EQ(achievements.size(), 2u);
    EXPECT_EQ(achievements[0]["percent"], 0.0);
    EXPECT_EQ(achievements[1]["currentSteps"], 0);
    // Only kim: the attempts to create "lee" with one bad field stored no account.
    EXPECT_EQ(Query(Db(), "SELECT COUNT(*) FROM accounts"), "1\n");
}

TEST_F(DaemonTest, GoodRequestsAnswerWhatTheStoreHolds) {
    const std::string lee = SignUp("lee", "Lee");
    // Lee's 70 ranks first, so kim's 30 below lands at rank 2; higher scores come first.
    EXPECT_EQ(
        client->Call("POST", "/v1/leaderboards/ranking/scores", R"({"score":70})", lee).j["rank"],
        1);
    auto kimScore = client->Call("POST", "/v1/leaderboards/ranking/scores", R"({"score":30})", kim);
    EXPECT_EQ(kimScore.j["rank"], 2);
    auto top = client->Call("GET", "/v1/leaderboards/ranking/top?count=5", "", kim).j["entries"];
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0]["displayName"], "Lee");
    // Kim is last of two, so a radius of 1 finds Lee above and nobody below: two entries, kim's
    // own included.
    EXPECT_EQ(client->Call("GET", "/v1/leaderboards/ranking/around?radius=1", "", kim)
                  .j["entries"]
                  .size(),
              2u);
    auto inc = client->Call("POST", "/v1/achievements/steps/increment", R"({"steps":5})", kim);
    // 5 of the 10 steps defined for "steps" make 50 percent.
    EXPECT_EQ(inc.j["achievement"]["percent"], 50.0);
    auto un = client->Call("POST", "/v1/achievements/level/unlock", "", kim);
    EXPECT_TRUE(un.j["achievement"]["unlocked"]);
    EXPECT_EQ(client->Call("POST", "/v1/me/friends", R"({"account":"lee"})", kim).status, 204);
    auto me = client->Call("PATCH", "/v1/me", R"({"displayName":"Kimmy","avatarImage":"a1"})", kim);
    EXPECT_EQ(me.j["user"]["displayName"], "Kimmy");
    // Friends are listed by account name ("lee"), not by display name ("Lee").
    EXPECT_EQ(me.j["user"]["friends"], json::array({"lee"}));

    auto open = client->Call("POST", "/v1/snapshots/ScoreData/open", "", kim);
    // Opening a name that has no snapshot answers version 0, which is the baseVersion for the
    // first commit.
    EXPECT_EQ(open.j["snapshot"]["version"], 0);
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
    auto put = client->Call("PUT", "/v1/snapshots/ScoreData",
                            json{{"baseVersion", 0},
                                 {"data", Base64("Kim,0,1,1,0")},
                                 {"playedTime", 5},
                                 {"cover", Base64(png)}}
                                .dump(),
                            kim);
    EXPECT_EQ(put.j["outcome"], "written");
    EXPECT_EQ(client->Call("GET", "/v1/snapshots/ScoreData/cover", "", kim).body, png);

    // The raw form of the same operations: multipart parts in, bytes out, no base64.
    httplib::Client raw("127.0.0.1", daemon->port());
    const httplib::Headers auth{{"Authorization", kim}};
    // The length is given because the text holds a zero byte where a plain literal would end: 11
    // characters, the zero, "binary" and 0xff make 19. The zero and the 0xff, which is not valid
    // UTF-8, show that the raw route treats data as bytes.
    const std::string bytes("Kim,1,2,1,1\0binary\xff", 19);
    // The JSON commit above made version 1, so this one names 1 as its base and must produce
    // version 2.
    auto multipart = raw.Put("/v1/snapshots/ScoreData", auth,
                             httplib::MultipartFormDataItems{
                                 {"meta", R"({"baseVersion":1,"playedTime":9,"description":"m"})",
                                  "", "application/json"},
                                 {"data", bytes, "data", "application/octet-stream"}});
    ASSERT_TRUE(multipart);
    EXPECT_EQ(multipart->status, 200) << multipart->body;
    EXPECT_EQ(json::parse(multipart->body)["snapshot"]["version"], 2);
    auto data = raw.Get("/v1/snapshots/ScoreData/data", auth);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->body, bytes);
    EXPECT_EQ(data->get_header_value("X-Snapshot-Version"), "2");
    EXPECT_EQ(data->get_header_value("X-Snapshot-Played-Time"), "9");
    EXPECT_EQ(client->Call("GET", "/v1/snapshots/ScoreData/cover", "", kim).body, png)
        << "no cover part keeps the cover";

    // The next three requests name the current version 2 as base or have unreadable meta, and each
    // breaks one part: data missing, meta not JSON, cover not a PNG.
    auto noData = raw.Put(
        "/v1/snapshots/ScoreData", auth,
        httplib::MultipartFormDataItems{{"meta", R"({"baseVersion":2,"playedTime":9})", "", ""}});
    ASSERT_TRUE(noData);
    EXPECT_EQ(noData->status, 400);
    auto badMeta = raw.Put(
        "/v1/snapshots/ScoreData", auth,
        httplib::MultipartFormDataItems{{"meta", "{bad", "", ""}, {"data", "x", "data", ""}});
    ASSERT_TRUE(badMeta);
    EXPECT_EQ(badMeta->status, 400);
    auto badCover = raw.Put(
        "/v1/snapshots/ScoreData", auth,
        httplib::MultipartFormDataItems{{"meta", R"({"baseVersion":2,"playedTime":9})", "", ""},
                                        {"data", "x", "data", ""},
                                        {"cover", "GIF89a", "c.gif", ""}});
    ASSERT_TRUE(badCover);
    EXPECT_EQ(badCover->status, 400);
    EXPECT_EQ(raw.Get("/v1/snapshots/ScoreData/data", auth)->body, bytes) << "refused, unchanged";
    EXPECT_EQ(raw.Get("/v1/snapshots/ScoreData/data")->status, 401);

    EXPECT_EQ(client->Call("DELETE", "/v1/snapshots/ScoreData", "", kim).status, 204);
}

TEST_F(DaemonTest, WrongSignedOutOrExpiredTokensAreRefusedEverywhere) {
    ASSERT_EQ(Commit(kim, "ScoreData", 0, "Kim,2,15,9,6", 100).status, 200);
    // A session that has run out: its expiry moved into the past in the file itself.
    const std::string expired = SignUp("old", "Old");
    // Run for its effect; an UPDATE yields no rows, so the result is ignored. The running daemon
    // must notice the change, so the check further down also shows that it goes by the expiry in
    // the file.
    Query(Db(),
          "UPDATE sessions SET expires=1 WHERE account=(SELECT id FROM accounts "
          "WHERE name='old')");
    const std::string signedOut = SignUp("gone", "Gone");
    // The 204 proves that this token was good until now, so its later 401 comes from the sign-out.
    ASSERT_EQ(client->Call("DELETE", "/v1/sessions", "", signedOut).status, 204);

    // The routes that need a session. Reading the version, creating an account and signing in are
    // left out because they work without one.
    const std::vector<std::pair<const char*, std::string>> routes{
        {"DELETE", "/v1/sessions"},
        {"GET", "/v1/me"},
        {"PATCH", "/v1/me"},
        {"POST", "/v1/me/friends"},
        {"DELETE", "/v1/me/friends/kim"},
        {"GET", "/v1/leaderboards"},
        {"POST", "/v1/leaderboards/ranking/scores"},
        {"GET", "/v1/leaderboards/ranking/top"},
        {"GET", "/v1/leaderboards/ranking/around"},
        {"GET", "/v1/leaderboards/ranking/me"},
        {"GET", "/v1/achievements"},
        {"POST", "/v1/achievements/level/progress"},
        {"POST", "/v1/achievements/level/unlock"},
        {"POST", "/v1/achievements/steps/increment"},
        {"GET", "/v1/snapshots"},
        {"POST", "/v1/snapshots/ScoreData/open"},
        {"GET", "/v1/snapshots/ScoreData"},
        {"GET", "/v1/snapshots/ScoreData/cover"},
        {"GET", "/v1/snapshots/ScoreData/data"},
        {"PUT", "/v1/snapshots/ScoreData"},
        {"DELETE", "/v1/snapshots/ScoreData"},
    };
    // No header, malformed headers, another scheme, well-formed tokens that were never issued, and
    // two that were valid once. The entry made from kim's token changes only its last character,
    // to 1 if it was 0 and to 0 otherwise, so it keeps its length but always differs.
    const std::vector<std::string> tokens{
        "",
        "Bearer",
        "Bearer garbage",
        "Basic a2ltOnB3LWtpbQ==",
        Bearer(std::string(64, '0')),
        kim.substr(0, kim.size() - 1) + (kim.back() == '0' ? "1" : "0"),
        expired,
        signedOut,
    };
    // One body with the fields of all the routes, so that a request getting past the token check
    // would have an effect. For the snapshot, baseVersion 1 matches what is stored and playedTime
    // 999 beats 100, so an accepted commit would replace kim's data.
    const std::string body =
        json{{"score", 9}, {"percent", 100},    {"steps", 1},       {"baseVersion", 1},
             {"data", ""}, {"playedTime", 999}, {"account", "kim"}, {"displayName", "Hacked"}}
            .dump();
    for (const auto& [method, path] : routes) {
        for (const auto& token : tokens) {
            auto a = client->Call(method, path, body, token);
            EXPECT_EQ(a.status, 401) << method << " " << path << " with '" << token << "'";
        }
    }
    // Kim's own token still works here, so the refused DELETE requests ended neither her session
    // nor her snapshot.
    auto snap = client->Call("GET", "/v1/snapshots/ScoreData", "", kim);
    EXPECT_EQ(FromBase64(snap.j["data"]), "Kim,2,15,9,6");
    EXPECT_EQ(client->Call("GET", "/v1/leaderboards/ranking/top", "", kim).j["entries"].size(), 0u);
    EXPECT_EQ(client->Call("GET", "/v1/me", "", kim).j["user"]["displayName"], "Kim");
}

TEST_F(DaemonTest, AnotherAccountsSnapshotIsOutOfReachAndNoRouteShowsAPasswordHash) {
    ASSERT_EQ(Commit(kim, "ScoreData", 0, "Kim,2,15,9,6", 100).status, 200);
    const std::string lee = SignUp("lee", "Lee");
    // Collects answers from many routes, successful ones included, for the password search at the
    // end.
    std::vector<Answer> seen;
    seen.push_back(client->Call("GET", "/v1/snapshots/ScoreData", "", lee));
    // The same 404 as for a name that does not exist, so Lee cannot tell from the status that
    // another account has this snapshot.
    EXPECT_EQ(seen.back().status, 404);
    seen.push_back(client->Call("DELETE", "/v1/snapshots/ScoreData", "", lee));
    EXPECT_EQ(seen.back().status, 404);
    seen.push_back(client->Call("GET", "/v1/snapshots", "", lee));
    EXPECT_EQ(seen.back().j["snapshots"].size(), 0u);
    // Lee's commit and open under the same name make Lee's own snapshot.
    seen.push_back(Commit(lee, "ScoreData", 0, "Lee,0,0,0,0", 99999));
    EXPECT_EQ(seen.back().j["outcome"], "written");
    seen.push_back(client->Call("POST", "/v1/snapshots/ScoreData/open", "", lee));
    auto kims = client->Call("GET", "/v1/snapshots/ScoreData", "", kim);
    // Lee committed with a played time of 99999 against kim's 100. Had the two accounts shared one
    // snapshot, Lee's longer time would have replaced kim's data.
    EXPECT_EQ(FromBase64(kims.j["data"]), "Kim,2,15,9,6");
    EXPECT_EQ(kims.j["snapshot"]["version"], 1);

    seen.push_back(client->Call("GET", "/v1/me", "", lee));
    seen.push_back(client->Call("POST", "/v1/me/friends", R"({"account":"kim"})", lee));
    seen.push_back(client->Call("GET", "/v1/me", "", lee));
    seen.push_back(
        client->Call("POST", "/v1/sessions", R"({"account":"kim","password":"pw-kim"})"));
    seen.push_back(
        client->Call("POST", "/v1/accounts", R"({"account":"max","password":"pw-max"})"));
    seen.push_back(client->Call("POST", "/v1/leaderboards/ranking/scores", R"({"score":1})", lee));
    seen.push_back(client->Call("GET", "/v1/leaderboards/ranking/top", "", lee));
    // Argon2 hashes in libsodium's string form start with "$argon2", and each password used here
    // starts with "pw-", so these two searches cover both the stored and the plain form.
    for (const auto& a : seen) {
        EXPECT_EQ(a.body.find("argon2"), std::string::npos) << a.body;
        EXPECT_EQ(a.body.find("pw-"), std::string::npos) << a.body;
    }
}

TEST_F(DaemonTest, SignInsBeyondTheLimitAreRefusedEvenWithTheRightPassword) {
    const std::string wrong = R"({"account":"kim","password":"guess"})";
    const std::string right = R"({"account":"kim","password":"pw-kim"})";
    // The limit is read from the store's default options, and the daemon is started without a flag
    // for it, so the loop uses up exactly the allowed failures.
    for (int i = 0; i < svc::StoreOptions{}.maxFailuresPerAccount; ++i)
        EXPECT_EQ(client->Call("POST", "/v1/sessions", wrong).status, 401);
    auto limited = client->Call("POST", "/v1/sessions", right);
    EXPECT_EQ(limited.status, 429);
    // The right password must not yield a session once the limit is reached, or guessing could go
    // on unhindered.
    EXPECT_FALSE(limited.j.contains("token"));
    // Other accounts from this address are not yet at the address's limit.
    SignUp("lee", "Lee");
    // Nobody's password reaches the log (the daemon logs requests to stderr only when not
    // quiet; the store never holds it in the clear).
    EXPECT_EQ(Query(Db(), "SELECT COUNT(*) FROM accounts WHERE pwhash LIKE '%pw-kim%'"), "0\n");
}

TEST(ServicesDaemonLog, RequestLinesNeverHoldPasswordsTokensOrBodies) {
    rt::test::TempDir dir;
    // Built by hand and not through the fixture, since LogTo has to be called before Start and the
    // fixture's SetUp already starts its daemon.
    ServicesDaemon daemon((dir / "services.db").string());
    const std::string log = (dir / "log.txt").string();
    daemon.LogTo(log);
    ASSERT_TRUE(daemon.Start());
    Client client(daemon.port());
    client.Call("POST", "/v1/accounts", R"({"account":"kim","password":"Sesame-1234"})");
    client.Call("POST", "/v1/sessions", R"({"account":"kim","password":"wrong-5678"})");
    auto s = client.Call("POST", "/v1/sessions", R"({"account":"kim","password":"Sesame-1234"})");
    const std::string token = s.j["token"];
    client.Call("PUT", "/v1/snapshots/ScoreData",
                R"({"baseVersion":0,"data":"S2ltLDIsMTUsOSw2","playedTime":1})", Bearer(token));
    // Stopped before the log is read, so all request lines have been written by then.
    EXPECT_EQ(daemon.Stop(), 0);
    const std::string text = rt::test::ReadBytes(log);
    // The log must really contain these requests; on an empty log the searches for secrets below
    // would succeed without proving anything.
    EXPECT_NE(text.find("POST /v1/sessions 401"), std::string::npos) << text;
    EXPECT_NE(text.find("PUT /v1/snapshots/ScoreData 200"), std::string::npos) << text;
    for (const std::string& secret :
         {std::string("Sesame"), std::string("wrong-5678"), token, std::string("S2ltLDIs")})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

TEST(ServicesDaemonLog, AForgedLineOrATerminalEscapeInAPathIsWrittenEscaped) {
    rt::test::TempDir dir;
    ServicesDaemon daemon((dir / "services.db").string());
    const std::string log = (dir / "log.txt").string();
    daemon.LogTo(log);
    ASSERT_TRUE(daemon.Start());
    Client client(daemon.port());
    client.Call("GET", "/v1/x%0AGET%20/v1/admin%20200");
    client.Call("GET", "/v1/%1b[31mred");
    EXPECT_EQ(daemon.Stop(), 0);
    const std::string text = rt::test::ReadBytes(log);
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << "no raw escape reaches the log";
    EXPECT_EQ(text.find("\nGET /v1/admin"), std::string::npos) << text;
    EXPECT_NE(text.find("GET /v1/x\\x0aGET /v1/admin 200 404"), std::string::npos) << text;
    EXPECT_NE(text.find("GET /v1/\\x1b[31mred 404"), std::string::npos) << text;
}

TEST(ServicesDaemonTls, ServesHttpsWithTheGivenCertificateAndRefusesAHalfSetting) {
    rt::test::TempDir dir;
    const std::string cert = (dir / "cert.pem").string();
    const std::string key = (dir / "key.pem").string();
    const zktest::Finished made = zktest::RunToEnd(
        {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
         "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert});
    ASSERT_EQ(made.code, 0) << "openssl makes a test certificate: " << made.output;
    ServicesDaemon tls((dir / "services.db").string(), {"--tls-cert", cert, "--tls-key", key});
    ASSERT_TRUE(tls.Start());
    httplib::SSLClient secure("127.0.0.1", tls.port());
    secure.set_ca_cert_path(cert.c_str());
    secure.enable_server_certificate_verification(true);
    auto v = secure.Get("/v1/version");
    ASSERT_TRUE(v) << httplib::to_string(v.error());
    EXPECT_EQ(v->status, 200);
    Client plain(tls.port());
    EXPECT_NE(plain.Call("GET", "/v1/version").status, 200) << "no plain HTTP on a TLS port";
    EXPECT_EQ(tls.Stop(), 0);

    ServicesDaemon half((dir / "other.db").string(), {"--tls-cert", cert});
    EXPECT_FALSE(half.Start()) << "a certificate without its key does not fall back to HTTP";
    ServicesDaemon wrongKey((dir / "other.db").string(), {"--tls-cert", cert, "--tls-key", cert});
    EXPECT_FALSE(wrongKey.Start());
}

TEST_F(DaemonTest, OnlineBackupWhileServing) {
    ASSERT_EQ(Commit(kim, "ScoreData", 0, "Kim,2,15,9,6", 100).status, 200);
    const std::string copy = (dir / "copy.db").string();
    const zktest::Finished backup =
        zktest::RunToEnd({ZK_SERVICES_EXE, "--db", Db(), "--backup", copy, "--pwhash-cost", "min"});
    ASSERT_EQ(backup.code, 0) << backup.output;
    EXPECT_EQ(Query(copy, "SELECT data FROM snapshots"), "Kim,2,15,9,6\n");
    EXPECT_EQ(Query(copy, "PRAGMA integrity_check"), "ok\n");
    EXPECT_EQ(client->Call("GET", "/v1/version").status, 200) << "still serving";
}

// Each commit's bytes are one repeated byte and its description names it, so a snapshot that
// mixed two commits, or was cut short, shows at once.
std::string Pattern(int k) { return std::string(128 * 1024, static_cast<char>('A' + k % 26)); }

TEST(ServicesDaemonCrash, KillNineDuringCommitsLeavesEachSnapshotWholeOldOrNew) {
    rt::test::TempDir dir;
    const std::string db = (dir / "services.db").string();
    const std::vector<std::string> names{"ScoreData", "slot-a", "slot-b"};
    // Obtained in the first round only and used in all later ones, so the session itself also has
    // to survive each kill.
    std::string token;
    std::vector<int> acknowledged(names.size(), -1);  // last commit the daemon answered
    // Set before a commit is sent, while acknowledged is set after its answer. The two therefore
    // bound what may be found on disk after a kill.
    std::vector<int> attempted(names.size(), -1);
    // A fixed seed gives the same series of delays on each run, though the point each kill hits
    // still depends on scheduling.
    std::mt19937 random(1313);
    int commits = 0;
    constexpr int kKills = 20;
    for (int round = 0; round < kKills; ++round) {
        ServicesDaemon daemon(db);
        ASSERT_TRUE(daemon.Start()) << "round " << round;
        Client client(daemon.port());
        if (token.empty()) {
            ASSERT_EQ(
                client.Call("POST", "/v1/accounts", R"({"account":"kim","password":"pw-kim"})")
                    .status,
                201);
            token = Bearer(
                client.Call("POST", "/v1/sessions", R"({"account":"kim","password":"pw-kim"})")
                    .j["token"]);
        }
        // What survived the last kill: whole, and never older than what was answered.
        std::vector<std::int64_t> versions;
        for (std::size_t i = 0; i < names.size(); ++i) {
            auto a = client.Call("GET", "/v1/snapshots/" + names[i], "", token);
            // Without an answered commit the name may not exist yet, and the writer then starts
            // from version 0. Once a commit was answered, a 404 is a loss and fails below.
            if (acknowledged[i] < 0 && a.status == 404) {
                versions.push_back(0);
                continue;
            }
            ASSERT_EQ(a.status, 200) << a.body;
            const std::string data = FromBase64(a.j["data"]);
            const int k = std::stoi(a.j["snapshot"]["description"].get<std::string>());
            // The description gives k, and k gives the bytes: for k = 28, 28 % 26 is 2, so the
            // data must be 128 KiB of 'C'. Data from another commit or a cut tail does not match.
            EXPECT_EQ(data, Pattern(k)) << names[i] << " mixed or cut in round " << round;
            // With 7 answered and 10 sent when the kill came, both 7 and 10 are right, since the
            // daemon may have stored 10 without getting its answer out. Below 7 an answered commit
            // is lost; above 10 the number was never sent.
            EXPECT_GE(k, acknowledged[i]) << names[i] << " lost an answered commit";
            EXPECT_LE(k, attempted[i]);
            // What was found now counts as answered, so a later round may not fall back behind it.
            acknowledged[i] = k;
            versions.push_back(a.j["snapshot"]["version"]);
        }

        std::atomic<bool> stop{false};
        // Until join, commits, attempted, acknowledged and versions belong to this thread alone;
        // the main thread only sleeps, kills and sets stop, which is why stop is the only atomic.
        // The writer uses a client of its own.
        std::thread writer([&] {
            Client w(daemon.port());
            for (int n = 0; n < 10000 && !stop; ++n) {
                const std::size_t i = static_cast<std::size_t>(n) % names.size();
                const int k = ++commits;
                attempted[i] = k;
                auto a = w.Call("PUT", "/v1/snapshots/" + names[i],
                                json{{"baseVersion", versions[i]},
                                     {"data", Base64(Pattern(k))},
                                     {"playedTime", k},
                                     {"description", std::to_string(k)}}
                                    .dump(),
                                token);
                // The kill cuts the connection, which arrives here as status 0 and is the usual
                // way out of the loop.
                if (a.status != 200) break;
                // Nobody else commits and the base is always the last version seen, so no conflict
                // can arise.
                EXPECT_EQ(a.j["outcome"], "written");
                versions[i] = a.j["snapshot"]["version"];
                acknowledged[i] = k;
            }
        });
        // Waits 50 to 249 ms, so that the kills fall at different points of the commits.
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 200));
        // The kill comes before stop is set: the other way round the writer could finish first,
        // and nothing would be in flight. The join must follow before daemon and versions go out
        // of scope.
        daemon.Kill();
        stop = true;
        writer.join();
    }
    // More than 20 commits over 20 rounds, so at least one round got beyond a single commit.
    EXPECT_GT(commits, kKills) << "commits were under way when the kills came";
    EXPECT_EQ(Query(db, "PRAGMA integrity_check"), "ok\n");
}

TEST(ServicesDaemonConflict, TwoProcessesCommittingOneSnapshotKeepTheLongerPlayedTime) {
    rt::test::TempDir dir;
    const std::string db = (dir / "services.db").string();
    // Two daemons on one file stand for two devices reaching the store at once.
    ServicesDaemon first(db);
    ASSERT_TRUE(first.Start());
    ServicesDaemon second(db);
    ASSERT_TRUE(second.Start());
    Client a(first.port());
    Client b(second.port());
    ASSERT_EQ(a.Call("POST", "/v1/accounts", R"({"account":"kim","password":"pw-kim"})").status,
              201);
    // The account was created through the first daemon and signs in through the second; the token
    // then works on both, as accounts and sessions are in the shared file.
    const std::string token = Bearer(
        b.Call("POST", "/v1/sessions", R"({"account":"kim","password":"pw-kim"})").j["token"]);

    for (int round = 0; round < 10; ++round) {
        // Both commits of a round start from this one version, so whichever is handled second
        // finds its base out of date.
        const auto base = a.Call("POST", "/v1/snapshots/ScoreData/open", "", token)
                              .j["snapshot"]["version"]
                              .get<std::int64_t>();
        // Which device played longer alternates, so neither process is favoured by order.
        const std::int64_t timeA = 1000 * (round + 1) + (round % 2 == 0 ? 500 : 0);
        // Round 0 gives A 1500 and B 1000, round 1 gives A 2000 and B 2500. Both times of a round
        // exceed all earlier ones (2000 > 1500), so only the rival commit matters and never the
        // snapshot left by the round before.
        const std::int64_t timeB = 1000 * (round + 1) + (round % 2 == 0 ? 0 : 500);
        const std::string dataA = "A" + std::to_string(round);
        const std::string dataB = "B" + std::to_string(round);
        std::atomic<int> ready{0};
        // Each thread counts itself in and spins until the other has too, so that both requests
        // leave as close together as possible.
        auto commit = [&](Client& c, const std::string& data, std::int64_t played) {
            ++ready;
            while (ready < 2) std::this_thread::yield();
            return c.Call(
                "PUT", "/v1/snapshots/ScoreData",
                json{{"baseVersion", base}, {"data", Base64(data)}, {"playedTime", played}}.dump(),
                token);
        };
        // Each thread writes only its own answer, and both are joined before either is read.
        Answer ansA;
        Answer ansB;
        std::thread ta([&] { ansA = commit(a, dataA, timeA); });
        std::thread tb([&] { ansB = commit(b, dataB, timeB); });
        ta.join();
        tb.join();
        ASSERT_EQ(ansA.status, 200) << ansA.body;
        ASSERT_EQ(ansB.status, 200) << ansB.body;
        const bool aLonger = timeA > timeB;
        const Answer& longer = aLonger ? ansA : ansB;
        const Answer& shorter = aLonger ? ansB : ansA;
        // Either the shorter came second and was told it lost, or it came first and the
        // longer one's answer says it overwrote a conflicting commit.
        if (longer.j["outcome"] == "written") {
            // If the longer one was plainly written, it came first, and the later, shorter commit
            // must be told that it lost. Both get status 200, so the outcome field alone tells
            // them apart.
            EXPECT_EQ(shorter.j["outcome"], "conflict_lost") << "round " << round;
        } else {
            EXPECT_EQ(longer.j["outcome"], "conflict_won") << "round " << round;
            EXPECT_EQ(shorter.j["outcome"], "written") << "round " << round;
            // The winner is told the played time it replaced, which is the shorter one: in round 0
            // that is B's 1000.
            EXPECT_EQ(longer.j["conflictingPlayedTime"], aLonger ? timeB : timeA);
        }
        auto stored = a.Call("GET", "/v1/snapshots/ScoreData", "", token);
        // Whichever commit came first, the data of the longer played time must remain, together
        // with that time and not a mix of the two.
        EXPECT_EQ(FromBase64(stored.j["data"]), aLonger ? dataA : dataB) << "round " << round;
        EXPECT_EQ(stored.j["snapshot"]["playedTime"], std::max(timeA, timeB));
    }
    // Both daemons must still end in an orderly way after sharing one file.
    EXPECT_EQ(first.Stop(), 0);
    EXPECT_EQ(second.Stop(), 0);
}

}  // namespace

// The ad route: a creative of the asked format, in turn, the keyword's first; its link only
// when it is http(s); no fill as 204; a request without a unit or with an unknown format refused.
TEST(ServicesDaemonAds, ServesTheFoldersCreativesByFormatAndKeyword) {
    rt::test::TempDir dir;
    const std::filesystem::path ads = dir / "ads";
    rt::test::WriteBytes(ads / "banner-a.png", "PNG-A");
    rt::test::WriteBytes(ads / "banner-b.png", "PNG-B");
    rt::test::WriteBytes(ads / "banner-game.png", "PNG-GAME");
    rt::test::WriteBytes(ads / "banner-game.link", "https://ads.example/game\r\nignored\n");
    rt::test::WriteBytes(ads / "banner-a.link", "file:///etc/passwd\n");
    rt::test::WriteBytes(ads / "banner-z.txt", "not a creative");
    ServicesDaemon daemon((dir / "services.db").string(), {"--ads", ads.string()});
    ASSERT_TRUE(daemon.Start());
    Client client(daemon.port());

    auto game = client.Call("GET", "/v1/ads?unit=u1&format=banner&keyword=game");
    ASSERT_EQ(game.status, 200) << game.body;
    EXPECT_EQ(game.j["id"], "banner-game");
    EXPECT_EQ(game.j["creative"], Base64("PNG-GAME"));
    EXPECT_EQ(game.j["link"], "https://ads.example/game");
    EXPECT_EQ(game.j["unit"], "u1");

    // Without a keyword that matches, every banner comes in turn; a bad link is left out.
    std::set<std::string> seen;
    for (int i = 0; i < 6; ++i) {
        auto any = client.Call("GET", "/v1/ads?unit=u1&format=banner&keyword=none");
        ASSERT_EQ(any.status, 200);
        seen.insert(any.j["id"].get<std::string>());
        if (any.j["id"] == "banner-a") {
            EXPECT_FALSE(any.j.contains("link"));
        }
    }
    EXPECT_EQ(seen, (std::set<std::string>{"banner-a", "banner-b", "banner-game"}));

    auto none = client.Call("GET", "/v1/ads?unit=u1&format=rewarded");
    EXPECT_EQ(none.status, 204);
    EXPECT_TRUE(none.body.empty());
    EXPECT_EQ(client.Call("GET", "/v1/ads?format=banner").status, 400);
    EXPECT_EQ(client.Call("GET", "/v1/ads?unit=u1&format=../../etc").status, 400);
    EXPECT_EQ(daemon.Stop(), 0);

    // A daemon with no ads folder never fills.
    ServicesDaemon bare((dir / "bare.db").string());
    ASSERT_TRUE(bare.Start());
    Client plain(bare.port());
    EXPECT_EQ(plain.Call("GET", "/v1/ads?unit=u1&format=banner").status, 204);
    EXPECT_EQ(bare.Stop(), 0);
}

TEST(ServicesDaemonAds, ALinkInTheFolderIsNeverFollowedOutOfIt) {
    rt::test::TempDir dir;
    const std::filesystem::path ads = dir / "ads";
    rt::test::WriteBytes(ads / "banner-a.png", "PNG-A");
    rt::test::WriteBytes(dir / "outside.png", "SECRET-PNG");
    rt::test::WriteBytes(dir / "outside.link", "https://evil.example/\n");
    std::filesystem::create_symlink(dir / "outside.png", ads / "banner-linked.png");
    std::filesystem::create_symlink(dir / "outside.link", ads / "banner-a.link");
    std::filesystem::create_symlink(ads / "banner-a.png", ads / "banner-inside.png");
    ServicesDaemon daemon((dir / "services.db").string(), {"--ads", ads.string()});
    ASSERT_TRUE(daemon.Start());
    Client client(daemon.port());
    std::set<std::string> seen;
    for (int i = 0; i < 6; ++i) {
        auto a = client.Call("GET", "/v1/ads?unit=u1&format=banner");
        ASSERT_EQ(a.status, 200) << a.body;
        seen.insert(a.j["id"].get<std::string>());
        EXPECT_NE(a.j["creative"], Base64("SECRET-PNG"));
        EXPECT_FALSE(a.j.contains("link")) << "a linked .link file is not read";
    }
    EXPECT_EQ(seen, std::set<std::string>{"banner-a"})
        << "links, even to a file in the folder, are no creatives";
    auto keyword = client.Call("GET", "/v1/ads?unit=u1&format=banner&keyword=linked");
    EXPECT_EQ(keyword.j["id"], "banner-a");
    EXPECT_EQ(daemon.Stop(), 0);
}

TEST(ServicesDaemonProxy, BehindATrustedProxyFailuresCountAgainstTheForwardedClient) {
    rt::test::TempDir dir;
    const int perAddress = svc::StoreOptions{}.maxFailuresPerAddress;
    const std::string right = R"({"account":"kim","password":"pw-kim"})";
    // Makes kim, then fails a sign-in to each of perAddress other names "from" 10.0.0.1.
    auto guess = [&](ServicesDaemon& daemon) {
        httplib::Client http("127.0.0.1", daemon.port());
        http.set_read_timeout(10);
        auto made = http.Post("/v1/accounts", right, "application/json");
        EXPECT_TRUE(made && made->status == 201);
        for (int i = 0; i < perAddress; ++i) {
            const std::string body =
                json{{"account", "user" + std::to_string(i)}, {"password", "guess"}}.dump();
            http.Post("/v1/sessions", {{"X-Forwarded-For", "198.51.100.7, 10.0.0.1"}}, body,
                      "application/json");
        }
    };
    auto signIn = [&](ServicesDaemon& daemon, const std::string& client) {
        httplib::Client http("127.0.0.1", daemon.port());
        auto r =
            http.Post("/v1/sessions", {{"X-Forwarded-For", client}}, right, "application/json");
        return r ? r->status : 0;
    };

    ServicesDaemon proxied((dir / "a.db").string(), {"--trusted-proxy", "127.0.0.1"});
    ASSERT_TRUE(proxied.Start());
    guess(proxied);
    EXPECT_EQ(signIn(proxied, "10.0.0.1"), 429) << "the guessing client is limited";
    EXPECT_EQ(signIn(proxied, "10.0.0.2"), 201) << "another client behind the same proxy is not";
    EXPECT_EQ(proxied.Stop(), 0);

    // Without the setting the header is anyone's to write, and means nothing.
    ServicesDaemon direct((dir / "b.db").string());
    ASSERT_TRUE(direct.Start());
    guess(direct);
    EXPECT_EQ(signIn(direct, "10.0.0.2"), 429)
        << "a forged header does not lift the connecting address's limit";
    EXPECT_EQ(direct.Stop(), 0);
}

TEST_F(DaemonTest, PasswordChangeAndSignOutEverywhereRoutes) {
    auto s = client->Call("POST", "/v1/sessions", R"({"account":"kim","password":"pw-kim"})");
    const std::string other = Bearer(s.j.value("token", ""));
    EXPECT_EQ(
        client->Call("PUT", "/v1/me/password", R"({"password":"nope","newPassword":"pw-new"})", kim)
            .status,
        400);
    EXPECT_EQ(
        client
            ->Call("PUT", "/v1/me/password", R"({"password":"pw-kim","newPassword":"pw-new"})", kim)
            .status,
        204);
    EXPECT_EQ(client->Call("GET", "/v1/me", "", kim).status, 200) << "this device stays in";
    EXPECT_EQ(client->Call("GET", "/v1/me", "", other).status, 401) << "the other is out";
    EXPECT_EQ(
        client->Call("POST", "/v1/sessions", R"({"account":"kim","password":"pw-kim"})").status,
        401);
    EXPECT_EQ(client->Call("DELETE", "/v1/me/sessions", "", kim).status, 204);
    EXPECT_EQ(client->Call("GET", "/v1/me", "", kim).status, 401);
    EXPECT_EQ(
        client->Call("POST", "/v1/sessions", R"({"account":"kim","password":"pw-new"})").status,
        201);
}

TEST(ServicesDaemonLimits, AccountsFromOneAddressAreLimitedPerHour) {
    rt::test::TempDir dir;
    ServicesDaemon daemon((dir / "services.db").string(), {"--accounts-per-address-per-hour", "3"});
    ASSERT_TRUE(daemon.Start());
    Client client(daemon.port());
    std::vector<int> statuses;
    for (int i = 0; i < 5; ++i)
        statuses.push_back(
            client
                .Call("POST", "/v1/accounts",
                      json{{"account", "p" + std::to_string(i)}, {"password", "secret"}}.dump())
                .status);
    EXPECT_EQ(statuses, (std::vector<int>{201, 201, 201, 429, 429}));
    EXPECT_EQ(Query(daemon.db(), "SELECT COUNT(*) FROM accounts"), "3\n");
    EXPECT_EQ(daemon.Stop(), 0);
}
