/*
 * Gives the cloud tests interchangeable backends: a CloudBackend hands out devices, and devices of
 * one backend see one store. The in-memory version implements the SDK interface over a shared
 * MemoryCloud; its requests do their store work inside the callback given to Answer, so they see
 * the sign-in state and store contents of that moment, not of the call. SeedSnapshot and ReadBack
 * drive any provider through the open, then commit or read sequence, pumping until each answer
 * arrives. CloudKind pairs a printable name with a maker, so parameterized tests can build a
 * backend of their own.
 */
#pragma once
// The providers the cloud tests run against, behind one small factory: each makes "devices"
// (providers with their own sign-in) over one shared store, so a test can play a second
// device on the same account.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "runtime/services/GameServicesSdk.h"
#include "support/Answers.h"

class CloudBackend {
  public:
    virtual ~CloudBackend() = default;
    // A device that signs into `account` (created on first use with `displayName`).
    virtual std::unique_ptr<rt::GameServicesSdk> Device(const std::string& account,
                                                        const std::string& displayName) = 0;
};

// An in-memory store with the same rules as the real one: best score per board and player,
// achievement progress and steps, snapshots with versions and the longest-played-time rule.
struct MemoryCloud {
    struct Snapshot {
        std::vector<uint8_t> bytes;
        rt::SnapshotMetadata meta;
        std::vector<uint8_t> cover;
    };
    std::map<std::string, std::string> displayNames;                    // account -> display name
    std::map<std::pair<std::string, std::string>, Snapshot> snapshots;  // (account, name)
    std::map<std::pair<std::string, std::string>, int64_t> best;        // (board, account)
    // Keyed by (account, achievement id), the account first, unlike `best`.
    std::map<std::pair<std::string, std::string>, rt::AchievementRecord> achievements;
    // A counter rather than wall time: each stamped write takes ++clock, so a later write has a
    // greater stamp, starting at 1'700'000'000'001.
    int64_t clock = 1'700'000'000'000;
};

class MemoryCloudServices : public rt::GameServicesSdk {
  public:
    MemoryCloudServices(MemoryCloud& cloud, std::string account, std::string displayName)
        : cloud_(cloud), account_(std::move(account)), displayName_(std::move(displayName)) {}

    void Configure(bool /*savedGames*/) override {}
    void SetDefaultLeaderboard(const std::string& id) override { defaultBoard_ = id; }
    void Authenticate(SignInDone done) override {
        Answer([this, done = std::move(done)] {
            // Saved records are comma-separated with the name first, so such a name could not be
            // matched again. The refusal comes before the store or signedIn_ is touched.
            if (displayName_.find(',') != std::string::npos) {
                if (done) done(false, "a display name cannot hold a comma");
                return;
            }
            // The first name an account signs in with stays; a later device giving another name
            // gets the stored one back from User().
            cloud_.displayNames.try_emplace(account_, displayName_);
            signedIn_ = true;
            if (done) done(true, "");
        });
    }
    bool SignedIn() const override { return signedIn_; }
    std::optional<rt::LocalUser> User() const override {
        if (!signedIn_) return std::nullopt;
        return rt::LocalUser{account_, cloud_.displayNames[account_], "", {}};
    }
    void SignOut() override { signedIn_ = false; }
    void ShowLeaderboard(const std::string& /*id*/) override {}

    void ReportScore(int64_t score, const std::string& board, Done done) override {
        Reply(std::move(done), [=, this] {
            // The first score creates the entry, later ones only raise it: 5, then 3, then 8
            // leaves 5, 5, 8. A lower score is still answered with true.
            auto [it, fresh] = cloud_.best.try_emplace({board, account_}, score);
            if (!fresh && score > it->second) it->second = score;
            return true;
        });
    }
    void LoadAchievements(AchievementsLoaded done) override {
        Answer([this, done = std::move(done)] {
            std::vector<rt::AchievementRecord> list;
            // Signed out, the callback still runs, with an empty list.
            if (signedIn_)
                for (const auto& [key, record] : cloud_.achievements)
                    if (key.first == account_) list.push_back(record);
            if (done) done(list);
        });
    }
    void ReportProgress(const std::string& id, double percent, Done done) override {
        Reply(std::move(done), [=, this] {
            auto& r = Record(id);
            // Progress never moves back: 40, then 100, then 20 stays at 100, and completed stays
            // set once reached.
            if (percent > r.percentCompleted) r.percentCompleted = percent;
            r.completed = r.completed || percent >= 100.0;
            return true;
        });
    }
    void Unlock(const std::string& id, Done done) override {
        ReportProgress(id, 100.0, std::move(done));
    }
    void Increment(const std::string& id, int steps, Done done) override {
        Reply(std::move(done), [=, this] {
            Record(id).currentSteps += steps;
            return true;
        });
    }

    void OpenSnapshot(const std::string& name, rt::DataSource /*source*/,
                      rt::ConflictStrategy /*strategy*/, SnapshotOpened done) override {
        // Asking while signed out throws at once; signing out between the request and its answer
        // is reported through the status below instead.
        if (!signedIn_) throw rt::GameServicesError("saved games need a signed-in player");
        Answer([this, name, done = std::move(done)] {
            if (!signedIn_) return done(rt::RequestStatus::AuthenticationError, {});
            // Opening a missing name creates it with no bytes, so a later read succeeds and yields
            // an empty payload. An existing snapshot is opened without a new stamp.
            auto [it, fresh] = cloud_.snapshots.try_emplace({account_, name});
            if (fresh) {
                it->second.meta.filename = name;
                it->second.meta.lastModified = ++cloud_.clock;
            }
            // A copy, so isOpen is never set in the store. It also carries the version that
            // CommitSnapshot later compares to detect a commit made in between.
            rt::SnapshotMetadata m = it->second.meta;
            m.isOpen = true;
            done(rt::RequestStatus::Success, m);
        });
    }
    void ReadSnapshot(const rt::SnapshotMetadata& metadata, SnapshotRead done) override {
        Answer([this, name = metadata.filename, done = std::move(done)] {
            const auto it = cloud_.snapshots.find({account_, name});
            if (!signedIn_ || it == cloud_.snapshots.end())
                return done(rt::RequestStatus::InternalError, {});
            done(rt::RequestStatus::Success, it->second.bytes);
        });
    }
    void CommitSnapshot(const rt::SnapshotMetadata& metadata, const rt::SnapshotUpdate& update,
                        const std::vector<uint8_t>& bytes, SnapshotOpened done) override {
        Answer([this, metadata, update, bytes, done = std::move(done)] {
            const auto it = cloud_.snapshots.find({account_, metadata.filename});
            if (!signedIn_ || it == cloud_.snapshots.end())
                return done(rt::RequestStatus::InternalError, {});
            auto& stored = it->second;
            // Without a played time in the update, the one seen at opening counts.
            const auto played = update.playedTime.value_or(metadata.totalTimePlayed);
            // Another device committed since this one opened: the longer played time stays.
            if (stored.meta.version != metadata.version && stored.meta.totalTimePlayed > played)
                return done(rt::RequestStatus::Success, stored.meta);
            // Reached when the version still matches or the played time is at least the stored
            // one. If two devices open the same version and 10 hours commits first, a 5-hour
            // commit has already returned with the kept metadata; in the reverse order the 10
            // hours replace the 5.
            stored.bytes = bytes;
            stored.meta.totalTimePlayed = played;
            if (update.description) stored.meta.description = *update.description;
            if (update.coverPng) stored.cover = *update.coverPng;
            stored.meta.lastModified = ++cloud_.clock;
            // Makes copies opened earlier stale. The answer below carries the new version, so the
            // committing device can commit again from it without a conflict.
            ++stored.meta.version;
            done(rt::RequestStatus::Success, stored.meta);
        });
    }

  private:
    // Creates the record on first use and stamps it on every call, so it is for writes only;
    // LoadAchievements walks the map instead.
    rt::AchievementRecord& Record(const std::string& id) {
        auto& r = cloud_.achievements[{account_, id}];
        r.id = id;
        r.lastReported = ++cloud_.clock;
        return r;
    }
    void Reply(Done done, std::function<bool()> apply) {
        Answer([this, done = std::move(done), apply = std::move(apply)] {
            // The short circuit keeps apply from touching the store when signed out; done then
            // gets false.
            const bool ok = signedIn_ && apply();
            if (done) done(ok);
        });
    }

    // Owned by the backend, which must outlive its devices.
    MemoryCloud& cloud_;
    std::string account_, displayName_, defaultBoard_;
    bool signedIn_ = false;
};

// Signs `device` in and stores `text` as the snapshot `name`, outside any game: the record a
// player left on another device.
inline bool SeedSnapshot(rt::GameServicesSdk& device, const std::string& name,
                         const std::string& text) {
    bool ok = false, done = false;
    auto pump = [&](const std::function<bool()>& until) {
        return zktest::AnswerUntil(device, until);
    };
    if (!device.SignedIn()) {
        device.Authenticate([&](bool success, const std::string&) { ok = success, done = true; });
        if (!pump([&] { return done; }) || !ok) return false;
    }
    std::optional<rt::SnapshotMetadata> opened;
    device.OpenSnapshot(name, rt::DataSource::ReadCacheOrNetwork,
                        rt::ConflictStrategy::UseLongestPlaytime,
                        [&](rt::RequestStatus s, const rt::SnapshotMetadata& m) {
                            if (s == rt::RequestStatus::Success) opened = m;
                            done = true;
                        });
    // Cleared after the call because sign-in may have left it true. This relies on the answer
    // arriving during the pump, not inside OpenSnapshot.
    done = false;
    if (!pump([&] { return done; }) || !opened) return false;
    rt::SnapshotUpdate update;
    // Barely any played time, so a device holding an older version wins over the seed with any
    // longer time.
    update.playedTime = std::chrono::milliseconds(1);
    update.description = "seed";
    done = ok = false;
    device.CommitSnapshot(*opened, update, std::vector<uint8_t>(text.begin(), text.end()),
                          [&](rt::RequestStatus s, const rt::SnapshotMetadata&) {
                              ok = s == rt::RequestStatus::Success;
                              done = true;
                          });
    // The pump must come first: ok is only set while it runs.
    return pump([&] { return done; }) && ok;
}

// Reads the snapshot `name` as `device` sees it; nullopt when it cannot.
inline std::optional<std::string> ReadBack(rt::GameServicesSdk& device, const std::string& name) {
    std::optional<std::string> text;
    bool done = false;
    auto pump = [&] { return zktest::AnswerUntil(device, [&] { return done; }); };
    std::optional<rt::SnapshotMetadata> opened;
    // Does not sign in, so the caller must have done so. With the in-memory provider a missing
    // name is created here and reads back as an empty string, not nullopt.
    device.OpenSnapshot(name, rt::DataSource::ReadCacheOrNetwork,
                        rt::ConflictStrategy::UseLongestPlaytime,
                        [&](rt::RequestStatus s, const rt::SnapshotMetadata& m) {
                            if (s == rt::RequestStatus::Success) opened = m;
                            done = true;
                        });
    if (!pump() || !opened) return text;
    done = false;
    device.ReadSnapshot(*opened, [&](rt::RequestStatus s, const std::vector<uint8_t>& bytes) {
        if (s == rt::RequestStatus::Success) text = std::string(bytes.begin(), bytes.end());
        done = true;
    });
    // The result can be ignored: text is filled only by a successful read.
    pump();
    return text;
}

class MemoryCloudBackend : public CloudBackend {
  public:
    std::unique_ptr<rt::GameServicesSdk> Device(const std::string& account,
                                                const std::string& displayName) override {
        return std::make_unique<MemoryCloudServices>(cloud_, account, displayName);
    }

  private:
    // One store per backend, so tests that make their own backend share no records.
    MemoryCloud cloud_;
};

struct CloudKind {
    // Also used as the test name suffix, so it must be unique and made of characters GoogleTest
    // accepts there.
    std::string name;
    std::function<std::unique_ptr<CloudBackend>()> make;
};
// GoogleTest finds this by argument-dependent lookup and prints the name instead of raw bytes.
inline void PrintTo(const CloudKind& kind, std::ostream* os) { *os << kind.name; }

// Every provider the cloud cases run against.
std::vector<CloudKind> CloudKinds();
