#pragma once
#include <string>
#include <vector>

#include "runtime/services/EmbeddedGameServices.h"

namespace rt {

// One answer of zandokai-services as it came off the wire: the HTTP status and body, or why
// no answer came.
struct ServicesReply {
    long status = 0;
    std::string body;
    std::string transportError;
};

// How the provider reads each answer into the store's records, apart from the request that
// brought it, so that any bytes a server sends can be tried against the same code. None of them
// throws: an answer that does not read is a Storage error saying why, and an error answer maps
// to the store's error by its code or, failing that, its status.
svc::Status ReadPlainAnswer(const ServicesReply& reply);
svc::Result<svc::UserRecord> ReadUserAnswer(const ServicesReply& reply);
svc::Result<svc::Session> ReadSessionAnswer(const ServicesReply& reply);
svc::Result<std::vector<svc::AchievementState>> ReadAchievementsAnswer(const ServicesReply& reply);
svc::Result<svc::SnapshotMeta> ReadOpenedSnapshotAnswer(const ServicesReply& reply);
svc::Result<svc::Snapshot> ReadSnapshotAnswer(const ServicesReply& reply);
svc::Result<svc::CommitResult> ReadCommitAnswer(const ServicesReply& reply);
svc::Result<std::vector<svc::LeaderboardEntry>> ReadEntriesAnswer(const ServicesReply& reply);
svc::Result<std::vector<svc::SnapshotMeta>> ReadSnapshotListAnswer(const ServicesReply& reply);
// The cover's PNG bytes as sent; empty when the snapshot has none (404).
svc::Result<std::string> ReadCoverAnswer(const ServicesReply& reply);

// The store behind zandokai-services, reached over HTTP at `baseUrl` (for example
// http://127.0.0.1:8650). Each request is a libcurl call on the provider's worker thread, so a
// slow link never holds up a frame; answers come back through Poll like the embedded store's.
class RemoteGameServices : public BackedGameServices {
  public:
    explicit RemoteGameServices(std::string baseUrl);
};

}  // namespace rt
