#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "services/ServicesStore.h"

namespace rt {

// The store as a game-services provider reaches it: the store itself in this process, or
// zandokai-services over HTTP. Every call but Open names the session it acts for, and may
// block: providers call it from a worker thread, never from a frame.
class ServicesBackend {
  public:
    virtual ~ServicesBackend() = default;

    // Gets ready for the first request; false with a reason when the store cannot be reached.
    virtual bool Open(std::string& error) = 0;

    virtual svc::Result<svc::UserRecord> CreateAccount(const svc::NewAccount& account) = 0;
    virtual svc::Result<svc::Session> SignIn(const std::string& account,
                                             const std::string& password) = 0;
    virtual svc::Result<svc::UserRecord> Me(const std::string& token) = 0;
    virtual svc::Status SignOut(const std::string& token) = 0;

    virtual svc::Status ReportScore(const std::string& token, const std::string& board,
                                    int64_t score) = 0;
    virtual svc::Result<std::vector<svc::AchievementState>> Achievements(
        const std::string& token) = 0;
    virtual svc::Status ReportProgress(const std::string& token, const std::string& id,
                                       double percent) = 0;
    virtual svc::Status Unlock(const std::string& token, const std::string& id) = 0;
    virtual svc::Status Increment(const std::string& token, const std::string& id, int steps) = 0;

    virtual svc::Result<svc::SnapshotMeta> OpenSnapshot(const std::string& token,
                                                        const std::string& name) = 0;
    virtual svc::Result<svc::Snapshot> ReadSnapshot(const std::string& token,
                                                    const std::string& name) = 0;
    virtual svc::Result<svc::CommitResult> CommitSnapshot(const std::string& token,
                                                          const svc::SnapshotCommit& commit) = 0;

    // What the provider's screens list: a board's best scores, and the account's snapshots
    // newest first (all when maxCount <= 0).
    virtual svc::Result<std::vector<svc::LeaderboardEntry>> Top(const std::string& token,
                                                                const std::string& board,
                                                                int count) = 0;
    virtual svc::Result<std::vector<svc::SnapshotMeta>> ListSnapshots(const std::string& token,
                                                                      int maxCount) = 0;
    virtual svc::Status DeleteSnapshot(const std::string& token, const std::string& name) = 0;
    // The snapshot's cover PNG; empty when it has none.
    virtual svc::Result<std::string> ReadCover(const std::string& token,
                                               const std::string& name) = 0;
};

}  // namespace rt
