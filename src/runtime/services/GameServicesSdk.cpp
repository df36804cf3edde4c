/*
 * Supplies the provider-independent half of the game-services interface: names for status values,
 * refusing defaults for optional requests, the saved-game picker's state, and answer delivery.
 * Results go through Answer, which queues a closure that Poll later runs, so a caller never hears
 * back inside its own request. A picker request is the one kind that stays pending: picker_ and
 * pickerDone_ hold it until a pick or a close turns it into a queued answer. Those two fields have
 * no lock, unlike the answer queue, so picker calls belong on a single thread.
 */
#include "runtime/services/GameServicesSdk.h"

#include <utility>

namespace rt {

const char* ToString(SelectStatus status) {
    switch (status) {
        case SelectStatus::SavedGameSelected:
            return "SavedGameSelected";
        case SelectStatus::UserClosedUI:
            return "UserClosedUI";
        case SelectStatus::InternalError:
            return "InternalError";
        case SelectStatus::TimeoutError:
            return "TimeoutError";
        case SelectStatus::AuthenticationError:
            return "AuthenticationError";
        case SelectStatus::BadInputError:
            return "BadInputError";
    }
    // Reached only by a value outside the enumerators, such as a cast integer. With no default
    // case, compilers can warn when a new enumerator lacks a name.
    return "InternalError";
}

const char* ToString(RequestStatus status) {
    switch (status) {
        case RequestStatus::Success:
            return "Success";
        case RequestStatus::TimeoutError:
            return "TimeoutError";
        case RequestStatus::InternalError:
            return "InternalError";
        case RequestStatus::AuthenticationError:
            return "AuthenticationError";
        case RequestStatus::BadInputError:
            return "BadInputError";
    }
    return "InternalError";
}

// For example, filename "slot1", description "Cave", 90 seconds played and version 3 give
// "Snapshot(slot1, Cave, 90000 ms, v3)".
std::string Describe(const SnapshotMetadata& m) {
    return "Snapshot(" + m.filename + ", " + m.description + ", " +
           std::to_string(m.totalTimePlayed.count()) + " ms, v" + std::to_string(m.version) + ")";
}

// The wrapper is never an empty function, even when `done` is, so Authenticate's own null check
// cannot catch that case and the test has to sit inside the lambda.
void GameServicesSdk::AuthenticateShort(Done done) {
    Authenticate([done = std::move(done)](bool success, const std::string& /*message*/) {
        if (done) done(success);
    });
}

// A provider without a leaderboard, achievements or saved games refuses them, still answering
// every request once.
void GameServicesSdk::ReportScore(int64_t /*score*/, const std::string& /*board*/, Done done) {
    if (done) Answer([done = std::move(done)] { done(false); });
}

void GameServicesSdk::LoadAchievements(AchievementsLoaded done) {
    // This callback carries no success flag, so a refusal looks the same as a player with no
    // achievements.
    if (done) Answer([done = std::move(done)] { done({}); });
}

void GameServicesSdk::ReportProgress(const std::string& /*id*/, double /*percent*/, Done done) {
    if (done) Answer([done = std::move(done)] { done(false); });
}

void GameServicesSdk::Unlock(const std::string& /*id*/, Done done) {
    if (done) Answer([done = std::move(done)] { done(false); });
}

void GameServicesSdk::Increment(const std::string& /*id*/, int /*steps*/, Done done) {
    if (done) Answer([done = std::move(done)] { done(false); });
}

void GameServicesSdk::ShowSavedGamePicker(const PickerRequest& request, SnapshotSelected done) {
    // Must come before pickerDone_ is overwritten, or the earlier caller would never be answered.
    // It also happens when the new request is then refused for being signed out.
    if (picker_) ClosePicker();
    if (!SignedIn()) {
        if (done) Answer([done = std::move(done)] { done(SelectStatus::AuthenticationError, {}); });
        return;
    }
    picker_ = request;
    pickerDone_ = std::move(done);
}

void GameServicesSdk::PickSnapshot(const SnapshotMetadata& chosen) {
    // A second pick, or a pick after a close, finds no picker and does nothing, so one request
    // cannot be answered twice.
    if (!picker_) return;
    picker_.reset();
    SnapshotSelected done = std::move(pickerDone_);
    // A moved-from std::function has an unspecified value, so it is emptied explicitly.
    pickerDone_ = nullptr;
    if (done)
        Answer([done = std::move(done), chosen] { done(SelectStatus::SavedGameSelected, chosen); });
}

// The status is still SavedGameSelected; callers tell a new snapshot from an existing one by the
// empty filename.
void GameServicesSdk::PickNewSnapshot() { PickSnapshot(SnapshotMetadata{}); }

void GameServicesSdk::ClosePicker() {
    if (!picker_) return;
    picker_.reset();
    SnapshotSelected done = std::move(pickerDone_);
    pickerDone_ = nullptr;
    if (done) Answer([done = std::move(done)] { done(SelectStatus::UserClosedUI, {}); });
}

void GameServicesSdk::OpenSnapshot(const std::string& /*name*/, DataSource /*source*/,
                                   ConflictStrategy /*strategy*/, SnapshotOpened done) {
    // Thrown at the call itself, so in this case `done` is never queued.
    if (!SignedIn()) throw GameServicesError("saved games need a signed-in player");
    if (done) Answer([done = std::move(done)] { done(RequestStatus::InternalError, {}); });
}

void GameServicesSdk::ReadSnapshot(const SnapshotMetadata& /*metadata*/, SnapshotRead done) {
    if (done) Answer([done = std::move(done)] { done(RequestStatus::InternalError, {}); });
}

void GameServicesSdk::CommitSnapshot(const SnapshotMetadata& /*metadata*/,
                                     const SnapshotUpdate& /*update*/,
                                     const std::vector<uint8_t>& /*bytes*/, SnapshotOpened done) {
    if (done) Answer([done = std::move(done)] { done(RequestStatus::InternalError, {}); });
}

void GameServicesSdk::LoadScores(const std::string& /*board*/, int /*count*/, ScoresLoaded done) {
    if (done) Answer([done = std::move(done)] { done(false, {}); });
}

void GameServicesSdk::ListSnapshots(unsigned /*maxCount*/, SnapshotsListed done) {
    if (done) Answer([done = std::move(done)] { done(false, {}); });
}

void GameServicesSdk::DeleteSnapshot(const std::string& /*name*/, Done done) {
    if (done) Answer([done = std::move(done)] { done(false); });
}

void GameServicesSdk::LoadCover(const std::string& /*name*/, CoverLoaded done) {
    if (done) Answer([done = std::move(done)] { done(false, {}); });
}

void GameServicesSdk::Poll() {
    // A callback may ask again; its answer waits for the next frame.
    std::vector<std::function<void()>> due;
    {
        // The lock covers only the swap. Callbacks may call Answer, which takes this same
        // non-recursive mutex, so running them under it would deadlock.
        const std::lock_guard<std::mutex> lock(answersMutex_);
        due.swap(answers_);
    }
    for (auto& callback : due) callback();
}

std::unique_ptr<GameServicesSdk> GameServicesSdk::MakeDefault(Engine& /*engine*/) {
    return std::make_unique<OfflineGameServices>();
}

void OfflineGameServices::Authenticate(SignInDone done) {
    if (!done) return;
    // The message becomes a temporary string that lives only for the call, so a callback that
    // keeps it must copy it.
    Answer([done = std::move(done)] { done(false, kNoServices); });
}

}  // namespace rt
