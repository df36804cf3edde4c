// Two real zandokai-services instances on one PostgreSQL database, as two machines behind one
// address would run them: whatever is done through one holds through the other.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "runtime/platform/TempDir.h"
#include "services/PostgresCluster.h"
#include "services/ServicesDaemon.h"

namespace {

using nlohmann::json;

struct Reply {
    int status = 0;  // 0: no answer
    json j;
};

Reply Call(int port, const std::string& method, const std::string& path,
           const std::string& body = "", const std::string& token = "") {
    httplib::Client http("127.0.0.1", port);
    http.set_connection_timeout(5);
    http.set_read_timeout(20);
    httplib::Headers headers;
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    httplib::Result r =
        method == "POST"  ? http.Post(path.c_str(), headers, body, "application/json")
        : method == "PUT" ? http.Put(path.c_str(), headers, body, "application/json")
                          : http.Get(path.c_str(), headers);
    Reply a;
    if (!r) return a;
    a.status = r->status;
    a.j = json::parse(r->body, nullptr, false);
    return a;
}

// Two instances, a and b, on one fresh database of the process's cluster.
class ServicesDaemonPostgres : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        bool missing = false;
        uri = zktest::PostgresCluster::FreshDatabase(why, missing);
        if (missing) GTEST_SKIP() << why;
        ASSERT_FALSE(uri.empty()) << why;
        const std::vector<std::string> extra{"--leaderboard", "ranking", "--db-readers", "2"};
        a = std::make_unique<ServicesDaemon>(uri, extra);
        b = std::make_unique<ServicesDaemon>(uri, extra);
        ASSERT_TRUE(a->Start());
        ASSERT_TRUE(b->Start());
    }

    int A() const { return a->port(); }
    int B() const { return b->port(); }

    static std::string Account(const std::string& name) {
        return json{{"account", name}, {"password", "pw-" + name}}.dump();
    }
    // Makes the account through `via` and signs it in there: its token.
    static std::string SignUp(int via, const std::string& name) {
        EXPECT_EQ(Call(via, "POST", "/v1/accounts", Account(name)).status, 201);
        Reply s = Call(via, "POST", "/v1/sessions", Account(name));
        EXPECT_EQ(s.status, 201);
        return s.j.value("token", "");
    }

    std::string uri;
    std::unique_ptr<ServicesDaemon> a, b;
};

TEST_F(ServicesDaemonPostgres, AnAccountMadeThroughOneSignsInThroughTheOther) {
    ASSERT_EQ(Call(A(), "POST", "/v1/accounts", Account("kim")).status, 201);
    EXPECT_EQ(Call(B(), "POST", "/v1/accounts", Account("kim")).status, 409) << "one name space";
    Reply s = Call(B(), "POST", "/v1/sessions", Account("kim"));
    ASSERT_EQ(s.status, 201);
    const std::string token = s.j.value("token", "");
    Reply me = Call(A(), "GET", "/v1/me", "", token);
    ASSERT_EQ(me.status, 200) << "a session made on one is good on the other";
    EXPECT_EQ(me.j["user"].value("account", ""), "kim");
}

TEST_F(ServicesDaemonPostgres, AScoreReportedThroughOneRanksOnTheOtherAtOnce) {
    const std::string kim = SignUp(A(), "kim");
    const std::string lee = SignUp(B(), "lee");
    const std::string score = "/v1/leaderboards/ranking/scores";
    ASSERT_EQ(Call(B(), "POST", score, R"({"score":10})", lee).status, 200);
    // Each instance holds the board now; every change after this reaches the other's tree.
    ASSERT_EQ(Call(A(), "GET", "/v1/leaderboards/ranking/me", "", lee).j["entry"].value("rank", 0),
              1);
    for (int round = 1; round <= 20; ++round) {
        const bool viaA = round % 2 == 1;
        const std::string& who = viaA ? kim : lee;
        const std::string body = json{{"score", 10 + round}}.dump();
        ASSERT_EQ(Call(viaA ? A() : B(), "POST", score, body, who).status, 200);
        // Read through the other at once: it already ranks the report first.
        Reply me = Call(viaA ? B() : A(), "GET", "/v1/leaderboards/ranking/me", "", who);
        ASSERT_EQ(me.status, 200);
        EXPECT_EQ(me.j["entry"].value("rank", 0), 1) << "round " << round;
        EXPECT_EQ(me.j["entry"].value("score", 0), 10 + round) << "round " << round;
    }
    Reply top = Call(A(), "GET", "/v1/leaderboards/ranking/top?count=10", "", kim);
    ASSERT_EQ(top.j["entries"].size(), 2u);
    EXPECT_EQ(top.j["entries"][0].value("score", 0), 30);
}

// Devices racing: the same commit of one snapshot sent through both instances at the same
// moment, round after round. Exactly one is written each round; the other learns of it.
TEST_F(ServicesDaemonPostgres, TwoCommitsOfOneSnapshotAtOnceThroughTheTwoExactlyOneIsWritten) {
    const std::string kim = SignUp(A(), "kim");
    ASSERT_EQ(Call(A(), "POST", "/v1/snapshots/save/open", "", kim).status, 200);
    const char* const kData[2] = {"ZGV2aWNlIDA=", "ZGV2aWNlIDE="};  // "device 0", "device 1"
    for (int round = 0; round < 20; ++round) {
        std::string outcomes[2];
        std::atomic<int> ready{0};
        auto commit = [&](int k, int port) {
            const std::string body =
                json{{"baseVersion", round}, {"data", kData[k]}, {"playedTime", 100}}.dump();
            ++ready;
            for (int spin = 0; spin < 100000 && ready < 2; ++spin) std::this_thread::yield();
            Reply r = Call(port, "PUT", "/v1/snapshots/save", body, kim);
            outcomes[k] = r.status == 200 ? r.j.value("outcome", "") : std::to_string(r.status);
        };
        std::thread first(commit, 0, A());
        std::thread second(commit, 1, B());
        first.join();
        second.join();
        const int written = (outcomes[0] == "written") + (outcomes[1] == "written");
        const int lost = (outcomes[0] == "conflict_lost") + (outcomes[1] == "conflict_lost");
        ASSERT_TRUE(written == 1 && lost == 1)
            << "round " << round << ": " << outcomes[0] << ", " << outcomes[1];
        Reply stored = Call(B(), "GET", "/v1/snapshots/save", "", kim);
        ASSERT_EQ(stored.j["snapshot"].value("version", 0), round + 1) << "one version a round";
    }
}

// Guesses at one account spread over both instances, at once and one after the other, get
// the account's allowance in all, not each instance's; a correct sign-in is then refused on
// both.
TEST_F(ServicesDaemonPostgres, SignInFailureLimitsAreSharedByTheInstances) {
    ASSERT_EQ(Call(A(), "POST", "/v1/accounts", Account("kim")).status, 201);
    std::atomic<int> wrong{0}, limited{0}, other{0};
    std::vector<std::thread> guessers;
    for (int i = 0; i < 12; ++i) {
        guessers.emplace_back([&, i] {
            const std::string body = json{{"account", "kim"}, {"password", "guess"}}.dump();
            const int status = Call(i % 2 ? A() : B(), "POST", "/v1/sessions", body).status;
            (status == 401 ? wrong : status == 429 ? limited : other)++;
        });
    }
    for (auto& t : guessers) t.join();
    EXPECT_EQ(wrong.load(), 5) << "the account's allowance, over both";
    EXPECT_EQ(limited.load(), 7);
    EXPECT_EQ(other.load(), 0);
    EXPECT_EQ(Call(A(), "POST", "/v1/sessions", Account("kim")).status, 429);
    EXPECT_EQ(Call(B(), "POST", "/v1/sessions", Account("kim")).status, 429);
}

}  // namespace

namespace {

// The database ends every connection of both instances (a restart, a failover, an
// administrator): each makes its connections again as it next needs them, answering every
// request, and its board hears of the other's scores again once its feed is back.
TEST_F(ServicesDaemonPostgres, AfterTheDatabaseCutsTheirConnectionsBothCarryOn) {
    const std::string kim = SignUp(A(), "kim");
    const std::string lee = SignUp(B(), "lee");
    const std::string score = "/v1/leaderboards/ranking/scores";
    ASSERT_EQ(Call(A(), "POST", score, R"({"score":10})", kim).status, 200);
    ASSERT_EQ(Call(B(), "GET", "/v1/leaderboards/ranking/me", "", kim).status, 200);
    {
        pqxx::connection c(uri);
        pqxx::nontransaction w(c);
        const pqxx::result cut = w.exec(
            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
            "current_database() AND pid <> pg_backend_pid()");
        ASSERT_GE(cut.size(), 2u * 4u) << "every connection of both";
    }
    EXPECT_EQ(Call(B(), "GET", "/v1/me", "", lee).status, 200);
    EXPECT_EQ(Call(A(), "GET", "/v1/me", "", kim).status, 200);
    ASSERT_EQ(Call(B(), "POST", score, R"({"score":20})", lee).status, 200);
    Reply me = Call(A(), "GET", "/v1/leaderboards/ranking/me", "", lee);
    ASSERT_EQ(me.status, 200);
    EXPECT_EQ(me.j["entry"].value("rank", 0), 1);
    // Once the feeds listen again, changes arrive as before.
    for (int round = 0; round < 5; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::string body = json{{"score", 30 + round}}.dump();
        ASSERT_EQ(Call(A(), "POST", score, body, kim).status, 200);
        EXPECT_EQ(
            Call(B(), "GET", "/v1/leaderboards/ranking/me", "", kim).j["entry"].value("score", 0),
            30 + round);
    }
}

}  // namespace

namespace {

// ctest's fixture for the PostgreSQL tests (tests/labels.cmake): one cluster for the whole
// run, started before the first of them and removed after the last. Run by hand, without
// $ZK_TEST_PG_DIR, they skip, and each test process starts a cluster of its own.
TEST(PostgresClusterFixture, Start) {
    const char* dir = std::getenv("ZK_TEST_PG_DIR");
    if (!dir) GTEST_SKIP() << "ctest runs this before the PostgreSQL tests";
    std::string why;
    if (!zktest::PostgresCluster::StartShared(dir, why))
        GTEST_SKIP() << "no shared cluster (each test starts its own, or skips): " << why;
}

TEST(PostgresClusterFixture, Stop) {
    const char* dir = std::getenv("ZK_TEST_PG_DIR");
    if (!dir) GTEST_SKIP() << "ctest runs this after the PostgreSQL tests";
    zktest::PostgresCluster::StopShared(dir);
    EXPECT_FALSE(std::filesystem::exists(dir));
}

}  // namespace

namespace {

// A password given in the URI reaches the database but never the log, and the daemon warns
// that the command line shows it to every user; a password file carries none there at all.
TEST(ServicesDaemonPostgresLog, ThePasswordNeverReachesTheLog) {
    std::string why;
    bool missing = false;
    const std::string uri = zktest::PostgresCluster::FreshDatabase(why, missing);
    if (missing) GTEST_SKIP() << why;
    ASSERT_FALSE(uri.empty()) << why;
    rt::test::TempDir dir;
    // The test cluster trusts its socket, so any password is taken.
    const std::string withPassword =
        "postgresql://zk:Pw-in-the-uri@" + uri.substr(uri.find('/', 13));
    const std::string passwordFile = (dir / "db-password").string();
    rt::test::WriteBytes(passwordFile, "Pw-in-a-file\n");
    struct Case {
        std::string db;
        std::vector<std::string> extra;
        bool warns;
    };
    const std::vector<Case> cases{
        {withPassword, {}, true},
        {uri, {"--db-password-file", passwordFile}, false},
    };
    for (const Case& c : cases) {
        ServicesDaemon daemon(c.db, c.extra);
        const std::string log = (dir / "log").string();
        daemon.LogTo(log);
        ASSERT_TRUE(daemon.Start()) << c.db;
        ASSERT_EQ(Call(daemon.port(), "POST", "/v1/accounts",
                       json{{"account", "kim"}, {"password", "pw-kim-long"}}.dump())
                          .status == 0,
                  false);
        EXPECT_EQ(daemon.Stop(), 0);
        const std::string text = rt::test::ReadBytes(log);
        EXPECT_EQ(text.find("Pw-in-"), std::string::npos) << text;
        EXPECT_NE(text.find("serving postgresql://"), std::string::npos) << text;
        EXPECT_EQ(text.find("holds a password") != std::string::npos, c.warns) << text;
    }
}

}  // namespace
