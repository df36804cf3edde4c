#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/scene/FrameService.h"

namespace rt {

// The signed-in player as the provider knows them.
struct LocalUser {
    std::string id;
    std::string displayName;
    std::string avatarImage;
    std::vector<std::string> friends;
};

// One achievement as the provider reports it.
struct AchievementRecord {
    std::string id;
    bool completed = false;
    bool hidden = false;
    // Milliseconds since the Unix epoch, 0 when never reported.
    int64_t lastReported = 0;
    double percentCompleted = 0.0;
    // Steps added by increments so far.
    int currentSteps = 0;
    std::string name;
    std::string description;
    // Milliseconds since the Unix epoch, 0 while locked.
    int64_t unlockedAt = 0;
};

// One row of a leaderboard as its screen shows it.
struct ScoreRow {
    int64_t rank = 0;  // 1 is best; equal scores share a rank
    std::string name;
    int64_t score = 0;
    bool mine = false;  // the signed-in player's own row
};

// How a saved-game picker ended.
enum class SelectStatus {
    SavedGameSelected,
    UserClosedUI,
    InternalError,
    TimeoutError,
    AuthenticationError,
    BadInputError
};
// How an open, read or commit ended.
enum class RequestStatus {
    Success,
    TimeoutError,
    InternalError,
    AuthenticationError,
    BadInputError
};
enum class DataSource { ReadCacheOrNetwork, ReadNetworkOnly };
enum class ConflictStrategy { UseLongestPlaytime, UseOriginal, UseUnmerged };

const char* ToString(SelectStatus status);
const char* ToString(RequestStatus status);

// A snapshot as opened or listed. `version` is the stored version the snapshot was opened at;
// a commit names it so that a copy committed by another device in between is noticed.
struct SnapshotMetadata {
    std::string filename;
    std::string description;
    std::string coverImageUrl;
    // The snapshot has a cover image; LoadCover fetches its PNG.
    bool hasCover = false;
    bool isOpen = false;
    std::chrono::milliseconds totalTimePlayed{0};
    // Milliseconds since the Unix epoch.
    int64_t lastModified = 0;
    int64_t version = 0;
};

std::string Describe(const SnapshotMetadata& metadata);

// What a commit changes besides the bytes.
struct SnapshotUpdate {
    std::optional<std::chrono::milliseconds> playedTime;
    std::optional<std::string> description;
    std::optional<std::vector<uint8_t>> coverPng;
};

// Thrown when a request cannot even start (saved games asked for while signed out).
class GameServicesError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What the game asks of a game-services provider: the account, the leaderboard, the
// achievements and the saved games. Every request is answered exactly once, through its
// callback, and callbacks run only from Poll, which the engine calls on the main thread at the
// start of every frame.
class GameServicesSdk : public FrameService {
  public:
    using SignInDone = std::function<void(bool success, const std::string& message)>;
    using Done = std::function<void(bool ok)>;
    using AchievementsLoaded = std::function<void(const std::vector<AchievementRecord>& records)>;
    using SnapshotSelected =
        std::function<void(SelectStatus status, const SnapshotMetadata& metadata)>;
    using SnapshotOpened =
        std::function<void(RequestStatus status, const SnapshotMetadata& metadata)>;
    using SnapshotRead =
        std::function<void(RequestStatus status, const std::vector<uint8_t>& bytes)>;
    using ScoresLoaded = std::function<void(bool ok, const std::vector<ScoreRow>& rows)>;
    // The cover's PNG bytes as committed; empty when the snapshot has none.
    using CoverLoaded = std::function<void(bool ok, const std::vector<uint8_t>& png)>;
    using SnapshotsListed =
        std::function<void(bool ok, const std::vector<SnapshotMetadata>& snapshots)>;

    // A picker waiting for the player: its screen lists snapshots and answers through one of
    // PickSnapshot, PickNewSnapshot or ClosePicker.
    struct PickerRequest {
        std::string title;
        unsigned maxShown = 0;
        bool allowCreate = false;
        bool allowDelete = false;
    };

    virtual ~GameServicesSdk() = default;
    // What a bare engine signs in with: the offline provider.
    static std::unique_ptr<GameServicesSdk> MakeDefault(Engine& engine);

    // One-time set-up, with cloud saves on or off.
    virtual void Configure(bool savedGames) = 0;
    void SetDebugLog(bool on) { debugLog_ = on; }
    bool debugLog() const { return debugLog_; }

    // The board the leaderboard screen opens on when it is given no id.
    virtual void SetDefaultLeaderboard(const std::string& id) = 0;
    virtual void Authenticate(SignInDone done) = 0;
    // The short form: the same sign-in, answered with the result only.
    void AuthenticateShort(Done done);
    virtual bool SignedIn() const = 0;
    // The local user while signed in.
    virtual std::optional<LocalUser> User() const = 0;
    virtual void SignOut() = 0;

    // Opens the leaderboard screen on the board `id`, or on the default board when it is empty.
    virtual void ShowLeaderboard(const std::string& id) = 0;
    virtual void ReportScore(int64_t score, const std::string& board, Done done);

    virtual void ShowAchievements() {}
    virtual void LoadAchievements(AchievementsLoaded done);
    // `percent` 100.0 completes the achievement.
    virtual void ReportProgress(const std::string& id, double percent, Done done);
    virtual void Unlock(const std::string& id, Done done);
    virtual void Increment(const std::string& id, int steps, Done done);

    // Opens the picker; a picker still open is closed first (its caller hears UserClosedUI).
    void ShowSavedGamePicker(const PickerRequest& request, SnapshotSelected done);
    const std::optional<PickerRequest>& picker() const { return picker_; }
    void PickSnapshot(const SnapshotMetadata& chosen);
    // The player asks for a new snapshot: answered with an empty filename.
    void PickNewSnapshot();
    void ClosePicker();

    // Throws GameServicesError when saved games cannot be reached at all (signed out).
    virtual void OpenSnapshot(const std::string& name, DataSource source, ConflictStrategy strategy,
                              SnapshotOpened done);
    virtual void ReadSnapshot(const SnapshotMetadata& metadata, SnapshotRead done);
    virtual void CommitSnapshot(const SnapshotMetadata& metadata, const SnapshotUpdate& update,
                                const std::vector<uint8_t>& bytes, SnapshotOpened done);

    // What the screens list: the best `count` rows of a board (the default board when `board`
    // is empty), and the player's snapshots newest first, at most `maxCount` (all when 0).
    virtual void LoadScores(const std::string& board, int count, ScoresLoaded done);
    virtual void ListSnapshots(unsigned maxCount, SnapshotsListed done);
    virtual void DeleteSnapshot(const std::string& name, Done done);
    // The cover committed with the snapshot `name`, as the picker shows it.
    virtual void LoadCover(const std::string& name, CoverLoaded done);

    // Runs the callbacks of the answers that have arrived.
    void Poll();
    void Poll(Engine& /*engine*/) override { Poll(); }
    // Blocks until every request asked so far has its answer waiting for the next Poll, or
    // `limit` has passed; false then. Unpaced headless frames call it before each frame, so
    // that an answer lands on the same frame on any machine, however long the work behind it
    // takes. A provider that answers on the main thread is never behind.
    virtual bool AwaitAnswers(std::chrono::milliseconds /*limit*/) { return true; }

  protected:
    // Queues a callback for the next Poll. Safe from any thread, so a provider may do its work
    // elsewhere and still answer on the main thread.
    void Answer(std::function<void()> callback) {
        const std::lock_guard<std::mutex> lock(answersMutex_);
        answers_.push_back(std::move(callback));
    }

  private:
    std::mutex answersMutex_;
    std::vector<std::function<void()>> answers_;
    std::optional<PickerRequest> picker_;
    SnapshotSelected pickerDone_;
    bool debugLog_ = false;
};

// The provider of a build without game services: nobody can sign in, so every sign-in and
// report is answered with a failure and the screens never open.
class OfflineGameServices : public GameServicesSdk {
  public:
    static constexpr const char* kNoServices = "no game services on this device";

    void Configure(bool /*savedGames*/) override {}
    void SetDefaultLeaderboard(const std::string& /*id*/) override {}
    void Authenticate(SignInDone done) override;
    bool SignedIn() const override { return false; }
    std::optional<LocalUser> User() const override { return std::nullopt; }
    void SignOut() override {}
    void ShowLeaderboard(const std::string& /*id*/) override {}
};

}  // namespace rt
