/*
 * Keeps accounts, sessions, friends, leaderboards, achievements and save snapshots in one SQL
 * database. Each public method checks its input, takes the writer under `mutex` or a reader
 * through a ReadLease, runs its statements and hands back a Status or Result. Writes that rest on
 * something read first are wrapped in a Tx, which rolls back unless committed. Password hashing
 * runs with no database lock held, bounded by a semaphore. Leaderboards are also held in memory as
 * trees under boardsMutex, which is taken after a database lock, never before one, and kept in
 * step by version numbers.
 */
#include "services/ServicesStore.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

#include "services/ScoreChange.h"
#include "services/SqliteDb.h"

namespace svc {

// The switch has no default on purpose of use: a compiler that checks enum switches can then point
// out a new enumerator without a case. A value outside the enum falls through to the last return
// and reads as a storage failure.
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

// Works like the StoreError version above, except that a value outside the enum reads as
// "written".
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

// Builds a failed Result whose value stays default-constructed, so callers must look at the error
// before they use the value. T cannot be deduced from the arguments and has to be named at each
// call.
template <class T>
Result<T> FailR(StoreError error, const std::string& message) {
    Result<T> r;
    r.error = error;
    r.message = message;
    return r;
}

// Carries a Status over into a Result of another type with code and message unchanged, which is
// how a failed helper, Tx or Commit is passed up from a method that returns a value.
template <class T>
Result<T> FailR(const Status& status) {
    return FailR<T>(status.error, status.message);
}

// The error field keeps its default here. T is deduced from the argument, so a call names it where
// the argument has another type, as Authenticate does to turn a column into an AccountId.
template <class T>
Result<T> Ok(T value) {
    Result<T> r;
    r.value = std::move(value);
    return r;
}

// Decodes `s` into code points so that callers can count and inspect characters instead of bytes.
// The lead byte gives the length and the first bits, and each following byte adds six more. For
// the bytes C3 A9, C3 & 1F is 3, and (3 << 6) | 29 hex is E9 hex, one character from two bytes. An
// empty string is valid and leaves `out` empty. On false, `out` may hold the characters decoded
// before the bad one.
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
            // A continuation byte (80 to BF hex) in the lead position ends up here, as does F8 hex
            // and above, which starts no valid sequence.
            return false;
        }
        // Checked before the continuation bytes are read, so a sequence cut off at the end of the
        // string is refused instead of being read past its end.
        if (i + static_cast<std::size_t>(len) > s.size()) return false;
        for (int k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The table is indexed by sequence length and holds the smallest code point that needs
        // that many bytes. It refuses overlong forms: C0 80 decodes to 0, which is below 0x80,
        // although 0 fits in one byte. The same line turns down surrogates and anything past the
        // last Unicode code point.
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
    // An empty name is refused here because all_of is true for an empty range and would let it
    // through.
    if (s.empty() || s.size() > maxBytes) return false;
    return std::all_of(s.begin(), s.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.' || c == '_' || c == '~';
    });
}

// Differs from PlainName in one character: '@' is allowed and '~' is not. Everything accepted is
// ASCII, so bytes and characters are the same count, which CreateAccount relies on when it cuts a
// name short.
bool ValidAccountName(std::string_view s) {
    if (s.empty() || s.size() > kMaxAccountNameBytes) return false;
    return std::all_of(s.begin(), s.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.' || c == '_' || c == '@';
    });
}

// Looks at the eight signature bytes and nothing after them, so this tells a PNG by its start and
// does not show that the image decodes. The comparison is strict: a blob of exactly those eight
// bytes is refused.
bool IsPng(std::string_view s) {
    static constexpr std::string_view kSignature{"\x89PNG\r\n\x1a\n", 8};
    return s.size() > kSignature.size() && s.substr(0, kSignature.size()) == kSignature;
}

// sodium_bin2hex writes a terminating zero, so the buffer needs 2n + 1 bytes and the last one is
// dropped afterwards. For 32 bytes in, 65 are reserved and a string of 64 characters comes back.
std::string Hex(const unsigned char* p, std::size_t n) {
    std::string out(n * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), p, n);
    out.pop_back();
    return out;
}

// The sessions table holds this unkeyed hash in place of the token, so the token itself cannot be
// read back from the database. The result is raw bytes that may include zeros, which is why
// callers bind it with BindBlob and not as text. SignIn, Authenticate, SignOut and ChangePassword
// must all hash the same way or stored sessions stop matching.
std::string TokenHash(const std::string& token) {
    unsigned char h[crypto_generichash_BYTES];
    crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(token.data()),
                       token.size(), nullptr, 0);
    return std::string(reinterpret_cast<const char*>(h), sizeof h);
}

}  // namespace

namespace {

// (score in board order, achieved, account): the smallest key is the best entry; equal
// scores go by who got there first.
using RankKey = std::tuple<std::int64_t, Millis, AccountId>;
using RankTree =
    __gnu_pbds::tree<RankKey, __gnu_pbds::null_type, std::less<RankKey>, __gnu_pbds::rb_tree_tag,
                     __gnu_pbds::tree_order_statistics_node_update>;

// One leaderboard in memory. `tree` and `byAccount` describe the same entries and must change
// together: the tree answers questions about order, and the map gives the exact key an account has
// in it. `version` is the board_versions value the contents stand for, and means something only
// while `loaded` is true. `higherIsBetter` is the direction the keys were built with, so a
// redefined board can be told from this one.
struct BoardIndex {
    RankTree tree;
    std::unordered_map<AccountId, RankKey> byAccount;
    std::int64_t version = 0;
    std::int64_t pending = 0;  // a version being committed by this process
    bool loaded = false;
    bool higherIsBetter = true;

    // Scores are held to kMinScore..kMaxScore, so negating one never overflows.
    std::int64_t Ordered(std::int64_t score) const { return higherIsBetter ? -score : score; }
    // The inverse of Ordered. With higher scores better, 500 is stored as -500 and 300 as -300, so
    // the 500 sorts first, and negating again gives the score back.
    std::int64_t Score(std::int64_t ordered) const { return higherIsBetter ? -ordered : ordered; }

    // Inserts or replaces the account's entry. The old key has to leave the tree first, because
    // the new score makes a different key and the account would otherwise appear twice. Putting
    // the same values again changes nothing in effect, so a change that is applied twice does no
    // harm.
    void Put(AccountId account, std::int64_t score, Millis achieved) {
        if (auto old = byAccount.find(account); old != byAccount.end()) tree.erase(old->second);
        const RankKey key{Ordered(score), achieved, account};
        tree.insert(key);
        byAccount[account] = key;
    }
    // Equal scores share a rank: one more than the entries with a better score.
    std::int64_t RankOf(std::int64_t ordered) const {
        // This key sorts before every real entry with the same score, so order_of_key counts just
        // the strictly better ones. With scores 300, 200, 200, 100 and higher better, both 200s
        // have one entry ahead and get rank 2, and the 100 has three ahead and gets rank 4.
        const RankKey first{ordered, std::numeric_limits<Millis>::min(),
                            std::numeric_limits<AccountId>::min()};
        return static_cast<std::int64_t>(tree.order_of_key(first)) + 1;
    }
};

// One statement for one scope, over whichever database the store runs on.
class Stmt {
  public:
    // Parameters are numbered from 1 and result columns from 0. Stmt has no error return of its
    // own: a failed Step looks the same as the end of the rows, so callers check ok() after the
    // last Step.
    Stmt(SqlDb* db, const char* sql) : q_(db->Query(sql)) {}
    Stmt(SqlDb* db, const std::string& sql) : Stmt(db, sql.c_str()) {}
    Stmt& Bind(int i, std::int64_t v) {
        q_->Bind(i, v);
        return *this;
    }
    // Without this overload a plain int argument would be ambiguous between the 64-bit and the
    // double version and would not compile.
    Stmt& Bind(int i, int v) { return Bind(i, static_cast<std::int64_t>(v)); }
    Stmt& Bind(int i, double v) {
        q_->Bind(i, v);
        return *this;
    }
    Stmt& Bind(int i, std::string_view v) {
        q_->BindText(i, v);
        return *this;
    }
    Stmt& BindBlob(int i, std::string_view v) {
        q_->BindBlob(i, v);
        return *this;
    }
    Stmt& BindNull(int i) {
        q_->BindNull(i);
        return *this;
    }
    // True while a row is ready; false when done or failed (see ok()).
    bool Step() { return q_->Step(); }
    bool ok() const { return q_->ok(); }
    std::string error() const { return q_->error(); }
    SqlFault fault() const { return q_->fault(); }
    std::int64_t Changes() const { return q_->Changes(); }
    std::int64_t Int(int c) const { return q_->Int(c); }
    double Real(int c) const { return q_->Real(c); }
    bool IsNull(int c) const { return q_->IsNull(c); }
    std::string Text(int c) const { return q_->Text(c); }

  private:
    std::unique_ptr<SqlQuery> q_;
};

// How long a sign-in waits for a place among the attempts under way before it is refused.
constexpr std::chrono::milliseconds kAttemptWait{10000};
// An attempt still marked under way after this long belongs to a process that died midway.
constexpr Millis kAttemptStale = Millis{60} * 1000;

}  // namespace

// Holds the connections, locks and in-memory boards behind the store. Helpers that use `db` do not
// lock for themselves: their caller must already hold `mutex`, which is not recursive. Those that
// take an SqlDb* run on the caller's connection instead and need whichever lock guards it.
class ServicesStore::Impl {
  public:
    // Guarded by boardsMutex, not by `mutex`. Entries are made on first use and stay in the map; a
    // board that can no longer be relied on is marked as not loaded instead of being erased.
    std::unordered_map<std::string, BoardIndex> boards;
    SqlBackend backend;
    // The connection for writes, under `mutex`.
    SqlDb* db = nullptr;
    // Connections for the reads every request makes (its session, a profile), each under a
    // lock of its own: they see the last commit without waiting for a writer's sync, so a
    // crowd of sign-ins writing sessions never holds up everyone else's token check.
    struct Reader {
        std::mutex mutex;
        // Points into `backend`, which owns the connection and lives as long as the Impl does.
        SqlDb* db = nullptr;
    };
    // Held by pointer because a mutex can be neither moved nor copied, which a growing vector of
    // Reader values would need.
    std::vector<std::unique_ptr<Reader>> readers;
    // A running ticket that spreads the starting points over the readers. It orders no other
    // memory, so relaxed counting is enough.
    std::atomic<std::size_t> nextReader{0};
    // A free reader if there is one, else a turn at the next in line.
    class ReadLease {
      public:
        // The lease lasts for the object's lifetime. Statements on `db` must therefore be declared
        // after the lease, so that they are destroyed before the connection's lock is released.
        explicit ReadLease(Impl& impl) {
            // Open refuses a backend without readers, so n is never 0.
            const std::size_t n = std::max<std::size_t>(impl.readers.size(), 1);
            // With 4 readers and ticket 6, the search starts at reader 2 and goes on to 3, 0 and
            // 1. If all four are busy, the thread blocks on reader 2, and since tickets advance,
            // waiting threads are spread out instead of piling up on one connection.
            const std::size_t first = impl.nextReader.fetch_add(1, std::memory_order_relaxed);
            for (std::size_t k = 0; k < n; ++k) {
                Reader& r = *impl.readers[(first + k) % n];
                if (r.mutex.try_lock()) {
                    // try_lock already took the mutex, so the unique_lock adopts it. Locking again
                    // here would be undefined for a std::mutex held by the same thread.
                    lock_ = std::unique_lock(r.mutex, std::adopt_lock);
                    db = r.db;
                    return;
                }
            }
            Reader& r = *impl.readers[first % n];
            lock_ = std::unique_lock(r.mutex);
            db = r.db;
        }
        SqlDb* db = nullptr;

      private:
        std::unique_lock<std::mutex> lock_;
    };
    StoreOptions options;
    // Serializes everything that uses the write connection within this process. Transactions on
    // that one connection cannot overlap, so Tx must be created with this lock held and destroyed
    // before it is released.
    std::mutex mutex;
    // Verified against for unknown accounts, so an answer's timing does not tell which
    // account names exist; made on first need, so opening the store stays quick.
    std::once_flag dummyOnce;
    // Stays empty until DummyHash has run, and also when the hashing there fails, so a reader of
    // it has to allow for an empty string.
    std::string dummyHash;

    // Uses the same cost settings as real account hashes, so that verifying against it takes
    // comparable work. It takes a HashTurn itself, so it must be called without one held: with a
    // single turn available, the caller would wait for itself.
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

    // Wakes this process's sign-ins waiting for a place when one of its attempts settles;
    // attempts of other processes are seen by looking again.
    std::mutex attemptsMutex;
    std::condition_variable attemptSettled;

    // Password hashes running at once, each taking Argon2id's memory cost, so however many
    // threads ask, their memory stays under a ceiling.
    std::unique_ptr<std::counting_semaphore<>> hashTurns;
    class HashTurn {
      public:
        // Blocks until a turn is free. Callers take it without holding `mutex`, otherwise one slow
        // hash would stop all database writes, and keep it in a narrow scope so that the memory
        // share is given back right after the hash.
        explicit HashTurn(Impl& impl) : impl_(impl) { impl_.hashTurns->acquire(); }
        ~HashTurn() { impl_.hashTurns->release(); }
        HashTurn(const HashTurn&) = delete;
        HashTurn& operator=(const HashTurn&) = delete;

      private:
        Impl& impl_;
    };

    // The places one sign-in attempt holds while its password is checked, one for each limit
    // key, as rows of signin_pending; given back (or turned into failures) when it settles,
    // and by its end at the latest.
    class Places {
      public:
        explicit Places(Impl& impl) : impl_(impl) {}
        // Covers the early returns of SignIn, such as a failed lookup, by releasing the places
        // without booking a failure. Settle locks `mutex`, so a Places object must outlive any
        // lock on it in the same function: declared earlier, it is destroyed later.
        ~Places() {
            if (!ids_.empty()) Settle(false);
        }
        Places(const Places&) = delete;
        Places& operator=(const Places&) = delete;

        // True with the places taken; false when every place is taken by attempts under
        // way; RateLimited once the failures alone reach a limit.
        Result<bool> Take(const std::string& accountKey, const std::string& addressKey) {
            // Declared ahead of the Tx, so that on an early return the rollback runs before the
            // mutex is released.
            std::lock_guard lock(impl_.mutex);
            const Millis now = impl_.Now();
            Tx tx(impl_, {accountKey, addressKey});
            if (!tx.status().ok()) return FailR<bool>(tx.status());
            // Index 0 is the account key and index 1 the address key, in all three arrays. The
            // four counts come from one statement, columns 0 and 1 for failures and 2 and 3 for
            // attempts under way.
            std::int64_t failures[2] = {}, pending[2] = {};
            {
                Stmt count(
                    impl_.db,
                    "SELECT (SELECT COUNT(*) FROM signin_failures WHERE key=?1 AND at > ?3), "
                    "(SELECT COUNT(*) FROM signin_failures WHERE key=?2 AND at > ?3), "
                    "(SELECT COUNT(*) FROM signin_pending WHERE key=?1 AND at > ?4), "
                    "(SELECT COUNT(*) FROM signin_pending WHERE key=?2 AND at > ?4)");
                count.Bind(1, accountKey)
                    .Bind(2, addressKey)
                    .Bind(3, now - impl_.options.failureWindow)
                    .Bind(4, now - kAttemptStale);
                if (!count.Step()) return FailR<bool>(impl_.StorageError(count));
                for (int k = 0; k < 2; ++k) {
                    failures[k] = count.Int(k);
                    pending[k] = count.Int(k + 2);
                }
            }
            // Failures are checked for both keys before places are, because the two answers
            // differ: failures at the limit end the attempt, while places merely taken let the
            // caller wait. With a limit of 5, five failures give RateLimited; three failures and
            // two pending give false, since those two may yet succeed; three and one leave a place
            // free.
            const int limits[2] = {impl_.options.maxFailuresPerAccount,
                                   impl_.options.maxFailuresPerAddress};
            for (int k = 0; k < 2; ++k)
                if (failures[k] >= limits[k])
                    return FailR<bool>(StoreError::RateLimited,
                                       "too many failed sign-ins; try again later");
            for (int k = 0; k < 2; ++k)
                if (failures[k] + pending[k] >= limits[k]) return Ok(false);
            // Collected in a local and moved to the member after the commit. If an insert or the
            // commit fails, ids_ stays empty and the destructor has nothing to give back.
            std::vector<std::int64_t> ids;
            for (const std::string* key : {&accountKey, &addressKey}) {
                Stmt add(impl_.db, "INSERT INTO signin_pending(key, at) VALUES(?,?) RETURNING id");
                add.Bind(1, *key).Bind(2, now);
                if (add.Step()) ids.push_back(add.Int(0));
                // Steps the statement until it is done, so that ok() below speaks for the whole
                // insert and not just for its first row.
                while (add.Step()) {
                }
                if (!add.ok()) return FailR<bool>(impl_.StorageError(add));
            }
            if (Status c = tx.Commit(); !c.ok()) return FailR<bool>(c);
            // Kept for Settle, which locks on the same two names and books failures under them.
            keys_ = {accountKey, addressKey};
            ids_ = std::move(ids);
            return Ok(true);
        }

        // Gives the places back; `failed` books a failure for each key in their stead.
        Status Settle(bool failed) {
            // Called once per set of places. The transaction either deletes the pending rows and
            // adds the failures together or does neither, so a count taken by another attempt sees
            // one or the other for each key.
            Status result;
            {
                std::lock_guard lock(impl_.mutex);
                const Millis now = impl_.Now();
                result = Write(failed, now);
                // A plain release is safe to repeat, as deleting a row that is gone does nothing.
                // A failed booking is not turned into a release: its pending rows stay and go on
                // counting against the limits until they are older than kAttemptStale.
                if (!result.ok() && !failed) result = Write(false, now);  // tried once more
            }
            // Cleared whatever the result was, so that the destructor does not settle a second
            // time and hand back places after a booking that did not go through.
            ids_.clear();
            // Taken after `mutex` has been released in the block above, so the two locks are not
            // nested here.
            std::lock_guard attempts(impl_.attemptsMutex);
            impl_.attemptSettled.notify_all();
            return result;
        }

      private:
        // Runs with `mutex` held. Each early return destroys the Tx and rolls back the deletes
        // made so far.
        Status Write(bool failed, Millis now) {
            Tx tx(impl_, keys_);
            if (!tx.status().ok()) return tx.status();
            for (std::int64_t id : ids_) {
                Stmt del(impl_.db, "DELETE FROM signin_pending WHERE id=?");
                del.Bind(1, id);
                del.Step();
                if (!del.ok()) return impl_.StorageError(del);
            }
            // Clears rows left by any attempt, not just this one's keys. The boundary is the exact
            // complement of the one in Take, which counts rows with at > now - kAttemptStale, so
            // no row that still counts is deleted.
            Stmt stale(impl_.db, "DELETE FROM signin_pending WHERE at <= ?");
            stale.Bind(1, now - kAttemptStale);
            stale.Step();
            if (!stale.ok()) return impl_.StorageError(stale);
            if (failed) {
                // The same pairing with Take as above, for the failure window: what goes here has
                // already stopped counting for every account and address.
                Stmt prune(impl_.db, "DELETE FROM signin_failures WHERE at <= ?");
                prune.Bind(1, now - impl_.options.failureWindow);
                prune.Step();
                if (!prune.ok()) return impl_.StorageError(prune);
                for (const std::string& key : keys_) {
                    Stmt add(impl_.db, "INSERT INTO signin_failures(key, at) VALUES(?,?)");
                    add.Bind(1, key).Bind(2, now);
                    add.Step();
                    if (!add.ok()) return impl_.StorageError(add);
                }
            }
            return tx.Commit();
        }

        Impl& impl_;
        std::vector<std::string> keys_;
        std::vector<std::int64_t> ids_;
    };

    // Refuses a write that would take the account past its snapshot count or bytes; `name`
    // is the snapshot written, `bytes` what it would hold afterwards.
    Status SnapshotQuota(AccountId account, const std::string& name, std::size_t bytes) {
        // One row comes back even for an account without snapshots: the aggregates then give 0
        // through COALESCE, where SUM alone would give NULL. Columns 2 and 3 are the count and
        // bytes of the named snapshot within the totals in 0 and 1.
        Stmt s(db,
               "SELECT COUNT(*), COALESCE(SUM(length(data) + COALESCE(length(cover), 0)), 0), "
               "COALESCE(SUM(CASE WHEN name=?2 THEN 1 ELSE 0 END), 0), COALESCE(SUM(CASE WHEN "
               "name=?2 THEN length(data) + COALESCE(length(cover), 0) ELSE 0 END), 0) FROM "
               "snapshots WHERE account=?1");
        s.Bind(1, account).Bind(2, name);
        if (!s.Step()) return StorageError(s);
        const bool exists = s.Int(2) > 0;
        // The count matters just for a new name, so an account at its maximum can still overwrite
        // a snapshot it has.
        if (!exists && s.Int(0) >= options.maxSnapshotsPerAccount)
            return Fail(StoreError::TooLarge, "the account holds as many snapshots as it may");
        // The snapshot's present size is taken out, since the write replaces it. With 5000 bytes
        // stored, 2000 of them under this name, a write of 3000 is measured as 3000 + 3000 = 6000
        // and not as 8000.
        const auto others = static_cast<std::size_t>(s.Int(1) - s.Int(3));
        if (others + bytes > options.maxSnapshotBytesPerAccount)
            return Fail(StoreError::TooLarge, "the account's snapshots would be over their space");
        return {};
    }

    // The feed's callbacks hold a raw pointer to this Impl and use its boards. Stopping it in the
    // destructor body comes before any member is destroyed.
    ~Impl() {
        if (backend.feed) backend.feed->Stop();
    }

    Millis Now() const { return options.now(); }

    Status Exec(const char* sql) {
        std::string error;
        if (!db->Exec(sql, error)) return Fail(StoreError::Storage, error);
        return {};
    }

    Status StorageError(const Stmt& s) {
        return Fail(StoreError::Storage, "database: " + s.error());
    }

    // A write transaction; `locks` name what it decides, so that where several instances
    // write at once, two deciding the same thing take turns.
    class Tx {
      public:
        // A failed Begin shows in status(), which callers must check before they run statements;
        // otherwise these would run outside any transaction. The names in `locks` are plain
        // strings agreed on between callers: two writers exclude each other only when they pass
        // the same one.
        explicit Tx(Impl& impl, const std::vector<std::string>& locks = {}) : impl_(impl) {
            std::string error;
            if (!impl_.db->Begin(locks, error)) status_ = Fail(StoreError::Storage, error);
        }
        // Every early return between Begin and Commit ends here, which is why the methods can
        // return on an error without undoing anything. After a failed Begin there is nothing to
        // roll back.
        ~Tx() {
            if (status_.ok() && !done_) impl_.db->Rollback();
        }
        Tx(const Tx&) = delete;
        Tx& operator=(const Tx&) = delete;
        const Status& status() const { return status_; }
        Status Commit() {
            // Set before the attempt, so the destructor does not call Rollback after a Commit,
            // whether that succeeded or not.
            done_ = true;
            std::string error;
            if (!impl_.db->Commit(error)) return Fail(StoreError::Storage, error);
            return {};
        }

      private:
        Impl& impl_;
        Status status_;
        bool done_ = false;
    };

    bool AccountExists(AccountId id) {
        Stmt s(db, "SELECT 1 FROM accounts WHERE id=?");
        s.Bind(1, id);
        return s.Step();
    }

    // Uses the write connection and so needs `mutex`. Readers call the static version below with
    // the connection they have leased.
    std::optional<LeaderboardDef> Board(const std::string& id) { return Board(id, db); }
    static std::optional<LeaderboardDef> Board(const std::string& id, SqlDb* conn) {
        Stmt s(conn, "SELECT title, higher_better FROM leaderboards WHERE id=?");
        s.Bind(1, id);
        if (!s.Step()) return std::nullopt;
        return LeaderboardDef{id, s.Text(0), s.Int(1) != 0};
    }

    std::optional<AchievementDef> AchievementDefinition(const std::string& id) {
        Stmt s(db,
               "SELECT name, description, total_steps, hidden FROM achievement_defs WHERE id=?");
        s.Bind(1, id);
        if (!s.Step()) return std::nullopt;
        return AchievementDef{id, s.Text(0), s.Text(1), static_cast<int>(s.Int(2)), s.Int(3) != 0};
    }

    Result<AchievementState> LoadAchievement(AccountId account, const std::string& id) {
        // The account is part of the join condition and not of WHERE. An achievement the account
        // has not touched then still yields its definition, with NULLs for the progress; in WHERE,
        // that row would be lost and read as unknown.
        Stmt s(db,
               "SELECT d.name, d.description, d.hidden, d.total_steps, a.percent, a.steps, "
               "a.unlocked_at, a.last_reported FROM achievement_defs d LEFT JOIN achievements a "
               "ON a.id=d.id AND a.account=? WHERE d.id=?");
        s.Bind(1, account).Bind(2, id);
        if (!s.Step()) {
            if (!s.ok()) return FailR<AchievementState>(StorageError(s));
            return FailR<AchievementState>(StoreError::NotFound, "unknown achievement");
        }
        return Ok(ReadAchievement(s, id, 0));
    }

    // `first` is the column where the definition starts, since Achievements selects the id ahead
    // of it and LoadAchievement does not. Both queries must keep the order name, description,
    // hidden, total_steps, percent, steps, unlocked_at, last_reported.
    static AchievementState ReadAchievement(const Stmt& s, std::string id, int first) {
        AchievementState a;
        a.id = std::move(id);
        a.name = s.Text(first + 0);
        a.description = s.Text(first + 1);
        a.hidden = s.Int(first + 2) != 0;
        a.totalSteps = static_cast<int>(s.Int(first + 3));
        // A NULL percent means that the join found no progress row, and the four progress fields
        // keep their defaults.
        if (!s.IsNull(first + 4)) {
            a.percent = s.Real(first + 4);
            a.currentSteps = static_cast<int>(s.Int(first + 5));
            a.unlockedAt = s.Int(first + 6);
            a.lastReported = s.Int(first + 7);
        }
        // There is no stored flag: an unlock time of 0 stands for locked.
        a.unlocked = a.unlockedAt != 0;
        return a;
    }

    // Writes progress (percent, steps) that only grows; reaching the end unlocks.
    Result<AchievementState> Progress(AccountId account, const std::string& id, double percent,
                                      std::int64_t addSteps) {
        if (!PlainName(id, kMaxIdBytes))
            return FailR<AchievementState>(StoreError::BadInput, "bad achievement id");
        // The lock name covers all achievements of the account. The stored progress is read and
        // written back inside this transaction, so two instances adding steps take turns and
        // neither overwrites the other's gain. Callers hold `mutex`, which does the same for
        // threads of this process.
        Tx tx(*this, {"achievements:" + std::to_string(account)});
        if (!tx.status().ok()) return FailR<AchievementState>(tx.status());
        if (!AccountExists(account))
            return FailR<AchievementState>(StoreError::NotFound, "no such account");
        auto current = LoadAchievement(account, id);
        if (!current.ok()) return current;
        AchievementState a = current.value;
        const Millis now = Now();
        // A positive addSteps selects the step path and `percent` is ignored; otherwise `percent`
        // is what counts.
        if (addSteps > 0) {
            if (a.totalSteps <= 0)
                return FailR<AchievementState>(StoreError::BadInput,
                                               "achievement is not incremental");
            // Added in 64 bits so that a large increment cannot overflow an int, then capped at
            // the total: 8 of 10 steps plus 5 gives 10, not 13.
            const std::int64_t steps =
                std::min<std::int64_t>(a.totalSteps, std::int64_t{a.currentSteps} + addSteps);
            a.currentSteps = static_cast<int>(steps);
            // 4 steps of 10 make 40 percent. The stored percent wins if it is higher, which can
            // happen when a definition's total was raised: 5 of 10 was 50 percent, and one more
            // step of a total that is now 20 is 30 percent, so 50 stays.
            a.percent = std::max(a.percent, 100.0 * static_cast<double>(steps) / a.totalSteps);
        } else {
            // Values over 100 are cut to 100, and a report lower than the stored progress leaves
            // it as it was.
            a.percent = std::max(a.percent, std::min(percent, 100.0));
            if (a.totalSteps > 0) {
                // Rounded down so that a step counts once it is complete: 50 percent of 5 steps is
                // 2.5 and gives 2. The larger of this and the stored count is kept.
                const auto steps = static_cast<int>(std::floor(a.percent * a.totalSteps / 100.0));
                a.currentSteps = std::max(a.currentSteps, steps);
            }
        }
        // Both paths meet here. The step count is pulled up to the total, and the unlock time is
        // set the first time and kept afterwards, so a later report does not move it.
        if (a.percent >= 100.0) {
            a.percent = 100.0;
            if (a.totalSteps > 0) a.currentSteps = a.totalSteps;
            if (!a.unlocked) a.unlockedAt = now;
            a.unlocked = true;
        }
        a.lastReported = now;
        // Writes the merged values as they are. The rule that progress does not shrink is kept by
        // the code above, not by the statement, which is why the read has to be in the same
        // transaction.
        Stmt w(db,
               "INSERT INTO achievements(account, id, percent, steps, unlocked_at, "
               "last_reported) VALUES(?,?,?,?,?,?) ON CONFLICT(account, id) DO UPDATE SET "
               "percent=excluded.percent, steps=excluded.steps, "
               "unlocked_at=excluded.unlocked_at, last_reported=excluded.last_reported");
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

    // Reads by position, so it depends on the column order in kMetaColumns. Columns 0 to 6 belong
    // to it, and a query that needs more appends them from 7 on, as ReadSnapshot does. A NULL
    // cover length is how a snapshot without a cover is told from one with a cover.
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
        // Runs on the write connection, so inside a transaction it sees that transaction's own
        // changes. CommitSnapshot uses this to return the row it has just written before
        // committing it.
        Stmt s(db, sql.c_str());
        s.Bind(1, account).Bind(2, name);
        if (!s.Step()) {
            if (!s.ok()) return FailR<SnapshotMeta>(StorageError(s));
            return FailR<SnapshotMeta>(StoreError::NotFound, "no such snapshot");
        }
        return Ok(ReadMeta(s));
    }

    // --- leaderboards: an order-statistic tree per board, kept beside the scores table ---
    // Rank, top and around are then O(log n) whatever the board's size. The tree follows the
    // board's version in the database (bumped with every score written, by any process or
    // instance). Where the database has a change feed, every other instance's score change
    // arrives on it and is applied to the tree in place; without one (SQLite: other processes
    // on the same file) the board is reloaded when the file is ahead. Reads go through a read
    // connection and hold only boardsMutex, for microseconds, so they never wait for a score
    // report's sync nor for another player's request.
    std::mutex boardsMutex;
    std::condition_variable boardChanged;
    // The feed is up: a version ahead of the tree is on its way and soon applied.
    bool feedUp = false;

    // How long a read waits for the feed to bring a change another instance has committed,
    // before it reloads the board instead.
    static constexpr std::chrono::milliseconds kFeedCatchUp{300};

    // The board's index, in step with the database; call with boardsMutex held (`held`).
    // `conn` is the caller's connection (writer or reader), whose lock the caller holds.
    Result<BoardIndex*> Index(const LeaderboardDef& board, SqlDb* conn,
                              std::unique_lock<std::mutex>& held) {
        using R = BoardIndex*;
        std::int64_t version = 0;
        {
            // The version is read before the scores on purpose. If another process commits in
            // between, the tree holds rows newer than its label, and applying that change again is
            // harmless. The other way round, old rows would carry the new version and the change
            // would be missed.
            Stmt v(conn, "SELECT version FROM board_versions WHERE board=?");
            v.Bind(1, board.id);
            if (v.Step()) {
                // A board without a row has had no score yet and counts as version 0.
                version = v.Int(0);
            } else if (!v.ok()) {
                return FailR<R>(StorageError(v));
            }
        }
        BoardIndex* index = &boards[board.id];
        // A version this process is committing right now counts as known: the reader sees
        // the board as it was a moment before, instead of reloading it all.
        auto current = [&] {
            // Looked up afresh on each call, because the wait below releases boardsMutex and other
            // threads may work on the board meanwhile. All three conditions are needed: a board
            // whose direction was redefined has keys in the wrong order even when its version
            // matches.
            index = &boards[board.id];
            return index->loaded && version <= std::max(index->version, index->pending) &&
                   index->higherIsBetter == board.higherIsBetter;
        };
        if (current()) return Ok<R>(index);
        // Waiting makes sense just for a tree that the feed can bring up to date, so an unloaded
        // or wrongly ordered one goes straight to the reload. The wait lets go of boardsMutex but
        // not of the caller's connection, and it ends early if the feed goes down. The last check
        // tells a tree that caught up from a feed that failed.
        if (feedUp && index->loaded && index->higherIsBetter == board.higherIsBetter &&
            boardChanged.wait_for(held, kFeedCatchUp, [&] { return current() || !feedUp; }) &&
            current())
            return Ok<R>(index);
        *index = BoardIndex{};
        // From here to the end boardsMutex stays held, so no other thread sees the half-filled
        // tree.
        index->higherIsBetter = board.higherIsBetter;
        // Reads the whole board once, so this is the costly path: its time grows with the number
        // of scores, while a board in step costs just the version query.
        Stmt all(conn, "SELECT account, score, achieved FROM scores WHERE board=?");
        all.Bind(1, board.id);
        while (all.Step()) index->Put(all.Int(0), all.Int(1), all.Int(2));
        // Rows read before the failure are left in place but the board is not marked as loaded, so
        // the next read starts over instead of serving part of it.
        if (!all.ok()) {
            index->loaded = false;
            return FailR<R>(StorageError(all));
        }
        index->version = version;
        index->loaded = true;
        return Ok<R>(index);
    }

    // Applies an instance's score change (another's, or this one's own coming back). A change
    // that does not follow the tree's version means one was missed: the board is reloaded on
    // its next read.
    void ApplyChange(const std::string& payload) {
        ScoreChange c;
        // A message that does not parse is dropped without touching any board.
        if (!ParseScoreChange(payload, c)) return;
        std::lock_guard lock(boardsMutex);
        auto it = boards.find(c.board);
        // A board that is not loaded needs no change applied, since its next read takes everything
        // from the scores table.
        if (it == boards.end() || !it->second.loaded) return;
        BoardIndex& index = it->second;
        // Examples for a tree at version 7: a change numbered 7 or lower is already in it and is
        // ignored, 8 is applied in place, and 10 shows that 9 is missing and marks the board for
        // reloading. This also lets this instance's own change come back without being counted
        // twice.
        if (c.version <= index.version) return;
        if (c.version == index.version + 1) {
            index.Put(c.account, c.score, c.achieved);
            index.version = c.version;
        } else {
            index.loaded = false;
        }
        boardChanged.notify_all();
    }

    // The feed went down (messages may be lost) or came back: every board is reloaded on its
    // next read, from a moment the feed is listening again.
    void FeedState(bool up) {
        // `feedUp` and the loaded flags change under one lock, so no reader sees a feed that is up
        // next to a tree from before the gap. The notification wakes readers in Index, which would
        // otherwise sit out their whole wait.
        std::lock_guard lock(boardsMutex);
        for (auto& [id, index] : boards) index.loaded = false;
        feedUp = up;
        boardChanged.notify_all();
    }

    // An empty result means that no name could be read for the account. Entries leaves such an
    // account out, and Position answers NotFound.
    static std::optional<std::string> DisplayName(AccountId account, SqlDb* conn) {
        Stmt s(conn, "SELECT display_name FROM accounts WHERE id=?");
        s.Bind(1, account);
        if (!s.Step()) return std::nullopt;
        return s.Text(0);
    }

    // Entries from place `first` (0-based, board order), at most `count`.
    static Result<std::vector<LeaderboardEntry>> Entries(const BoardIndex& index,
                                                         std::int64_t first, std::int64_t count,
                                                         SqlDb* conn) {
        std::vector<LeaderboardEntry> out;
        // A start past the last entry is no error: find_by_order then returns the end and the list
        // comes out empty.
        if (first < 0) first = 0;
        auto it = index.tree.find_by_order(static_cast<std::size_t>(first));
        for (std::int64_t k = 0; k < count && it != index.tree.end(); ++k, ++it) {
            const auto& [ordered, achieved, account] = *it;
            auto name = DisplayName(account, conn);
            // A skipped entry still uses up one of the `count` places, so the list can be shorter
            // than asked for even when more entries follow.
            if (!name) continue;
            // The rank comes from the score and not from the place in the list, so neighbours with
            // equal scores show the same rank.
            out.push_back(LeaderboardEntry{index.RankOf(ordered), account, *name,
                                           index.Score(ordered), achieved});
        }
        return Ok(std::move(out));
    }

    // The player's entry and its place (0-based) in board order.
    static Result<std::pair<LeaderboardEntry, std::int64_t>> Position(AccountId account,
                                                                      const BoardIndex& index,
                                                                      SqlDb* conn) {
        using R = std::pair<LeaderboardEntry, std::int64_t>;
        // The name is looked up just for an account that has an entry, so a player without a score
        // costs no query.
        auto found = index.byAccount.find(account);
        auto name = found == index.byAccount.end() ? std::nullopt : DisplayName(account, conn);
        if (!name) return FailR<R>(StoreError::NotFound, "no score on this board");
        const auto& [ordered, achieved, id] = found->second;
        LeaderboardEntry e{index.RankOf(ordered), account, *name, index.Score(ordered), achieved};
        // Place and rank differ on ties. With scores 300, 200, 200, the later of the two 200s has
        // rank 2 but place 2 counted from 0, which is the third position. Around needs the place
        // to cut out its window.
        return Ok(R{e, static_cast<std::int64_t>(index.tree.order_of_key(found->second))});
    }
};

ServicesStore::ServicesStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ServicesStore::~ServicesStore() = default;

Result<std::unique_ptr<ServicesStore>> ServicesStore::Open(const std::string& path,
                                                           StoreOptions options) {
    SqlBackend backend;
    std::string error;
    // diskReserveBytes is used here before `options` is moved into the second Open below.
    if (!OpenSqlite(path, options.diskReserveBytes, backend, error))
        return FailR<std::unique_ptr<ServicesStore>>(StoreError::Storage, error);
    return Open(std::move(backend), std::move(options));
}

Result<std::unique_ptr<ServicesStore>> ServicesStore::Open(SqlBackend backend,
                                                           StoreOptions options) {
    using R = std::unique_ptr<ServicesStore>;
    // Must come before any other libsodium call. A repeated call returns 1, not a negative value,
    // so opening several stores in one process works.
    if (sodium_init() < 0) return FailR<R>(StoreError::Storage, "libsodium did not start");
    if (!backend.writer || backend.readers.empty())
        return FailR<R>(StoreError::Storage, "no database connection");
    auto impl = std::make_unique<Impl>();
    // A clock given by the caller is kept, which lets time be controlled from outside. The default
    // counts milliseconds since the epoch by the system clock, so stored times can be compared
    // across restarts and processes.
    if (!options.now) {
        options.now = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
    }
    // Zero stands for the library's interactive setting. The defaults are filled in before the
    // options are stored, so PasswordHashBytes and the turn count below work with the real cost
    // and not with 0.
    if (options.pwhashOpsLimit == 0) options.pwhashOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
    if (options.pwhashMemLimit == 0) options.pwhashMemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;
    if (options.hashMemoryBytes == 0) options.hashMemoryBytes = std::size_t{384} << 20;
    impl->options = std::move(options);
    // How many hashes fit into the memory allowed: 384 MiB with the interactive 64 MiB each gives
    // 6. A cost above the allowance would give 0 and block every hash for good, so at least one
    // turn is granted, and at most 64.
    const std::size_t turns = std::clamp<std::size_t>(
        impl->options.hashMemoryBytes / std::max<std::size_t>(impl->options.pwhashMemLimit, 1), 1,
        64);
    impl->hashTurns =
        std::make_unique<std::counting_semaphore<>>(static_cast<std::ptrdiff_t>(turns));
    impl->backend = std::move(backend);
    // The raw pointers are taken after `backend` has reached its final home in the Impl, which
    // keeps ownership.
    impl->db = impl->backend.writer.get();
    for (auto& reader : impl->backend.readers) {
        impl->readers.push_back(std::make_unique<Impl::Reader>());
        impl->readers.back()->db = reader.get();
    }
    {
        // Instances starting at once make the schema one after the other.
        Impl::Tx tx(*impl, {"schema"});
        if (!tx.status().ok()) return FailR<R>(tx.status());
        // The schema runs at every opening, also on a database that has it already, so it has to
        // tolerate being applied again.
        if (Status s = impl->Exec(impl->backend.schema); !s.ok()) return FailR<R>(s);
        if (Status s = tx.Commit(); !s.ok()) return FailR<R>(s);
    }
    // Started last, when the tables exist and no failure return remains. The callbacks may run on
    // another thread and capture the bare Impl pointer; moving the unique_ptr into the store does
    // not change that address.
    if (impl->backend.feed) {
        Impl* im = impl.get();
        impl->backend.feed->Start([im](const std::string& m) { im->ApplyChange(m); },
                                  [im](bool up) { im->FeedState(up); });
    }
    return Ok(R(new ServicesStore(std::move(impl))));
}

Status ServicesStore::Backup(const std::string& path) {
    // Keeps the backup from starting in the middle of a transaction of this process.
    std::lock_guard lock(impl_->mutex);
    if (!impl_->backend.backup)
        return Fail(StoreError::BadInput,
                    "a " + impl_->backend.name + " database is copied with its own tools");
    std::string error;
    if (!impl_->backend.backup(path, error)) return Fail(StoreError::Storage, error);
    return {};
}

const std::string& ServicesStore::DatabaseKind() const { return impl_->backend.name; }

// What one hash costs in memory after the defaults are applied. ServicesServer divides its own
// memory allowance by this to size the pool for password requests.
std::size_t ServicesStore::PasswordHashBytes() const { return impl_->options.pwhashMemLimit; }

Status ServicesStore::CheckDisplayName(std::string_view name) const {
    // Length is counted in code points, so 32 characters may take up to 128 bytes. The order
    // matters too: front() and back() below need a name that is not empty.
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
        // Covers both control ranges, 0 to 1F and 7F to 9F hex. The second lies within Latin-1, so
        // the check that follows would let it pass.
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
    // Everything that can be refused cheaply is refused before the hash. The order from there is:
    // count sign-ups, hash without a lock, then lock, count again and insert.
    if (!ValidAccountName(account.accountName))
        return FailR<UserRecord>(StoreError::BadInput,
                                 "account name must be 1-64 letters, digits or -._@");
    // Account names run to 64 characters, display names to 32: a long account name shows by
    // its first 32 until the player picks a display name.
    const std::string display = account.displayName.empty()
                                    ? account.accountName.substr(0, kMaxDisplayNameChars)
                                    : account.displayName;
    // Also checks a name derived from the account name. Cutting that at 32 bytes cannot split a
    // character, as account names are ASCII.
    if (Status s = CheckDisplayName(display); !s.ok()) return FailR<UserRecord>(s);
    if (account.password.size() < kMinPasswordBytes || account.password.size() > kMaxPasswordBytes)
        return FailR<UserRecord>(StoreError::BadInput, "password must be 4-1024 bytes");
    // Fixed once, so both counts and the pruning use the same edge of the hour even though hashing
    // lies between them.
    const Millis hourAgo = impl_->Now() - Millis{3600} * 1000;
    // Uses the write connection and therefore has to be called with `mutex` held, as both callers
    // below do.
    auto signups = [&]() -> std::int64_t {
        Stmt c(impl_->db, "SELECT COUNT(*) FROM signups WHERE address=? AND at > ?");
        c.Bind(1, address).Bind(2, hourAgo);
        return c.Step() ? c.Int(0) : 0;
    };
    const int perHour = impl_->options.maxAccountsPerAddressPerHour;
    // A limit of 0 or less turns the check off, and then no sign-ups are recorded either.
    if (perHour > 0) {
        // Refused before the hash, which is what an account costs.
        std::lock_guard lock(impl_->mutex);
        if (signups() >= perHour)
            return FailR<UserRecord>(StoreError::RateLimited,
                                     "too many accounts created from this address; try later");
    }
    // libsodium writes a zero-terminated string that carries the salt and cost settings along with
    // the hash. Verifying needs nothing else, so hashes made with older settings go on working
    // after the options change.
    char hash[crypto_pwhash_STRBYTES];
    {
        Impl::HashTurn turn(*impl_);
        if (crypto_pwhash_str_alg(hash, account.password.data(), account.password.size(),
                                  impl_->options.pwhashOpsLimit, impl_->options.pwhashMemLimit,
                                  crypto_pwhash_ALG_ARGON2ID13) != 0)
            return FailR<UserRecord>(StoreError::Storage, "out of memory for password hashing");
    }

    std::lock_guard lock(impl_->mutex);
    // The address is the lock name, so creations from one address take turns across instances
    // while others go on. Anything that fails below rolls the sign-up row back too: a name that
    // turns out to be taken does not use up the address's allowance.
    Impl::Tx tx(*impl_, {"signups:" + address});
    if (!tx.status().ok()) return FailR<UserRecord>(tx.status());
    if (perHour > 0) {
        // Counted again in the write's transaction: creations racing in all see each other.
        if (signups() >= perHour)
            return FailR<UserRecord>(StoreError::RateLimited,
                                     "too many accounts created from this address; try later");
        // Removes expired rows of every address, which keeps the table to about the last hour.
        Stmt prune(impl_->db, "DELETE FROM signups WHERE at <= ?");
        prune.Bind(1, hourAgo);
        prune.Step();
        if (!prune.ok()) return FailR<UserRecord>(impl_->StorageError(prune));
        Stmt add(impl_->db, "INSERT INTO signups(address, at) VALUES(?,?)");
        add.Bind(1, address).Bind(2, impl_->Now());
        add.Step();
        if (!add.ok()) return FailR<UserRecord>(impl_->StorageError(add));
    }
    AccountId id = 0;
    {
        Stmt s(impl_->db,
               "INSERT INTO accounts(name, display_name, pwhash, created) VALUES(?,?,?,?) "
               "RETURNING id");
        s.Bind(1, account.accountName)
            .Bind(2, display)
            .Bind(3, std::string_view(hash))
            .Bind(4, impl_->Now());
        if (s.Step()) id = s.Int(0);
        while (s.Step()) {
        }
        if (!s.ok()) {
            // There is no lookup beforehand. The database's uniqueness rule decides between two
            // creations of the same name, so there is no gap between a check and the insert.
            if (s.fault() == SqlFault::Unique)
                return FailR<UserRecord>(StoreError::Exists, "account name is taken");
            return FailR<UserRecord>(impl_->StorageError(s));
        }
    }
    if (Status c = tx.Commit(); !c.ok()) return FailR<UserRecord>(c);
    UserRecord u;
    u.id = id;
    u.accountName = account.accountName;
    u.displayName = display;
    return Ok(std::move(u));
}

Result<Session> ServicesStore::SignIn(const std::string& accountName, const std::string& password,
                                      const std::string& address) {
    // The prefixes keep the two kinds of key apart in one column, so an account named like an
    // address does not share its count.
    const std::string accountKey = "account:" + accountName;
    const std::string addressKey = "address:" + address;
    // Only a failure counts against the limits, and it is booked once it has failed. So that
    // attempts racing in at once, through this process or any other on the same database,
    // still get no more tries than the limit, each one under way holds a place, kept in the
    // database: an attempt that finds every place taken waits for one to settle.
    Impl::Places places(*impl_);
    {
        // Measured with the steady clock, so setting the system time neither shortens nor
        // stretches the wait.
        const auto until = std::chrono::steady_clock::now() + kAttemptWait;
        // Pauses grow as 1, 2, 4, 8, 16, 32 and then stay at 50 ms. The first attempt runs without
        // any delay, and the deadline is looked at just after a failed one.
        for (int pause = 1;; pause = std::min(pause * 2, 50)) {
            auto taken = places.Take(accountKey, addressKey);
            if (!taken.ok()) return FailR<Session>(taken.error, taken.message);
            if (taken.value) break;
            if (std::chrono::steady_clock::now() >= until)
                return FailR<Session>(StoreError::RateLimited,
                                      "too many sign-ins at once; try again later");
            // A place may be given back between Take and this line, and that notification is then
            // missed. The wait is therefore timed, and the loss is at most one pause of 50 ms. The
            // same polling finds places freed by other processes.
            std::unique_lock attempts(impl_->attemptsMutex);
            impl_->attemptSettled.wait_for(attempts, std::chrono::milliseconds(pause));
        }
    }

    std::string hash;
    // 0 stands for an unknown name in the rest of this method. The lookup does not return early on
    // it, so both cases go through the verification below.
    AccountId id = 0;
    {
        std::lock_guard lock(impl_->mutex);
        Stmt find(impl_->db, "SELECT id, pwhash FROM accounts WHERE name=?");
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
    // An overlong password cannot belong to an account, since CreateAccount and ChangePassword
    // refuse to store one, so it fails without a hash. An empty `against` means that no dummy hash
    // could be made.
    if (password.size() <= kMaxPasswordBytes && !against.empty()) {
        Impl::HashTurn turn(*impl_);
        match = crypto_pwhash_str_verify(against.c_str(), password.data(), password.size()) == 0;
    }
    // Needed because the dummy hash has a real password behind it: someone entering that one for
    // an unknown name would match, and no session may come of it.
    match = match && id != 0;

    if (!match) {
        // The place becomes the failure in one transaction, so no count ever misses it.
        if (Status c = places.Settle(true); !c.ok()) return FailR<Session>(c);
        return FailR<Session>(StoreError::Unauthorized, "wrong account name or password");
    }
    // The places are returned before `mutex` is taken again, because Settle locks it itself. From
    // here on the destructor of `places` finds nothing to do.
    if (Status c = places.Settle(false); !c.ok()) return FailR<Session>(c);
    std::lock_guard lock(impl_->mutex);
    const Millis now = impl_->Now();
    // 32 random bytes become a token of 64 hex characters, the exact length Authenticate expects.
    // The clear token exists in the returned Session alone; the table gets its hash.
    unsigned char raw[32];
    randombytes_buf(raw, sizeof raw);
    Session session{Hex(raw, sizeof raw), id, now + impl_->options.sessionLifetime};
    // Sweeps out this account's expired sessions in passing. The boundary agrees with
    // Authenticate, where a session whose expiry equals the present moment is already over.
    Stmt del(impl_->db, "DELETE FROM sessions WHERE account=? AND expires <= ?");
    del.Bind(1, id).Bind(2, now);
    del.Step();
    Stmt add(impl_->db, "INSERT INTO sessions(token_hash, account, expires) VALUES(?,?,?)");
    add.BindBlob(1, TokenHash(session.token)).Bind(2, id).Bind(3, session.expires);
    add.Step();
    if (!add.ok()) return FailR<Session>(impl_->StorageError(add));
    // Every sign-in makes a session for the whole lifetime; beyond the cap the oldest end.
    Stmt cap(impl_->db,
             "DELETE FROM sessions WHERE account=?1 AND rowid NOT IN (SELECT rowid FROM sessions "
             "WHERE account=?1 ORDER BY expires DESC, rowid DESC LIMIT ?2)");
    // Runs after the insert, so the new session is among those counted. With a cap of 2 and
    // expiries 100, 200 and 300, the 100 goes. The cap is raised to at least 1, since 0 would
    // delete the session just made.
    cap.Bind(1, id).Bind(2, std::max(1, impl_->options.maxSessionsPerAccount));
    cap.Step();
    if (!cap.ok()) return FailR<Session>(impl_->StorageError(cap));
    return Ok(std::move(session));
}

Result<AccountId> ServicesStore::Authenticate(const std::string& token) {
    // Tokens are 64 characters long, so anything else is turned down without a hash or a query,
    // and with the same message as an unknown token.
    if (token.size() != 64)
        return FailR<AccountId>(StoreError::Unauthorized, "unknown or expired session");
    // Goes through a reader because this check is made often and would otherwise queue behind
    // every write.
    Impl::ReadLease read(*impl_);
    Stmt s(read.db, "SELECT account, expires FROM sessions WHERE token_hash=?");
    s.BindBlob(1, TokenHash(token));
    if (!s.Step()) {
        if (!s.ok()) return FailR<AccountId>(impl_->StorageError(s));
        return FailR<AccountId>(StoreError::Unauthorized, "unknown or expired session");
    }
    // An expired row is not deleted here, as this is a read connection; the account's next sign-in
    // removes it. The answer is the same as for a token that does not exist.
    if (s.Int(1) <= impl_->Now())
        return FailR<AccountId>(StoreError::Unauthorized, "unknown or expired session");
    return Ok<AccountId>(s.Int(0));
}

Status ServicesStore::SignOut(const std::string& token) {
    std::lock_guard lock(impl_->mutex);
    Stmt s(impl_->db, "DELETE FROM sessions WHERE token_hash=?");
    s.BindBlob(1, TokenHash(token));
    s.Step();
    if (!s.ok()) return impl_->StorageError(s);
    // A DELETE that matches nothing is no database error, so the count of changed rows tells
    // whether the token was known. An expired session that is still in the table signs out
    // normally.
    if (s.Changes() == 0) return Fail(StoreError::Unauthorized, "unknown or expired session");
    return {};
}

// Succeeds when there is nothing to delete, unlike SignOut, so an account without sessions or an
// unknown one gets an ok as well.
Status ServicesStore::SignOutEverywhere(AccountId account) {
    std::lock_guard lock(impl_->mutex);
    Stmt s(impl_->db, "DELETE FROM sessions WHERE account=?");
    s.Bind(1, account);
    s.Step();
    if (!s.ok()) return impl_->StorageError(s);
    return {};
}

Status ServicesStore::ChangePassword(AccountId account, const std::string& current,
                                     const std::string& replacement, const std::string& keepToken,
                                     const std::string& address) {
    // The replacement is checked first, so a request that cannot succeed does not cost a hash or
    // count as a failed sign-in.
    if (replacement.size() < kMinPasswordBytes || replacement.size() > kMaxPasswordBytes)
        return Fail(StoreError::BadInput, "password must be 4-1024 bytes");
    std::string name;
    {
        // Scoped so that the lock is gone before SignIn, which takes the same non-recursive mutex.
        std::lock_guard lock(impl_->mutex);
        Stmt s(impl_->db, "SELECT name FROM accounts WHERE id=?");
        s.Bind(1, account);
        if (!s.Step()) return Fail(StoreError::NotFound, "no such account");
        name = s.Text(0);
    }
    // The same check, limits and failure booking as a sign-in, so a stolen session cannot be
    // used to guess the password faster than signing in would.
    auto check = SignIn(name, current, address);
    // Authenticate uses Unauthorized for a bad session. Here the session is fine and just the
    // typed password is wrong, so the code is changed; other errors, such as RateLimited, pass
    // through as they are.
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
    // The new hash and the end of the other sessions commit together, so there is no state in
    // which the password has changed but old sessions live on.
    Impl::Tx tx(*impl_, {"account:" + std::to_string(account)});
    if (!tx.status().ok()) return tx.status();
    Stmt up(impl_->db, "UPDATE accounts SET pwhash=? WHERE id=?");
    up.Bind(1, std::string_view(hash)).Bind(2, account);
    up.Step();
    if (!up.ok()) return impl_->StorageError(up);
    // Keeps the one session named by keepToken. The session that SignIn has just opened for the
    // check is among those deleted. If keepToken matches no row, the account is signed out
    // everywhere.
    Stmt end(impl_->db, "DELETE FROM sessions WHERE account=? AND token_hash<>?");
    end.Bind(1, account).BindBlob(2, TokenHash(keepToken));
    end.Step();
    if (!end.ok()) return impl_->StorageError(end);
    return tx.Commit();
}

Result<UserRecord> ServicesStore::GetUser(AccountId account) {
    Impl::ReadLease read(*impl_);
    // One statement, the account's row once per friend: one round trip to a database on
    // another machine, and one consistent view of the record.
    Stmt s(read.db,
           "SELECT a.name, a.display_name, a.avatar, b.name FROM accounts a LEFT JOIN friends f "
           "ON f.account=a.id LEFT JOIN accounts b ON b.id=f.friend WHERE a.id=? ORDER BY b.name");
    s.Bind(1, account);
    if (!s.Step()) {
        if (!s.ok()) return FailR<UserRecord>(impl_->StorageError(s));
        return FailR<UserRecord>(StoreError::NotFound, "no such account");
    }
    UserRecord u{account, s.Text(0), s.Text(1), s.Text(2), {}};
    // A do loop, because the first row has already been stepped to and its fourth column may hold
    // a friend. An account without friends still has one row, with NULL there; one with two
    // friends has two rows that repeat the account's columns.
    do {
        if (!s.IsNull(3)) u.friends.push_back(s.Text(3));
    } while (s.Step());
    // A failure midway also ends the loop, so without this check a cut-off friend list would pass
    // as complete.
    if (!s.ok()) return FailR<UserRecord>(impl_->StorageError(s));
    return Ok(std::move(u));
}

Status ServicesStore::SetDisplayName(AccountId account, const std::string& displayName) {
    if (Status s = CheckDisplayName(displayName); !s.ok()) return s;
    std::lock_guard lock(impl_->mutex);
    Stmt s(impl_->db, "UPDATE accounts SET display_name=? WHERE id=?");
    s.Bind(1, displayName).Bind(2, account);
    s.Step();
    if (!s.ok()) return impl_->StorageError(s);
    // An UPDATE for an unknown id succeeds without changing a row, and this is where that becomes
    // NotFound. It saves a lookup before the write.
    if (s.Changes() == 0) return Fail(StoreError::NotFound, "no such account");
    return {};
}

Status ServicesStore::SetAvatarImage(AccountId account, const std::string& imageName) {
    // An empty name is allowed and clears the avatar, so it has to skip PlainName, which refuses
    // empty strings.
    if (!imageName.empty() && !PlainName(imageName, kMaxIdBytes))
        return Fail(StoreError::BadInput, "bad avatar image name");
    std::lock_guard lock(impl_->mutex);
    Stmt s(impl_->db, "UPDATE accounts SET avatar=? WHERE id=?");
    s.Bind(1, imageName).Bind(2, account);
    s.Step();
    if (!s.ok()) return impl_->StorageError(s);
    if (s.Changes() == 0) return Fail(StoreError::NotFound, "no such account");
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
        Stmt find(impl_->db, "SELECT id FROM accounts WHERE name=?");
        find.Bind(1, friendAccountName);
        if (!find.Step()) {
            if (!find.ok()) return impl_->StorageError(find);
            return Fail(StoreError::NotFound, "no such account");
        }
        other = find.Int(0);
    }
    // Compared by id after the lookup, once both sides are known to exist.
    if (other == account) return Fail(StoreError::BadInput, "an account cannot befriend itself");
    // Friendship has a direction: one row is written, and the other account's list is not changed.
    // Adding the same friend again leaves that row alone and returns ok.
    Stmt s(impl_->db, "INSERT INTO friends(account, friend) VALUES(?,?) ON CONFLICT DO NOTHING");
    s.Bind(1, account).Bind(2, other);
    s.Step();
    if (!s.ok()) return impl_->StorageError(s);
    return {};
}

Status ServicesStore::RemoveFriend(AccountId account, const std::string& friendAccountName) {
    std::lock_guard lock(impl_->mutex);
    Stmt s(impl_->db,
           "DELETE FROM friends WHERE account=? AND friend=(SELECT id FROM accounts WHERE name=?)");
    s.Bind(1, account).Bind(2, friendAccountName);
    s.Step();
    if (!s.ok()) return impl_->StorageError(s);
    // An unknown account name makes the subquery NULL, which matches no row, so it gives the same
    // answer as an existing account that is not a friend.
    if (s.Changes() == 0) return Fail(StoreError::NotFound, "not a friend");
    return {};
}

Status ServicesStore::DefineLeaderboard(const LeaderboardDef& board) {
    if (!PlainName(board.id, kMaxIdBytes)) return Fail(StoreError::BadInput, "bad leaderboard id");
    std::lock_guard lock(impl_->mutex);
    // Redefining a board keeps its scores. If the direction changes, the stored rows stay as they
    // are, and Index notices that its tree was built the other way and rebuilds it on the next
    // use.
    Stmt s(impl_->db,
           "INSERT INTO leaderboards(id, title, higher_better) VALUES(?,?,?) ON CONFLICT(id) "
           "DO UPDATE SET title=excluded.title, higher_better=excluded.higher_better");
    s.Bind(1, board.id).Bind(2, board.title).Bind(3, board.higherIsBetter ? 1 : 0);
    s.Step();
    if (!s.ok()) return impl_->StorageError(s);
    return {};
}

Result<std::vector<LeaderboardDef>> ServicesStore::Leaderboards() {
    std::lock_guard lock(impl_->mutex);
    Stmt s(impl_->db, "SELECT id, title, higher_better FROM leaderboards ORDER BY id");
    std::vector<LeaderboardDef> out;
    while (s.Step()) out.push_back(LeaderboardDef{s.Text(0), s.Text(1), s.Int(2) != 0});
    if (!s.ok()) return FailR<std::vector<LeaderboardDef>>(impl_->StorageError(s));
    return Ok(std::move(out));
}

Result<ScoreReport> ServicesStore::ReportScore(AccountId account, const std::string& board,
                                               std::int64_t score) {
    // Besides catching nonsense, this bound is what makes the negation in BoardIndex free of
    // overflow, so it must not be loosened without looking there.
    if (score < kMinScore || score > kMaxScore)
        return FailR<ScoreReport>(StoreError::BadInput, "score is out of range");
    Impl& im = *impl_;
    std::lock_guard lock(im.mutex);
    auto def = im.Board(board);
    if (!def) return FailR<ScoreReport>(StoreError::NotFound, "unknown leaderboard");
    if (!im.AccountExists(account))
        return FailR<ScoreReport>(StoreError::NotFound, "no such account");
    // The board is the lock name, so across instances the scores of one board are written one
    // after the other and its version grows by one at a time. Other boards are not held up.
    Impl::Tx tx(im, {"board:" + board});
    if (!tx.status().ok()) return FailR<ScoreReport>(tx.status());
    {
        // Brings the tree up to the present version before the write. The bump below then yields
        // exactly one more, and the change can be put in place instead of reloading the board.
        // boardsMutex is released again before the write itself.
        std::unique_lock boards(im.boardsMutex);
        auto index = im.Index(*def, im.db, boards);
        if (!index.ok()) return FailR<ScoreReport>(index.error, index.message);
    }
    // The comparison cannot be a bound parameter, so the operator is picked from the board's
    // direction; nothing from the caller enters the SQL text. It is strict: an equal score changes
    // no row and the earlier time stays, which keeps the player ahead of those who reached it
    // later.
    const std::string sql =
        std::string(
            "INSERT INTO scores(board, account, score, achieved) VALUES(?1,?2,?3,?4) "
            "ON CONFLICT(board, account) DO UPDATE SET score=excluded.score, "
            "achieved=excluded.achieved WHERE excluded.score ") +
        (def->higherIsBetter ? ">" : "<") + " scores.score";
    const Millis now = im.Now();
    Stmt s(im.db, sql.c_str());
    s.Bind(1, board).Bind(2, account).Bind(3, score).Bind(4, now);
    s.Step();
    if (!s.ok()) return FailR<ScoreReport>(im.StorageError(s));
    ScoreReport report;
    // A first score is an insert and counts as a change, so it is an improvement too. A worse or
    // equal score leaves zero changes.
    report.improved = s.Changes() > 0;
    if (report.improved) {
        // Starts at 1 for a board's first score. A value of 0 after the statement means that no
        // row came back, and it is treated as an error.
        std::int64_t version = 0;
        {
            Stmt bump(im.db,
                      "INSERT INTO board_versions(board, version) VALUES(?,1) ON CONFLICT(board) "
                      "DO UPDATE SET version=board_versions.version+1 RETURNING version");
            bump.Bind(1, board);
            if (bump.Step()) version = bump.Int(0);
            while (bump.Step()) {
            }
            if (!bump.ok() || version == 0) return FailR<ScoreReport>(im.StorageError(bump));
        }
        {
            // Every other instance applies the change to its own tree once this commits.
            std::string error;
            if (!im.db->Announce(FormatScoreChange({board, version, account, score, now}), error))
                return FailR<ScoreReport>(StoreError::Storage, error);
        }
        {
            // Set before the commit, because a reader can see the new version in the database the
            // moment the commit lands. Index then accepts the tree that is one change behind
            // instead of reloading the board.
            std::lock_guard boards(im.boardsMutex);
            im.boards[board].pending = version;
        }
        // The sync runs without boardsMutex, so readers go on meanwhile.
        const Status c = tx.Commit();
        std::lock_guard boards(im.boardsMutex);
        BoardIndex& index = im.boards[board];
        // Cleared whether or not the commit worked. After a failure the tree is marked for
        // reloading, so the next read takes what the database really holds.
        index.pending = 0;
        if (!c.ok()) {
            index.loaded = false;
            return FailR<ScoreReport>(c);
        }
        // boardsMutex was free during the commit, so three cases are possible. For new version 8:
        // a tree at 7 takes the change here; a tree at 8 got it from the feed already; a tree
        // further behind or unloaded is left to a reload.
        if (index.loaded && index.version == version - 1) {
            index.Put(account, score, now);
            index.version = version;
        } else if (!index.loaded || index.version < version) {
            index.loaded = false;  // reloaded on next use
        }                          // else the feed brought this very change first
        im.boardChanged.notify_all();
    } else if (Status c = tx.Commit(); !c.ok()) {
        return FailR<ScoreReport>(c);
    }
    // Runs for reports that did not improve as well, since the answer gives the best score on the
    // board and not the one reported: with 500 stored and 300 sent, `best` is 500 and `improved`
    // is false.
    std::unique_lock boards(im.boardsMutex);
    auto index = im.Index(*def, im.db, boards);
    if (!index.ok()) return FailR<ScoreReport>(index.error, index.message);
    auto pos = Impl::Position(account, *index.value, im.db);
    if (!pos.ok()) return FailR<ScoreReport>(pos.error, pos.message);
    report.best = pos.value.first.score;
    report.rank = pos.value.first.rank;
    return Ok(report);
}

Result<LeaderboardEntry> ServicesStore::Rank(AccountId account, const std::string& board) {
    Impl& im = *impl_;
    // The lease comes first and boardsMutex second, the same order as in ReportScore, where
    // `mutex` is the first. Keeping database lock before board lock everywhere is what prevents a
    // deadlock.
    Impl::ReadLease read(im);
    auto def = Impl::Board(board, read.db);
    if (!def) return FailR<LeaderboardEntry>(StoreError::NotFound, "unknown leaderboard");
    std::unique_lock boards(im.boardsMutex);
    auto index = im.Index(*def, read.db, boards);
    if (!index.ok()) return FailR<LeaderboardEntry>(index.error, index.message);
    auto pos = Impl::Position(account, *index.value, read.db);
    if (!pos.ok()) return FailR<LeaderboardEntry>(pos.error, pos.message);
    return Ok(pos.value.first);
}

Result<std::vector<LeaderboardEntry>> ServicesStore::Top(const std::string& board, int count) {
    using R = std::vector<LeaderboardEntry>;
    if (count <= 0) return FailR<R>(StoreError::BadInput, "count must be positive");
    Impl& im = *impl_;
    Impl::ReadLease read(im);
    auto def = Impl::Board(board, read.db);
    if (!def) return FailR<R>(StoreError::NotFound, "unknown leaderboard");
    std::unique_lock boards(im.boardsMutex);
    auto index = im.Index(*def, read.db, boards);
    if (!index.ok()) return FailR<R>(index.error, index.message);
    // `boards` is still held here and has to be, because Entries walks the live tree. The display
    // names are queried on the leased connection during that walk.
    return Impl::Entries(*index.value, 0, count, read.db);
}

Result<std::vector<LeaderboardEntry>> ServicesStore::Around(AccountId account,
                                                            const std::string& board, int radius) {
    using R = std::vector<LeaderboardEntry>;
    if (radius < 0) return FailR<R>(StoreError::BadInput, "radius must not be negative");
    Impl& im = *impl_;
    Impl::ReadLease read(im);
    auto def = Impl::Board(board, read.db);
    if (!def) return FailR<R>(StoreError::NotFound, "unknown leaderboard");
    std::unique_lock boards(im.boardsMutex);
    auto index = im.Index(*def, read.db, boards);
    if (!index.ok()) return FailR<R>(index.error, index.message);
    auto pos = Impl::Position(account, *index.value, read.db);
    if (!pos.ok()) return FailR<R>(pos.error, pos.message);
    const std::int64_t place = pos.value.second;
    // The window is cut at the top of the board and not shifted. For place 5 and radius 2 it
    // starts at 3 and takes 5 - 3 + 2 + 1 = 5 entries, places 3 to 7. For place 1 it starts at 0
    // and takes 4, places 0 to 3. At the bottom Entries simply runs out.
    const std::int64_t first = std::max<std::int64_t>(0, place - radius);
    return Impl::Entries(*index.value, first, place - first + radius + 1, read.db);
}

Status ServicesStore::DefineAchievement(const AchievementDef& achievement) {
    if (!PlainName(achievement.id, kMaxIdBytes))
        return Fail(StoreError::BadInput, "bad achievement id");
    // 0 is allowed and marks an achievement without steps, on which Increment is refused.
    if (achievement.totalSteps < 0) return Fail(StoreError::BadInput, "steps must not be negative");
    std::lock_guard lock(impl_->mutex);
    // A changed total does not touch stored progress. Each account's steps and percent are brought
    // in line with it by its next report, in Progress.
    Stmt s(impl_->db,
           "INSERT INTO achievement_defs(id, name, description, total_steps, hidden) "
           "VALUES(?,?,?,?,?) ON CONFLICT(id) DO UPDATE SET name=excluded.name, "
           "description=excluded.description, total_steps=excluded.total_steps, "
           "hidden=excluded.hidden");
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
    // Starts from the definitions, so every achievement is listed for every account, with default
    // progress where nothing was reported. The id is column 0 here, hence the offset of 1 passed
    // to ReadAchievement.
    Stmt s(impl_->db,
           "SELECT d.id, d.name, d.description, d.hidden, d.total_steps, a.percent, a.steps, "
           "a.unlocked_at, a.last_reported FROM achievement_defs d LEFT JOIN achievements a "
           "ON a.id=d.id AND a.account=? ORDER BY d.id");
    s.Bind(1, account);
    R out;
    while (s.Step()) out.push_back(Impl::ReadAchievement(s, s.Text(0), 1));
    if (!s.ok()) return FailR<R>(impl_->StorageError(s));
    return Ok(std::move(out));
}

Result<AchievementState> ServicesStore::ReportProgress(AccountId account, const std::string& id,
                                                       double percent) {
    // NaN has to be stopped here because it fails every comparison and would slip past the min and
    // max in Progress. Values over 100 are accepted and capped there.
    if (!std::isfinite(percent) || percent < 0.0)
        return FailR<AchievementState>(StoreError::BadInput, "percent must be 0 or more");
    std::lock_guard lock(impl_->mutex);
    return impl_->Progress(account, id, percent, 0);
}

Result<AchievementState> ServicesStore::Unlock(AccountId account, const std::string& id) {
    std::lock_guard lock(impl_->mutex);
    // An unlock is a report of 100 percent, so steps, if the achievement has them, are filled up
    // as well, and unlocking twice keeps the first time.
    return impl_->Progress(account, id, 100.0, 0);
}

Result<AchievementState> ServicesStore::Increment(AccountId account, const std::string& id,
                                                  int steps) {
    // Zero is refused as well: Progress would take addSteps of 0 for a percent report.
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
    // Asks with 0 bytes, as a snapshot made here is empty. What can stop it for a new name is
    // above all the number of snapshots.
    if (Status q = impl_->SnapshotQuota(account, name, 0); !q.ok()) return FailR<SnapshotMeta>(q);
    // Creates the snapshot at version 0 with empty data, or leaves an existing one untouched;
    // either way Meta returns what is stored. The first commit on a fresh one then names 0 as its
    // base version and becomes version 1.
    Stmt s(impl_->db,
           "INSERT INTO snapshots(account, name, description, played_time, last_modified, "
           "version, data) VALUES(?,?,'',0,?,0,?) ON CONFLICT DO NOTHING");
    s.Bind(1, account).Bind(2, name).Bind(3, impl_->Now()).BindBlob(4, "");
    s.Step();
    if (!s.ok()) return FailR<SnapshotMeta>(impl_->StorageError(s));
    return impl_->Meta(account, name);
}

Result<Snapshot> ServicesStore::ReadSnapshot(AccountId account, const std::string& name) {
    if (Status s = CheckSnapshotName(name); !s.ok()) return FailR<Snapshot>(s);
    std::lock_guard lock(impl_->mutex);
    const std::string sql = std::string("SELECT ") + Impl::kMetaColumns +
                            ", data FROM snapshots WHERE account=? AND name=?";
    Stmt s(impl_->db, sql.c_str());
    s.Bind(1, account).Bind(2, name);
    if (!s.Step()) {
        if (!s.ok()) return FailR<Snapshot>(impl_->StorageError(s));
        return FailR<Snapshot>(StoreError::NotFound, "no such snapshot");
    }
    // The data is column 7, right behind the seven that ReadMeta uses. Adding a column to
    // kMetaColumns means moving this index too.
    return Ok(Snapshot{Impl::ReadMeta(s), s.Text(7)});
}

Result<std::string> ServicesStore::ReadCover(AccountId account, const std::string& name) {
    if (Status s = CheckSnapshotName(name); !s.ok()) return FailR<std::string>(s);
    std::lock_guard lock(impl_->mutex);
    Stmt s(impl_->db, "SELECT cover FROM snapshots WHERE account=? AND name=?");
    s.Bind(1, account).Bind(2, name);
    // NotFound is for a missing snapshot. One that exists without a cover still has a row and does
    // not end here.
    if (!s.Step()) {
        if (!s.ok()) return FailR<std::string>(impl_->StorageError(s));
        return FailR<std::string>(StoreError::NotFound, "no such snapshot");
    }
    return Ok(s.Text(0));
}

Result<CommitResult> ServicesStore::CommitSnapshot(AccountId account, const SnapshotCommit& c) {
    using R = CommitResult;
    if (Status s = CheckSnapshotName(c.name); !s.ok()) return FailR<R>(s);
    // All checks that need no database come before the lock, so an oversized or malformed commit
    // does not hold up others.
    if (c.data.size() > kMaxSnapshotBytes)
        return FailR<R>(StoreError::TooLarge, "snapshot data is over 3 MB");
    if (c.coverPng && c.coverPng->size() > kMaxCoverBytes)
        return FailR<R>(StoreError::TooLarge, "cover image is over 800 KB");
    // An absent cover and an empty one mean different things: absent keeps the stored cover, empty
    // removes it, and just one with content has to be a PNG.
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
    Impl::Tx tx(*impl_, {"snapshots:" + std::to_string(account)});
    if (!tx.status().ok()) return FailR<R>(tx.status());
    if (!impl_->AccountExists(account)) return FailR<R>(StoreError::NotFound, "no such account");
    // A missing snapshot counts as version 0, so a first commit with base version 0 matches
    // without a case of its own.
    std::int64_t version = 0;
    Millis stored = 0;
    bool exists = false;
    {
        Stmt s(impl_->db, "SELECT version, played_time FROM snapshots WHERE account=? AND name=?");
        s.Bind(1, account).Bind(2, c.name);
        if (s.Step()) {
            exists = true;
            version = s.Int(0);
            stored = s.Int(1);
        } else if (!s.ok()) {
            return FailR<R>(impl_->StorageError(s));
        }
    }
    // Versions are handed out by this method alone, one at a time, so a base above the stored
    // version cannot come from an earlier read of this snapshot.
    if (exists && c.baseVersion > version)
        return FailR<R>(StoreError::BadInput, "that version of the snapshot was never stored");
    // With version 5 and 100 of played time stored: base 5 is no conflict; base 3 with 120 played
    // wins and is written; base 3 with 100 loses, since a tie goes to what is stored. If nothing
    // is stored, base 3 wins and the conflicting fields keep their defaults.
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
        // Measures what the row will hold after the write. If the cover is kept, its stored size
        // has to be added, or the total would come out too low.
        std::size_t bytes = c.data.size();
        if (c.coverPng) {
            bytes += c.coverPng->size();
        } else {
            Stmt cover(
                impl_->db,
                "SELECT COALESCE(length(cover), 0) FROM snapshots WHERE account=? AND name=?");
            cover.Bind(1, account).Bind(2, c.name);
            if (cover.Step()) bytes += static_cast<std::size_t>(cover.Int(0));
        }
        if (Status q = impl_->SnapshotQuota(account, c.name, bytes); !q.ok()) return FailR<R>(q);
        // The new version is one more than the stored one, also when a conflict was won, so a
        // device still working from the old version is noticed at its next commit. A snapshot that
        // was deleted starts again at 1.
        Stmt w(impl_->db,
               "INSERT INTO snapshots(account, name, description, played_time, last_modified, "
               "version, data, cover) VALUES(?1,?2,?3,?4,?5,?6,?7,?8) "
               "ON CONFLICT(account, name) DO UPDATE SET description=excluded.description, "
               "played_time=excluded.played_time, last_modified=excluded.last_modified, "
               "version=excluded.version, data=excluded.data, "
               "cover=CASE WHEN ?9 THEN excluded.cover ELSE snapshots.cover END");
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
        // Parameter 9 tells "keep the cover" from "remove the cover", as parameter 8 is NULL in
        // both cases. It is 1 when a cover was passed, even an empty one.
        w.Bind(9, c.coverPng ? 1 : 0);
        w.Step();
        if (!w.ok()) return FailR<R>(impl_->StorageError(w));
    }
    // Read inside the transaction, so it is the row just written or, after a lost conflict, the
    // one that beat this commit. A failure here still rolls the write back.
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
    Stmt s(impl_->db, sql.c_str());
    // Zero or less means no limit, expressed as the largest 64-bit number so that one statement
    // serves both cases. The name breaks ties, which keeps the order stable for snapshots modified
    // in the same millisecond.
    s.Bind(1, account)
        .Bind(2, maxCount > 0 ? std::int64_t{maxCount} : std::numeric_limits<std::int64_t>::max());
    R out;
    while (s.Step()) out.push_back(Impl::ReadMeta(s));
    if (!s.ok()) return FailR<R>(impl_->StorageError(s));
    return Ok(std::move(out));
}

Status ServicesStore::DeleteSnapshot(AccountId account, const std::string& name) {
    if (Status s = CheckSnapshotName(name); !s.ok()) return s;
    std::lock_guard lock(impl_->mutex);
    // On a full disk the log may have no room left, and its pages no room in the file: the
    // database gives up its reserve and empties the log into the file, and the delete, tried
    // again, goes through, so a player can always free space by deleting.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Stmt s(impl_->db, "DELETE FROM snapshots WHERE account=? AND name=?");
        s.Bind(1, account).Bind(2, name);
        s.Step();
        if (s.ok()) {
            // Called just after a delete that needed Reclaim; an ordinary delete on the first pass
            // leaves the reserve alone.
            if (attempt > 0) impl_->db->Reserve();
            if (s.Changes() == 0) return Fail(StoreError::NotFound, "no such snapshot");
            return {};
        }
        // Only a full disk is worth the second pass, and just once. Any other fault, or a disk
        // that is still full after Reclaim, goes to the caller.
        if (s.fault() != SqlFault::Full || attempt > 0) return impl_->StorageError(s);
        impl_->db->Reclaim();
    }
    return Fail(StoreError::Storage, "database: disk full");
}

}  // namespace svc
