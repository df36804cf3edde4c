#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/SqlDb.h"

namespace svc {

// Every store call answers with one of these; nothing throws across the store's API.
enum class StoreError {
    None,
    BadInput,      // a name, size or value the store refuses; nothing was changed
    NotFound,      // no such account, board, achievement or snapshot
    Exists,        // an account of that name exists already
    Unauthorized,  // wrong password, or a session token that is unknown or has expired
    RateLimited,   // too many failed sign-ins, or accounts created, from here
    TooLarge,      // snapshot bytes or cover over their limit, or the account's snapshot quota
    Storage,       // the database failed (disk full, corrupt file, I/O error)
};

const char* ToString(StoreError error);

struct Status {
    StoreError error = StoreError::None;
    std::string message;
    bool ok() const { return error == StoreError::None; }
};

template <class T>
struct Result {
    StoreError error = StoreError::None;
    std::string message;
    T value{};
    bool ok() const { return error == StoreError::None; }
};

using AccountId = std::int64_t;
// Times are milliseconds since the Unix epoch; durations are milliseconds.
using Millis = std::int64_t;

// Limits the store enforces. Bodies over these are refused with TooLarge or BadInput.
inline constexpr std::size_t kMaxSnapshotBytes = std::size_t{3} * 1024 * 1024;
inline constexpr std::size_t kMaxCoverBytes = std::size_t{800} * 1024;
inline constexpr std::size_t kMaxDescriptionBytes = 1000;
inline constexpr std::size_t kMaxSnapshotNameBytes = 100;
inline constexpr std::size_t kMaxAccountNameBytes = 64;
inline constexpr std::size_t kMaxDisplayNameChars = 32;
inline constexpr std::size_t kMinPasswordBytes = 4;
inline constexpr std::size_t kMaxPasswordBytes = 1024;
inline constexpr std::size_t kMaxIdBytes = 128;
// Scores a board takes: the integers a double (and so any JSON reader) holds exactly.
inline constexpr std::int64_t kMaxScore = (std::int64_t{1} << 53) - 1;
inline constexpr std::int64_t kMinScore = -kMaxScore;

struct StoreOptions {
    // Clock for every time stamp, session expiry and the sign-in limit; tests move it by hand.
    std::function<Millis()> now;
    Millis sessionLifetime = Millis{30} * 24 * 3600 * 1000;
    // Failed sign-ins allowed in one window, per account and per address; beyond them every
    // sign-in in that window, even a correct one, is refused with RateLimited. Only attempts
    // that fail count; attempts still being checked hold a place each, so a burst of guesses
    // gets no more tries than the limit, and a burst of correct sign-ins waits its turn.
    int maxFailuresPerAccount = 5;
    int maxFailuresPerAddress = 20;
    Millis failureWindow = Millis{15} * 60 * 1000;
    // Accounts one address may create in an hour (0: no limit, as for the embedded store,
    // whose every account comes from "local").
    int maxAccountsPerAddressPerHour = 0;
    // Live sessions per account; a sign-in beyond it ends the oldest.
    int maxSessionsPerAccount = 20;
    // Snapshots per account, and their bytes (data and covers) in all.
    int maxSnapshotsPerAccount = 100;
    std::size_t maxSnapshotBytesPerAccount = std::size_t{64} << 20;
    // The game's font draws Latin-1 only; display names are held to what it can draw so a
    // name never shows as question marks.
    bool latin1DisplayNames = true;
    // Argon2id cost; tests lower it (crypto_pwhash_*_MIN) to stay fast.
    unsigned long long pwhashOpsLimit = 0;  // 0: crypto_pwhash_OPSLIMIT_INTERACTIVE
    std::size_t pwhashMemLimit = 0;         // 0: crypto_pwhash_MEMLIMIT_INTERACTIVE
    // Hashes run at once are held to this much memory in all (0: 384 MiB, six at the
    // interactive cost); more wait their turn.
    std::size_t hashMemoryBytes = 0;
    // SQLite: disk space held back in a file beside the database (NAME-reserve) and given up
    // when the disk is full, so a delete still goes through and a player can free space (0:
    // none, as for the game's own store). The log is checkpointed at half this size, so the
    // reserve covers what a checkpoint must add to the file.
    std::size_t diskReserveBytes = 0;
};

// The user record a provider hands to the game.
struct UserRecord {
    AccountId id = 0;
    std::string accountName;           // what the player signs in with; unique, case-sensitive
    std::string displayName;           // what others see; never holds a comma
    std::string avatarImage;           // an image name, may be empty
    std::vector<std::string> friends;  // account names
};

struct NewAccount {
    std::string accountName;
    std::string password;
    std::string displayName;  // empty: the account name
};

struct Session {
    std::string token;  // 64 lower-case hex digits (256 random bits); stored only as a hash
    AccountId account = 0;
    Millis expires = 0;
};

struct LeaderboardDef {
    std::string id;
    std::string title;
    bool higherIsBetter = true;
};

struct LeaderboardEntry {
    std::int64_t rank = 0;  // 1 is best; equal scores share a rank
    AccountId account = 0;
    std::string displayName;
    std::int64_t score = 0;
    Millis achieved = 0;
};

struct ScoreReport {
    bool improved = false;  // the reported score became the player's best
    std::int64_t best = 0;  // the player's best on this board after the report
    std::int64_t rank = 0;
};

struct AchievementDef {
    std::string id;
    std::string name;
    std::string description;
    int totalSteps = 0;  // 0: not incremental
    bool hidden = false;
};

struct AchievementState {
    std::string id;
    std::string name;
    std::string description;
    bool hidden = false;
    bool unlocked = false;
    double percent = 0.0;  // 0..100; 100 exactly when unlocked
    int totalSteps = 0;    // 0: not incremental
    int currentSteps = 0;
    Millis lastReported = 0;  // 0: never reported
    Millis unlockedAt = 0;    // 0: still locked
};

struct SnapshotMeta {
    std::string name;
    std::string description;
    Millis playedTime = 0;
    Millis lastModified = 0;
    std::int64_t version = 0;  // 0 for a snapshot opened but never committed
    std::size_t size = 0;      // bytes of data
    bool hasCover = false;
    std::size_t coverSize = 0;
};

struct Snapshot {
    SnapshotMeta meta;
    std::string data;  // raw bytes
};

struct SnapshotCommit {
    std::string name;
    std::int64_t baseVersion = 0;  // the version this device opened
    std::string data;
    std::string description;
    Millis playedTime = 0;
    // Absent: the stored cover is kept. Present and empty: the cover is removed.
    std::optional<std::string> coverPng;
};

enum class CommitOutcome {
    Written,       // nobody committed since baseVersion; the update is stored
    ConflictWon,   // another device committed in between; ours had the longer played time
                   // and is stored
    ConflictLost,  // another device committed in between with a played time at least as
                   // long; the stored snapshot is kept and this update is not written
};

const char* ToString(CommitOutcome outcome);

struct CommitResult {
    CommitOutcome outcome = CommitOutcome::Written;
    SnapshotMeta stored;  // the snapshot as it now stands
    // Set on a conflict: the other device's version that was compared.
    std::int64_t conflictingVersion = 0;
    Millis conflictingPlayedTime = 0;
};

// The game-services store: over one SQLite file (WAL, synchronous=FULL, so a commit that
// answered survives a crash), or over any database a SqlBackend reaches (PostgreSQL, for
// several server instances). One object is safe to share between threads; several
// processes may open the same file, or several instances the same database, at once: they
// take turns where they decide the same thing, and each sees the others' writes.
class ServicesStore {
  public:
    static Result<std::unique_ptr<ServicesStore>> Open(const std::string& path,
                                                       StoreOptions options = {});
    static Result<std::unique_ptr<ServicesStore>> Open(SqlBackend backend,
                                                       StoreOptions options = {});
    ~ServicesStore();
    ServicesStore(const ServicesStore&) = delete;
    ServicesStore& operator=(const ServicesStore&) = delete;

    // Online copy of the whole database to `path`, consistent even while others write
    // (SQLite only: PostgreSQL has pg_dump).
    Status Backup(const std::string& path);
    // "SQLite" or "PostgreSQL".
    const std::string& DatabaseKind() const;

    // Memory one password hash takes (Argon2id's memory cost), for sizing who may hash at once.
    std::size_t PasswordHashBytes() const;

    // The rule every display name is held to; its message says why a name is refused.
    Status CheckDisplayName(std::string_view name) const;

    // --- accounts and sessions ---
    // `address` is where the request came from, for the per-address creation limit.
    Result<UserRecord> CreateAccount(const NewAccount& account,
                                     const std::string& address = "local");
    // `address` identifies where the attempt came from ("local" for the embedded store).
    Result<Session> SignIn(const std::string& accountName, const std::string& password,
                           const std::string& address);
    // The account of a live session; Unauthorized for an unknown or expired token.
    Result<AccountId> Authenticate(const std::string& token);
    Status SignOut(const std::string& token);
    // Ends every session of the account.
    Status SignOutEverywhere(AccountId account);
    // Checks the current password (a wrong one counts as a failed sign-in of the account and
    // is refused with BadInput) and stores the new one; every other session of the account
    // ends, the one of `keepToken` stays.
    Status ChangePassword(AccountId account, const std::string& current,
                          const std::string& replacement, const std::string& keepToken,
                          const std::string& address);

    Result<UserRecord> GetUser(AccountId account);
    Status SetDisplayName(AccountId account, const std::string& displayName);
    Status SetAvatarImage(AccountId account, const std::string& imageName);
    Status AddFriend(AccountId account, const std::string& friendAccountName);
    Status RemoveFriend(AccountId account, const std::string& friendAccountName);

    // --- leaderboards ---
    // Adds or updates a board; scores for a board that was never defined are refused.
    Status DefineLeaderboard(const LeaderboardDef& board);
    Result<std::vector<LeaderboardDef>> Leaderboards();
    Result<ScoreReport> ReportScore(AccountId account, const std::string& board,
                                    std::int64_t score);
    // NotFound when the player has no score on the board.
    Result<LeaderboardEntry> Rank(AccountId account, const std::string& board);
    Result<std::vector<LeaderboardEntry>> Top(const std::string& board, int count);
    // Up to `radius` entries above and below the player, the player's own in the middle.
    Result<std::vector<LeaderboardEntry>> Around(AccountId account, const std::string& board,
                                                 int radius);

    // --- achievements ---
    Status DefineAchievement(const AchievementDef& achievement);
    Result<std::vector<AchievementState>> Achievements(AccountId account);
    // Progress only grows; 100 or more unlocks.
    Result<AchievementState> ReportProgress(AccountId account, const std::string& id,
                                            double percent);
    Result<AchievementState> Unlock(AccountId account, const std::string& id);
    // Incremental achievements only; reaching totalSteps unlocks.
    Result<AchievementState> Increment(AccountId account, const std::string& id, int steps);

    // --- saved-game snapshots, each account's own ---
    // The snapshot's metadata, creating an empty one (version 0) when there is none.
    Result<SnapshotMeta> OpenSnapshot(AccountId account, const std::string& name);
    Result<Snapshot> ReadSnapshot(AccountId account, const std::string& name);
    // Empty value when the snapshot has no cover.
    Result<std::string> ReadCover(AccountId account, const std::string& name);
    // Longest played time settles a conflict with a commit made since baseVersion.
    Result<CommitResult> CommitSnapshot(AccountId account, const SnapshotCommit& commit);
    // Newest first; at most `maxCount` (all when maxCount <= 0).
    Result<std::vector<SnapshotMeta>> ListSnapshots(AccountId account, int maxCount);
    Status DeleteSnapshot(AccountId account, const std::string& name);

  private:
    class Impl;
    explicit ServicesStore(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace svc
