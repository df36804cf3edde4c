// Remote-call datagrams as a peer could send them: decoding must never crash, read out of
// bounds or accept what its declaration forbids, and what it accepts must survive being
// sent again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "game/protocol/MatchProtocol.h"
#include "runtime/net/NetCodec.h"
#include "runtime/net/RemoteCallCatalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto& catalogue = matchprotocol::Catalogue();
    rt::ByteReader r(std::span<const uint8_t>(data, size));
    if (r.U8() != static_cast<uint8_t>(rt::WireKind::Call)) return 0;
    rt::DecodedCall call;
    if (rt::DecodeCall(catalogue, r, call) != rt::Refusal::None) return 0;
    if (call.decl == nullptr ||
        rt::RemoteCallCatalogue::Check(*call.decl, call.args) != rt::Refusal::None)
        abort();
    rt::ByteWriter w;
    rt::EncodeCall(w, call.viewId, *call.decl, call.args);
    rt::ByteReader again(w.bytes());
    again.U8();
    rt::DecodedCall back;
    if (rt::DecodeCall(catalogue, again, back) != rt::Refusal::None) abort();
    if (back.decl != call.decl || back.viewId != call.viewId || back.args != call.args) abort();
    return 0;
}
