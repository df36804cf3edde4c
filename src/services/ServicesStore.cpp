#include "services/ServicesStore.h"

#include <fcntl.h>
#include <sodium.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>
#include <filesystem>
#include <limits>
#include <mutex>
#include <semaphore>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace svc {

const char* ToString(StoreError error) {
    switch (error) {
        case StoreError::None:
            return "ok";
        case StoreError::BadInput:
            return "bad_input";
        case StoreError::NotFound:
            return "not_found";
        case StoreError::Exists:
            return "exists";
        case StoreError::Unauthorized:
            return "unauthorized";
        case StoreError::RateLimited:
            return "rate_limited";
        case StoreError::TooLarge:
            return "too_large";
        case StoreError::Storage:
            return "storage";
    }
    return "storage";
}

const char* ToString(CommitOutcome outcome) {
    switch (outcome) {
        case CommitOutcome::Written:
            return "written";
        case CommitOutcome::ConflictWon:
            return "conflict_won";
        case CommitOutcome::ConflictLost:
            return "conflict_lost";
    }
    return "written";
}

namespace {

Status Fail(StoreError error, std::string message) { return Status{error, std::move(message)}; }

// The databases hold password and session hashes: each file is made readable by its owner
// only, whatever the umask, before SQLite opens it (its -wal and -shm files take the same
// mode). An existing file is tightened. A missing folder is not made here: that is the
// caller's, who knows whose folder it is.
Status PrivateFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return Fail(StoreError::Storage, "cannot create " + path);
    const int rc = ::fchmod(fd, 0600);
    ::close(fd);
    if (rc != 0) return Fail(StoreError::Storage, "cannot make " + path + " private");
    return {};
}

template <class T>
Result<T> FailR(StoreError error, const std::string& message) {
    Result<T> r;
    r.error = error;
    r.message = message;
    return r;
}

template <class T>
Result<T> FailR(const Status& status) {
    return FailR<T>(status.error, status.message);
}

template <class T>
Result<T> Ok(T value) {
    Result<T> r;
    r.value = std::move(value);
    return r;
}

// Prepared statements kept for reuse, by their text; a statement in use is out of the cache,
// so a nested use of the same text prepares its own.
using StmtCache = std::unordered_map<std::string, sqlite3_stmt*>;

// One prepared statement for one scope: back to the cache (reset) or finalised at its end.
class Stmt {
  public:
    Stmt(sqlite3* db, const char* sql, StmtCache* cache = nullptr) : db_(db), cache_(cache) {
        if (cache_) {
            auto it = cache_->find(sql);
            if (it != cache_->end()) {
                stmt_ = it->second;
                cache_->erase(it);
                sql_ = sql;
                return;
            }
            sql_ = sql;
        }
        rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    }
    ~Stmt() {
        if (cache_ && stmt_ && ok()) {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
            if (cache_->emplace(sql_, stmt_).second) return;
        }
        sqlite3_finalize(stmt_);
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& Bind(int i, std::int64_t v) {
        Check(sqlite3_bind_int64(stmt_, i, v));
        return *this;
    }
    Stmt& Bind(int i, int v) { return Bind(i, static_cast<std::int64_t>(v)); }
    Stmt& Bind(int i, double v) {
        Check(sqlite3_bind_double(stmt_, i, v));
        return *this;
    }
    Stmt& Bind(int i, std::string_view v) {
        Check(sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Stmt& BindBlob(int i, std::string_view v) {
        // A zero-length blob, not NULL, for empty data.
        Check(sqlite3_bind_blob(stmt_, i, v.empty() ? "" : v.data(), static_cast<int>(v.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    Stmt& BindNull(int i) {
        Check(sqlite3_bind_null(stmt_, i));
        return *this;
    }

    // True while a row is ready; false when done or failed (see ok()).
    bool Step() {
        if (rc_ != SQLITE_OK && rc_ != SQLITE_ROW && rc_ != SQLITE_DONE) return false;
        rc_ = sqlite3_step(stmt_);
        return rc_ == SQLITE_ROW;
    }
    bool ok() const { return rc_ == SQLITE_OK || rc_ == SQLITE_ROW || rc_ == SQLITE_DONE; }
    std::string error() const { return sqlite3_errmsg(db_); }

    std::int64_t Int(int c) const { return sqlite3_column_int64(stmt_, c); }
    double Real(int c) const { return sqlite3_column_double(stmt_, c); }
    bool IsNull(int c) const { return sqlite3_column_type(stmt_, c) == SQLITE_NULL; }
    std::string Text(int c) const {
        const auto* p = sqlite3_column_blob(stmt_, c);
        const int n = sqlite3_column_bytes(stmt_, c);
        return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n))
                 : std::string();
    }
    std::size_t Bytes(int c) const {
        return static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c));
    }

  private:
    void Check(int rc) {
        if (rc != SQLITE_OK && ok()) rc_ = rc;
    }
    sqlite3* db_;
    StmtCache* cache_;
    std::string sql_;
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_OK;
};

bool ValidUtf8(std::string_view s, std::vector<char32_t>& out) {
    out.clear();
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        int len = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            len = 1;
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + static_cast<std::size_t>(len) > s.size()) return false;
        for (int k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static constexpr char32_t kMinForLen[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMinForLen[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        out.push_back(cp);
        i += static_cast<std::size_t>(len);
    }
    return true;
}

// Ids of boards and achievements, and snapshot names: letters, digits and "-._~", so they
// travel in URLs and file names unchanged.
bool PlainName(std::string_view s, std::size_t maxBytes) {
    if (s.empty() || s.size() > maxBytes) return false;
    return std::all_of(s.begin(), s.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.' || c == '_' || c == '~';
    });
}

bool ValidAccountName(std::string_view s) {
    if (s.empty() || s.size() > kMaxAccountNameBytes) return false;
    return std::all_of(s.begin(), s.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.' || c == '_' || c == '@';
    });
}

bool IsPng(std::string_view s) {
    static constexpr std::string_view kSignature{"\x89PNG\r\n\x1a\n", 8};
    return s.size() > kSignature.size() && s.substr(0, kSignature.size()) == kSignature;
}

std::string Hex(const unsigned char* p, std::size_t n) {
    std::string out(n * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), p, n);
    out.pop_back();
    return out;
}

std::string TokenHash(const std::string& token) {
    unsigned char h[crypto_generichash_BYTES];
    crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(token.data()),
                       token.size(), nullptr, 0);
    return std::string(reinterpret_cast<const char*>(h), sizeof h);
}

// How long a statement waits for another connection's lock before it gives up.
constexpr std::chrono::milliseconds kBusyWait{10000};

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  display_name TEXT NOT NULL,
  avatar TEXT NOT NULL DEFAULT '',
  pwhash TEXT NOT NULL,
  created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS friends(
  account INTEGER NOT NULL, friend INTEGER NOT NULL, PRIMARY KEY(account, friend));
CREATE TABLE IF NOT EXISTS sessions(
  token_hash BLOB PRIMARY KEY, account INTEGER NOT NULL, expires INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS signin_failures(key TEXT NOT NULL, at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS signin_failures_key ON signin_failures(key, at);
CREATE TABLE IF NOT EXISTS leaderboards(
  id TEXT PRIMARY KEY, title TEXT NOT NULL, higher_better INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS scores(
  board TEXT NOT NULL, account INTEGER NOT NULL, score INTEGER NOT NULL,
  achieved INTEGER NOT NULL, PRIMARY KEY(board, account));
CREATE INDEX IF NOT EXISTS scores_order ON scores(board, score);
CREATE TABLE IF NOT EXISTS signups(address TEXT NOT NULL, at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS signups_address ON signups(address, at);
CREATE INDEX IF NOT EXISTS sessions_account ON sessions(account, expires);
CREATE TABLE IF NOT EXISTS board_versions(board TEXT PRIMARY KEY, version INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS achievement_defs(
  id TEXT PRIMARY KEY, name TEXT NOT NULL, description TEXT NOT NULL,
  total_steps INTEGER NOT NULL, hidden INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS achievements(
  account INTEGER NOT NULL, id TEXT NOT NULL, percent REAL NOT NULL, steps INTEGER NOT NULL,
  unlocked_at INTEGER NOT NULL, last_reported INTEGER NOT NULL, PRIMARY KEY(account, id));
CREATE TABLE IF NOT EXISTS snapshots(
  account INTEGER NOT NULL, name TEXT NOT NULL, description TEXT NOT NULL,
  played_time INTEGER NOT NULL, last_modified INTEGER NOT NULL, version INTEGER NOT NULL,
  data BLOB NOT NULL, cover BLOB, PRIMARY KEY(account, name));
)sql";

}  // namespace

namespace {

// (score in board order, achieved, account): the smallest key is the best entry; equal
// scores go by who got there first.
using RankKey = std::tuple<std::int64_t, Millis, AccountId>;
using RankTree =
    __gnu_pbds::tree<RankKey, __gnu_pbds::null_type, std::less<RankKey>, __gnu_pbds::rb_tree_tag,
                     __gnu_pbds::tree_order_statistics_node_update>;

struct BoardIndex {
    RankTree tree;
    std::unordered_map<AccountId, RankKey> byAccount;
    std::int64_t version = 0;
    std::int64_t pending = 0;  // a version being committed by this process
    bool loaded = false;
    bool higherIsBetter = true;

    // Scores are held to kMinScore..kMaxScore, so negating one never overflows.
    std::int64_t Ordered(std::int64_t score) const { return higherIsBetter ? -score : score; }
    std::int64_t Score(std::int64_t ordered) const { return higherIsBetter ? -ordered : ordered; }

    void Put(AccountId account, std::int64_t score, Millis achieved) {
        if (auto old = byAccount.find(account); old != byAccount.end()) tree.erase(old->second);
        const RankKey key{Ordered(score), achieved, account};
        tree.insert(key);
        byAccount[account] = key;
    }
    // Equal scores share a rank: one more than the entries with a better score.
    std::int64_t RankOf(std::int64_t ordered) const {
        const RankKey first{ordered, std::numeric_limits<Millis>::min(),
                            std::numeric_limits<AccountId>::min()};
        return static_cast<std::int64_t>(tree.order_of_key(first)) + 1;
    }
};

}  // namespace

class ServicesStore::Impl {
  public:
    std::unordered_map<std::string, BoardIndex> boards;
    sqlite3* db = nullptr;
    // A second connection for the reads every request makes (its session, a profile): in WAL
    // they see the last commit without waiting for a writer's sync, so a crowd of sign-ins
    // writing sessions never holds up everyone else's token check.
    sqlite3* readDb = nullptr;
    std::mutex readMutex;
    StmtCache readCache;
    StoreOptions options;
    std::mutex mutex;
    // Verified against for unknown accounts, so an answer's timing does not tell which
    // account names exist; made on first need, so opening the store stays quick.
    std::once_flag dummyOnce;
    std::string dummyHash;

    const std::string& DummyHash() {
        std::call_once(dummyOnce, [this] {
            HashTurn turn(*this);
            char h[crypto_pwhash_STRBYTES];
            if (crypto_pwhash_str_alg(h, "not a password", 14, options.pwhashOpsLimit,
                                      options.pwhashMemLimit, crypto_pwhash_ALG_ARGON2ID13) == 0)
                dummyHash = h;
        });
        return dummyHash;
    }
    StmtCache cache;

    // Sign-in attempts under way, by limit key ("account:NAME", "address:ADDR").
    std::mutex attemptsMutex;
    std::condition_variable attemptSettled;
    std::unordered_map<std::string, int> inFlight;

    // Password hashes running at once, each taking Argon2id's memory cost, so however many
    // threads ask, their memory stays under a ceiling.
    std::unique_ptr<std::counting_semaphore<>> hashTurns;
    class HashTurn {
      public:
        explicit HashTurn(Impl& impl) : impl_(impl) { impl_.hashTurns->acquire(); }
        ~HashTurn() { impl_.hashTurns->release(); }
        HashTurn(const HashTurn&) = delete;
        HashTurn& operator=(const HashTurn&) = delete;

      private:
        Impl& impl_;
    };

    // Failures in the window for the account key and the address key.
    Result<std::pair<std::int64_t, std::int64_t>> FailureCounts(const std::string& accountKey,
                                                                const std::string& addressKey) {
        using R = std::pair<std::int64_t, std::int64_t>;
        std::lock_guard lock(mutex);
        Stmt count(db,
                   "SELECT (SELECT COUNT(*) FROM signin_failures WHERE key=?1 AND at > ?3), "
                   "(SELECT COUNT(*) FROM signin_failures WHERE key=?2 AND at > ?3)",
                   &cache);
        count.Bind(1, accountKey).Bind(2, addressKey).Bind(3, Now() - options.failureWindow);
        if (!count.Step()) return FailR<R>(StorageError(count));
        return Ok(R{count.Int(0), count.Int(1)});
    }

    // Refuses a write that would take the account past its snapshot count or bytes; `name`
    // is the snapshot written, `bytes` what it would hold afterwards.
    Status SnapshotQuota(AccountId account, const std::string& name, std::size_t bytes) {
        Stmt s(db,
               "SELECT COUNT(*), IFNULL(SUM(length(data) + IFNULL(length(cover), 0)), 0), "
               "IFNULL(SUM(name=?2), 0), IFNULL(SUM(CASE WHEN name=?2 THEN length(data) + "
               "IFNULL(length(cover), 0) ELSE 0 END), 0) FROM snapshots WHERE account=?1",
               &cache);
        s.Bind(1, account).Bind(2, name);
        if (!s.Step()) return StorageError(s);
        const bool exists = s.Int(2) > 0;
        if (!exists && s.Int(0) >= options.maxSnapshotsPerAccount)
            return Fail(StoreError::TooLarge, "the account holds as many snapshots as it may");
        const auto others = static_cast<std::size_t>(s.Int(1) - s.Int(3));
        if (others + bytes > options.maxSnapshotBytesPerAccount)
            return Fail(StoreError::TooLarge, "the account's snapshots would be over their space");
        return {};
    }

    ~Impl() {
        for (auto& [sql, stmt] : readCache) sqlite3_finalize(stmt);
        sqlite3_close_v2(readDb);
        for (auto& [sql, stmt] : cache) sqlite3_finalize(stmt);
        sqlite3_close_v2(db);
    }

    Millis Now() const { return options.now(); }

    Status Exec(const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            std::string msg = err ? err : sqlite3_errmsg(db);
            sqlite3_free(err);
            return Fail(StoreError::Storage, "database: " + msg);
        }
        return {};
    }

    // Switching a file to WAL reads its header under a read lock, then raises that lock to
    // the write lock. SQLite does not wait to raise a read lock (two connections doing so would
    // wait on each other for ever): when another connection holds the write lock, as a second
    // game creating the same new file at this moment does, the switch fails at once with
    // SQLITE_BUSY, busy timeout or not. So a busy switch is tried again, for as long as the busy
    // timeout would have waited; once the other side is through, the file is WAL already.
    Status SwitchToWal() {
        const auto until = std::chrono::steady_clock::now() + kBusyWait;
        for (int pause = 1;; pause = std::min(pause * 2, 50)) {
            char* err = nullptr;
            const int rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, &err);
            const std::string msg = err ? err : sqlite3_errmsg(db);
            sqlite3_free(err);
            if (rc == SQLITE_OK) return {};
            if ((rc & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= until)
                return Fail(StoreError::Storage, "database: " + msg);
            sqlite3_sleep(pause);
        }
    }

    Status StorageError(const Stmt& s) {
        return Fail(StoreError::Storage, "database: " + s.error());
    }

    // A write transaction taken at once, so two writers queue instead of failing midway.
    class Tx {
      public:
        explicit Tx(Impl& impl) : impl_(impl) { status_ = impl_.Exec("BEGIN IMMEDIATE"); }
        ~Tx() {
            if (status_.ok() && !done_) impl_.Exec("ROLLBACK");
        }
        Tx(const Tx&) = delete;
        Tx& operator=(const Tx&) = delete;
        const Status& status() const { return status_; }
        Status Commit() {
            done_ = true;
            Status s = impl_.Exec("COMMIT");
            if (!s.ok()) impl_.Exec("ROLLBACK");
            return s;
        }

      private:
        Impl& impl_;
        Status status_;
        bool done_ = false;
    };

    bool AccountExists(AccountId id) {
        Stmt s(db, "SELECT 1 FROM accounts WHERE id=?", &cache);
        s.Bind(1, id);
        return s.Step();
    }

    std::optional<LeaderboardDef> Board(const std::string& id) { return Board(id, db, cache); }
    static std::optional<LeaderboardDef> Board(const std::string& id, sqlite3* conn,
                                               StmtCache& stmts) {
        Stmt s(conn, "SELECT title, higher_better FROM leaderboards WHERE id=?", &stmts);
        s.Bind(1, id);
        if (!s.Step()) return std::nullopt;
        return LeaderboardDef{id, s.Text(0), s.Int(1) != 0};
    }

    std::optional<AchievementDef> AchievementDefinition(const std::string& id) {
        Stmt s(db, "SELECT name, description, total_steps, hidden FROM achievement_defs WHERE id=?",
               &cache);
        s.Bind(1, id);
        if (!s.Step()) return std::nullopt;
        return AchievementDef{id, s.Text(0), s.Text(1), static_cast<int>(s.Int(2)), s.Int(3) != 0};
    }

    Result<AchievementState> LoadAchievement(AccountId account, const std::string& id) {
        Stmt s(db,
               "SELECT d.name, d.description, d.hidden, d.total_steps, a.percent, a.steps, "
               "a.unlocked_at, a.last_reported FROM achievement_defs d LEFT JOIN achievements a "
               "ON a.id=d.id AND a.account=? WHERE d.id=?",
               &cache);
        s.Bind(1, account).Bind(2, id);
        if (!s.Step()) {
            if (!s.ok()) return FailR<AchievementState>(StorageError(s));
            return FailR<AchievementState>(StoreError::NotFound, "unknown achievement");
        }
        return Ok(ReadAchievement(s, id, 0));
    }

    static AchievementState ReadAchievement(const Stmt& s, std::string id, int first) {
        AchievementState a;
        a.id = std::move(id);
        a.name = s.Text(first + 0);
        a.description = s.Text(first + 1);
        a.hidden = s.Int(first + 2) != 0;
        a.totalSteps = static_cast<int>(s.Int(first + 3));
        if (!s.IsNull(first + 4)) {
            a.percent = s.Real(first + 4);
            a.currentSteps = static_cast<int>(s.Int(first + 5));
            a.unlockedAt = s.Int(first + 6);
            a.lastReported = s.Int(first + 7);
        }
        a.unlocked = a.unlockedAt != 0;
        return a;
    }

    // Writes progress (percent, steps) that only grows; reaching the end unlocks.
    Result<AchievementState> Progress(AccountId account, const std::string& id, double percent,
                                      std::int64_t addSteps) {
        if (!PlainName(id, kMaxIdBytes))
            return FailR<AchievementState>(StoreError::BadInput, "bad achievement id");
        Tx tx(*this);
        if (!tx.status().ok()) return FailR<AchievementState>(tx.status());
        if (!AccountExists(account))
            return FailR<AchievementState>(StoreError::NotFound, "no such account");
        auto current = LoadAchievement(account, id);
        if (!current.ok()) return current;
        AchievementState a = current.value;
        const Millis now = Now();
        if (addSteps > 0) {
            if (a.totalSteps <= 0)
                return FailR<AchievementState>(StoreError::BadInput,
                                               "achievement is not incremental");
            const std::int64_t steps =
                std::min<std::int64_t>(a.totalSteps, std::int64_t{a.currentSteps} + addSteps);
            a.currentSteps = static_cast<int>(steps);
            a.percent = std::max(a.percent, 100.0 * static_cast<double>(steps) / a.totalSteps);
        } else {
            a.percent = std::max(a.percent, std::min(percent, 100.0));
            if (a.totalSteps > 0) {
                const auto steps = static_cast<int>(std::floor(a.percent * a.totalSteps / 100.0));
                a.currentSteps = std::max(a.currentSteps, steps);
            }
        }
        if (a.percent >= 100.0) {
            a.percent = 100.0;
            if (a.totalSteps > 0) a.currentSteps = a.totalSteps;
            if (!a.unlocked) a.unlockedAt = now;
            a.unlocked = true;
        }
        a.lastReported = now;
        Stmt w(db,
               "INSERT OR REPLACE INTO achievements(account, id, percent, steps, unlocked_at, "
               "last_reported) VALUES(?,?,?,?,?,?)",
               &cache);
        w.Bind(1, account)
            .Bind(2, id)
            .Bind(3, a.percent)
            .Bind(4, a.currentSteps)
            .Bind(5, a.unlockedAt)
            .Bind(6, a.lastReported);
        w.Step();
        if (!w.ok()) return FailR<AchievementState>(StorageError(w));
        if (Status c = tx.Commit(); !c.ok()) return FailR<AchievementState>(c);
        return Ok(std::move(a));
    }

    static SnapshotMeta ReadMeta(const Stmt& s) {
        SnapshotMeta m;
        m.name = s.Text(0);
        m.description = s.Text(1);
        m.playedTime = s.Int(2);
        m.lastModified = s.Int(3);
        m.version = s.Int(4);
        m.size = static_cast<std::size_t>(s.Int(5));
        m.hasCover = !s.IsNull(6);
        m.coverSize = m.hasCover ? static_cast<std::size_t>(s.Int(6)) : 0;
        return m;
    }

    static constexpr const char* kMetaColumns =
        "name, description, played_time, last_modified, version, length(data), "
        "CASE WHEN cover IS NULL THEN NULL ELSE length(cover) END";

    Result<SnapshotMeta> Meta(AccountId account, const std::string& name) {
        const std::string sql =
            std::string("SELECT ") + kMetaColumns + " FROM snapshots WHERE account=? AND name=?";
        Stmt s(db, sql.c_str(), &cache);
        s.Bind(1, account).Bind(2, name);
        if (!s.Step()) {
            if (!s.ok()) return FailR<SnapshotMeta>(StorageError(s));
            return FailR<SnapshotMeta>(StoreError::NotFound, "no such snapshot");
        }
        return Ok(ReadMeta(s));
    }

    // --- leaderboards: an order-statistic tree per board, kept beside the scores table ---
    // Rank, top and around are then O(log n) whatever the board's size. The tree follows the
    // board's version in the file (bumped with every score written, by any process), so a
    // write from another process is seen: the board is reloaded when the file is ahead.
    // Reads go through the read connection and hold only boardsMutex, for microseconds, so
    // they never wait for a score report's sync.
    std::mutex boardsMutex;

    // The board's index, in step with the file; call with boardsMutex held. `conn` is the
    // caller's connection (writer or reader), whose lock the caller holds.
    Result<BoardIndex*> Index(const LeaderboardDef& board, sqlite3* conn, StmtCache& stmts) {
        using R = BoardIndex*;
        std::int64_t version = 0;
        {
            Stmt v(conn, "SELECT version FROM board_versions WHERE board=?", &stmts);
            v.Bind(1, board.id);
            if (v.Step()) {
                version = v.Int(0);
            } else if (!v.ok()) {
                return FailR<R>(StorageError(v));
            }
        }
        BoardIndex& index = boards[board.id];
        // A version this process is committing right now counts as known: the reader sees
        // the board as it was a moment before, instead of reloading it all.
        if (index.loaded && version <= std::max(index.version, index.pending) &&
            index.higherIsBetter == board.higherIsBetter)
            return Ok<R>(&index);
        index = BoardIndex{};
        index.higherIsBetter = board.higherIsBetter;
        Stmt all(conn, "SELECT account, score, achieved FROM scores WHERE board=?", &stmts);
        all.Bind(1, board.id);
        while (all.Step()) index.Put(all.Int(0), all.Int(1), all.Int(2));
        if (!all.ok()) {
            boards.erase(board.id);
            return FailR<R>(StorageError(all));
        }
        index.version = version;
        index.loaded = true;
        return Ok<R>(&index);
    }

    static std::optional<std::string> DisplayName(AccountId account, sqlite3* conn,
                                                  StmtCache& stmts) {
        Stmt s(conn, "SELECT display_name FROM accounts WHERE id=?", &stmts);
        s.Bind(1, account);
        if (!s.Step()) return std::nullopt;
        return s.Text(0);
    }

    // Entries from place `first` (0-based, board order), at most `count`.
    static Result<std::vector<LeaderboardEntry>> Entries(const BoardIndex& index,
                                                         std::int64_t first, std::int64_t count,
                                                         sqlite3* conn, StmtCache& stmts) {
        std::vector<LeaderboardEntry> out;
        if (first < 0) first = 0;
        auto it = index.tree.find_by_order(static_cast<std::size_t>(first));
        for (std::int64_t k = 0; k < count && it != index.tree.end(); ++k, ++it) {
            const auto& [ordered, achieved, account] = *it;
            auto name = DisplayName(account, conn, stmts);
            if (!name) continue;
            out.push_back(LeaderboardEntry{index.RankOf(ordered), account, *name,
                                           index.Score(ordered), achieved});
        }
        return Ok(std::move(out));
    }

    // The player's entry and its place (0-based) in board order.
    static Result<std::pair<LeaderboardEntry, std::int64_t>> Position(AccountId account,
                                                                      const BoardIndex& index,
                                                                      sqlite3* conn,
                                                                      StmtCache& stmts) {
        using R = std::pair<LeaderboardEntry, std::int64_t>;
        auto found = index.byAccount.find(account);
        auto name =
            found == index.byAccount.end() ? std::nullopt : DisplayName(account, conn, stmts);
        if (!name) return FailR<R>(StoreError::NotFound, "no score on this board");
        const auto& [ordered, achieved, id] = found->second;
        LeaderboardEntry e{index.RankOf(ordered), account, *name, index.Score(ordered), achieved};
        return Ok(R{e, static_cast<std::int64_t>(index.tree.order_of_key(found->second))});
    }
};

ServicesStore::ServicesStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ServicesStore::~ServicesStore() = default;

Result<std::unique_ptr<ServicesStore>> ServicesStore::Open(const std::string& path,
                                                           StoreOptions options) {
    using R = std::unique_ptr<ServicesStore>;
    if (sodium_init() < 0) return FailR<R>(StoreError::Storage, "libsodium did not start");
    auto impl = std::make_unique<Impl>();
    if (!options.now) {
        options.now = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
    }
    if (options.pwhashOpsLimit == 0) options.pwhashOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
    if (options.pwhashMemLimit == 0) options.pwhashMemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;
    if (options.hashMemoryBytes == 0) options.hashMemoryBytes = std::size_t{384} << 20;
    impl->options = std::move(options);
    const std::size_t turns = std::clamp<std::size_t>(
        impl->options.hashMemoryBytes / std::max<std::size_t>(impl->options.pwhashMemLimit, 1), 1,
        64);
    impl->hashTurns =
        std::make_unique<std::counting_semaphore<>>(static_cast<std::ptrdiff_t>(turns));
    if (Status p = PrivateFile(path); !p.ok()) return FailR<R>(p);
    if (sqlite3_open_v2(path.c_str(), &impl->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        std::string msg = impl->db ? sqlite3_errmsg(impl->db) : "out of memory";
        return FailR<R>(StoreError::Storage, "cannot open " + path + ": " + msg);
    }
    sqlite3_busy_timeout(impl->db, static_cast<int>(kBusyWait.count()));
    sqlite3_extended_result_codes(impl->db, 1);
    // WAL lets readers run beside the one writer; FULL syncs the log on every commit, so an
    // answered commit survives a power cut or a kill.
    if (Status s = impl->SwitchToWal(); !s.ok()) return FailR<R>(s);
    // A log that is checkpointed is cut back to this size rather than kept at its largest,
    // and what stays is reused: the few pages a delete needs fit in it on a full disk.
    for (const char* pragma : {"PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON",
                               "PRAGMA journal_size_limit=4194304"}) {
        if (Status s = impl->Exec(pragma); !s.ok()) return FailR<R>(s);
    }
    {
        Stmt check(impl->db, "PRAGMA journal_mode");
        if (!check.Step() || check.Text(0) != "wal")
            return FailR<R>(StoreError::Storage, "the database does not take WAL mode");
    }
    {
        Impl::Tx tx(*impl);
        if (!tx.status().ok()) return FailR<R>(tx.status());
        if (Status s = impl->Exec(kSchema); !s.ok()) return FailR<R>(s);
        if (Status s = tx.Commit(); !s.ok()) return FailR<R>(s);
    }
    if (sqlite3_open_v2(path.c_str(), &impl->readDb, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::string msg = impl->readDb ? sqlite3_errmsg(impl->readDb) : "out of memory";
        return FailR<R>(StoreError::Storage, "cannot open " + path + ": " + msg);
    }
    sqlite3_busy_timeout(impl->readDb, static_cast<int>(kBusyWait.count()));
    sqlite3_extended_result_codes(impl->readDb, 1);
    sqlite3_exec(impl->readDb, "PRAGMA query_only=1", nullptr, nullptr, nullptr);
    return Ok(R(new ServicesStore(std::move(impl))));
}

Status ServicesStore::Backup(const std::string& path) {
    std::lock_guard lock(impl_->mutex);
    if (Status p = PrivateFile(path); !p.ok()) return p;
    sqlite3* dest = nullptr;
    if (sqlite3_open_v2(path.c_str(), &dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        std::string msg = dest ? sqlite3_errmsg(dest) : "out of memory";
        sqlite3_close_v2(dest);
        return Fail(StoreError::Storage, "cannot open " + path + ": " + msg);
    }
    sqlite3_backup* b = sqlite3_backup_init(dest, "main", impl_->db, "main");
    if (!b) {
        std::string msg = sqlite3_errmsg(dest);
        sqlite3_close_v2(dest);
        return Fail(StoreError::Storage, "backup: " + msg);
    }
    int rc = SQLITE_OK;
    // Step in pages so a long copy lets other processes' writers in between.
    for (int i = 0; i < 100000; ++i) {
        rc = sqlite3_backup_step(b, 256);
        if (rc == SQLITE_DONE) break;
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            sqlite3_sleep(5);
            continue;
        }
        if (rc != SQLITE_OK) break;
    }
    sqlite3_backup_finish(b);
    std::string msg = sqlite3_errmsg(dest);
    sqlite3_close_v2(dest);
    if (rc != SQLITE_DONE) return Fail(StoreError::Storage, "backup: " + msg);
    return {};
}

std::size_t ServicesStore::PasswordHashBytes() const { return impl_->options.pwhashMemLimit; }

Status ServicesStore::CheckDisplayName(std::string_view name) const {
    std::vector<char32_t> cps;
    if (!ValidUtf8(name, cps)) return Fail(StoreError::BadInput, "display name is not UTF-8");
    if (cps.empty()) return Fail(StoreError::BadInput, "display name is empty");
    if (cps.size() > kMaxDisplayNameChars)
        return Fail(StoreError::BadInput, "display name is longer than 32 characters");
    if (cps.front() == U' ' || cps.back() == U' ')
        return Fail(StoreError::BadInput, "display name starts or ends with a blank");
    for (char32_t c : cps) {
        // The saved score record separates its fields with commas.
        if (c == U',') return Fail(StoreError::BadInput, "display name may not contain a comma");
        if (c < 0x20 || (c >= 0x7F && c < 0xA0))
            return Fail(StoreError::BadInput, "display name holds a control character");
        if (impl_->options.latin1DisplayNames && c > 0xFF)
            return Fail(StoreError::BadInput,
                        "display name may hold only Latin letters, digits and symbols the game "
                        "can draw");
    }
    return {};
}

Result<UserRecord> ServicesStore::CreateAccount(const NewAccount& account,
                                                const std::string& address) {
    if (!ValidAccountName(account.accountName))
        return FailR<UserRecord>(StoreError::BadInput,
                                 "account name must be 1-64 letters, digits or -._@");
    // Account names run to 64 characters, display names to 32: a long account name shows by
    // its first 32 until the player picks a display name.
    const std::string display = account.displayName.empty()
                                    ? account.accountName.substr(0, kMaxDisplayNameChars)
                                    : account.displayName;
    if (Status s = CheckDisplayName(display); !s.ok()) return FailR<UserRecord>(s);
    if (account.password.size() < kMinPasswordBytes || account.password.size() > kMaxPasswordBytes)
        return FailR<UserRecord>(StoreError::BadInput, "password must be 4-1024 bytes");
    const Millis hourAgo = impl_->Now() - Millis{3600} * 1000;
    auto signups = [&]() -> std::int64_t {
        Stmt c(impl_->db, "SELECT COUNT(*) FROM signups WHERE address=? AND at > ?", &impl_->cache);
        c.Bind(1, address).Bind(2, hourAgo);
        return c.Step() ? c.Int(0) : 0;
    };
    const int perHour = impl_->options.maxAccountsPerAddressPerHour;
    if (perHour > 0) {
        // Refused before the hash, which is what an account costs.
        std::lock_guard lock(impl_->mutex);
        if (signups() >= perHour)
            return FailR<UserRecord>(StoreError::RateLimited,
                                     "too many accounts created from this address; try later");
    }
    char hash[crypto_pwhash_STRBYTES];
    {
        Impl::HashTurn turn(*impl_);
        if (crypto_pwhash_str_alg(hash, account.password.data(), account.password.size(),
                                  impl_->options.pwhashOpsLimit, impl_->options.pwhashMemLimit,
                                  crypto_pwhash_ALG_ARGON2ID13) != 0)
            return FailR<UserRecord>(StoreError::Storage, "out of memory for password hashing");
    }

    std::lock_guard lock(impl_->mutex);
    Impl::Tx tx(*impl_);
    if (!tx.status().ok()) return FailR<UserRecord>(tx.status());
    if (perHour > 0) {
        // Counted again in the write's transaction: creations racing in all see each other.
        if (signups() >= perHour)
            return FailR<UserRecord>(StoreError::RateLimited,
                                     "too many accounts created from this address; try later");
        Stmt prune(impl_->db, "DELETE FROM signups WHERE at <= ?", &impl_->cache);
        prune.Bind(1, hourAgo);
        prune.Step();
        Stmt add(impl_->db, "INSERT INTO signups(address, at) VALUES(?,?)", &impl_->cache);
        add.Bind(1, address).Bind(2, impl_->Now());
        add.Step();
        if (!add.ok()) return FailR<UserRecord>(impl_->StorageError(add));
    }
    Stmt s(impl_->db, "INSERT INTO accounts(name, display_name, pwhash, created) VALUES(?,?,?,?)",
           &impl_->cache);
    s.Bind(1, account.accountName)
        .Bind(2, display)
        .Bind(3, std::string_view(hash))
        .Bind(4, impl_->Now());
    s.Step();
    if (!s.ok()) {
        if (sqlite3_extended_errcode(impl_->db) == SQLITE_CONSTRAINT_UNIQUE)
            return FailR<UserRecord>(StoreError::Exists, "account name is taken");
        return FailR<UserRecord>(impl_->StorageError(s));
    }
    const AccountId id = sqlite3_last_insert_rowid(impl_->db);
    if (Status c = tx.Commit(); !c.ok()) return FailR<UserRecord>(c);
    UserRecord u;
    u.id = id;
    u.accountName = account.accountName;
    u.displayName = display;
    return Ok(std::move(u));
}

Result<Session> ServicesStore::SignIn(const std::string& accountName, const std::string& password,
                                      const std::string& address) {
    const std::string accountKey = "account:" + accountName;
    const std::string addressKey = "address:" + address;
    // Only a failure counts against the limits, and it is booked once it has failed. So that
    // attempts racing in at once still get no more tries than the limit, each one in flight
    // holds a place: an attempt that finds every place taken waits for one to settle.
    {
        std::unique_lock attempts(impl_->attemptsMutex);
        const auto until = std::chrono::steady_clock::now() + kBusyWait;
        for (;;) {
            auto counts = impl_->FailureCounts(accountKey, addressKey);
            if (!counts.ok()) return FailR<Session>(counts.error, counts.message);
            const auto [byAccount, byAddress] = counts.value;
            if (byAccount >= impl_->options.maxFailuresPerAccount ||
                byAddress >= impl_->options.maxFailuresPerAddress)
                return FailR<Session>(StoreError::RateLimited,
                                      "too many failed sign-ins; try again later");
            if (byAccount + impl_->inFlight[accountKey] < impl_->options.maxFailuresPerAccount &&
                byAddress + impl_->inFlight[addressKey] < impl_->options.maxFailuresPerAddress)
                break;
            if (impl_->attemptSettled.wait_until(attempts, until) == std::cv_status::timeout)
                return FailR<Session>(StoreError::RateLimited,
                                      "too many sign-ins at once; try again later");
        }
        ++impl_->inFlight[accountKey];
        ++impl_->inFlight[addressKey];
    }
    struct Settle {
        Impl& impl;
        const std::string& a;
        const std::string& b;
        ~Settle() {
            std::lock_guard attempts(impl.attemptsMutex);
            for (const std::string* key : {&a, &b})
                if (--impl.inFlight[*key] <= 0) impl.inFlight.erase(*key);
            impl.attemptSettled.notify_all();
        }
    } settle{*impl_, accountKey, addressKey};

    std::string hash;
    AccountId id = 0;
    {
        std::lock_guard lock(impl_->mutex);
        Stmt find(impl_->db, "SELECT id, pwhash FROM accounts WHERE name=?", &impl_->cache);
        find.Bind(1, accountName);
        if (find.Step()) {
            id = find.Int(0);
            hash = find.Text(1);
        } else if (!find.ok()) {
            return FailR<Session>(impl_->StorageError(find));
        }
    }
    // Hashing is slow on purpose; it runs outside the lock so other requests go on.
    const std::string& against = id != 0 ? hash : impl_->DummyHash();
    bool match = false;
    if (password.size() <= kMaxPasswordBytes && !against.empty()) {
        Impl::HashTurn turn(*impl_);
        match = crypto_pwhash_str_verify(against.c_str(), password.data(), password.size()) == 0;
    }
    match = match && id != 0;

    std::lock_guard lock(impl_->mutex);
    const Millis now = impl_->Now();
    if (!match) {
        Impl::Tx tx(*impl_);
        if (!tx.status().ok()) return FailR<Session>(tx.status());
        Stmt prune(impl_->db, "DELETE FROM signin_failures WHERE at <= ?", &impl_->cache);
        prune.Bind(1, now - impl_->options.failureWindow);
        prune.Step();
        for (const std::string* key : {&accountKey, &addressKey}) {
            Stmt add(impl_->db, "INSERT INTO signin_failures(key, at) VALUES(?,?)", &impl_->cache);
            add.Bind(1, *key).Bind(2, now);
            add.Step();
            if (!add.ok()) return FailR<Session>(impl_->StorageError(add));
        }
        if (Status c = tx.Commit(); !c.ok()) return FailR<Session>(c);
        return FailR<Session>(StoreError::Unauthorized, "wrong account name or password");
    }
    unsigned char raw[32];
    randombytes_buf(raw, sizeof raw);
    Session session{Hex(raw, sizeof raw), id, now + impl_->options.sessionLifetime};
    Stmt del(impl_->db, "DELETE FROM sessions WHERE account=? AND expires <= ?", &impl_->cache);
    del.Bind(1, id).Bind(2, now);
    del.Step();
    Stmt add(impl_->db, "INSERT INTO sessions(token_hash, account, expires) VALUES(?,?,?)",
             &impl_->cache);
    add.BindBlob(1, TokenHash(session.token)).Bind(2, id).Bind(3, session.expires);
    add.Step();
    if (!add.ok()) return FailR<Session>(impl_->StorageError(add));
    // Every sign-in makes a session for the whole lifetime; beyond the cap the oldest end.
    Stmt cap(impl_->db,
             "DELETE FROM sessions WHERE account=?1 AND rowid NOT IN (SELECT rowid FROM sessions "
             "WHERE account=?1 ORDER BY expires DESC, rowid DESC LIMIT ?2)",
             &impl_->cache);
    cap.Bind(1, id).Bind(2, std::max(1, impl_->options.maxSessionsPerAccount));
    cap.Step();
    if (!cap.ok()) return FailR<Session>(impl_->StorageError(cap));
    return Ok(std::move(session));
}

Result<AccountId> ServicesStore::Authenticate(const std::string& token) {
    if (token.size() != 64)
        return FailR<AccountId>(StoreError::Unauthorized, "unknown or expired session");
    std::lock_guard lock(impl_->readMutex);
    Stmt s(impl_->readDb, "SELECT account, expires FROM sessions WHERE token_hash=?",
           &impl_->readCache);
    s.BindBlob(1, TokenHash(token));
    if (!s.Step()) {
        if (!s.ok()) return FailR<AccountId>(impl_->StorageError(s));
        return FailR<AccountId>(StoreError::Unauthorized, "unknown or expired session");
    }
    if (s.Int(1) <= impl_->Now())
        return FailR<AccountId>(StoreError::Unauthorized, "unknown or expired session");
    return Ok<AccountId>(s.Int(0));
}

Status ServicesStore::SignOut(const std::string& token) {
    std::lock_guard lock(impl_->mutex);
    Stmt s(impl_->db, "DELETE FROM sessions WHERE token_hash=?", &impl_->cache);
    s.BindBlob(1, TokenHash(token));
    s.Step();
    if (!s.ok()) return impl_->StorageError(s);
    if (sqlite3_changes(impl_->db) == 0)
        return Fail(StoreError::Unauthorized, "unknown or expired session");
    return {};
}

Status ServicesStore::SignOutEverywhere(AccountId account) {
    std::lock_guard lock(impl_->mutex);
    Stmt s(impl_->db, "DELETE FROM sessions WHERE account=?", &impl_->cache);
    s.Bind(1, account);
    s.Step();
    if (!s.ok()) return impl_->StorageError(s);
    return {};
}

Status ServicesStore::ChangePassword(AccountId account, const std::string& current,
                                     const std::string& replacement, const std::string& keepToken,
                                     const std::string& address) {
    if (replacement.size() < kMinPasswordBytes || replacement.size() > kMaxPasswordBytes)
        return Fail(StoreError::BadInput, "password must be 4-1024 bytes");
    std::string name;
    {
        std::lock_guard lock(impl_->mutex);
        Stmt s(impl_->db, "SELECT name FROM accounts WHERE id=?", &impl_->cache);
        s.Bind(1, account);
        if (!s.Step()) return Fail(StoreError::NotFound, "no such account");
        name = s.Text(0);
    }
    // The same check, limits and failure booking as a sign-in, so a stolen session cannot be
    // used to guess the password faster than signing in would.
    auto check = SignIn(name, current, address);
    if (check.error == StoreError::Unauthorized)
        return Fail(StoreError::BadInput, "the current password is wrong");
    if (!check.ok()) return Fail(check.error, check.message);
    char hash[crypto_pwhash_STRBYTES];
    {
        Impl::HashTurn turn(*impl_);
        if (crypto_pwhash_str_alg(hash, replacement.data(), replacement.size(),
                                  impl_->options.pwhashOpsLimit, impl_->options.pwhashMemLimit,
                                  crypto_pwhash_ALG_ARGON2ID13) != 0)
            return Fail(StoreError::Storage, "out of memory for password hashing");
    }
    std::lock_guard lock(impl_->mutex);
    Impl::Tx tx(*impl_);
    if (!tx.status().ok()) return tx.status();
    Stmt up(impl_->db, "UPDATE accounts SET pwhash=? WHERE id=?", &impl_->cache);
    up.Bind(1, std::string_view(hash)).Bind(2, account);
    up.Step();
    if (!up.ok()) return impl_->StorageError(up);
    Stmt end(impl_->db, "DELETE FROM sessions WHERE account=? AND token_hash<>?", &impl_->cache);
    end.Bind(1, account).BindBlob(2, TokenHash(keepToken));
    end.Step();
    if (!end.ok()) return impl_->StorageError(end);
    return tx.Commit();
}

Result<UserRecord> ServicesStore::GetUser(AccountId account) {
    std::lock_guard lock(impl_->readMutex);
    Stmt s(impl_->readDb, "SELECT name, display_name, avatar FROM accounts WHERE id=?",
           &impl_->readCache);
    s.Bind(1, account);
    if (!s.Step()) {
        if (!s.ok()) return FailR<UserRecord>(impl_->StorageError(s));
        return FailR<UserRecord>(StoreError::NotFound, "no such account");
    }
    UserRecord u{account, s.Text(0), s.Text(1), s.Text(2), {}};
    Stmt f(impl_->readDb,
           "SELECT a.name FROM friends f JOIN accounts a ON a.id=f.friend WHERE f.account=? "
           "ORDER BY a.name",
           &impl_->readCache);
    f.Bind(1, account);
    while (f.Step()) u.friends.push_back(f.Text(0));
    if (!f.ok()) return FailR<UserRecord>(impl_->StorageError(f));
    return Ok(std::move(u));
}

Status ServicesStore::SetDisplayName(AccountId account, const std::string& displayName) {
    if (Status s = CheckDisplayName(displayName); !s.ok()) return s;
    std::lock_guard lock(impl_->mutex);
    Stmt s(impl_->db, "UPDATE accounts SET display_name=? WHERE id=?", &impl_->cache);
    s.Bind(1, displayName).Bind(2, account);
    s.Step();
    if (!s.ok()) return impl_->StorageError(s);
    if (sqlite3_changes(impl_->db) == 0) return Fail(StoreError::NotFound, "no such account");
    return {};
}

Status ServicesStore::SetAvatarImage(AccountId account, const std::string& imageName) {
    if (!imageName.empty() && !PlainName(imageName, kMaxIdBytes))
        return Fail(StoreError::BadInput, "bad avatar image name");
    std::lock_guard lock(impl_->mutex);
    Stmt s(impl_->db, "UPDATE accounts SET avatar=? WHERE id=?", &impl_->cache);
    s.Bind(1, imageName).Bind(2, account);
    s.Step();
    if (!s.ok()) return impl_->StorageError(s);
    if (sqlite3_changes(impl_->db) == 0) return Fail(StoreError::NotFound, "no such account");
    return {};
}

Status ServicesStore::AddFriend(AccountId account, const std::string& friendAccountName) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->AccountExists(account)) return Fail(StoreError::NotFound, "no such account");
    AccountId other = 0;
    {
        // Done with before the write: a read still open on the connection would turn the
        // insert into a raised read lock, which SQLite refuses at once while another
        // connection writes instead of waiting for it.
        Stmt find(impl_->db, "SELECT id FROM accounts WHERE name=?", &impl_->cache);
        find.Bind(1, friendAccountName);
        if (!find.Step()) {
            if (!find.ok()) return impl_->StorageError(find);
            return Fail(StoreError::NotFound, "no such account");
        }
        other = find.Int(0);
    }
    if (other == account) return Fail(StoreError::BadInput, "an account cannot befriend itself");
    Stmt s(impl_->db, "INSERT OR IGNORE INTO friends(account, friend) VALUES(?,?)", &impl_->cache);
    s.Bind(1, account).Bind(2, other);
    s.Step();
    if (!s.ok()) return impl_->StorageError(s);
    return {};
}

Status ServicesStore::RemoveFriend(AccountId account, const std::string& friendAccountName) {
    std::lock_guard lock(impl_->mutex);
    Stmt s(impl_->db,
           "DELETE FROM friends WHERE account=? AND friend=(SELECT id FROM accounts WHERE name=?)",
           &impl_->cache);
    s.Bind(1, account).Bind(2, friendAccountName);
    s.Step();
    if (!s.ok()) return impl_->StorageError(s);
    if (sqlite3_changes(impl_->db) == 0) return Fail(StoreError::NotFound, "not a friend");
    return {};
}

Status ServicesStore::DefineLeaderboard(const LeaderboardDef& board) {
    if (!PlainName(board.id, kMaxIdBytes)) return Fail(StoreError::BadInput, "bad leaderboard id");
    std::lock_guard lock(impl_->mutex);
    Stmt s(impl_->db,
           "INSERT INTO leaderboards(id, title, higher_better) VALUES(?,?,?) ON CONFLICT(id) "
           "DO UPDATE SET title=excluded.title, higher_better=excluded.higher_better",
           &impl_->cache);
    s.Bind(1, board.id).Bind(2, board.title).Bind(3, board.higherIsBetter ? 1 : 0);
    s.Step();
    if (!s.ok()) return impl_->StorageError(s);
    return {};
}

Result<std::vector<LeaderboardDef>> ServicesStore::Leaderboards() {
    std::lock_guard lock(impl_->mutex);
    Stmt s(impl_->db, "SELECT id, title, higher_better FROM leaderboards ORDER BY id",
           &impl_->cache);
    std::vector<LeaderboardDef> out;
    while (s.Step()) out.push_back(LeaderboardDef{s.Text(0), s.Text(1), s.Int(2) != 0});
    if (!s.ok()) return FailR<std::vector<LeaderboardDef>>(impl_->StorageError(s));
    return Ok(std::move(out));
}

Result<ScoreReport> ServicesStore::ReportScore(AccountId account, const std::string& board,
                                               std::int64_t score) {
    if (score < kMinScore || score > kMaxScore)
        return FailR<ScoreReport>(StoreError::BadInput, "score is out of range");
    Impl& im = *impl_;
    std::lock_guard lock(im.mutex);
    auto def = im.Board(board);
    if (!def) return FailR<ScoreReport>(StoreError::NotFound, "unknown leaderboard");
    if (!im.AccountExists(account))
        return FailR<ScoreReport>(StoreError::NotFound, "no such account");
    Impl::Tx tx(im);
    if (!tx.status().ok()) return FailR<ScoreReport>(tx.status());
    {
        std::lock_guard boards(im.boardsMutex);
        auto index = im.Index(*def, im.db, im.cache);
        if (!index.ok()) return FailR<ScoreReport>(index.error, index.message);
    }
    const std::string sql =
        std::string(
            "INSERT INTO scores(board, account, score, achieved) VALUES(?1,?2,?3,?4) "
            "ON CONFLICT(board, account) DO UPDATE SET score=excluded.score, "
            "achieved=excluded.achieved WHERE excluded.score ") +
        (def->higherIsBetter ? ">" : "<") + " scores.score";
    const Millis now = im.Now();
    Stmt s(im.db, sql.c_str(), &im.cache);
    s.Bind(1, board).Bind(2, account).Bind(3, score).Bind(4, now);
    s.Step();
    if (!s.ok()) return FailR<ScoreReport>(im.StorageError(s));
    ScoreReport report;
    report.improved = sqlite3_changes(im.db) > 0;
    if (report.improved) {
        std::int64_t version = 0;
        {
            Stmt bump(im.db,
                      "INSERT INTO board_versions(board, version) VALUES(?,1) ON CONFLICT(board) "
                      "DO UPDATE SET version=version+1 RETURNING version",
                      &im.cache);
            bump.Bind(1, board);
            if (bump.Step()) version = bump.Int(0);
            while (bump.Step()) {
            }
            if (!bump.ok() || version == 0) return FailR<ScoreReport>(im.StorageError(bump));
        }
        {
            std::lock_guard boards(im.boardsMutex);
            im.boards[board].pending = version;
        }
        // The sync runs without boardsMutex, so readers go on meanwhile.
        const Status c = tx.Commit();
        std::lock_guard boards(im.boardsMutex);
        BoardIndex& index = im.boards[board];
        index.pending = 0;
        if (!c.ok()) {
            im.boards.erase(board);
            return FailR<ScoreReport>(c);
        }
        if (index.loaded && index.version == version - 1) {
            index.Put(account, score, now);
            index.version = version;
        } else {
            index.loaded = false;  // reloaded on next use
        }
    } else if (Status c = tx.Commit(); !c.ok()) {
        return FailR<ScoreReport>(c);
    }
    std::lock_guard boards(im.boardsMutex);
    auto index = im.Index(*def, im.db, im.cache);
    if (!index.ok()) return FailR<ScoreReport>(index.error, index.message);
    auto pos = Impl::Position(account, *index.value, im.db, im.cache);
    if (!pos.ok()) return FailR<ScoreReport>(pos.error, pos.message);
    report.best = pos.value.first.score;
    report.rank = pos.value.first.rank;
    return Ok(report);
}

Result<LeaderboardEntry> ServicesStore::Rank(AccountId account, const std::string& board) {
    Impl& im = *impl_;
    std::lock_guard lock(im.readMutex);
    auto def = Impl::Board(board, im.readDb, im.readCache);
    if (!def) return FailR<LeaderboardEntry>(StoreError::NotFound, "unknown leaderboard");
    std::lock_guard boards(im.boardsMutex);
    auto index = im.Index(*def, im.readDb, im.readCache);
    if (!index.ok()) return FailR<LeaderboardEntry>(index.error, index.message);
    auto pos = Impl::Position(account, *index.value, im.readDb, im.readCache);
    if (!pos.ok()) return FailR<LeaderboardEntry>(pos.error, pos.message);
    return Ok(pos.value.first);
}

Result<std::vector<LeaderboardEntry>> ServicesStore::Top(const std::string& board, int count) {
    using R = std::vector<LeaderboardEntry>;
    if (count <= 0) return FailR<R>(StoreError::BadInput, "count must be positive");
    Impl& im = *impl_;
    std::lock_guard lock(im.readMutex);
    auto def = Impl::Board(board, im.readDb, im.readCache);
    if (!def) return FailR<R>(StoreError::NotFound, "unknown leaderboard");
    std::lock_guard boards(im.boardsMutex);
    auto index = im.Index(*def, im.readDb, im.readCache);
    if (!index.ok()) return FailR<R>(index.error, index.message);
    return Impl::Entries(*index.value, 0, count, im.readDb, im.readCache);
}

Result<std::vector<LeaderboardEntry>> ServicesStore::Around(AccountId account,
                                                            const std::string& board, int radius) {
    using R = std::vector<LeaderboardEntry>;
    if (radius < 0) return FailR<R>(StoreError::BadInput, "radius must not be negative");
    Impl& im = *impl_;
    std::lock_guard lock(im.readMutex);
    auto def = Impl::Board(board, im.readDb, im.readCache);
    if (!def) return FailR<R>(StoreError::NotFound, "unknown leaderboard");
    std::lock_guard boards(im.boardsMutex);
    auto index = im.Index(*def, im.readDb, im.readCache);
    if (!index.ok()) return FailR<R>(index.error, index.message);
    auto pos = Impl::Position(account, *index.value, im.readDb, im.readCache);
    if (!pos.ok()) return FailR<R>(pos.error, pos.message);
    const std::int64_t place = pos.value.second;
    const std::int64_t first = std::max<std::int64_t>(0, place - radius);
    return Impl::Entries(*index.value, first, place - first + radius + 1, im.readDb, im.readCache);
}

Status ServicesStore::DefineAchievement(const AchievementDef& achievement) {
    if (!PlainName(achievement.id, kMaxIdBytes))
        return Fail(StoreError::BadInput, "bad achievement id");
    if (achievement.totalSteps < 0) return Fail(StoreError::BadInput, "steps must not be negative");
    std::lock_guard lock(impl_->mutex);
    Stmt s(impl_->db,
           "INSERT INTO achievement_defs(id, name, description, total_steps, hidden) "
           "VALUES(?,?,?,?,?) ON CONFLICT(id) DO UPDATE SET name=excluded.name, "
           "description=excluded.description, total_steps=excluded.total_steps, "
           "hidden=excluded.hidden",
           &impl_->cache);
    s.Bind(1, achievement.id)
        .Bind(2, achievement.name)
        .Bind(3, achievement.description)
        .Bind(4, achievement.totalSteps)
        .Bind(5, achievement.hidden ? 1 : 0);
    s.Step();
    if (!s.ok()) return impl_->StorageError(s);
    return {};
}

Result<std::vector<AchievementState>> ServicesStore::Achievements(AccountId account) {
    using R = std::vector<AchievementState>;
    std::lock_guard lock(impl_->mutex);
    if (!impl_->AccountExists(account)) return FailR<R>(StoreError::NotFound, "no such account");
    Stmt s(impl_->db,
           "SELECT d.id, d.name, d.description, d.hidden, d.total_steps, a.percent, a.steps, "
           "a.unlocked_at, a.last_reported FROM achievement_defs d LEFT JOIN achievements a "
           "ON a.id=d.id AND a.account=? ORDER BY d.id",
           &impl_->cache);
    s.Bind(1, account);
    R out;
    while (s.Step()) out.push_back(Impl::ReadAchievement(s, s.Text(0), 1));
    if (!s.ok()) return FailR<R>(impl_->StorageError(s));
    return Ok(std::move(out));
}

Result<AchievementState> ServicesStore::ReportProgress(AccountId account, const std::string& id,
                                                       double percent) {
    if (!std::isfinite(percent) || percent < 0.0)
        return FailR<AchievementState>(StoreError::BadInput, "percent must be 0 or more");
    std::lock_guard lock(impl_->mutex);
    return impl_->Progress(account, id, percent, 0);
}

Result<AchievementState> ServicesStore::Unlock(AccountId account, const std::string& id) {
    std::lock_guard lock(impl_->mutex);
    return impl_->Progress(account, id, 100.0, 0);
}

Result<AchievementState> ServicesStore::Increment(AccountId account, const std::string& id,
                                                  int steps) {
    if (steps <= 0) return FailR<AchievementState>(StoreError::BadInput, "steps must be positive");
    std::lock_guard lock(impl_->mutex);
    return impl_->Progress(account, id, 0.0, steps);
}

namespace {
Status CheckSnapshotName(const std::string& name) {
    if (!PlainName(name, kMaxSnapshotNameBytes))
        return Fail(StoreError::BadInput, "snapshot name must be 1-100 letters, digits or -._~");
    return {};
}
}  // namespace

Result<SnapshotMeta> ServicesStore::OpenSnapshot(AccountId account, const std::string& name) {
    if (Status s = CheckSnapshotName(name); !s.ok()) return FailR<SnapshotMeta>(s);
    std::lock_guard lock(impl_->mutex);
    if (!impl_->AccountExists(account))
        return FailR<SnapshotMeta>(StoreError::NotFound, "no such account");
    if (Status q = impl_->SnapshotQuota(account, name, 0); !q.ok()) return FailR<SnapshotMeta>(q);
    Stmt s(impl_->db,
           "INSERT OR IGNORE INTO snapshots(account, name, description, played_time, "
           "last_modified, version, data) VALUES(?,?,'',0,?,0,x'')",
           &impl_->cache);
    s.Bind(1, account).Bind(2, name).Bind(3, impl_->Now());
    s.Step();
    if (!s.ok()) return FailR<SnapshotMeta>(impl_->StorageError(s));
    return impl_->Meta(account, name);
}

Result<Snapshot> ServicesStore::ReadSnapshot(AccountId account, const std::string& name) {
    if (Status s = CheckSnapshotName(name); !s.ok()) return FailR<Snapshot>(s);
    std::lock_guard lock(impl_->mutex);
    const std::string sql = std::string("SELECT ") + Impl::kMetaColumns +
                            ", data FROM snapshots WHERE account=? AND name=?";
    Stmt s(impl_->db, sql.c_str(), &impl_->cache);
    s.Bind(1, account).Bind(2, name);
    if (!s.Step()) {
        if (!s.ok()) return FailR<Snapshot>(impl_->StorageError(s));
        return FailR<Snapshot>(StoreError::NotFound, "no such snapshot");
    }
    return Ok(Snapshot{Impl::ReadMeta(s), s.Text(7)});
}

Result<std::string> ServicesStore::ReadCover(AccountId account, const std::string& name) {
    if (Status s = CheckSnapshotName(name); !s.ok()) return FailR<std::string>(s);
    std::lock_guard lock(impl_->mutex);
    Stmt s(impl_->db, "SELECT cover FROM snapshots WHERE account=? AND name=?", &impl_->cache);
    s.Bind(1, account).Bind(2, name);
    if (!s.Step()) {
        if (!s.ok()) return FailR<std::string>(impl_->StorageError(s));
        return FailR<std::string>(StoreError::NotFound, "no such snapshot");
    }
    return Ok(s.Text(0));
}

Result<CommitResult> ServicesStore::CommitSnapshot(AccountId account, const SnapshotCommit& c) {
    using R = CommitResult;
    if (Status s = CheckSnapshotName(c.name); !s.ok()) return FailR<R>(s);
    if (c.data.size() > kMaxSnapshotBytes)
        return FailR<R>(StoreError::TooLarge, "snapshot data is over 3 MB");
    if (c.coverPng && c.coverPng->size() > kMaxCoverBytes)
        return FailR<R>(StoreError::TooLarge, "cover image is over 800 KB");
    if (c.coverPng && !c.coverPng->empty() && !IsPng(*c.coverPng))
        return FailR<R>(StoreError::BadInput, "cover image is not a PNG");
    if (c.description.size() > kMaxDescriptionBytes)
        return FailR<R>(StoreError::BadInput, "description is over 1000 bytes");
    std::vector<char32_t> cps;
    if (!ValidUtf8(c.description, cps))
        return FailR<R>(StoreError::BadInput, "description is not UTF-8");
    if (c.playedTime < 0) return FailR<R>(StoreError::BadInput, "played time is negative");
    if (c.baseVersion < 0) return FailR<R>(StoreError::BadInput, "version is negative");

    std::lock_guard lock(impl_->mutex);
    // The read of the stored version and the write are one transaction, so two devices (or two
    // processes) committing at once are decided one after the other, never interleaved.
    Impl::Tx tx(*impl_);
    if (!tx.status().ok()) return FailR<R>(tx.status());
    if (!impl_->AccountExists(account)) return FailR<R>(StoreError::NotFound, "no such account");
    std::int64_t version = 0;
    Millis stored = 0;
    bool exists = false;
    {
        Stmt s(impl_->db, "SELECT version, played_time FROM snapshots WHERE account=? AND name=?",
               &impl_->cache);
        s.Bind(1, account).Bind(2, c.name);
        if (s.Step()) {
            exists = true;
            version = s.Int(0);
            stored = s.Int(1);
        } else if (!s.ok()) {
            return FailR<R>(impl_->StorageError(s));
        }
    }
    if (exists && c.baseVersion > version)
        return FailR<R>(StoreError::BadInput, "that version of the snapshot was never stored");
    CommitResult result;
    if (!exists && c.baseVersion != 0) {
        // Deleted on another device since it was opened: nothing stored is at stake.
        result.outcome = CommitOutcome::ConflictWon;
    } else if (c.baseVersion != version) {
        result.conflictingVersion = version;
        result.conflictingPlayedTime = stored;
        result.outcome =
            c.playedTime > stored ? CommitOutcome::ConflictWon : CommitOutcome::ConflictLost;
    }
    if (result.outcome != CommitOutcome::ConflictLost) {
        std::size_t bytes = c.data.size();
        if (c.coverPng) {
            bytes += c.coverPng->size();
        } else {
            Stmt cover(impl_->db,
                       "SELECT IFNULL(length(cover), 0) FROM snapshots WHERE account=? AND name=?",
                       &impl_->cache);
            cover.Bind(1, account).Bind(2, c.name);
            if (cover.Step()) bytes += static_cast<std::size_t>(cover.Int(0));
        }
        if (Status q = impl_->SnapshotQuota(account, c.name, bytes); !q.ok()) return FailR<R>(q);
        Stmt w(impl_->db,
               "INSERT INTO snapshots(account, name, description, played_time, last_modified, "
               "version, data, cover) VALUES(?1,?2,?3,?4,?5,?6,?7,?8) "
               "ON CONFLICT(account, name) DO UPDATE SET description=excluded.description, "
               "played_time=excluded.played_time, last_modified=excluded.last_modified, "
               "version=excluded.version, data=excluded.data, "
               "cover=CASE WHEN ?9 THEN excluded.cover ELSE snapshots.cover END",
               &impl_->cache);
        w.Bind(1, account)
            .Bind(2, c.name)
            .Bind(3, c.description)
            .Bind(4, c.playedTime)
            .Bind(5, impl_->Now())
            .Bind(6, version + 1)
            .BindBlob(7, c.data);
        if (c.coverPng && !c.coverPng->empty()) {
            w.BindBlob(8, *c.coverPng);
        } else {
            w.BindNull(8);
        }
        w.Bind(9, c.coverPng ? 1 : 0);
        w.Step();
        if (!w.ok()) return FailR<R>(impl_->StorageError(w));
    }
    auto meta = impl_->Meta(account, c.name);
    if (!meta.ok()) return FailR<R>(meta.error, meta.message);
    if (Status s = tx.Commit(); !s.ok()) return FailR<R>(s);
    result.stored = std::move(meta.value);
    return Ok(std::move(result));
}

Result<std::vector<SnapshotMeta>> ServicesStore::ListSnapshots(AccountId account, int maxCount) {
    using R = std::vector<SnapshotMeta>;
    std::lock_guard lock(impl_->mutex);
    const std::string sql = std::string("SELECT ") + Impl::kMetaColumns +
                            " FROM snapshots WHERE account=? ORDER BY last_modified DESC, name "
                            "LIMIT ?";
    Stmt s(impl_->db, sql.c_str(), &impl_->cache);
    s.Bind(1, account).Bind(2, maxCount > 0 ? std::int64_t{maxCount} : std::int64_t{-1});
    R out;
    while (s.Step()) out.push_back(Impl::ReadMeta(s));
    if (!s.ok()) return FailR<R>(impl_->StorageError(s));
    return Ok(std::move(out));
}

Status ServicesStore::DeleteSnapshot(AccountId account, const std::string& name) {
    if (Status s = CheckSnapshotName(name); !s.ok()) return s;
    std::lock_guard lock(impl_->mutex);
    // On a full disk the log may have no room left at its end; once checkpointed, the next
    // write starts again at its beginning, in space the file already holds, so a player can
    // always free space by deleting.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Stmt s(impl_->db, "DELETE FROM snapshots WHERE account=? AND name=?", &impl_->cache);
        s.Bind(1, account).Bind(2, name);
        s.Step();
        if (s.ok()) {
            if (sqlite3_changes(impl_->db) == 0)
                return Fail(StoreError::NotFound, "no such snapshot");
            return {};
        }
        if ((sqlite3_extended_errcode(impl_->db) & 0xFF) != SQLITE_FULL || attempt > 0)
            return impl_->StorageError(s);
        sqlite3_exec(impl_->db, "PRAGMA wal_checkpoint(RESTART)", nullptr, nullptr, nullptr);
    }
    return Fail(StoreError::Storage, "database: disk full");
}

}  // namespace svc
