/*
 * Serves sign-in, scores, achievements and saved games from a local store file, doing the store
 * work on one worker thread. A request checks the session on the calling thread, copies what it
 * needs into a job and queues it with Run; the job hands its result back through Answer. Jobs do
 * not touch session_, user_ or screen_, which belong to the calling side, so a session token
 * travels as a copy. Authenticate has to succeed first, because it opens the store and its answer
 * sets the session that the other requests depend on.
 */
#include "runtime/platform/EmbeddedGameServices.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "runtime/core/Log.h"

namespace rt {

namespace {

// Errors without a case of their own, such as NotFound or Exists, reach the caller as
// InternalError. BadInput and TooLarge merge into one status, so the caller cannot tell them
// apart.
RequestStatus StatusOf(svc::StoreError error) {
    switch (error) {
        case svc::StoreError::None: return RequestStatus::Success;
        case svc::StoreError::Unauthorized: return RequestStatus::AuthenticationError;
        case svc::StoreError::BadInput:
        case svc::StoreError::TooLarge: return RequestStatus::BadInputError;
        default: return RequestStatus::InternalError;
    }
}

// `open` comes from the caller because the stored record does not say whether the game holds the
// snapshot open.
SnapshotMetadata MetadataOf(const svc::SnapshotMeta& m, bool open) {
    SnapshotMetadata out;
    out.filename = m.name;
    out.description = m.description;
    // The URL is a marker built from the name, so "slot1" with a cover gives "cover:slot1".
    // Without a cover the field keeps its default.
    if (m.hasCover) out.coverImageUrl = "cover:" + m.name;
    out.isOpen = open;
    // The store keeps played time as a plain count of milliseconds: 90000 means a minute and a
    // half. CommitSnapshot passes a count back the same way.
    out.totalTimePlayed = std::chrono::milliseconds(m.playedTime);
    out.lastModified = m.lastModified;
    out.version = m.version;
    return out;
}

}  // namespace

// With XDG_DATA_HOME=/data the result is /data/zandokai/services.db; with it unset and
// HOME=/home/p it is /home/p/.local/share/zandokai/services.db.
std::string EmbeddedGameServices::DefaultDatabasePath() {
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative value is ignored, since it would make the location depend on the working
    // directory.
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        // An unset or empty HOME falls back to the working directory.
        base = std::filesystem::path(home && home[0] ? home : ".") / ".local" / "share";
    }
    return (base / "zandokai" / "services.db").string();
}

EmbeddedGameServices::EmbeddedGameServices(EmbeddedServicesOptions options) : options_(std::move(options)) {
    // Started in the body, after the options are in place. The worker then sleeps until a job
    // arrives, so it does not need a store yet.
    worker_ = std::thread([this] { Work(); });
}

// The file is opened by the first sign-in, so a run that never signs in leaves no trace in
// the user's data folder. Every other request needs a session, hence an open store.
bool EmbeddedGameServices::OpenStore() {
    if (store_) return true;
    std::error_code ec;
    const std::filesystem::path path(options_.dbPath);
    // A bare file name has no parent to create. The error code keeps a failure from throwing, and
    // the result of the open below decides whether the services are available.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    auto opened = svc::ServicesStore::Open(options_.dbPath, options_.store);
    if (!opened.ok()) {
        // Kept because Authenticate puts this text in its failure message. A later sign-in finds
        // store_ still empty and tries the open again.
        openError_ = opened.message.empty() ? svc::ToString(opened.error) : opened.message;
        Log::Warning("game services unavailable: " + openError_);
        return false;
    }
    store_ = std::move(opened.value);
    // Queued here, ahead of the sign-in job that caused the open, so boards and achievements are
    // defined before any request can use them.
    DefineContent();
    return true;
}

EmbeddedGameServices::~EmbeddedGameServices() {
    {
        // The flag is set under the mutex so the worker cannot miss it between testing its wait
        // condition and going to sleep.
        const std::lock_guard<std::mutex> lock(jobsMutex_);
        stopping_ = true;
    }
    jobsReady_.notify_one();
    // Waits for the job in progress to finish, since jobs use this object and its store.
    worker_.join();
}

void EmbeddedGameServices::Run(Job job) {
    {
        const std::lock_guard<std::mutex> lock(jobsMutex_);
        jobs_.push_back(std::move(job));
    }
    jobsReady_.notify_one();
}

// Jobs run in the order they were asked, so answers come back in that order too. Jobs still
// waiting when the provider goes away are dropped with it.
void EmbeddedGameServices::Work() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(jobsMutex_);
            // The condition is tested before sleeping and after each wake-up, so a job queued
            // earlier is found and a spurious wake-up does no harm.
            jobsReady_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Tested before the queue, which is what drops the waiting jobs.
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Runs without the lock, so the main thread can go on queueing during slow store work. The
        // store exists by now, because jobs are queued only after OpenStore has succeeded.
        job(*store_);
    }
}

void EmbeddedGameServices::DefineContent() {
    // The lists are copied into the job, which runs later on the worker. A refused definition is
    // noted and the remaining ones are still tried.
    Run([this, boards = options_.boards, achievements = options_.achievements](svc::ServicesStore& store) {
        std::vector<std::string> refused;
        for (const auto& b : boards) {
            const auto s = store.DefineLeaderboard(b);
            if (!s.ok()) refused.push_back("leaderboard " + b.id + " not defined: " + s.message);
        }
        for (const auto& a : achievements) {
            const auto s = store.DefineAchievement(a);
            if (!s.ok()) refused.push_back("achievement " + a.id + " not defined: " + s.message);
        }
        // The log belongs to the main thread.
        if (!refused.empty())
            Answer([refused = std::move(refused)] {
                for (const auto& line : refused) Log::Warning(line);
            });
    });
}

void EmbeddedGameServices::Authenticate(SignInDone done) {
    // The order matters: without credentials the store is not opened, so no file is created for a
    // sign-in that cannot happen.
    if (!credentials_ || !OpenStore()) {
        const std::string why = credentials_ ? "game services unavailable: " + openError_ : "no account to sign in with";
        Answer([done = std::move(done), why] {
            if (done) done(false, why);
        });
        return;
    }
    // Tries to sign in, creates the account if that is refused, then signs in again. The
    // credentials are copied, so a later change to them does not affect this attempt. The lambda
    // is mutable so that `done` can be moved into the answer.
    Run([this, c = *credentials_, done = std::move(done)](svc::ServicesStore& store) mutable {
        // The store does not say whether an account exists; a refused sign-in creates it, and
        // an account that exists already keeps the refusal.
        auto session = store.SignIn(c.account, c.password, "local");
        if (session.error == svc::StoreError::Unauthorized || session.error == svc::StoreError::NotFound) {
            // With a wrong password for an existing account, creation fails with Exists, `session`
            // still holds the first refusal, and the check further down reports that message.
            // Other creation errors are reported as themselves.
            auto created = store.CreateAccount({c.account, c.password, c.displayName});
            if (created.ok()) {
                session = store.SignIn(c.account, c.password, "local");
            } else if (created.error != svc::StoreError::Exists) {
                Answer([done = std::move(done), message = created.message] {
                    if (done) done(false, message);
                });
                return;
            }
        }
        if (!session.ok()) {
            Answer([done = std::move(done), message = session.message] {
                if (done) done(false, message);
            });
            return;
        }
        auto user = store.GetUser(session.value.account);
        // The session is stored by the answer, on the thread that reads it, so SignedIn state
        // changes just before `done` hears of success. If the user record cannot be read, neither
        // field is set and the sign-in counts as failed.
        Answer([this, done = std::move(done), session = session.value, user = std::move(user)] {
            if (!user.ok()) {
                if (done) done(false, user.message);
                return;
            }
            session_ = session;
            user_ = user.value;
            if (done) done(true, "");
        });
    });
}

std::optional<LocalUser> EmbeddedGameServices::User() const {
    if (!session_ || !user_) return std::nullopt;
    return LocalUser{std::to_string(user_->id), user_->displayName, user_->avatarImage, user_->friends};
}

void EmbeddedGameServices::SignOut() {
    if (!session_) return;
    // The token is copied before the session is cleared below. Requests queued earlier run before
    // this job and so still find their token signed in.
    Run([token = session_->token](svc::ServicesStore& store) { store.SignOut(token); });
    session_.reset();
    user_.reset();
}

void EmbeddedGameServices::ShowLeaderboard(const std::string& id) {
    // Records which screen is wanted; without a sign-in the call leaves screen_ as it was.
    if (SignedIn()) screen_ = "leaderboard:" + (id.empty() ? defaultBoard_ : id);
}

void EmbeddedGameServices::ShowAchievements() {
    if (SignedIn()) screen_ = "achievements";
}

// Shared path for requests that answer with a plain yes or no. `op` runs on the worker, and only
// once the store has accepted the token; a missing session, a rejected token and a failed `op` all
// give false.
void EmbeddedGameServices::ForAccount(Done done, std::function<bool(svc::ServicesStore&, svc::AccountId)> op) {
    if (!session_) {
        // Answered through the queue even here, so the callback does not run inside the caller's
        // own request.
        if (done) Answer([done = std::move(done)] { done(false); });
        return;
    }
    Run([this, token = session_->token, done = std::move(done), op = std::move(op)](svc::ServicesStore& store) {
        const auto account = store.Authenticate(token);
        const bool ok = account.ok() && op(store, account.value);
        if (done) Answer([done, ok] { done(ok); });
    });
}

void EmbeddedGameServices::ReportScore(int64_t score, const std::string& board, Done done) {
    // Score and board are captured by value because the caller's reference may be gone when the
    // job runs.
    ForAccount(std::move(done), [score, board](svc::ServicesStore& store, svc::AccountId account) {
        return store.ReportScore(account, board, score).ok();
    });
}

void EmbeddedGameServices::LoadAchievements(AchievementsLoaded done) {
    if (!session_) {
        if (done) Answer([done = std::move(done)] { done({}); });
        return;
    }
    Run([this, token = session_->token, done = std::move(done)](svc::ServicesStore& store) {
        std::vector<AchievementRecord> records;
        const auto account = store.Authenticate(token);
        // A rejected token leaves the list empty, and the callback gets that empty list with no
        // separate error.
        if (account.ok()) {
            const auto list = store.Achievements(account.value);
            for (const auto& a : list.value)
                records.push_back({a.id, a.unlocked, a.hidden, a.lastReported, a.percent, a.currentSteps});
        }
        if (done) Answer([done, records = std::move(records)] { done(records); });
    });
}

void EmbeddedGameServices::ReportProgress(const std::string& id, double percent, Done done) {
    ForAccount(std::move(done), [id, percent](svc::ServicesStore& store, svc::AccountId account) {
        return store.ReportProgress(account, id, percent).ok();
    });
}

void EmbeddedGameServices::Unlock(const std::string& id, Done done) {
    ForAccount(std::move(done), [id](svc::ServicesStore& store, svc::AccountId account) {
        return store.Unlock(account, id).ok();
    });
}

void EmbeddedGameServices::Increment(const std::string& id, int steps, Done done) {
    ForAccount(std::move(done), [id, steps](svc::ServicesStore& store, svc::AccountId account) {
        return store.Increment(account, id, steps).ok();
    });
}

void EmbeddedGameServices::OpenSnapshot(const std::string& name, DataSource /*source*/, ConflictStrategy /*strategy*/,
                                        SnapshotOpened done) {
    // Every copy lives in the one store, so there is no cache to prefer and no conflict to
    // settle when opening; the longest-played-time rule applies when committing.
    if (!session_) throw GameServicesError("saved games need a signed-in player");
    Run([this, token = session_->token, name, done = std::move(done)](svc::ServicesStore& store) {
        const auto account = store.Authenticate(token);
        if (!account.ok()) {
            if (done) Answer([done] { done(RequestStatus::AuthenticationError, {}); });
            return;
        }
        const auto meta = store.OpenSnapshot(account.value, name);
        // The metadata is marked open only if the store's open succeeded; on failure the status
        // tells the caller to disregard it.
        if (done) Answer([done, status = StatusOf(meta.error), m = MetadataOf(meta.value, meta.ok())] { done(status, m); });
    });
}

void EmbeddedGameServices::ReadSnapshot(const SnapshotMetadata& metadata, SnapshotRead done) {
    if (!session_) {
        if (done) Answer([done = std::move(done)] { done(RequestStatus::AuthenticationError, {}); });
        return;
    }
    // Only the file name is taken from the metadata, so the read returns what the store holds now,
    // whatever version the caller has.
    Run([this, token = session_->token, name = metadata.filename, done = std::move(done)](svc::ServicesStore& store) {
        const auto account = store.Authenticate(token);
        if (!account.ok()) {
            if (done) Answer([done] { done(RequestStatus::AuthenticationError, {}); });
            return;
        }
        const auto snapshot = store.ReadSnapshot(account.value, name);
        std::vector<uint8_t> bytes(snapshot.value.data.begin(), snapshot.value.data.end());
        if (done) Answer([done, status = StatusOf(snapshot.error), bytes = std::move(bytes)] { done(status, bytes); });
    });
}

void EmbeddedGameServices::CommitSnapshot(const SnapshotMetadata& metadata, const SnapshotUpdate& update,
                                          const std::vector<uint8_t>& bytes, SnapshotOpened done) {
    if (!session_) {
        if (done) Answer([done = std::move(done)] { done(RequestStatus::AuthenticationError, {}); });
        return;
    }
    svc::SnapshotCommit commit;
    commit.name = metadata.filename;
    // Tells the store which version the caller's changes started from.
    commit.baseVersion = metadata.version;
    commit.data.assign(bytes.begin(), bytes.end());
    // Fields the update leaves out keep the metadata's values: with no new played time and 90000
    // in the metadata, 90000 is committed again. A missing cover is left unset in the commit.
    commit.description = update.description.value_or(metadata.description);
    commit.playedTime = update.playedTime.value_or(metadata.totalTimePlayed).count();
    if (update.coverPng) commit.coverPng = std::string(update.coverPng->begin(), update.coverPng->end());
    Run([this, token = session_->token, commit = std::move(commit), done = std::move(done)](svc::ServicesStore& store) {
        const auto account = store.Authenticate(token);
        if (!account.ok()) {
            if (done) Answer([done] { done(RequestStatus::AuthenticationError, {}); });
            return;
        }
        const auto result = store.CommitSnapshot(account.value, commit);
        std::string outcome;
        // A commit can succeed without this data being written as given. The caller still sees
        // Success, so the outcome is logged to make that visible.
        if (result.ok() && result.value.outcome != svc::CommitOutcome::Written)
            outcome = "snapshot " + commit.name + ": " + svc::ToString(result.value.outcome);
        // Queued even without a callback, because the log line has to be written from the main
        // thread. The metadata describes what the store now holds and is marked closed, so another
        // commit should follow a new open.
        Answer([done, outcome, status = StatusOf(result.error), m = MetadataOf(result.value.stored, false)] {
            if (!outcome.empty()) Log::Info(outcome);
            if (done) done(status, m);
        });
    });
}

}  // namespace rt
