// What a master reads back from the shared Redis registry: stored host records (written by
// any master sharing the store, or by anyone who can reach it) and queued introductions.
#include <cstddef>
#include <cstdint>

#include "master/MasterProtocol.h"
#include "master/RedisHostRegistry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    if (auto r = zkm::DecodeStoredHost(bytes)) {
        zkm::Bytes again = zkm::EncodeStoredHost(*r);
        if (again.size() != size || !std::equal(again.begin(), again.end(), data)) __builtin_trap();
        if (r->lanCount > zkm::kMaxLanEndpoints || !zkm::IsValidUtf8(r->gameName)) __builtin_trap();
    }
    return 0;
}
