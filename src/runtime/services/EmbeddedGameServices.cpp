#include "runtime/services/EmbeddedGameServices.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "runtime/core/Log.h"
#include "runtime/storage/CredentialStore.h"

namespace rt {

namespace {

RequestStatus StatusOf(svc::StoreError error) {
    switch (error) {
        case svc::StoreError::None:
            return RequestStatus::Success;
        case svc::StoreError::Unauthorized:
            return RequestStatus::AuthenticationError;
        case svc::StoreError::BadInput:
        case svc::StoreError::TooLarge:
            return RequestStatus::BadInputError;
        default:
            return RequestStatus::InternalError;
    }
}

SnapshotMetadata MetadataOf(const svc::SnapshotMeta& m, bool open) {
    SnapshotMetadata out;
    out.filename = m.name;
    out.description = m.description;
    if (m.hasCover) out.coverImageUrl = "cover:" + m.name;
    out.hasCover = m.hasCover;
    out.isOpen = open;
    out.totalTimePlayed = std::chrono::milliseconds(m.playedTime);
    out.lastModified = m.lastModified;
    out.version = m.version;
    return out;
}

// The store itself, opened on first use; its calls act for the account of a live session.
class LocalBackend : public ServicesBackend {
  public:
    explicit LocalBackend(EmbeddedServicesOptions options) : options_(std::move(options)) {}

    bool Open(std::string& error) override {
        if (store_) return true;
        std::error_code ec;
        const std::filesystem::path path(options_.dbPath);
        if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
        auto opened = svc::ServicesStore::Open(options_.dbPath, options_.store);
        if (!opened.ok()) {
            error = opened.message.empty() ? svc::ToString(opened.error) : opened.message;
            return false;
        }
        store_ = std::move(opened.value);
        // What the configuration names must exist before reports to it are accepted.
        for (const auto& b : options_.boards) {
            const auto s = store_->DefineLeaderboard(b);
            if (!s.ok()) error += "leaderboard " + b.id + ": " + s.message + "; ";
        }
        for (const auto& a : options_.achievements) {
            const auto s = store_->DefineAchievement(a);
            if (!s.ok()) error += "achievement " + a.id + ": " + s.message + "; ";
        }
        return true;
    }

    svc::Result<svc::UserRecord> CreateAccount(const svc::NewAccount& account) override {
        return store_->CreateAccount(account);
    }
    svc::Result<svc::Session> SignIn(const std::string& account,
                                     const std::string& password) override {
        return store_->SignIn(account, password, "local");
    }
    svc::Result<svc::UserRecord> Me(const std::string& token) override {
        const auto a = store_->Authenticate(token);
        if (!a.ok()) return {a.error, a.message, {}};
        return store_->GetUser(a.value);
    }
    svc::Status SignOut(const std::string& token) override { return store_->SignOut(token); }

    svc::Status ReportScore(const std::string& token, const std::string& board,
                            int64_t score) override {
        return For(token,
                   [&](svc::AccountId a) { return Plain(store_->ReportScore(a, board, score)); });
    }
    svc::Result<std::vector<svc::AchievementState>> Achievements(
        const std::string& token) override {
        const auto a = store_->Authenticate(token);
        if (!a.ok()) return {a.error, a.message, {}};
        return store_->Achievements(a.value);
    }
    svc::Status ReportProgress(const std::string& token, const std::string& id,
                               double percent) override {
        return For(token,
                   [&](svc::AccountId a) { return Plain(store_->ReportProgress(a, id, percent)); });
    }
    svc::Status Unlock(const std::string& token, const std::string& id) override {
        return For(token, [&](svc::AccountId a) { return Plain(store_->Unlock(a, id)); });
    }
    svc::Status Increment(const std::string& token, const std::string& id, int steps) override {
        return For(token, [&](svc::AccountId a) { return Plain(store_->Increment(a, id, steps)); });
    }
    svc::Result<svc::SnapshotMeta> OpenSnapshot(const std::string& token,
                                                const std::string& name) override {
        const auto a = store_->Authenticate(token);
        if (!a.ok()) return {a.error, a.message, {}};
        return store_->OpenSnapshot(a.value, name);
    }
    svc::Result<svc::Snapshot> ReadSnapshot(const std::string& token,
                                            const std::string& name) override {
        const auto a = store_->Authenticate(token);
        if (!a.ok()) return {a.error, a.message, {}};
        return store_->ReadSnapshot(a.value, name);
    }
    svc::Result<svc::CommitResult> CommitSnapshot(const std::string& token,
                                                  const svc::SnapshotCommit& commit) override {
        const auto a = store_->Authenticate(token);
        if (!a.ok()) return {a.error, a.message, {}};
        return store_->CommitSnapshot(a.value, commit);
    }

    svc::Result<std::vector<svc::LeaderboardEntry>> Top(const std::string& token,
                                                        const std::string& board,
                                                        int count) override {
        const auto a = store_->Authenticate(token);
        if (!a.ok()) return {a.error, a.message, {}};
        return store_->Top(board, count);
    }
    svc::Result<std::vector<svc::SnapshotMeta>> ListSnapshots(const std::string& token,
                                                              int maxCount) override {
        const auto a = store_->Authenticate(token);
        if (!a.ok()) return {a.error, a.message, {}};
        return store_->ListSnapshots(a.value, maxCount);
    }
    svc::Status DeleteSnapshot(const std::string& token, const std::string& name) override {
        return For(token, [&](svc::AccountId a) { return store_->DeleteSnapshot(a, name); });
    }
    svc::Result<std::string> ReadCover(const std::string& token, const std::string& name) override {
        const auto a = store_->Authenticate(token);
        if (!a.ok()) return {a.error, a.message, {}};
        return store_->ReadCover(a.value, name);
    }

  private:
    template <class T>
    static svc::Status Plain(const svc::Result<T>& r) {
        return {r.error, r.message};
    }
    template <class F>
    svc::Status For(const std::string& token, F op) {
        const auto a = store_->Authenticate(token);
        if (!a.ok()) return {a.error, a.message};
        return op(a.value);
    }

    EmbeddedServicesOptions options_;
    std::unique_ptr<svc::ServicesStore> store_;
};

}  // namespace

BackedGameServices::BackedGameServices(std::unique_ptr<ServicesBackend> backend,
                                       bool createOnFirstUse)
    : backend_(std::move(backend)), createOnFirstUse_(createOnFirstUse) {
    worker_ = std::thread([this] { Work(); });
}

// A provider that goes away (the game quitting) still carries out the store calls already
// asked for, so a save committed just before the player quits is not lost; a store that does
// not answer cannot hold the exit for longer than kDrainOnExit.
BackedGameServices::~BackedGameServices() {
    {
        const std::lock_guard<std::mutex> lock(jobsMutex_);
        stopping_ = true;
        drainUntil_ = std::chrono::steady_clock::now() + kDrainOnExit;
    }
    jobsReady_.notify_one();
    worker_.join();
    if (dropped_ > 0) {
        Log::Warning("game services: " + std::to_string(dropped_) +
                     " request(s) not sent before the exit");
    }
}

// The store is reached first by a sign-in, so a run that never signs in leaves no trace (no
// file in the user's data folder, no connection). Every other request needs a session.
bool BackedGameServices::OpenStore() {
    if (open_) return true;
    std::string error;
    open_ = backend_->Open(error);
    if (!open_) {
        openError_ = error;
        Log::Warning("game services unavailable: " + openError_);
    } else if (!error.empty()) {
        Log::Warning("game services content refused: " + error);
    }
    return open_;
}

void BackedGameServices::Run(Job job) {
    {
        const std::lock_guard<std::mutex> lock(jobsMutex_);
        jobs_.push_back(std::move(job));
    }
    jobsReady_.notify_one();
}

// Once the provider is going away, the jobs still waiting run until the drain time is up; the
// rest are dropped (and counted for the destructor's line, since the worker logs nothing).
void BackedGameServices::Work() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(jobsMutex_);
            jobsReady_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            if (stopping_ && std::chrono::steady_clock::now() >= drainUntil_) {
                dropped_ = jobs_.size();
                jobs_.clear();
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
            working_ = true;
        }
        job(*backend_);
        {
            const std::lock_guard<std::mutex> lock(jobsMutex_);
            working_ = false;
        }
        idle_.notify_all();
    }
}

// A job queues its answer before it ends, so once none waits and none runs every answer is in.
bool BackedGameServices::AwaitAnswers(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(jobsMutex_);
    return idle_.wait_for(lock, limit, [this] { return jobs_.empty() && !working_; });
}

void BackedGameServices::Authenticate(SignInDone done) {
    if (session_) {
        Answer([done = std::move(done)] {
            if (done) done(true, "");
        });
        return;
    }
    if (interactive_ && !credentials_) {
        // A remembered session is resumed without a word; the screen opens only when the
        // player asked to sign in, so that a start of the game is never held up by it.
        const bool ask = askNext_;
        askNext_ = false;
        const std::string token = keep_ ? keep_->Get(kRememberedSession) : std::string();
        if (!token.empty() && OpenStore()) {
            Resume(token, ask, std::move(done));
            return;
        }
        if (ask) {
            AskPlayer(std::move(done));
            return;
        }
    }
    StartSignIn(createOnFirstUse_, std::move(done));
}

void BackedGameServices::SetInteractive(CredentialStore* keep) {
    interactive_ = true;
    keep_ = keep;
}

void BackedGameServices::AskPlayer(SignInDone done) {
    // One sign-in waits at a time; an earlier one still waiting is answered as cancelled.
    if (signInDone_) {
        Answer([old = std::move(signInDone_)] { old(false, "cancelled"); });
    }
    signInDone_ = done ? std::move(done) : [](bool, const std::string&) {};
    signInMessage_.clear();
}

// A remembered session that the store no longer knows (expired, signed out elsewhere) is
// forgotten, and the player is asked instead.
void BackedGameServices::Resume(const std::string& token, bool ask, SignInDone done) {
    Run([this, token, ask, done = std::move(done)](ServicesBackend& store) mutable {
        auto user = store.Me(token);
        Answer([this, token, ask, done = std::move(done), user = std::move(user)]() mutable {
            if (!user.ok()) {
                if (keep_) keep_->Set(kRememberedSession, "");
                if (ask) {
                    AskPlayer(std::move(done));
                } else {
                    signInError_ = "the remembered sign-in has expired";
                    if (done) done(false, signInError_);
                }
                return;
            }
            session_ = svc::Session{token, user.value.id, 0};
            user_ = user.value;
            signInError_.clear();
            if (done) done(true, "");
        });
    });
}

void BackedGameServices::SubmitSignIn(const ServicesCredentials& credentials, bool create,
                                      bool remember) {
    if (!signInDone_ || signInBusy_) return;
    signInBusy_ = true;
    signInMessage_.clear();
    credentials_ = credentials;
    // Only the player's "Create account" makes an account here: a mistyped name must not.
    StartSignIn(create, [this, remember](bool ok, const std::string& message) {
        signInBusy_ = false;
        // The password is not kept past the attempt: a later sign-in asks again or resumes.
        credentials_.reset();
        if (!ok) {
            signInMessage_ = message.empty() ? "sign-in refused" : message;
            return;
        }
        if (remember && keep_ && session_ && !keep_->Set(kRememberedSession, session_->token))
            Log::Notice("could not remember the sign-in");
        signInMessage_.clear();
        SignInDone done = std::move(signInDone_);
        signInDone_ = nullptr;
        if (done) done(true, "");
    });
}

void BackedGameServices::CancelSignIn() {
    if (!signInDone_ || signInBusy_) return;
    SignInDone done = std::move(signInDone_);
    signInDone_ = nullptr;
    Answer([done = std::move(done)] { done(false, "cancelled"); });
}

void BackedGameServices::CreateAccount(SignInDone done) { StartSignIn(true, std::move(done)); }

void BackedGameServices::Refuse(SignInDone done, std::string why) {
    Answer([this, done = std::move(done), why = std::move(why)] {
        signInError_ = why;
        if (done) done(false, why);
    });
}

// Every failure but the quiet one of having no account at all is kept for the lobby to show:
// a player left signed out must be able to see why, and the "Sign in" prompt tries again
// (the store is opened anew on the next attempt when it could not be this time).
void BackedGameServices::StartSignIn(bool create, SignInDone done) {
    if (!credentials_) {
        Answer([done = std::move(done)] {
            if (done) done(false, "no account to sign in with");
        });
        return;
    }
    if (!OpenStore()) {
        Refuse(std::move(done), "game services unavailable: " + openError_);
        return;
    }
    Run([this, create, c = *credentials_, done = std::move(done)](ServicesBackend& store) mutable {
        // The store does not say whether an account exists; when asked to, a refused sign-in
        // creates it. When the account exists (made just now by another device, or long ago
        // with another password) the sign-in is tried once more, and its answer stands.
        auto session = store.SignIn(c.account, c.password);
        if (create && (session.error == svc::StoreError::Unauthorized ||
                       session.error == svc::StoreError::NotFound)) {
            auto created = store.CreateAccount({c.account, c.password, c.displayName});
            if (created.ok() || created.error == svc::StoreError::Exists) {
                session = store.SignIn(c.account, c.password);
            } else {
                Refuse(std::move(done), created.message);
                return;
            }
        }
        if (!session.ok()) {
            // The store answers an unknown name as it does a wrong password, so that names
            // cannot be probed: the player hears of both, and of how an account is made.
            Refuse(std::move(done), session.error == svc::StoreError::Unauthorized && !create
                                        ? kNoSuchAccount
                                        : session.message);
            return;
        }
        auto user = store.Me(session.value.token);
        Answer([this, done = std::move(done), session = session.value, user = std::move(user)] {
            if (!user.ok()) {
                signInError_ = user.message;
                if (done) done(false, user.message);
                return;
            }
            session_ = session;
            user_ = user.value;
            signInError_.clear();
            if (done) done(true, "");
        });
    });
}

std::optional<LocalUser> BackedGameServices::User() const {
    if (!session_ || !user_) return std::nullopt;
    return LocalUser{std::to_string(user_->id), user_->displayName, user_->avatarImage,
                     user_->friends};
}

void BackedGameServices::SignOut() {
    signInError_.clear();
    if (!session_) return;
    // Signing out ends the remembered session too, so the next start asks again.
    if (keep_ && !keep_->Get(kRememberedSession).empty()) keep_->Set(kRememberedSession, "");
    Run([token = session_->token](ServicesBackend& store) { store.SignOut(token); });
    session_.reset();
    user_.reset();
}

void BackedGameServices::ShowLeaderboard(const std::string& id) {
    if (SignedIn()) screen_ = "leaderboard:" + (id.empty() ? defaultBoard_ : id);
}

void BackedGameServices::ShowAchievements() {
    if (SignedIn()) screen_ = "achievements";
}

void BackedGameServices::ForAccount(
    Done done, std::function<svc::Status(ServicesBackend&, const std::string&)> op) {
    if (!session_) {
        if (done) Answer([done = std::move(done)] { done(false); });
        return;
    }
    Run([this, token = session_->token, done = std::move(done),
         op = std::move(op)](ServicesBackend& store) {
        const bool ok = op(store, token).ok();
        if (done) Answer([done, ok] { done(ok); });
    });
}

void BackedGameServices::ReportScore(int64_t score, const std::string& board, Done done) {
    ForAccount(std::move(done), [score, board](ServicesBackend& store, const std::string& token) {
        return store.ReportScore(token, board, score);
    });
}

void BackedGameServices::LoadAchievements(AchievementsLoaded done) {
    if (!session_) {
        if (done) Answer([done = std::move(done)] { done({}); });
        return;
    }
    Run([this, token = session_->token, done = std::move(done)](ServicesBackend& store) {
        std::vector<AchievementRecord> records;
        const auto list = store.Achievements(token);
        for (const auto& a : list.value)
            records.push_back({a.id, a.unlocked, a.hidden, a.lastReported, a.percent,
                               a.currentSteps, a.name, a.description, a.unlockedAt});
        if (done) Answer([done, records = std::move(records)] { done(records); });
    });
}

void BackedGameServices::ReportProgress(const std::string& id, double percent, Done done) {
    ForAccount(std::move(done), [id, percent](ServicesBackend& store, const std::string& token) {
        return store.ReportProgress(token, id, percent);
    });
}

void BackedGameServices::Unlock(const std::string& id, Done done) {
    ForAccount(std::move(done), [id](ServicesBackend& store, const std::string& token) {
        return store.Unlock(token, id);
    });
}

void BackedGameServices::Increment(const std::string& id, int steps, Done done) {
    ForAccount(std::move(done), [id, steps](ServicesBackend& store, const std::string& token) {
        return store.Increment(token, id, steps);
    });
}

void BackedGameServices::OpenSnapshot(const std::string& name, DataSource /*source*/,
                                      ConflictStrategy /*strategy*/, SnapshotOpened done) {
    // Every copy lives in the one store, so there is no cache to prefer and no conflict to
    // settle when opening; the longest-played-time rule applies when committing.
    if (!session_) throw GameServicesError("saved games need a signed-in player");
    Run([this, token = session_->token, name, done = std::move(done)](ServicesBackend& store) {
        const auto meta = store.OpenSnapshot(token, name);
        if (done)
            Answer([done, status = StatusOf(meta.error), m = MetadataOf(meta.value, meta.ok())] {
                done(status, m);
            });
    });
}

void BackedGameServices::ReadSnapshot(const SnapshotMetadata& metadata, SnapshotRead done) {
    if (!session_) {
        if (done)
            Answer([done = std::move(done)] { done(RequestStatus::AuthenticationError, {}); });
        return;
    }
    Run([this, token = session_->token, name = metadata.filename,
         done = std::move(done)](ServicesBackend& store) {
        const auto snapshot = store.ReadSnapshot(token, name);
        std::vector<uint8_t> bytes(snapshot.value.data.begin(), snapshot.value.data.end());
        if (done)
            Answer([done, status = StatusOf(snapshot.error), bytes = std::move(bytes)] {
                done(status, bytes);
            });
    });
}

void BackedGameServices::CommitSnapshot(const SnapshotMetadata& metadata,
                                        const SnapshotUpdate& update,
                                        const std::vector<uint8_t>& bytes, SnapshotOpened done) {
    if (!session_) {
        if (done)
            Answer([done = std::move(done)] { done(RequestStatus::AuthenticationError, {}); });
        return;
    }
    svc::SnapshotCommit commit;
    commit.name = metadata.filename;
    commit.baseVersion = metadata.version;
    commit.data.assign(bytes.begin(), bytes.end());
    commit.description = update.description.value_or(metadata.description);
    commit.playedTime = update.playedTime.value_or(metadata.totalTimePlayed).count();
    if (update.coverPng)
        commit.coverPng = std::string(update.coverPng->begin(), update.coverPng->end());
    Run([this, token = session_->token, commit = std::move(commit),
         done = std::move(done)](ServicesBackend& store) {
        const auto result = store.CommitSnapshot(token, commit);
        // A commit that lost to another device's longer play is not a failure, but the
        // player's record is then the other device's: say so in the log.
        std::string outcome;
        if (result.ok() && result.value.outcome != svc::CommitOutcome::Written)
            outcome = "snapshot " + commit.name + ": " + svc::ToString(result.value.outcome);
        Answer([done, outcome, status = StatusOf(result.error),
                m = MetadataOf(result.value.stored, false)] {
            if (!outcome.empty()) Log::Info(outcome);
            if (done) done(status, m);
        });
    });
}

void BackedGameServices::LoadScores(const std::string& board, int count, ScoresLoaded done) {
    if (!session_) {
        if (done) Answer([done = std::move(done)] { done(false, {}); });
        return;
    }
    const std::string id = board.empty() ? defaultBoard_ : board;
    Run([this, token = session_->token, me = session_->account, id, count,
         done = std::move(done)](ServicesBackend& store) {
        const auto top = store.Top(token, id, count);
        std::vector<ScoreRow> rows;
        for (const auto& e : top.value)
            rows.push_back({e.rank, e.displayName, e.score, e.account == me});
        if (done) Answer([done, ok = top.ok(), rows = std::move(rows)] { done(ok, rows); });
    });
}

void BackedGameServices::ListSnapshots(unsigned maxCount, SnapshotsListed done) {
    if (!session_) {
        if (done) Answer([done = std::move(done)] { done(false, {}); });
        return;
    }
    Run([this, token = session_->token, maxCount, done = std::move(done)](ServicesBackend& store) {
        const auto list = store.ListSnapshots(token, static_cast<int>(maxCount));
        std::vector<SnapshotMetadata> out;
        for (const auto& m : list.value) out.push_back(MetadataOf(m, false));
        if (done) Answer([done, ok = list.ok(), out = std::move(out)] { done(ok, out); });
    });
}

void BackedGameServices::DeleteSnapshot(const std::string& name, Done done) {
    ForAccount(std::move(done), [name](ServicesBackend& store, const std::string& token) {
        return store.DeleteSnapshot(token, name);
    });
}

void BackedGameServices::LoadCover(const std::string& name, CoverLoaded done) {
    if (!session_) {
        if (done) Answer([done = std::move(done)] { done(false, {}); });
        return;
    }
    Run([this, token = session_->token, name, done = std::move(done)](ServicesBackend& store) {
        const auto cover = store.ReadCover(token, name);
        std::vector<uint8_t> png(cover.value.begin(), cover.value.end());
        if (done) Answer([done, ok = cover.ok(), png = std::move(png)] { done(ok, png); });
    });
}

std::string EmbeddedGameServices::DefaultDatabasePath() {
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home && home[0] ? home : ".") / ".local" / "share";
    }
    return (base / "zandokai" / "services.db").string();
}

EmbeddedGameServices::EmbeddedGameServices(EmbeddedServicesOptions options)
    : BackedGameServices(std::make_unique<LocalBackend>(std::move(options)), true) {}

}  // namespace rt
