// State-stream payloads: the first byte picks the declared layout, the rest is the fields
// as they would follow a state datagram's header. Decoding must never crash or hand over
// values that do not fit the layout, and what it accepts must survive being sent again.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "game/protocol/MatchProtocol.h"
#include "runtime/net/NetCodec.h"
#include "runtime/net/RemoteCallCatalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const auto& streams = matchprotocol::Catalogue().streams();
    const rt::StreamDecl& decl = streams[data[0] % streams.size()];
    rt::ByteReader r(std::span<const uint8_t>(data + 1, size - 1));
    std::vector<rt::StreamValue> values;
    if (rt::DecodeStreamFields(r, decl, values) != rt::Refusal::None) return 0;
    if (!rt::FitsStream(decl, values)) abort();
    rt::ByteWriter w;
    rt::EncodeStreamFields(w, decl, values);
    rt::ByteReader again(w.bytes());
    std::vector<rt::StreamValue> back;
    if (rt::DecodeStreamFields(again, decl, back) != rt::Refusal::None ||
        back.size() != values.size())
        abort();
    for (size_t i = 0; i < values.size(); ++i) {
        if (const auto* q = std::get_if<rt::Quaternion>(&values[i])) {
            // A packed rotation comes back as the same turn, to within its precision.
            if (!(std::fabs(glm::dot(*q, std::get<rt::Quaternion>(back[i]))) > 0.9999f)) abort();
        } else if (values[i] != back[i]) {
            abort();
        }
    }
    return 0;
}
