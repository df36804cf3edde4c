#include "services/SqliteDb.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <unordered_map>

namespace svc {

namespace {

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
CREATE TABLE IF NOT EXISTS signin_pending(
  id INTEGER PRIMARY KEY, key TEXT NOT NULL, at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS signin_pending_key ON signin_pending(key, at);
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

// Prepared statements kept for reuse, by their text; a statement in use is out of the cache,
// so a nested use of the same text prepares its own.
using StmtCache = std::unordered_map<std::string, sqlite3_stmt*>;

class SqliteQuery final : public SqlQuery {
  public:
    SqliteQuery(sqlite3* db, const char* sql, StmtCache& cache) : db_(db), cache_(cache) {
        auto it = cache_.find(sql);
        sql_ = sql;
        if (it != cache_.end()) {
            stmt_ = it->second;
            cache_.erase(it);
            return;
        }
        rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    }
    ~SqliteQuery() override {
        if (stmt_ && ok()) {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
            if (cache_.emplace(sql_, stmt_).second) return;
        }
        sqlite3_finalize(stmt_);
    }
    SqliteQuery(const SqliteQuery&) = delete;
    SqliteQuery& operator=(const SqliteQuery&) = delete;

    void Bind(int i, std::int64_t v) override { Check(sqlite3_bind_int64(stmt_, i, v)); }
    void Bind(int i, double v) override { Check(sqlite3_bind_double(stmt_, i, v)); }
    void BindText(int i, std::string_view v) override {
        Check(sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    }
    void BindBlob(int i, std::string_view v) override {
        Check(sqlite3_bind_blob(stmt_, i, v.empty() ? "" : v.data(), static_cast<int>(v.size()),
                                SQLITE_TRANSIENT));
    }
    void BindNull(int i) override { Check(sqlite3_bind_null(stmt_, i)); }

    bool Step() override {
        if (!ok()) return false;
        rc_ = sqlite3_step(stmt_);
        if (rc_ == SQLITE_DONE && !stepped_) changes_ = sqlite3_changes(db_);
        stepped_ = true;
        return rc_ == SQLITE_ROW;
    }
    bool ok() const override { return rc_ == SQLITE_OK || rc_ == SQLITE_ROW || rc_ == SQLITE_DONE; }
    std::string error() const override { return sqlite3_errmsg(db_); }
    SqlFault fault() const override {
        if (ok()) return SqlFault::None;
        const int code = sqlite3_extended_errcode(db_);
        if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY)
            return SqlFault::Unique;
        if ((code & 0xFF) == SQLITE_FULL) return SqlFault::Full;
        return SqlFault::Other;
    }
    std::int64_t Changes() const override {
        // A statement with RETURNING reports its rows before it is done.
        return rc_ == SQLITE_DONE ? changes_ : sqlite3_changes(db_);
    }
    std::int64_t Int(int c) const override { return sqlite3_column_int64(stmt_, c); }
    double Real(int c) const override { return sqlite3_column_double(stmt_, c); }
    bool IsNull(int c) const override { return sqlite3_column_type(stmt_, c) == SQLITE_NULL; }
    std::string Text(int c) const override {
        const auto* p = sqlite3_column_blob(stmt_, c);
        const int n = sqlite3_column_bytes(stmt_, c);
        return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n))
                 : std::string();
    }

  private:
    void Check(int rc) {
        if (rc != SQLITE_OK && ok()) rc_ = rc;
    }
    sqlite3* db_;
    StmtCache& cache_;
    std::string sql_;
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_OK;
    bool stepped_ = false;
    std::int64_t changes_ = 0;
};

class SqliteDb final : public SqlDb {
  public:
    ~SqliteDb() override {
        for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
        sqlite3_close_v2(db_);
    }

    bool Open(const std::string& path, int flags, std::string& error) {
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            error = "cannot open " + path + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
            return false;
        }
        sqlite3_busy_timeout(db_, static_cast<int>(kBusyWait.count()));
        sqlite3_extended_result_codes(db_, 1);
        return true;
    }

    std::unique_ptr<SqlQuery> Query(const char* sql) override {
        return std::make_unique<SqliteQuery>(db_, sql, cache_);
    }

    bool Exec(const char* sql, std::string& error) override {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            error = "database: " + std::string(err ? err : sqlite3_errmsg(db_));
            sqlite3_free(err);
            return false;
        }
        return true;
    }

    // Taken at once, so two writers queue instead of failing midway.
    bool Begin(const std::vector<std::string>&, std::string& error) override {
        return Exec("BEGIN IMMEDIATE", error);
    }
    bool Commit(std::string& error) override {
        if (Exec("COMMIT", error)) return true;
        Rollback();
        return false;
    }
    void Rollback() override {
        std::string ignored;
        Exec("ROLLBACK", ignored);
    }
    bool Announce(const std::string&, std::string&) override { return true; }
    // The disk is full: the log's committed pages may need the file to grow before the log
    // can be emptied, and the log can only be emptied once they are in the file. Giving up the
    // reserve breaks that circle: the checkpoint copies the log into the file and truncates it.
    void Reclaim() override {
        if (!reserve_.empty()) ::unlink(reserve_.c_str());
        sqlite3_exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    }
    // Holds the reserve back again where there is room for it; a partial one is removed.
    void Reserve() override {
        if (reserve_.empty() || reserveBytes_ == 0) return;
        struct stat st {};
        if (::stat(reserve_.c_str(), &st) == 0 &&
            static_cast<std::size_t>(st.st_size) >= reserveBytes_)
            return;
        const int fd = ::open(reserve_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return;
        const bool held = ::posix_fallocate(fd, 0, static_cast<off_t>(reserveBytes_)) == 0;
        ::close(fd);
        if (!held) ::unlink(reserve_.c_str());
    }
    void SetReserve(std::string path, std::size_t bytes) {
        reserve_ = std::move(path);
        reserveBytes_ = bytes;
    }

    // Switching a file to WAL reads its header under a read lock, then raises that lock to
    // the write lock. SQLite does not wait to raise a read lock (two connections doing so would
    // wait on each other for ever): when another connection holds the write lock, as a second
    // game creating the same new file at this moment does, the switch fails at once with
    // SQLITE_BUSY, busy timeout or not. So a busy switch is tried again, for as long as the busy
    // timeout would have waited; once the other side is through, the file is WAL already.
    bool SwitchToWal(std::string& error) {
        const auto until = std::chrono::steady_clock::now() + kBusyWait;
        for (int pause = 1;; pause = std::min(pause * 2, 50)) {
            char* err = nullptr;
            const int rc = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, &err);
            const std::string msg = err ? err : sqlite3_errmsg(db_);
            sqlite3_free(err);
            if (rc == SQLITE_OK) return true;
            if ((rc & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= until) {
                error = "database: " + msg;
                return false;
            }
            sqlite3_sleep(pause);
        }
    }

    bool Backup(const std::string& path, std::string& error) {
        sqlite3* dest = nullptr;
        if (sqlite3_open_v2(path.c_str(), &dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK) {
            error = "cannot open " + path + ": " + (dest ? sqlite3_errmsg(dest) : "out of memory");
            sqlite3_close_v2(dest);
            return false;
        }
        sqlite3_backup* b = sqlite3_backup_init(dest, "main", db_, "main");
        if (!b) {
            error = "backup: " + std::string(sqlite3_errmsg(dest));
            sqlite3_close_v2(dest);
            return false;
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
        error = "backup: " + std::string(sqlite3_errmsg(dest));
        sqlite3_close_v2(dest);
        return rc == SQLITE_DONE;
    }

  private:
    sqlite3* db_ = nullptr;
    StmtCache cache_;
    std::string reserve_;
    std::size_t reserveBytes_ = 0;
};

// The databases hold password and session hashes: each file is made readable by its owner
// only, whatever the umask, before SQLite opens it (its -wal and -shm files take the same
// mode). An existing file is tightened. A missing folder is not made here: that is the
// caller's, who knows whose folder it is.
bool PrivateFile(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot create " + path;
        return false;
    }
    const int rc = ::fchmod(fd, 0600);
    ::close(fd);
    if (rc != 0) {
        error = "cannot make " + path + " private";
        return false;
    }
    return true;
}

}  // namespace

bool OpenSqlite(const std::string& path, std::size_t reserveBytes, SqlBackend& out,
                std::string& error) {
    if (!PrivateFile(path, error)) return false;
    auto writer = std::make_unique<SqliteDb>();
    if (!writer->Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error)) return false;
    // WAL lets readers run beside the one writer; FULL syncs the log on every commit, so an
    // answered commit survives a power cut or a kill.
    if (!writer->SwitchToWal(error)) return false;
    // A log that is checkpointed is cut back to this size rather than kept at its largest,
    // and what stays is reused: the few pages a delete needs fit in it on a full disk.
    for (const char* pragma : {"PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON",
                               "PRAGMA journal_size_limit=4194304"}) {
        if (!writer->Exec(pragma, error)) return false;
    }
    if (reserveBytes > 0) {
        const std::size_t pages = std::max<std::size_t>(16, reserveBytes / 2 / 4096);
        const std::string autocheckpoint = "PRAGMA wal_autocheckpoint=" + std::to_string(pages);
        if (!writer->Exec(autocheckpoint.c_str(), error)) return false;
        writer->SetReserve(path + "-reserve", reserveBytes);
        writer->Reserve();
    }
    {
        auto check = writer->Query("PRAGMA journal_mode");
        if (!check->Step() || check->Text(0) != "wal") {
            error = "the database does not take WAL mode";
            return false;
        }
    }
    // A second connection for the reads every request makes (its session, a profile): in WAL
    // they see the last commit without waiting for a writer's sync, so a crowd of sign-ins
    // writing sessions never holds up everyone else's token check.
    auto reader = std::make_unique<SqliteDb>();
    if (!reader->Open(path, SQLITE_OPEN_READWRITE, error)) return false;
    reader->Exec("PRAGMA query_only=1", error);
    SqliteDb* w = writer.get();
    out.writer = std::move(writer);
    out.readers.clear();
    out.readers.push_back(std::move(reader));
    out.schema = kSchema;
    out.name = "SQLite";
    out.backup = [w](const std::string& to, std::string& err) {
        return PrivateFile(to, err) && w->Backup(to, err);
    };
    return true;
}

}  // namespace svc
