/*
 * Drives the services store directly, without a daemon, and checks what it answers and what it
 * keeps. Most tests run twice through a shared parameterised fixture, once on a SQLite file and
 * once on a PostgreSQL database, while those about file locks, WAL, backups, file modes and a full
 * disk run on SQLite. The fixture opens the store on a clock the test moves by hand, and a test
 * may open a second store on the same database to stand for another process. Where the store's own
 * answers cannot prove a rule, a test reads the tables over a separate connection. Racing tests
 * count outcomes in atomics, join their threads and then compare the totals.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sodium.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <thread>

#include "runtime/platform/TempDir.h"
#include "services/PostgresCluster.h"
#include "services/PostgresDb.h"
#include "services/ServicesStore.h"
#include "support/ChildProcess.h"

namespace {

using namespace svc;

// A store on a fresh database, SQLite's or PostgreSQL's (the parameter), with a clock the
// test moves, cheap password hashing, one board per direction and two achievements (one
// incremental). Every rule of the store holds the same on both.
class StoreTest : public ::testing::TestWithParam<std::string> {
  protected:
    // PostgreSQL needs a fresh database before each test; SQLite needs no such step, because the
    // fixture object and its folder are new for each test. Reopen comes last since it opens
    // whatever database was chosen here.
    void SetUp() override {
        if (Postgres()) {
            std::string why;
            bool missing = false;
            uri = zktest::PostgresCluster::FreshDatabase(why, missing);
            // GTEST_SKIP returns from SetUp, so Reopen does not run and gtest leaves the test body
            // out. This stands before the assertion so that a missing server skips the test, while
            // any other failure to make a database fails it.
            if (missing) GTEST_SKIP() << why;
            ASSERT_FALSE(uri.empty()) << why;
        }
        Reopen();
    }

    bool Postgres() const { return GetParam() == "PostgreSQL"; }

    // Another store on the same database: another process on the file, another instance on
    // PostgreSQL. `o.now` is kept when set.
    Result<std::unique_ptr<ServicesStore>> OpenStore(StoreOptions o) {
        // The lambda reads the fixture's clock at each call, so a test that moves `now` moves it
        // for every open store that uses this default.
        if (!o.now) o.now = [this] { return now; };
        // Set after the caller's options arrive, so these two costs hold for every store opened
        // here. At libsodium's minimum, tests that sign in many times or from sixteen threads stay
        // quick.
        o.pwhashOpsLimit = crypto_pwhash_OPSLIMIT_MIN;
        o.pwhashMemLimit = crypto_pwhash_MEMLIMIT_MIN;
        if (!Postgres()) return ServicesStore::Open(Db(), o);
        // PostgreSQL opens in two steps, the backend and then the store on it. A failure of the
        // first is packed into the same Result that the second returns, so callers check one ok()
        // for both databases.
        SqlBackend backend;
        std::string error;
        if (!OpenPostgres(uri, 2, backend, error)) {
            Result<std::unique_ptr<ServicesStore>> r;
            r.error = StoreError::Storage;
            r.message = error;
            return r;
        }
        return ServicesStore::Open(std::move(backend), o);
    }

    // Stands for a restart on the same data. The old store is dropped before the new one opens, so
    // no handle of the first outlives it. The boards and achievements are defined again each time,
    // so defining one that the database already holds has to succeed.
    void Reopen() {
        store.reset();
        auto r = OpenStore({});
        ASSERT_TRUE(r.ok()) << r.message;
        store = std::move(r.value);
        // The last value gives the direction: true keeps and ranks the highest score first, false
        // the lowest.
        ASSERT_TRUE(store->DefineLeaderboard({"ranking", "Ranking", true}).ok());
        ASSERT_TRUE(store->DefineLeaderboard({"fastest", "Fastest", false}).ok());
        // The number is the count of steps: 0 makes a plain achievement, which refuses Increment,
        // and 10 makes an incremental one.
        ASSERT_TRUE(store->DefineAchievement({"level", "Level", "Win a match", 0, false}).ok());
        ASSERT_TRUE(store->DefineAchievement({"steps", "Steps", "Ten wins", 10, false}).ok());
    }

    // A store of its own with the given limits, on a clock of the test's.
    std::unique_ptr<ServicesStore> Limited(StoreOptions o, Millis& clock) {
        // The clock is held by reference, so the caller's variable has to outlive the store; tests
        // declare it before the store for that reason. OpenStore keeps this clock because it is
        // already set. The store shares the fixture's database, beside the fixture's own store.
        o.now = [&clock] { return clock; };
        auto r = OpenStore(o);
        EXPECT_TRUE(r.ok()) << r.message;
        return std::move(r.value);
    }

    std::string Db() const { return (dir / "services.db").string(); }

    // Derives the password from the name, which the tests count on when they sign in:
    // Create("kim") gives the password "password-kim". An empty display name leaves the store to
    // choose one.
    AccountId Create(const std::string& name, const std::string& display = "") {
        auto r = store->CreateAccount({name, "password-" + name, display});
        EXPECT_TRUE(r.ok()) << r.message;
        return r.value.id;
    }

    // The first value of each row of a query run straight on the database, as text.
    std::string Query(const std::string& sql) {
        std::string out;
        // A connection of its own sees what has been committed, not what the store may hold in
        // memory. Each row adds its text and a newline, so a count of one reads "1\n" and a query
        // without rows gives an empty string.
        if (Postgres()) {
            pqxx::connection c(uri);
            pqxx::nontransaction w(c);
            for (const auto& row : w.exec(sql)) out += std::string(row[0].c_str()) + "\n";
            return out;
        }
        sqlite3* db = nullptr;
        sqlite3_open(Db().c_str(), &db);
        // Starts as null because a failed prepare leaves no statement, and sqlite3_finalize
        // accepts null, so one cleanup path serves both cases.
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                const auto* p = sqlite3_column_text(st, 0);
                // SQLite gives a null pointer for an SQL NULL, which must not be turned into a
                // string; such a row becomes an empty line.
                out += p ? reinterpret_cast<const char*>(p) : "";
                out += "\n";
            }
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }

    // Members are destroyed in reverse order, so the store declared last closes its database
    // before the folder that holds it goes away.
    rt::test::TempDir dir;
    std::string uri;
    // Milliseconds. The clock stands still unless a test moves it, so two events without a step
    // between them carry the same time.
    Millis now = 1'800'000'000'000;
    std::unique_ptr<ServicesStore> store;
};

// What only the SQLite file has: WAL, its locks shared with other processes, online backups.
class SqliteStoreTest : public StoreTest {};

// The parameter doubles as the test's name suffix, so it must be made of characters gtest allows
// in names.
INSTANTIATE_TEST_SUITE_P(Database, StoreTest, ::testing::Values("SQLite", "PostgreSQL"),
                         [](const auto& info) { return info.param; });
// gtest registers TEST_P cases per fixture class, so this suite runs the SqliteStoreTest cases and
// does not repeat those of its base.
INSTANTIATE_TEST_SUITE_P(File, SqliteStoreTest, ::testing::Values("SQLite"),
                         [](const auto& info) { return info.param; });

// WAL is recorded in the database file itself, which is why a separate connection can ask for it.
// The reopened store has to find the account by the same id.
TEST_P(SqliteStoreTest, OpensInWalModeAndKeepsDataAcrossReopen) {
    EXPECT_EQ(Query("PRAGMA journal_mode"), "wal\n");
    const AccountId kim = Create("kim", "Kim");
    Reopen();
    auto u = store->GetUser(kim);
    ASSERT_TRUE(u.ok());
    EXPECT_EQ(u.value.displayName, "Kim");
    EXPECT_EQ(u.value.accountName, "kim");
}

// Walks through names that are refused, checks that none left a row behind, then applies the same
// rule to renames and looks at the stored hash.
TEST_P(StoreTest, AccountNamesAndDisplayNamesAreCheckedAndPasswordsHashedWithArgon2id) {
    const AccountId kim = Create("kim", "Kim");
    EXPECT_EQ(store->CreateAccount({"kim", "another", ""}).error, StoreError::Exists);

    struct Case {
        NewAccount account;
        const char* why;
    };
    // Each entry breaks a single rule and is otherwise acceptable, so its refusal can be put down
    // to that rule. The lengths sit one past the edge: 65 characters for an account name, where 64
    // are taken, and 33 for a display name, where 32 are.
    const Case refused[] = {
        {{"", "password", "x"}, "empty account name"},
        {{"a b", "password", ""}, "blank in account name"},
        {{"a,b", "password", ""}, "comma in account name"},
        {{std::string(65, 'a'), "password", ""}, "account name too long"},
        {{"lee", "pw", "Lee"}, "password too short"},
        {{"lee", "password", "Lee, Jr"}, "comma in display name"},
        {{"lee", "password", "한글"}, "characters the game cannot draw"},
        {{"lee", "password", " Lee"}, "leading blank"},
        {{"lee", "password", "Lee\n"}, "control character"},
        {{"lee", "password", "\xff\xfe"}, "not UTF-8"},
        {{"lee", "password", std::string(33, 'x')}, "display name too long"},
    };
    for (const auto& c : refused) {
        auto r = store->CreateAccount(c.account);
        EXPECT_EQ(r.error, StoreError::BadInput) << c.why;
        EXPECT_FALSE(r.message.empty()) << c.why;
    }
    // The message has to name the offending character, so that a player can be told what to
    // change.
    EXPECT_NE(store->CheckDisplayName("Lee, Jr").message.find("comma"), std::string::npos);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM accounts"), "1\n") << "a refused account is not kept";
    EXPECT_TRUE(store->CreateAccount({"zoe", "password", "Zoë Ñ"}).ok()) << "Latin-1 is drawn";

    // Renames follow the same rule and a refused one changes nothing.
    EXPECT_EQ(store->SetDisplayName(kim, "Kim,2").error, StoreError::BadInput);
    EXPECT_TRUE(store->SetDisplayName(kim, "Kimmy").ok());
    EXPECT_EQ(store->GetUser(kim).value.displayName, "Kimmy");

    const std::string hash = Query("SELECT pwhash FROM accounts WHERE name='kim'");
    // rfind with position 0 tests for a prefix. The stored text names its algorithm at the front,
    // and the line after makes sure that the password is not readable in it.
    EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
    EXPECT_EQ(hash.find("password-kim"), std::string::npos);
}

// An account name may have 64 characters but a display name just 32. When the display name is left
// empty it is taken from the account name and cut to fit, rather than the account being refused;
// the account name itself is kept whole.
TEST_P(StoreTest, ALongAccountNameWithoutADisplayNameShowsByItsFirst32Characters) {
    const std::string name(64, 'k');
    auto r = store->CreateAccount({name, "password", ""});
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(r.value.displayName, std::string(32, 'k'));
    EXPECT_EQ(store->GetUser(r.value.id).value.accountName, name);
}

// Friends are added by account name and listed by it. Adding is idempotent, and the two refusals
// differ: oneself is bad input, an unknown name is not found.
TEST_P(StoreTest, UserRecordHoldsAvatarAndFriends) {
    const AccountId kim = Create("kim");
    Create("lee");
    EXPECT_TRUE(store->SetAvatarImage(kim, "avatar-3.png").ok());
    // An image name that climbs out of its folder is refused, and the name set before stays, as
    // the record read below shows.
    EXPECT_EQ(store->SetAvatarImage(kim, "../x").error, StoreError::BadInput);
    EXPECT_TRUE(store->AddFriend(kim, "lee").ok());
    EXPECT_TRUE(store->AddFriend(kim, "lee").ok()) << "adding twice keeps one";
    EXPECT_EQ(store->AddFriend(kim, "kim").error, StoreError::BadInput);
    EXPECT_EQ(store->AddFriend(kim, "nobody").error, StoreError::NotFound);
    auto u = store->GetUser(kim).value;
    EXPECT_EQ(u.avatarImage, "avatar-3.png");
    EXPECT_EQ(u.friends, std::vector<std::string>{"lee"});
    EXPECT_TRUE(store->RemoveFriend(kim, "lee").ok());
    EXPECT_TRUE(store->GetUser(kim).value.friends.empty());
    EXPECT_EQ(store->GetUser(999).error, StoreError::NotFound);
}

// Two sign-ins by one account from one address give two independent sessions, so ending the first
// must leave the second usable.
TEST_P(StoreTest, SessionsAreRandomTokensStoredHashedThatExpireAndSignOut) {
    const AccountId kim = Create("kim");
    auto a = store->SignIn("kim", "password-kim", "10.0.0.1");
    auto b = store->SignIn("kim", "password-kim", "10.0.0.1");
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a.value.token.size(), 64u);
    EXPECT_NE(a.value.token, b.value.token);
    EXPECT_EQ(store->Authenticate(a.value.token).value, kim);
    // Neither the token nor its hex appears in the file.
    const std::string hex = Postgres() ? "encode(token_hash, 'hex')" : "lower(hex(token_hash))";
    // The PostgreSQL column holds bytes, so the token's text is converted to bytes before it is
    // compared; SQLite takes the quoted text as it is.
    const std::string raw =
        Postgres() ? "convert_to('" + a.value.token + "', 'UTF8')" : "'" + a.value.token + "'";
    // Looks for the token in two forms: as the hex spelling of the stored bytes and as the stored
    // bytes themselves. Zero matches mean that what is stored is neither.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM sessions WHERE " + hex + "='" + a.value.token +
                    "' OR token_hash=" + raw),
              "0\n");
    // Keeps the zero above from being empty proof, since a table without rows would have given it
    // too.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM sessions"), "2\n") << "yet both are stored";

    // A wrong password and an unknown account get the same error, so the answer does not tell a
    // guesser which names exist.
    EXPECT_EQ(store->SignIn("kim", "wrong", "10.0.0.1").error, StoreError::Unauthorized);
    EXPECT_EQ(store->SignIn("nobody", "password-kim", "10.0.0.1").error, StoreError::Unauthorized);
    EXPECT_EQ(store->Authenticate(std::string(64, '0')).error, StoreError::Unauthorized);
    EXPECT_EQ(store->Authenticate("").error, StoreError::Unauthorized);

    EXPECT_TRUE(store->SignOut(a.value.token).ok());
    EXPECT_EQ(store->Authenticate(a.value.token).error, StoreError::Unauthorized);
    EXPECT_EQ(store->Authenticate(b.value.token).value, kim) << "other sessions live on";

    // The clock has not moved since the sign-ins, so this lands exactly on the end of the
    // lifetime. A session is already over at that moment, not one millisecond later.
    now += StoreOptions{}.sessionLifetime;
    EXPECT_EQ(store->Authenticate(b.value.token).error, StoreError::Unauthorized)
        << "expired at its lifetime";
}

// Checks the two limits apart from each other: first many addresses against one account, then one
// address against many names.
TEST_P(StoreTest, FailedSignInsAreLimitedPerAccountAndPerAddress) {
    Create("kim");
    const int perAccount = StoreOptions{}.maxFailuresPerAccount;
    // Each guess comes from a different address, so no address gathers more than one failure and
    // the refusal that follows can come from the account's count alone.
    for (int i = 0; i < perAccount; ++i)
        EXPECT_EQ(store->SignIn("kim", "guess", "10.0.0." + std::to_string(i)).error,
                  StoreError::Unauthorized);
    // Even the right password, from a fresh address, is refused while the window lasts.
    EXPECT_EQ(store->SignIn("kim", "password-kim", "10.9.9.9").error, StoreError::RateLimited);
    // One millisecond past the window, when the failures no longer count and the right password
    // works again.
    now += StoreOptions{}.failureWindow + 1;
    EXPECT_TRUE(store->SignIn("kim", "password-kim", "10.9.9.9").ok());

    // One address guessing across many accounts is stopped too; other addresses are not.
    const int perAddress = StoreOptions{}.maxFailuresPerAddress;
    // Each name is tried once, so no account reaches its own limit. None of these accounts exists,
    // which shows that guesses at unknown names count against the address as well.
    for (int i = 0; i < perAddress; ++i)
        EXPECT_EQ(store->SignIn("user" + std::to_string(i), "guess", "10.6.6.6").error,
                  StoreError::Unauthorized);
    EXPECT_EQ(store->SignIn("kim", "password-kim", "10.6.6.6").error, StoreError::RateLimited);
    EXPECT_TRUE(store->SignIn("kim", "password-kim", "10.1.1.1").ok());

    // The limit lives in the file, so a restart does not lift it.
    Reopen();
    // The clock was not moved, so the failures are still inside their window; a count kept in
    // memory would have been lost with the old store.
    EXPECT_EQ(store->SignIn("kim", "password-kim", "10.6.6.6").error, StoreError::RateLimited);
}

// Sixteen wrong guesses start together. If failures were counted just after the password check,
// several threads could read the same low count and all get a try; the total must still be exactly
// the allowance. All use one address, so the numbers hold as long as the address limit is not
// below the account's.
TEST_P(StoreTest, GuessesRacingInAtOnceGetNoMoreTriesThanTheLimit) {
    Create("kim");
    std::atomic<int> refused{0};
    std::atomic<int> limited{0};
    std::vector<std::thread> guessers;
    for (int i = 0; i < 16; ++i) {
        guessers.emplace_back([&, i] {
            auto r = store->SignIn("kim", "guess" + std::to_string(i), "10.0.0.1");
            (r.error == StoreError::RateLimited ? limited : refused)++;
        });
    }
    for (auto& t : guessers) t.join();
    EXPECT_EQ(refused.load(), StoreOptions{}.maxFailuresPerAccount);
    EXPECT_EQ(limited.load(), 16 - StoreOptions{}.maxFailuresPerAccount);
}

// The same through two stores on one database, as two processes on the file or two
// instances on PostgreSQL hold them: the attempts under way are counted in the database, so
// the two together still get the account's allowance once.
TEST_P(StoreTest, GuessesRacingInThroughTwoStoresGetTheLimitOnceBetweenThem) {
    Create("kim");
    auto other = OpenStore({});
    ASSERT_TRUE(other.ok()) << other.message;
    std::atomic<int> refused{0};
    std::atomic<int> limited{0};
    std::vector<std::thread> guessers;
    for (int i = 0; i < 16; ++i) {
        guessers.emplace_back([&, i] {
            // Odd threads go through the fixture's store and even ones through the second, eight
            // each, so a count held per store would let more guesses through than the allowance.
            ServicesStore& through = i % 2 ? *store : *other.value;
            auto r = through.SignIn("kim", "guess" + std::to_string(i), "10.0.0.1");
            (r.error == StoreError::RateLimited ? limited : refused)++;
        });
    }
    for (auto& t : guessers) t.join();
    EXPECT_EQ(refused.load(), StoreOptions{}.maxFailuresPerAccount);
    EXPECT_EQ(limited.load(), 16 - StoreOptions{}.maxFailuresPerAccount);
}

// The counterpart of the guessing races. An attempt whose result is still open must not be taken
// for a failure, or some of sixteen devices with the right password would be turned away.
TEST_P(StoreTest, CorrectSignInsRacingInAtOnceAreAllTakenAndCountAsNoFailure) {
    Create("kim");
    std::atomic<int> taken{0};
    std::vector<std::thread> devices;
    for (int i = 0; i < 16; ++i) {
        devices.emplace_back([&] {
            if (store->SignIn("kim", "password-kim", "10.0.0.1").ok()) ++taken;
        });
    }
    for (auto& t : devices) t.join();
    EXPECT_EQ(taken.load(), 16);
    // None of them used up a try: the full allowance of wrong guesses is still there.
    for (int i = 0; i < StoreOptions{}.maxFailuresPerAccount; ++i)
        EXPECT_EQ(store->SignIn("kim", "guess", "10.0.0.2").error, StoreError::Unauthorized);
    // Confirms that the wrong guesses above did use up the whole allowance, so the count was
    // neither raised nor cleared wrongly by the sixteen good sign-ins.
    EXPECT_EQ(store->SignIn("kim", "password-kim", "10.0.0.3").error, StoreError::RateLimited);
}

// Another process (a second game on the shared file, or the daemon) holding the store's write
// lock for a moment makes every write wait for it, never fail: a read still open on the
// connection when the write starts would be refused at once instead.
TEST_P(SqliteStoreTest, EveryWriteWaitsForAnotherProcessHoldingTheWriteLock) {
    // What the writes below need is made before any lock is taken: a friend to add, a session to
    // end and a snapshot to delete.
    const AccountId kim = Create("kim");
    Create("lee");
    const std::string token = store->SignIn("kim", "password-kim", "local").value.token;
    ASSERT_TRUE(store->CommitSnapshot(kim, {"gone", 0, "x", "", 1, std::nullopt}).ok());
    // The calls return different result types, so each is reduced to a Status and one loop can
    // check them. The order matters: the friend is added before being removed, and the snapshot is
    // opened before it is committed.
    const std::vector<std::pair<const char*, std::function<Status()>>> writes = {
        {"CreateAccount",
         [&] {
             auto r = store->CreateAccount({"max", "password-max", ""});
             return Status{r.error, r.message};
         }},
        {"SignIn",
         [&] {
             auto r = store->SignIn("lee", "password-lee", "local");
             return Status{r.error, r.message};
         }},
        {"SignOut", [&] { return store->SignOut(token); }},
        {"SetDisplayName", [&] { return store->SetDisplayName(kim, "Kim"); }},
        {"AddFriend", [&] { return store->AddFriend(kim, "lee"); }},
        {"RemoveFriend", [&] { return store->RemoveFriend(kim, "lee"); }},
        {"ReportScore",
         [&] {
             auto r = store->ReportScore(kim, "ranking", 10);
             return Status{r.error, r.message};
         }},
        {"Unlock",
         [&] {
             auto r = store->Unlock(kim, "level");
             return Status{r.error, r.message};
         }},
        {"OpenSnapshot",
         [&] {
             auto r = store->OpenSnapshot(kim, "ScoreData");
             return Status{r.error, r.message};
         }},
        {"CommitSnapshot",
         [&] {
             // Base version 0 fits what the OpenSnapshot entry just before has left: an empty
             // snapshot at version 0.
             auto r =
                 store->CommitSnapshot(kim, {"ScoreData", 0, "Kim,1,0,1,0", "", 1, std::nullopt});
             return Status{r.error, r.message};
         }},
        {"DeleteSnapshot", [&] { return store->DeleteSnapshot(kim, "gone"); }},
    };
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(Db().c_str(), &other), SQLITE_OK);
    for (const auto& [name, write] : writes) {
        // BEGIN IMMEDIATE takes SQLite's write lock at once instead of at the first write, so the
        // lock is surely held when the store's write starts.
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK)
            << name;
        // The lock is let go from another thread because this one is blocked inside the write. The
        // handle is used by one thread at a time: this thread does not touch it again before the
        // join.
        std::thread release([other] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        });
        const Status s = write();
        // Joined before the next round, since a BEGIN on a connection whose COMMIT has not yet run
        // would fail.
        release.join();
        EXPECT_TRUE(s.ok()) << name << ": " << s.message;
    }
    sqlite3_close(other);
}

// Builds one board of ten players and asks it for single ranks, the top and the surroundings of a
// player, including both ends of the board.
TEST_P(StoreTest, LeaderboardKeepsBestPerPlayerAndRanksTopAndAround) {
    std::vector<AccountId> p;
    // Scores 10, 20, ..., 90 for p0..p8; p9 ties p4 later.
    for (int i = 0; i < 10; ++i) p.push_back(Create("p" + std::to_string(i)));
    // The clock steps before each report so that every score has its own time, which is what
    // orders players with equal scores.
    for (int i = 0; i < 9; ++i) {
        now += 1;
        ASSERT_TRUE(store->ReportScore(p[i], "ranking", (i + 1) * 10).ok());
    }
    now += 1;
    auto tie = store->ReportScore(p[9], "ranking", 50);
    ASSERT_TRUE(tie.ok());
    // Four scores lie above 50 (60, 70, 80 and 90), so p9 gets rank 5, the same as p4.
    EXPECT_EQ(tie.value.rank, 5) << "ties share a rank";

    // A worse score is accepted without an error but not stored; the answer carries the best one
    // and its rank.
    auto lower = store->ReportScore(p[8], "ranking", 5);
    EXPECT_FALSE(lower.value.improved);
    EXPECT_EQ(lower.value.best, 90);
    EXPECT_EQ(lower.value.rank, 1);
    auto higher = store->ReportScore(p[0], "ranking", 95);
    EXPECT_TRUE(higher.value.improved);
    EXPECT_EQ(higher.value.rank, 1);
    EXPECT_EQ(store->Rank(p[8], "ranking").value.rank, 2);

    // After p0's 95 the first three are 95, 90 and 80, held by p0, p8 and p7.
    auto top = store->Top("ranking", 3).value;
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0].account, p[0]);
    EXPECT_EQ(top[0].score, 95);
    EXPECT_EQ(top[1].account, p[8]);
    EXPECT_EQ(top[2].rank, 3);
    EXPECT_EQ(store->Top("ranking", 100).value.size(), 10u);

    // Board order: p0 95, p8 90, p7 80, p6 70, p5 60, p4 50, p9 50 (later), p3 40, p2 30, p1 20.
    auto around = store->Around(p[9], "ranking", 2).value;
    // Two on each side of p9 give p5, p4, p9, p3 and p2. Equal scores are listed by time, the
    // earlier first, so p4 stands above p9.
    ASSERT_EQ(around.size(), 5u);
    EXPECT_EQ(around[0].account, p[5]);
    EXPECT_EQ(around[1].account, p[4]);
    EXPECT_EQ(around[2].account, p[9]);
    // Rank is one more than the number of better scores, not the place in the list. p9 is seventh
    // in the list, but five scores are better (95, 90, 80, 70 and 60), so its rank is 6, shared
    // with p4. It was 5 before p0 rose to 95.
    EXPECT_EQ(around[2].rank, 6);
    EXPECT_EQ(around[4].account, p[2]);
    auto atTop = store->Around(p[0], "ranking", 2).value;
    ASSERT_EQ(atTop.size(), 3u) << "nobody above the leader";
    EXPECT_EQ(atTop[0].account, p[0]);
    auto atBottom = store->Around(p[1], "ranking", 2).value;
    // Nobody stands below the last player, so the window shrinks to p3, p2 and p1 instead of being
    // filled up from above.
    ASSERT_EQ(atBottom.size(), 3u);
    EXPECT_EQ(atBottom[2].account, p[1]);

    EXPECT_EQ(store->ReportScore(p[0], "nosuch", 1).error, StoreError::NotFound);
    EXPECT_EQ(store->Top("nosuch", 3).error, StoreError::NotFound);
    EXPECT_EQ(store->Top("ranking", 0).error, StoreError::BadInput);
    // An account that exists but has no score on the board is answered like something not found,
    // not with a last place.
    EXPECT_EQ(store->Rank(Create("nobody"), "ranking").error, StoreError::NotFound);

    // A board where lower is better keeps the lowest.
    ASSERT_TRUE(store->ReportScore(p[0], "fastest", 300).ok());
    EXPECT_TRUE(store->ReportScore(p[0], "fastest", 200).value.improved);
    EXPECT_FALSE(store->ReportScore(p[0], "fastest", 250).value.improved);
    ASSERT_TRUE(store->ReportScore(p[1], "fastest", 100).ok());
    // p1's 100 beats p0's 200 on this board, which puts p0 second.
    EXPECT_EQ(store->Rank(p[0], "fastest").value.rank, 2);
    EXPECT_EQ(store->Rank(p[0], "fastest").value.score, 200);
}

// Refusals come first, on an account without any score, so the Rank check can prove that none of
// them was stored. Both directions are tried because each orders its scores the opposite way.
TEST_P(StoreTest, ScoresOutsideTheRangeAreRefusedAndTheEdgesRankInOrder) {
    const AccountId kim = Create("kim");
    const AccountId lee = Create("lee");
    // The first two values lie just past the edges and the other two are the ends of the 64-bit
    // type. Adding or subtracting one cannot overflow, because the limits lie inside the type's
    // range.
    for (const std::int64_t bad :
         {svc::kMaxScore + 1, svc::kMinScore - 1, std::numeric_limits<std::int64_t>::min(),
          std::numeric_limits<std::int64_t>::max()}) {
        EXPECT_EQ(store->ReportScore(kim, "ranking", bad).error, StoreError::BadInput) << bad;
        EXPECT_EQ(store->ReportScore(kim, "fastest", bad).error, StoreError::BadInput) << bad;
    }
    EXPECT_EQ(store->Rank(kim, "ranking").error, StoreError::NotFound) << "nothing was stored";
    ASSERT_TRUE(store->ReportScore(kim, "ranking", svc::kMinScore).ok());
    ASSERT_TRUE(store->ReportScore(lee, "ranking", svc::kMaxScore).ok());
    ASSERT_TRUE(store->ReportScore(kim, "fastest", svc::kMinScore).ok());
    ASSERT_TRUE(store->ReportScore(lee, "fastest", svc::kMaxScore).ok());
    EXPECT_EQ(store->Rank(lee, "ranking").value.rank, 1);
    EXPECT_EQ(store->Rank(kim, "ranking").value.rank, 2);
    // The lowest allowed score leads where lower is better, and the highest allowed one comes
    // last.
    EXPECT_EQ(store->Rank(kim, "fastest").value.rank, 1);
    EXPECT_EQ(store->Top("fastest", 2).value.back().score, svc::kMaxScore);
}

TEST_P(StoreTest, ScoresWrittenByAnotherProcessShowInRanksAtOnce) {
    std::vector<AccountId> p;
    for (int i = 0; i < 4; ++i) p.push_back(Create("p" + std::to_string(i)));
    ASSERT_TRUE(store->ReportScore(p[0], "ranking", 50).ok());
    // Asking for a rank first lets this store take up the board before the other one writes. The
    // later reads then show that whatever it keeps in memory follows the database.
    EXPECT_EQ(store->Rank(p[0], "ranking").value.rank, 1);
    // A second store on the file stands for another process: the game beside the daemon, or
    // a second daemon.
    StoreOptions o;
    o.now = [this] { return now; };
    auto other = OpenStore(o);
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(other.value->ReportScore(p[1], "ranking", 70).ok());
    ASSERT_TRUE(other.value->ReportScore(p[2], "ranking", 60).ok());
    // The other store's 70 and 60 now stand above p0's 50.
    EXPECT_EQ(store->Rank(p[0], "ranking").value.rank, 3);
    auto top = store->Top("ranking", 10);
    ASSERT_EQ(top.value.size(), 3u);
    EXPECT_EQ(top.value[0].account, p[1]);
    ASSERT_TRUE(store->ReportScore(p[3], "ranking", 65).ok());
    // The board reads 70, 65, 60 and 50, so p3 is second, and the other store has to see a score
    // it did not write.
    EXPECT_EQ(other.value->Rank(p[3], "ranking").value.rank, 2) << "and the other way round";
    auto around = other.value->Around(p[0], "ranking", 1);
    // p0 is last, so one neighbour on each side gives just p2 above and p0 itself.
    ASSERT_EQ(around.value.size(), 2u);
    EXPECT_EQ(around.value[0].account, p[2]);
}

// A score report waiting for the write lock (here held by another process) holds up nobody's
// board reads or token checks: they answer before the lock is let go.
TEST_P(SqliteStoreTest, BoardReadsAndTokenChecksDoNotWaitForAWriter) {
    // Everything the reads need, a stored score and a token, is written before the lock is taken.
    const AccountId kim = Create("kim");
    const AccountId lee = Create("lee");
    ASSERT_TRUE(store->ReportScore(kim, "ranking", 10).ok());
    const std::string token = store->SignIn("kim", "password-kim", "local").value.token;
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(Db().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Works in both directions: the test sets it to ask for the lock's release, and the release
    // thread sets it when its time is up.
    std::atomic<bool> released{false};
    // This report blocks until the lock is let go, so it needs a thread of its own while the reads
    // are tried here.
    std::thread writer([&] { EXPECT_TRUE(store->ReportScore(lee, "ranking", 20).ok()); });
    // Let go after 3 s at the latest, so a store that does make readers wait still ends.
    std::thread release([&] {
        for (int i = 0; i < 300 && !released; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Set before the COMMIT. A read that was held up by the lock can then return only once the
        // flag is up, and the test will notice.
        released = true;
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the writer is waiting
    const bool rank = store->Rank(kim, "ranking").ok();
    const bool top = store->Top("ranking", 10).ok();
    const bool around = store->Around(kim, "ranking", 2).ok();
    const bool authenticated = store->Authenticate(token).ok();
    // Read straight after the four calls: still false means that all of them answered while the
    // lock was held.
    const bool answeredFirst = !released;
    released = true;
    release.join();
    writer.join();
    sqlite3_close(other);
    // The answers were kept in variables and are checked here, after both threads have been joined
    // and the connection closed.
    EXPECT_TRUE(rank && top && around && authenticated);
    EXPECT_TRUE(answeredFirst) << "a read waited for the writer";
    EXPECT_EQ(store->Rank(lee, "ranking").value.rank, 1) << "the write went through after";
}

// Four threads report scores and four read at the same time. The expected board is then worked out
// again from the same formula, without relying on the order in which the threads ran.
TEST_P(StoreTest, BoardStaysInOrderUnderReportsAndReadsFromManyThreads) {
    std::vector<AccountId> p;
    for (int i = 0; i < 8; ++i) p.push_back(Create("p" + std::to_string(i)));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < 40; ++k) {
                if (t % 2 == 0) {
                    // Even threads write, each for its own player. The formula gives scores from 0
                    // to 99 that rise and fall, so many reports are worse than the best so far;
                    // for p0 the best is 98, at k = 14.
                    store->ReportScore(p[t], "ranking", (k * 7 + t * 13) % 100);
                } else {
                    // The readers' answers are ignored. They are there as load on the board, and a
                    // player without a score simply gets an error.
                    store->Around(p[(t + k) % 8], "ranking", 3);
                    store->Top("ranking", 5);
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    auto top = store->Top("ranking", 100);
    ASSERT_TRUE(top.ok());
    // The odd players never report, so four entries are left.
    ASSERT_EQ(top.value.size(), 4u);
    // Each writer's best is its own largest report; the board holds exactly those, in order.
    for (std::size_t i = 1; i < top.value.size(); ++i)
        EXPECT_GE(top.value[i - 1].score, top.value[i].score);
    for (const auto& e : top.value) {
        // Finds the player's number from the account id, since the formula needs it to work out
        // that player's best.
        const int t = static_cast<int>(std::find(p.begin(), p.end(), e.account) - p.begin());
        int best = 0;
        // Starting from 0 is enough because the formula gives no negative score.
        for (int k = 0; k < 40; ++k) best = std::max(best, (k * 7 + t * 13) % 100);
        EXPECT_EQ(e.score, best) << "p" << t;
        EXPECT_EQ(store->Rank(e.account, "ranking").value.score, best);
    }
}

// Follows one account through a plain and an incremental achievement, then through the input that
// is refused.
TEST_P(StoreTest, AchievementsKeepProgressUnlockTimeAndSteps) {
    const AccountId kim = Create("kim");
    auto list = store->Achievements(kim).value;
    // Each defined achievement is listed, even when the account has not touched it yet.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, "level");
    EXPECT_FALSE(list[0].unlocked);
    EXPECT_EQ(list[0].percent, 0.0);
    EXPECT_EQ(list[1].totalSteps, 10);

    now = 1000;
    EXPECT_EQ(store->ReportProgress(kim, "level", 40).value.percent, 40.0);
    EXPECT_EQ(store->ReportProgress(kim, "level", 20).value.percent, 40.0) << "never goes down";
    auto unlocked = store->ReportProgress(kim, "level", 100).value;
    EXPECT_TRUE(unlocked.unlocked);
    EXPECT_EQ(unlocked.unlockedAt, 1000);
    now = 2000;
    auto again = store->Unlock(kim, "level").value;
    EXPECT_EQ(again.unlockedAt, 1000) << "the first unlock time stays";
    // A repeated unlock still counts as a report, so this time moves on while the unlock time does
    // not.
    EXPECT_EQ(again.lastReported, 2000);

    // Increments of 2 and 3 make 5 of 10 steps; reaching the end unlocks, and it stops there.
    store->Increment(kim, "steps", 2);
    auto half = store->Increment(kim, "steps", 3).value;
    EXPECT_EQ(half.currentSteps, 5);
    EXPECT_DOUBLE_EQ(half.percent, 50.0);
    EXPECT_FALSE(half.unlocked);
    // 5 + 50 would make 55 steps; the count is held at the total of 10.
    auto full = store->Increment(kim, "steps", 50).value;
    EXPECT_EQ(full.currentSteps, 10);
    EXPECT_TRUE(full.unlocked);
    EXPECT_EQ(full.percent, 100.0);

    EXPECT_EQ(store->Increment(kim, "level", 1).error, StoreError::BadInput);
    // Steps must be positive. Zero and negative increments are refused rather than ignored, so
    // progress cannot be taken back this way.
    EXPECT_EQ(store->Increment(kim, "steps", 0).error, StoreError::BadInput);
    EXPECT_EQ(store->Increment(kim, "steps", -4).error, StoreError::BadInput);
    EXPECT_EQ(store->ReportProgress(kim, "level", -1).error, StoreError::BadInput);
    // Comparisons with NaN are false, so a check written as "below 0 or above 100" would let it
    // through; it has to be refused on its own account.
    EXPECT_EQ(store->ReportProgress(kim, "level", std::nan("")).error, StoreError::BadInput);
    EXPECT_EQ(store->Unlock(kim, "nosuch").error, StoreError::NotFound);
    EXPECT_EQ(store->Unlock(424242, "level").error, StoreError::NotFound);

    // Another account starts from nothing.
    auto other = store->Achievements(Create("lee")).value;
    EXPECT_FALSE(other[0].unlocked);
    EXPECT_EQ(other[1].currentSteps, 0);
}

// Takes snapshots through their whole life: opened empty, written, rewritten with and without a
// cover, listed and deleted.
TEST_P(StoreTest, SnapshotsOpenEmptyCommitReadListAndDelete) {
    const AccountId kim = Create("kim");
    auto opened = store->OpenSnapshot(kim, "ScoreData");
    ASSERT_TRUE(opened.ok()) << opened.message;
    // Opening a name that does not exist creates it at version 0 with empty data, so it can be
    // read before any commit.
    EXPECT_EQ(opened.value.version, 0);
    EXPECT_EQ(store->ReadSnapshot(kim, "ScoreData").value.data, "");

    // The eight-byte PNG signature followed by filler. It is no real image, yet it is accepted as
    // a cover, so the check does not go as far as decoding the picture.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "cover";
    now = 5000;
    auto c = store->CommitSnapshot(
        kim, {"ScoreData", 0, "Kim,2,15,9,6", "Saved Game at noon", 50'409'123, png});
    ASSERT_TRUE(c.ok()) << c.message;
    EXPECT_EQ(c.value.outcome, CommitOutcome::Written);
    EXPECT_EQ(c.value.stored.version, 1);
    auto read = store->ReadSnapshot(kim, "ScoreData").value;
    EXPECT_EQ(read.data, "Kim,2,15,9,6");
    EXPECT_EQ(read.meta.description, "Saved Game at noon");
    EXPECT_EQ(read.meta.playedTime, 50'409'123);
    EXPECT_EQ(read.meta.lastModified, 5000);
    EXPECT_TRUE(read.meta.hasCover);
    EXPECT_EQ(store->ReadCover(kim, "ScoreData").value, png);

    // No cover in a commit keeps the stored one; an empty one removes it.
    store->CommitSnapshot(kim, {"ScoreData", 1, "x", "", 1, std::nullopt});
    EXPECT_EQ(store->ReadCover(kim, "ScoreData").value, png);
    // An empty string and nullopt mean different things here: the first removes the cover, the
    // second leaves it as it is.
    store->CommitSnapshot(kim, {"ScoreData", 2, "x", "", 1, std::string()});
    EXPECT_FALSE(store->ReadSnapshot(kim, "ScoreData").value.meta.hasCover);

    now = 6000;
    // Committing on base 0 creates the snapshot, without opening it first. The clock has moved to
    // 6000, which makes it the newer of the two.
    store->CommitSnapshot(kim, {"save-8584000000000000000", 0, "y", "", 1, std::nullopt});
    auto list = store->ListSnapshots(kim, 4).value;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "save-8584000000000000000") << "newest first";
    EXPECT_EQ(store->ListSnapshots(kim, 1).value.size(), 1u);

    EXPECT_TRUE(store->DeleteSnapshot(kim, "ScoreData").ok());
    EXPECT_EQ(store->ReadSnapshot(kim, "ScoreData").error, StoreError::NotFound);
    EXPECT_EQ(store->DeleteSnapshot(kim, "ScoreData").error, StoreError::NotFound);
}

// Both accounts use the same snapshot name, so a lookup by name alone would mix up their data. Lee
// can neither read nor delete Kim's, and opening the name gives lee a separate one.
TEST_P(StoreTest, SnapshotsBelongToTheirAccount) {
    const AccountId kim = Create("kim");
    const AccountId lee = Create("lee");
    store->CommitSnapshot(kim, {"ScoreData", 0, "Kim,2,15,9,6", "", 10, std::nullopt});
    EXPECT_EQ(store->ReadSnapshot(lee, "ScoreData").error, StoreError::NotFound);
    EXPECT_EQ(store->DeleteSnapshot(lee, "ScoreData").error, StoreError::NotFound);
    EXPECT_EQ(store->OpenSnapshot(lee, "ScoreData").value.version, 0) << "lee's own, empty";
    store->CommitSnapshot(lee, {"ScoreData", 0, "Lee,0,1,0,1", "", 10, std::nullopt});
    EXPECT_EQ(store->ReadSnapshot(kim, "ScoreData").value.data, "Kim,2,15,9,6");
    // A limit of 0 asks for the whole list.
    EXPECT_EQ(store->ListSnapshots(lee, 0).value.size(), 1u);
}

// A commit names the version it was based on. If that is still the stored one, the commit is
// written; if it is older, the longer played time decides and the other data is dropped.
TEST_P(StoreTest, ConflictingCommitsAreSettledByLongestPlayedTime) {
    const AccountId kim = Create("kim");
    store->CommitSnapshot(kim, {"ScoreData", 0, "start", "", 100, std::nullopt});
    // Devices A, B and C all opened version 1.
    auto a = store->CommitSnapshot(kim, {"ScoreData", 1, "from A", "", 500, std::nullopt}).value;
    EXPECT_EQ(a.outcome, CommitOutcome::Written);
    EXPECT_EQ(a.stored.version, 2);

    // B is based on version 1 while 2 is stored, so it conflicts, and its 400 loses to the stored
    // 500. The version stays at 2.
    auto b = store->CommitSnapshot(kim, {"ScoreData", 1, "from B", "", 400, std::nullopt}).value;
    EXPECT_EQ(b.outcome, CommitOutcome::ConflictLost);
    EXPECT_EQ(b.conflictingVersion, 2);
    EXPECT_EQ(b.conflictingPlayedTime, 500);
    EXPECT_EQ(b.stored.version, 2) << "the answer shows what is kept";
    EXPECT_EQ(store->ReadSnapshot(kim, "ScoreData").value.data, "from A");

    auto tie = store->CommitSnapshot(kim, {"ScoreData", 1, "tie", "", 500, std::nullopt}).value;
    EXPECT_EQ(tie.outcome, CommitOutcome::ConflictLost) << "an equal time keeps what is stored";

    // C is just as outdated but has played 900 against 500, so it replaces A's data and the
    // version goes from 2 to 3.
    auto c = store->CommitSnapshot(kim, {"ScoreData", 1, "from C", "", 900, std::nullopt}).value;
    EXPECT_EQ(c.outcome, CommitOutcome::ConflictWon);
    EXPECT_EQ(c.stored.version, 3);
    EXPECT_EQ(store->ReadSnapshot(kim, "ScoreData").value.data, "from C");

    // A base above the stored version, here 7 against 3, cannot come from an earlier read, so it
    // is an input error and not a conflict.
    EXPECT_EQ(store->CommitSnapshot(kim, {"ScoreData", 7, "x", "", 1, std::nullopt}).error,
              StoreError::BadInput)
        << "a version never stored";
}

// First stores data of exactly the allowed size, then tries commits that must be refused, and at
// the end checks that the stored data, its version and the number of snapshots are as before.
TEST_P(StoreTest, SnapshotLimitsAreEnforcedAndChangeNothing) {
    const AccountId kim = Create("kim");
    auto full = store->CommitSnapshot(
        kim, {"ScoreData", 0, std::string(kMaxSnapshotBytes, 'a'), "", 1, std::nullopt});
    ASSERT_TRUE(full.ok()) << "exactly 3 MB is allowed";
    EXPECT_EQ(store->ReadSnapshot(kim, "ScoreData").value.data.size(), kMaxSnapshotBytes);

    struct Case {
        SnapshotCommit commit;
        StoreError error;
        const char* why;
    };
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "x";
    // The commits on ScoreData with base 1 match the stored version, so no conflict hides the rule
    // they break. Too much data and bad input have different errors, and each entry names the one
    // it expects.
    const Case refused[] = {
        {{"ScoreData", 1, std::string(kMaxSnapshotBytes + 1, 'b'), "", 2, std::nullopt},
         StoreError::TooLarge,
         "one byte over 3 MB"},
        {{"ScoreData", 1, "b", "", 2, std::string(kMaxCoverBytes + 1, 'c')},
         StoreError::TooLarge,
         "cover too large"},
        {{"ScoreData", 1, "b", "", 2, std::string("GIF89a")},
         StoreError::BadInput,
         "cover not a PNG"},
        {{"", 1, "b", "", 2, std::nullopt}, StoreError::BadInput, "empty name"},
        {{"../ScoreData", 1, "b", "", 2, std::nullopt}, StoreError::BadInput, "path in name"},
        {{std::string(101, 'n'), 0, "b", "", 2, std::nullopt}, StoreError::BadInput, "long name"},
        {{"ScoreData", 1, "b", std::string(1001, 'd'), 2, std::nullopt},
         StoreError::BadInput,
         "long description"},
        {{"ScoreData", 1, "b", "", -5, std::nullopt}, StoreError::BadInput, "negative time"},
        {{"ScoreData", -1, "b", "", 2, png}, StoreError::BadInput, "negative version"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(store->CommitSnapshot(kim, c.commit).error, c.error) << c.why;
    // Version 1 proves that no refused commit was written, and the list of one that none created a
    // snapshot under another name.
    auto kept = store->ReadSnapshot(kim, "ScoreData").value;
    EXPECT_EQ(kept.meta.version, 1);
    EXPECT_EQ(kept.data, std::string(kMaxSnapshotBytes, 'a'));
    EXPECT_EQ(store->ListSnapshots(kim, 0).value.size(), 1u);
}

// The copy is made while the store is open, when recent commits may still be in the WAL and not in
// the main file, so copying that file by itself could miss them. The copy is then opened as a
// store of its own.
TEST_P(SqliteStoreTest, BackupIsACompleteCopy) {
    const AccountId kim = Create("kim");
    store->CommitSnapshot(kim, {"ScoreData", 0, "Kim,2,15,9,6", "", 1, std::nullopt});
    const std::string copy = (dir / "backup.db").string();
    ASSERT_TRUE(store->Backup(copy).ok());
    auto b = ServicesStore::Open(copy);
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(b.value->ReadSnapshot(kim, "ScoreData").value.data, "Kim,2,15,9,6");
    EXPECT_EQ(b.value->GetUser(kim).value.accountName, "kim");
}

}  // namespace

namespace {

// Two games started at once create the shared store together. Here the other one holds the
// write lock of the new file, as it does while it switches the file to WAL or writes the
// tables, and lets it go a moment later: this store waits for it and opens, rather than
// failing at once with "database is locked" (its switch to WAL asks for the write lock while
// holding a read lock, which SQLite refuses without waiting).
TEST(ServicesStoreOpen, AFreshFileAnotherStoreIsCreatingIsWaitedForNotRefused) {
    rt::test::TempDir dir;
    const std::string file = (dir / "services.db").string();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    // Creating a table inside the transaction gives the file a pending write as well as the lock.
    // The commit is left to the thread below.
    ASSERT_EQ(
        sqlite3_exec(other, "BEGIN IMMEDIATE; CREATE TABLE theirs(x)", nullptr, nullptr, nullptr),
        SQLITE_OK);
    std::thread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    });
    svc::StoreOptions o;
    o.pwhashOpsLimit = crypto_pwhash_OPSLIMIT_MIN;
    o.pwhashMemLimit = crypto_pwhash_MEMLIMIT_MIN;
    auto opened = svc::ServicesStore::Open(file, o);
    // Joined before the first check that can leave the test, because destroying a thread that is
    // still joinable ends the whole process.
    release.join();
    ASSERT_TRUE(opened.ok()) << opened.message;
    // Both creators' work is in the one file, and it is a working store.
    auto kim = opened.value->CreateAccount({"kim", "password-kim", ""});
    ASSERT_TRUE(kim.ok()) << kim.message;
    EXPECT_TRUE(opened.value->SignIn("kim", "password-kim", "local").ok());
    sqlite3* check = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &check), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(check, "SELECT count(*) FROM theirs", -1, &st, nullptr),
              SQLITE_OK);
    // The row comes back only if the other side's table is there, so opening the store has not
    // replaced the file.
    EXPECT_EQ(sqlite3_step(st), SQLITE_ROW);
    sqlite3_finalize(st);
    sqlite3_close(check);
}

TEST(ServicesStoreOpen, AFileThatIsNotADatabaseIsRefusedAndLeftAlone) {
    rt::test::TempDir dir;
    const auto file = dir / "services.db";
    // Longer than SQLite's file header and without its signature, so SQLite reports that it is not
    // a database. An empty file would not do, since SQLite takes that as a new one.
    rt::test::WriteBytes(file, std::string(8192, 'x'));
    auto r = svc::ServicesStore::Open(file.string());
    EXPECT_EQ(r.error, svc::StoreError::Storage);
    EXPECT_FALSE(r.message.empty());
    // The content must be unchanged byte for byte: a file given by mistake may be something the
    // user needs.
    EXPECT_EQ(rt::test::ReadBytes(file), std::string(8192, 'x'));
    // SQLite creates a missing file but not missing folders, and this has to come back as an error
    // as well.
    EXPECT_EQ(svc::ServicesStore::Open((dir / "no/such/folder/x.db").string()).error,
              svc::StoreError::Storage);
}

// A store over its own file with the given limits, for the quota tests.
std::unique_ptr<ServicesStore> LimitedStore(const std::string& file, StoreOptions o, Millis& now) {
    // For tests outside the fixture, which have no OpenStore to lower the hashing cost for them.
    // The clock is the caller's variable and has to outlive the store.
    o.now = [&now] { return now; };
    o.pwhashOpsLimit = crypto_pwhash_OPSLIMIT_MIN;
    o.pwhashMemLimit = crypto_pwhash_MEMLIMIT_MIN;
    auto r = ServicesStore::Open(file, o);
    EXPECT_TRUE(r.ok()) << r.message;
    return std::move(r.value);
}

TEST_P(StoreTest, LimitsAccountsPerAddressPerHour) {
    // This clock and the store below hide the fixture's members of the same names, so the test
    // works on the limited store alone.
    Millis now = 1'000'000;
    StoreOptions o;
    o.maxAccountsPerAddressPerHour = 3;
    auto store = Limited(o, now);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(
            store->CreateAccount({"a" + std::to_string(i), "password", ""}, "10.0.0.1").ok());
    // The fourth account from this address within the hour is refused. Its name is used again
    // after the hour, which also shows that the refusal did not take the name.
    const auto refused = store->CreateAccount({"a9", "password", ""}, "10.0.0.1");
    EXPECT_EQ(refused.error, StoreError::RateLimited);
    EXPECT_TRUE(store->CreateAccount({"b0", "password", ""}, "10.0.0.2").ok()) << "another address";
    // All earlier accounts were made at the same instant, so one step of an hour and a millisecond
    // puts every one of them outside the window.
    now += Millis{3600} * 1000 + 1;
    EXPECT_TRUE(store->CreateAccount({"a9", "password", ""}, "10.0.0.1").ok()) << "an hour later";
}

TEST_P(StoreTest, LimitsSessionsPerAccountEndOldestFirst) {
    Millis now = 1'000'000;
    StoreOptions o;
    o.maxSessionsPerAccount = 3;
    auto store = Limited(o, now);
    ASSERT_TRUE(store->CreateAccount({"kim", "password", ""}).ok());
    std::vector<std::string> tokens;
    for (int i = 0; i < 5; ++i) {
        // Gives each session its own start time, so that it is clear which is the oldest.
        now += 1;
        tokens.push_back(store->SignIn("kim", "password", "local").value.token);
    }
    // With room for three, the fourth sign-in ends session 0 and the fifth ends session 1, leaving
    // 2, 3 and 4. A new sign-in is not refused; an old session makes way for it.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(store->Authenticate(tokens[i]).ok(), i >= 2) << "session " << i;
}

TEST_P(StoreTest, LimitsSnapshotsPerAccountAndTheirBytes) {
    Millis now = 1'000'000;
    StoreOptions o;
    o.maxSnapshotsPerAccount = 3;
    o.maxSnapshotBytesPerAccount = 100;
    auto store = Limited(o, now);
    const AccountId kim = store->CreateAccount({"kim", "password", ""}).value.id;
    const AccountId lee = store->CreateAccount({"lee", "password", ""}).value.id;
    // Returns just the error, so each step below reads as a size and its outcome. The base version
    // has to be given when a snapshot is rewritten.
    auto commit = [&](AccountId who, const std::string& name, std::size_t bytes,
                      std::int64_t base = 0) {
        SnapshotCommit c;
        c.name = name;
        c.baseVersion = base;
        c.data = std::string(bytes, 'd');
        return store->CommitSnapshot(who, c).error;
    };
    EXPECT_EQ(commit(kim, "a", 40), StoreError::None);
    EXPECT_EQ(commit(kim, "b", 40), StoreError::None);
    // 40 + 40 + 21 makes 101 of 100 bytes. The next line's 20 brings the sum to exactly 100, which
    // is allowed.
    EXPECT_EQ(commit(kim, "c", 21), StoreError::TooLarge) << "over the bytes";
    EXPECT_EQ(commit(kim, "c", 20), StoreError::None);
    EXPECT_EQ(store->OpenSnapshot(kim, "d").error, StoreError::TooLarge) << "over the count";
    // Even no bytes at all are refused, since a, b and c already fill the three places.
    EXPECT_EQ(commit(kim, "d", 0), StoreError::TooLarge);
    // The rewrite would make 41 + 40 + 20 = 101 bytes.
    EXPECT_EQ(commit(kim, "a", 41, 1), StoreError::TooLarge) << "a rewrite may not grow past it";
    // The new sum is 30 + 40 + 20 = 90. Had the old 40 bytes of a been counted too, it would be
    // 130 and refused.
    EXPECT_EQ(commit(kim, "a", 30, 1), StoreError::None) << "nor is its own old size counted";
    EXPECT_EQ(commit(lee, "a", 100), StoreError::None) << "each account has its own";
    ASSERT_TRUE(store->DeleteSnapshot(kim, "b").ok());
    // Without b, 30 + 20 bytes and two snapshots are left, so 50 more fill the limit to exactly
    // 100 bytes and three places.
    EXPECT_EQ(commit(kim, "d", 50), StoreError::None) << "a delete frees room";
    EXPECT_EQ(store->ListSnapshots(kim, 0).value.size(), 3u);
}

TEST_P(StoreTest, LimitsChangingThePasswordEndsOtherSessionsAndSignOutEverywhereEndsAll) {
    Millis now = 1'000'000;
    auto store = Limited({}, now);
    const AccountId kim = store->CreateAccount({"kim", "old-pass", ""}).value.id;
    const std::string phone = store->SignIn("kim", "old-pass", "local").value.token;
    const std::string laptop = store->SignIn("kim", "old-pass", "local").value.token;
    // The wrong current password is bad input here and not Unauthorized, which would suggest that
    // the session itself had ended.
    EXPECT_EQ(store->ChangePassword(kim, "wrong", "new-pass", phone, "local").error,
              StoreError::BadInput);
    EXPECT_EQ(store->ChangePassword(kim, "old-pass", "abc", phone, "local").error,
              StoreError::BadInput)
        << "the new password follows the same rule";
    EXPECT_TRUE(store->Authenticate(laptop).ok()) << "a refused change ends nothing";
    // The token passed in names the session to spare; the account's other sessions end with the
    // old password.
    ASSERT_TRUE(store->ChangePassword(kim, "old-pass", "new-pass", phone, "local").ok());
    EXPECT_TRUE(store->Authenticate(phone).ok()) << "the device that changed it stays in";
    EXPECT_FALSE(store->Authenticate(laptop).ok());
    EXPECT_EQ(store->SignIn("kim", "old-pass", "local").error, StoreError::Unauthorized);
    const std::string again = store->SignIn("kim", "new-pass", "local").value.token;
    // Takes no token, so unlike the password change it spares no session, not even the newest.
    ASSERT_TRUE(store->SignOutEverywhere(kim).ok());
    EXPECT_FALSE(store->Authenticate(phone).ok());
    EXPECT_FALSE(store->Authenticate(again).ok());
}

TEST(ServicesStoreFiles, TheDatabaseItsLogAndBackupsAreTheOwnersAlone) {
    rt::test::TempDir dir;
    // With this mask a new file would normally be readable by everyone, so owner-only modes below
    // must come from the store and not from the environment.
    const mode_t old = ::umask(022);
    Millis now = 1'000'000;
    const std::string file = (dir / "s.db").string();
    const std::string copy = (dir / "copy.db").string();
    // The backup's target exists beforehand and is readable by others, so the backup has to narrow
    // the mode of a file it did not create.
    rt::test::WriteBytes(copy, "");
    ::chmod(copy.c_str(), 0644);
    {
        auto store = LimitedStore(file, {}, now);
        ASSERT_TRUE(store->CreateAccount({"kim", "password", ""}).ok());
        ASSERT_TRUE(store->Backup(copy).ok());
        // Checked while the store is open, because SQLite removes the -wal and -shm files when the
        // last connection closes.
        for (const std::string& f : {file, file + "-wal", file + "-shm", copy}) {
            struct stat st {};
            ASSERT_EQ(::stat(f.c_str(), &st), 0) << f;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
        }
    }
    ::umask(old);
}

}  // namespace

namespace {

// A delete on a full disk: the store's file on a small tmpfs of the test's own (mounted in a
// mount namespace of a forked child, so nothing outside sees it), filled by snapshots until
// a commit fails for want of space. A player can still delete, and saves again afterwards. Exit
// codes of the child: 0 passed, 77 skipped, others the failed step.
TEST(ServicesStoreFullDisk, ADeleteWorksWhenTheDiskIsFullAndFreesRoom) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    rt::test::TempDir dir;
    const std::string mountPoint = (dir / "small").string();
    ASSERT_EQ(::mkdir(mountPoint.c_str(), 0700), 0);
    zktest::ChildProcess child;
    zktest::ChildOptions inherit;
    // Lets the child's error output through, so the message it prints when a delete fails reaches
    // the test's own output.
    inherit.errors = zktest::ChildOptions::Errors::Inherit;
    // The steps run in the forked child, where a failed gtest assertion would not reach this
    // process. Each step therefore returns a code of its own, which becomes the exit code.
    ASSERT_TRUE(child.StartForked(
        [&]() -> int {
            if (::unshare(CLONE_NEWNS) != 0) return 77;
            // Makes every mount private in the new namespace before anything is mounted. Where
            // mounts are shared, the tmpfs would otherwise spread back to the parent's namespace.
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
            if (::mount("zk-full", mountPoint.c_str(), "tmpfs", 0, "size=2m") != 0) return 77;
            StoreOptions o;
            o.pwhashOpsLimit = crypto_pwhash_OPSLIMIT_MIN;
            o.pwhashMemLimit = crypto_pwhash_MEMLIMIT_MIN;
            // 512 KiB out of the 2 MiB disk. A delete has to write too before it frees anything,
            // so it needs some room even when commits find none.
            o.diskReserveBytes = std::size_t{512} << 10;
            auto opened = ServicesStore::Open(mountPoint + "/services.db", o);
            if (!opened.ok()) return 10;
            ServicesStore& store = *opened.value;
            auto kim = store.CreateAccount({"kim", "password-kim", ""});
            if (!kim.ok()) return 11;
            const std::string bytes(100 * 1024, 'x');
            int stored = 0;
            bool full = false;
            // A 2 MiB disk holds at most 20 pieces of 100 KiB, so 60 tries are more than enough to
            // fill it. The loop ends at the first commit that fails.
            for (int i = 0; i < 60 && !full; ++i) {
                auto c = store.CommitSnapshot(
                    kim.value.id, {"s" + std::to_string(i), 0, bytes, "", 1, std::nullopt});
                if (c.ok()) {
                    ++stored;
                } else {
                    // A full disk must show as a storage error. Any other refusal, such as a
                    // quota, would mean that the test is not exercising what it is meant to.
                    full = c.error == StoreError::Storage;
                    if (!full) return 12;
                }
            }
            if (!full || stored == 0) return 13;  // the disk never filled
            if (Status d = store.DeleteSnapshot(kim.value.id, "s0"); !d.ok()) {
                std::fprintf(stderr, "delete: %s\n", d.message.c_str());
                return 14;
            }
            if (!store.DeleteSnapshot(kim.value.id, "s1").ok()) return 15;
            // A small commit after two deletes shows that the space they freed can be used again.
            auto again =
                store.CommitSnapshot(kim.value.id, {"again", 0, "small", "", 1, std::nullopt});
            if (!again.ok()) return 16;
            auto list = store.ListSnapshots(kim.value.id, 0);
            // Two snapshots were deleted and one was added, so one fewer than were stored is left:
            // 12 stored would leave 11.
            if (!list.ok() || static_cast<int>(list.value.size()) != stored - 1) return 17;
            return 0;
        },
        inherit));
    // The wait is bounded, so a child that hangs on the full disk fails the test instead of
    // stopping the run.
    const auto code = child.Wait(std::chrono::seconds(60));
    ASSERT_TRUE(code.has_value()) << "the child did not end";
    if (*code == 77) GTEST_SKIP() << "cannot mount a tmpfs in a mount namespace here";
    EXPECT_EQ(*code, 0) << "the step that failed (see the child's exit codes)";
}

}  // namespace
