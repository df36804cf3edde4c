// Answers of zandokai-services as a server (or anyone between it and the game) could send them,
// read by the remote provider as it reads every route's answer: reading must never throw, crash
// or read out of bounds, a success needs a success status, and an error always says why.
// The first byte picks the route's reader (low four bits) and the HTTP status (high four bits,
// 15 meaning no answer came at all); the rest is the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/services/RemoteGameServices.h"

namespace {

template <class R>
void Check(const rt::ServicesReply& reply, const R& result, bool okWithoutBody = false) {
    const bool success = reply.transportError.empty() && reply.status >= 200 && reply.status < 300;
    if (result.ok() && !success && !okWithoutBody) abort();
    if (!result.ok() && result.message.empty()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static constexpr long kStatuses[15] = {200, 201, 204, 299, 300, 302, 400, 401,
                                           404, 409, 413, 429, 500, 503, 199};
    rt::ServicesReply reply;
    if ((data[0] >> 4) == 15)
        reply.transportError = "Couldn't connect to server";
    else
        reply.status = kStatuses[data[0] >> 4];
    reply.body.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] & 0x0f) {
        case 0:
            Check(reply, rt::ReadPlainAnswer(reply));
            break;
        case 1:
            Check(reply, rt::ReadUserAnswer(reply));
            break;
        case 2: {
            const auto session = rt::ReadSessionAnswer(reply);
            Check(reply, session);
            break;
        }
        case 3:
            Check(reply, rt::ReadAchievementsAnswer(reply));
            break;
        case 4:
            Check(reply, rt::ReadOpenedSnapshotAnswer(reply));
            break;
        case 5: {
            const auto snapshot = rt::ReadSnapshotAnswer(reply);
            Check(reply, snapshot);
            // Base64 only ever shrinks what it carries.
            if (snapshot.value.data.size() > reply.body.size()) abort();
            break;
        }
        case 6:
            Check(reply, rt::ReadCommitAnswer(reply));
            break;
        case 7:
            Check(reply, rt::ReadEntriesAnswer(reply));
            break;
        case 8: {
            const auto list = rt::ReadSnapshotListAnswer(reply);
            Check(reply, list);
            if (!list.ok() && !list.value.empty()) abort();
            break;
        }
        case 9: {
            const auto cover = rt::ReadCoverAnswer(reply);
            // 404 is a snapshot without a cover: no bytes, and no error.
            const bool none = reply.transportError.empty() && reply.status == 404;
            Check(reply, cover, none);
            if (none && !cover.value.empty()) abort();
            if (cover.ok() && !none && cover.value != reply.body) abort();
            break;
        }
        default:
            break;
    }
    return 0;
}
