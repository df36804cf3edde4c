// A snapshot's metadata from its way in to what the game shows of it: the body of an open or
// list answer, read by the remote provider, handed to the game as the provider hands it, and
// written into the services manager's log line. Any stored values (times past the clock's
// range, names with any bytes) must be shown without overflow, crash or out-of-bounds read.
// The first byte picks the open answer (even) or the list answer (odd); the rest is the body.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/services/GPGSManager.h"
#include "runtime/services/GameServicesSdk.h"
#include "runtime/services/RemoteGameServices.h"

namespace {

// As the store-backed providers give it to the game.
rt::SnapshotMetadata GameMetadata(const svc::SnapshotMeta& m) {
    rt::SnapshotMetadata out;
    out.filename = m.name;
    out.description = m.description;
    if (m.hasCover) out.coverImageUrl = "cover:" + m.name;
    out.hasCover = m.hasCover;
    out.totalTimePlayed = std::chrono::milliseconds(m.playedTime);
    out.lastModified = m.lastModified;
    out.version = m.version;
    return out;
}

void Show(const svc::SnapshotMeta& stored) {
    const rt::SnapshotMetadata m = GameMetadata(stored);
    const std::string line = GPGSManager::MetadataFields(m);
    const std::string described = rt::Describe(m);
    if (line.size() < m.filename.size() + m.description.size()) abort();
    if (described.empty()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    rt::ServicesReply reply;
    reply.status = 200;
    reply.body.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 2 == 0) {
        const auto opened = rt::ReadOpenedSnapshotAnswer(reply);
        if (opened.ok()) Show(opened.value);
    } else {
        const auto list = rt::ReadSnapshotListAnswer(reply);
        for (const auto& m : list.value) Show(m);
    }
    return 0;
}
