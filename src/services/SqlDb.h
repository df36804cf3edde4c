#pragma once
// The one seam between the services store and its database. The store's rules (limits,
// conflicts, ranks) are written once, over these calls; SQLite (one file, one machine) and
// PostgreSQL (one database, any number of server instances) each answer them. Statements are
// written once too, in the SQL both take, with parameters as ?N; a connection translates
// what its database spells differently.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace svc {

// Why a statement failed, where the store decides differently by the cause.
enum class SqlFault {
    None,
    Unique,  // a UNIQUE or PRIMARY KEY constraint refused the row
    Full,    // the disk (or the database's quota) is full
    Other,
};

// One statement, bound and stepped through its rows; ok() false once it has failed.
class SqlQuery {
  public:
    virtual ~SqlQuery() = default;
    virtual void Bind(int i, std::int64_t v) = 0;
    virtual void Bind(int i, double v) = 0;
    virtual void BindText(int i, std::string_view v) = 0;
    // A zero-length value, not NULL, for empty bytes.
    virtual void BindBlob(int i, std::string_view v) = 0;
    virtual void BindNull(int i) = 0;
    // Runs the statement on the first call; true while a row is ready.
    virtual bool Step() = 0;
    virtual bool ok() const = 0;
    virtual std::string error() const = 0;
    virtual SqlFault fault() const = 0;
    // Rows the statement inserted, changed or deleted.
    virtual std::int64_t Changes() const = 0;
    virtual std::int64_t Int(int c) const = 0;
    virtual double Real(int c) const = 0;
    virtual bool IsNull(int c) const = 0;
    // Text and bytes alike, as raw bytes.
    virtual std::string Text(int c) const = 0;
};

// One connection. Not safe to share between threads: the store gives each its own lock.
class SqlDb {
  public:
    virtual ~SqlDb() = default;
    virtual std::unique_ptr<SqlQuery> Query(const char* sql) = 0;
    // Statements without parameters or rows (schema, pragmas); false with `error` set.
    virtual bool Exec(const char* sql, std::string& error) = 0;
    // A write transaction. `locks` name what it decides (an account's snapshots, an
    // address's sign-ups): where several writers run at once (PostgreSQL), writers of the
    // same name take turns and others run beside them; SQLite's one writer takes turns anyway.
    virtual bool Begin(const std::vector<std::string>& locks, std::string& error) = 0;
    virtual bool Commit(std::string& error) = 0;
    virtual void Rollback() = 0;
    // Tells every instance's change feed `payload` once the transaction commits; nothing
    // where no other instance can write (SQLite's other processes read the file's versions).
    virtual bool Announce(const std::string& payload, std::string& error) = 0;
    // After a full disk refused a write: gives back what the database can (SQLite
    // checkpoints its log, so the next write reuses space the file holds).
    virtual void Reclaim() {}
    // Once the disk has room again: holds back what Reclaim gave up.
    virtual void Reserve() {}
};

// Tells this instance what every instance changed, as the payloads they announced, in the
// order they committed. `state(false)` says the feed went down (messages may be missed);
// `state(true)` that it listens again, from then on: the listener reloads what it keeps.
class ChangeFeed {
  public:
    virtual ~ChangeFeed() = default;
    virtual void Start(std::function<void(const std::string&)> message,
                       std::function<void(bool up)> state) = 0;
    virtual void Stop() = 0;
};

// What a store runs on: a connection for writes, a few for reads (so token checks and board
// reads never queue behind a writer's sync), the schema, and the feed where there is one.
struct SqlBackend {
    std::unique_ptr<SqlDb> writer;
    std::vector<std::unique_ptr<SqlDb>> readers;
    std::unique_ptr<ChangeFeed> feed;
    // Made at open, in one transaction; every statement is CREATE ... IF NOT EXISTS.
    const char* schema = "";
    // A short name for messages ("SQLite", "PostgreSQL").
    std::string name;
    // Online copy to a file; SQLite only.
    std::function<bool(const std::string& path, std::string& error)> backup;
};

// A stable 64-bit hash of a lock name, the same on every machine and build.
inline std::int64_t LockKey(std::string_view name) {
    std::uint64_t h = 1469598103934665603ULL;
    for (char c : name) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ULL;
    }
    return static_cast<std::int64_t>(h);
}

}  // namespace svc
