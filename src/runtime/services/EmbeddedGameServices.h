#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/services/GameServicesSdk.h"
#include "runtime/services/ServicesBackend.h"
#include "services/ServicesStore.h"

namespace rt {

class CredentialStore;

struct ServicesCredentials {
    std::string account;
    std::string password;
    // The name others see, used when the account is created on first use; empty: the account name.
    std::string displayName;
};

struct EmbeddedServicesOptions {
    std::string dbPath;
    // The boards and achievements the game's configuration names, defined in the store so
    // that reports to them are accepted.
    std::vector<svc::LeaderboardDef> boards;
    std::vector<svc::AchievementDef> achievements;
    svc::StoreOptions store;
};

// A provider over a services store. Store calls run on a worker thread so that neither a
// durable commit nor a round trip holds up a frame; their answers come back through Poll, in
// the order they were asked.
class BackedGameServices : public GameServicesSdk {
  public:
    // `createOnFirstUse`: a sign-in the store refuses creates the account (the embedded store,
    // where nobody else can hold the name); otherwise accounts are made by CreateAccount only.
    BackedGameServices(std::unique_ptr<ServicesBackend> backend, bool createOnFirstUse);
    ~BackedGameServices() override;
    BackedGameServices(const BackedGameServices&) = delete;
    BackedGameServices& operator=(const BackedGameServices&) = delete;

    // Why the store could not be reached, after a sign-in failed on it.
    const std::string& openError() const { return openError_; }
    // Why the last sign-in the store was asked for failed (store unreachable, refused, expired
    // remembered sign-in), for the lobby to show beside its "Sign in" prompt; empty before
    // one and once a sign-in succeeds or the player signs out.
    const std::string& signInError() const { return signInError_; }
    // Who the next sign-in is for. The account is created on its first sign-in.
    void SetCredentials(ServicesCredentials credentials) { credentials_ = std::move(credentials); }

    void Configure(bool /*savedGames*/) override {}
    void SetDefaultLeaderboard(const std::string& id) override { defaultBoard_ = id; }
    // Already signed in: answered with success, without a new session.
    void Authenticate(SignInDone done) override;
    // Creates the account of the credentials, then signs into it.
    void CreateAccount(SignInDone done);
    bool SignedIn() const override { return session_.has_value(); }
    std::optional<LocalUser> User() const override;
    void SignOut() override;
    void ShowLeaderboard(const std::string& id) override;
    void ReportScore(int64_t score, const std::string& board, Done done) override;

    void ShowAchievements() override;
    void LoadAchievements(AchievementsLoaded done) override;
    void ReportProgress(const std::string& id, double percent, Done done) override;
    void Unlock(const std::string& id, Done done) override;
    void Increment(const std::string& id, int steps, Done done) override;

    void OpenSnapshot(const std::string& name, DataSource source, ConflictStrategy strategy,
                      SnapshotOpened done) override;
    void ReadSnapshot(const SnapshotMetadata& metadata, SnapshotRead done) override;
    void CommitSnapshot(const SnapshotMetadata& metadata, const SnapshotUpdate& update,
                        const std::vector<uint8_t>& bytes, SnapshotOpened done) override;

    void LoadScores(const std::string& board, int count, ScoresLoaded done) override;
    void ListSnapshots(unsigned maxCount, SnapshotsListed done) override;
    void DeleteSnapshot(const std::string& name, Done done) override;
    void LoadCover(const std::string& name, CoverLoaded done) override;

    bool AwaitAnswers(std::chrono::milliseconds limit) override;

    // The screen the player last asked for ("" when none): "leaderboard:<id>" or "achievements".
    const std::string& screenRequested() const { return screen_; }
    // The screen that showed it calls this once it is open.
    void ClearScreenRequest() { screen_.clear(); }

    // With a sign-in screen present, a sign-in that has no account to use resumes the
    // remembered session, and when the player asked for it (AskOnNextSignIn) opens the
    // sign-in screen instead of failing. `keep` holds the remembered session token (never the
    // password); null remembers nothing.
    void SetInteractive(CredentialStore* keep);
    void AskOnNextSignIn() { askNext_ = interactive_; }
    // True while a sign-in waits for the player to fill the sign-in screen.
    bool signInOpen() const { return signInDone_ != nullptr; }
    // Why the last attempt from the sign-in screen was refused; empty before one.
    const std::string& signInMessage() const { return signInMessage_; }
    // The player's answer to the sign-in screen. A refusal keeps the screen open with its
    // reason; success answers the waiting sign-in and, with `remember`, keeps the session token.
    void SubmitSignIn(const ServicesCredentials& credentials, bool create, bool remember);
    // The player closed the sign-in screen: the waiting sign-in fails.
    void CancelSignIn();
    static constexpr const char* kRememberedSession = "services.session";
    // Why a sign-in (not an account creation) was refused for its name and password.
    static constexpr const char* kNoSuchAccount =
        "no such account, or a wrong password: check both, or press Create account";

  private:
    using Job = std::function<void(ServicesBackend&)>;
    bool OpenStore();
    void AskPlayer(SignInDone done);
    void Resume(const std::string& token, bool ask, SignInDone done);
    void StartSignIn(bool create, SignInDone done);
    // Answers `done` with a failure on the next Poll, and keeps its reason as signInError().
    void Refuse(SignInDone done, std::string why);
    void Run(Job job);
    void Work();
    // Runs `op` for the signed-in account on the worker; `done(ok)` on the main thread.
    void ForAccount(Done done,
                    std::function<svc::Status(ServicesBackend&, const std::string& token)> op);

    std::unique_ptr<ServicesBackend> backend_;
    bool open_ = false;
    bool createOnFirstUse_ = false;
    std::string openError_;
    std::optional<ServicesCredentials> credentials_;
    // Main-thread state.
    std::optional<svc::Session> session_;
    std::optional<svc::UserRecord> user_;
    std::string defaultBoard_;
    std::string screen_;
    bool interactive_ = false;
    CredentialStore* keep_ = nullptr;
    SignInDone signInDone_;
    std::string signInMessage_;
    std::string signInError_;
    bool signInBusy_ = false;
    bool askNext_ = false;

    std::mutex jobsMutex_;
    std::condition_variable jobsReady_;
    std::deque<Job> jobs_;
    bool working_ = false;  // a job taken off jobs_ still runs
    std::condition_variable idle_;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point drainUntil_{};
    std::size_t dropped_ = 0;
    static constexpr std::chrono::seconds kDrainOnExit{5};
    std::thread worker_;
};

// The store in the game's own process, on an SQLite file shared by every profile of this user
// (as devices share a cloud account).
class EmbeddedGameServices : public BackedGameServices {
  public:
    explicit EmbeddedGameServices(EmbeddedServicesOptions options);
    // $XDG_DATA_HOME/zandokai/services.db ($HOME/.local/share when XDG_DATA_HOME is unset or
    // relative): every profile of this user shares it.
    static std::string DefaultDatabasePath();
};

}  // namespace rt
