// The score record the services manager reads back from the cloud, as any device (or anyone with
// the account's session) could have stored it. Reading must never crash or read out of bounds,
// must stop at the first count that does not read and say why, and a record it reads whole must
// read the same again once written back in the form the game writes.
// The input up to the first newline is the reading player's name; the rest is the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "game/services/GPGSManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    if (newline == std::string_view::npos) return 0;
    const std::string name(input.substr(0, newline));
    const std::string_view text = input.substr(newline + 1);

    const GPGSManager::ScoreRecord r = GPGSManager::ReadScoreRecord(text, name);
    if (r.read > 4) abort();
    if (!r.mine && (r.read != 0 || !r.error.empty())) abort();
    if (r.mine && (r.read == 4) != r.error.empty()) abort();
    if (r.mine && r.read == 4) {
        std::string again = name;
        for (const int count : r.counts) again += "," + std::to_string(count);
        const GPGSManager::ScoreRecord back = GPGSManager::ReadScoreRecord(again, name);
        if (!back.mine || back.read != 4 || !back.error.empty()) abort();
        for (int i = 0; i < 4; ++i)
            if (back.counts[i] != r.counts[i]) abort();
    }
    return 0;
}
