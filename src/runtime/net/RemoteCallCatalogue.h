#pragma once
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/net/Call.h"
#include "runtime/net/NetCodec.h"
#include "runtime/net/Network.h"

namespace rt {

// Field types of a state stream.
enum class StreamField : uint8_t { Vector, Rotation, Int, UInt16 };

// The fields one observed component writes and reads, in order. Fields from `required` on
// are sent all together or not at all (an object may leave its optional tail out).
struct StreamDecl {
    std::string name;
    std::vector<StreamField> fields;
    size_t required;
};

// Why a datagram (or a send) was refused. Each kind is counted and logged once per peer.
enum class Refusal : uint8_t {
    None,
    Malformed,
    UndeclaredCall,
    WrongTypes,
    OutOfRange,
    NotFinite,
    NotUnitRotation,
    StringTooLong,
    BadUtf8,
    SenderNotAllowed,
    UnknownIdentity,
    NotOwner,
    UndeclaredTemplate,
    InstanceLimit,
    UndeclaredStream,
    Count
};
std::string_view RefusalName(Refusal r);

inline constexpr size_t kMaxStringBytes = 64;
// |q|² may differ from 1 by this much: floats that went through a transform stay well inside.
inline constexpr float kRotationTolerance = 0.01f;

class RemoteCallCatalogue {
  public:
    RemoteCallCatalogue(std::vector<CallDecl> calls, std::vector<StreamDecl> streams);

    const CallDecl* FindCall(std::string_view name) const;
    const StreamDecl* FindStream(std::string_view name) const;
    const std::vector<CallDecl>& calls() const { return calls_; }
    const std::vector<StreamDecl>& streams() const { return streams_; }
    // A fingerprint of every name, type, range, mode and sender rule: two peers that differ
    // in any of them refuse each other at the handshake.
    uint64_t Hash() const { return hash_; }

    // Whether the arguments fit the declaration: count, types, ranges, finiteness, string
    // length and encoding, unit rotations.
    static Refusal Check(const CallDecl& decl, const std::vector<RpcValue>& args);

  private:
    std::vector<CallDecl> calls_;
    std::vector<StreamDecl> streams_;
    uint64_t hash_ = 0;
};

// Message kinds at the head of every peer datagram.
enum class WireKind : uint8_t {
    Hello = 1,
    Welcome,
    Call,
    State,
    Instantiate,
    Destroy,
    TimeRequest,
    TimeReply,
};

struct DecodedCall {
    uint32_t viewId = 0;
    const CallDecl* decl = nullptr;
    std::vector<RpcValue> args;
};

// A call datagram: kind, view id, the call's name, then each argument with its type tag.
void EncodeCall(ByteWriter& w, uint32_t viewId, const CallDecl& decl,
                const std::vector<RpcValue>& args);
// Reads the rest of a call datagram after its kind byte; the whole datagram must be used.
Refusal DecodeCall(const RemoteCallCatalogue& catalogue, ByteReader& r, DecodedCall& out);

using StreamValue = std::variant<Vector3, Quaternion, int32_t, uint16_t>;

void EncodeStreamFields(ByteWriter& w, const StreamDecl& decl,
                        const std::vector<StreamValue>& values);
Refusal DecodeStreamFields(ByteReader& r, const StreamDecl& decl, std::vector<StreamValue>& out);
// Whether written values fit the declared layout (types in order, whole optional tail).
bool FitsStream(const StreamDecl& decl, const std::vector<StreamValue>& values);

}  // namespace rt
