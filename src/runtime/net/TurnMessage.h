#pragma once
// STUN and TURN messages (RFC 8489, RFC 8656) as the relay client speaks them: the 20-byte
// header, the attributes it needs, long-term-credential MESSAGE-INTEGRITY (HMAC-SHA1) and
// FINGERPRINT, ChannelData framing, and the framing of both on a TCP stream. Decoding never
// allocates more than the message it reads can justify and refuses anything malformed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "master/MasterProtocol.h"

namespace rt::turn {

constexpr uint32_t kMagicCookie = 0x2112A442;
constexpr uint32_t kFingerprintXor = 0x5354554e;
constexpr size_t kHeaderSize = 20;
// Bounds for what we accept: more than any real relay sends, far less than the 16-bit length
// field allows.
constexpr size_t kMaxMessage = 4096 + kHeaderSize;
constexpr size_t kMaxAttributes = 32;
constexpr size_t kMaxChannelData = 65535;
constexpr uint16_t kFirstChannel = 0x4000;
constexpr uint16_t kLastChannel = 0x4FFF;
constexpr uint8_t kUdpTransport = 17;

using TransactionId = std::array<uint8_t, 12>;

enum class Method : uint16_t {
    Binding = 0x001,
    Allocate = 0x003,
    Refresh = 0x004,
    Send = 0x006,
    Data = 0x007,
    CreatePermission = 0x008,
    ChannelBind = 0x009,
};
enum class Class : uint8_t { Request = 0, Indication = 1, Success = 2, Error = 3 };

namespace attr {
constexpr uint16_t MappedAddress = 0x0001;
constexpr uint16_t Username = 0x0006;
constexpr uint16_t MessageIntegrity = 0x0008;
constexpr uint16_t ErrorCode = 0x0009;
constexpr uint16_t UnknownAttributes = 0x000A;
constexpr uint16_t ChannelNumber = 0x000C;
constexpr uint16_t Lifetime = 0x000D;
constexpr uint16_t XorPeerAddress = 0x0012;
constexpr uint16_t Data = 0x0013;
constexpr uint16_t Realm = 0x0014;
constexpr uint16_t Nonce = 0x0015;
constexpr uint16_t XorRelayedAddress = 0x0016;
constexpr uint16_t RequestedTransport = 0x0019;
constexpr uint16_t XorMappedAddress = 0x0020;
constexpr uint16_t Software = 0x8022;
constexpr uint16_t Fingerprint = 0x8028;
}  // namespace attr

struct Attribute {
    uint16_t type = 0;
    std::span<const uint8_t> value;  // a view into the decoded bytes, without padding
};

struct ErrorCode {
    uint16_t code = 0;  // 300..699
    std::string reason;
};

// A decoded message; its attributes are views into the bytes it was decoded from, which must
// outlive it.
struct Message {
    Method method = Method::Binding;
    Class cls = Class::Request;
    TransactionId id{};
    std::vector<Attribute> attributes;
    // Where MESSAGE-INTEGRITY and FINGERPRINT start in the message (0 when absent); anything
    // after MESSAGE-INTEGRITY but FINGERPRINT is ignored, as the standard asks.
    size_t integrityAt = 0, fingerprintAt = 0;

    std::optional<std::span<const uint8_t>> Find(uint16_t type) const;
    // An XOR-*-ADDRESS of the IPv4 family; nullopt when absent or of another family.
    std::optional<zkm::Endpoint> Address(uint16_t type) const;
    std::optional<uint32_t> U32(uint16_t type) const;
    std::optional<std::string> String(uint16_t type) const;
    std::optional<ErrorCode> Error() const;
    std::optional<uint16_t> Channel() const;
};

// One whole message: the header's length must match the bytes exactly (no trailing bytes).
std::optional<Message> Decode(std::span<const uint8_t> bytes);
// The length a message or ChannelData at the front of `bytes` declares, header included and
// without padding; nullopt when `bytes` does not start like either.
std::optional<size_t> DeclaredLength(std::span<const uint8_t> bytes);

// Checks MESSAGE-INTEGRITY against `key` (HMAC-SHA1 over the message up to it, with the length
// adjusted as it was when computed). False when absent.
bool CheckIntegrity(const Message& m, std::span<const uint8_t> raw, std::span<const uint8_t> key);
// Checks FINGERPRINT; false when absent.
bool CheckFingerprint(const Message& m, std::span<const uint8_t> raw);

// The long-term key: MD5("user:realm:password").
std::array<uint8_t, 16> LongTermKey(std::string_view user, std::string_view realm,
                                    std::string_view password);

class Builder {
  public:
    Builder(Method method, Class cls, const TransactionId& id);
    Builder& Add(uint16_t type, std::span<const uint8_t> value);
    Builder& AddString(uint16_t type, std::string_view value);
    Builder& AddU32(uint16_t type, uint32_t value);
    Builder& AddAddress(uint16_t type, zkm::Endpoint e);  // XOR-encoded
    Builder& AddErrorCode(uint16_t code, std::string_view reason);
    Builder& AddChannel(uint16_t channel);
    Builder& AddRequestedTransport(uint8_t protocol = kUdpTransport);
    // The finished message, with MESSAGE-INTEGRITY when `key` is not empty and FINGERPRINT
    // when asked for.
    std::vector<uint8_t> Finish(std::span<const uint8_t> key = {}, bool fingerprint = false);

  private:
    std::vector<uint8_t> bytes_;
};

// ChannelData: channel number, length, data; over TCP padded to a multiple of 4.
std::vector<uint8_t> EncodeChannelData(uint16_t channel, std::span<const uint8_t> data,
                                       bool padToFour);
struct ChannelData {
    uint16_t channel = 0;
    std::span<const uint8_t> data;
};
// Over UDP the datagram may carry padding after the data; nothing past that is allowed.
std::optional<ChannelData> DecodeChannelData(std::span<const uint8_t> bytes);

// True when a datagram on a socket shared with ENet and the master protocol is STUN/TURN
// (a message with the magic cookie and its own length) or ChannelData (a channel number in
// range and a length that fits the datagram). Neither the master's "ZKM1" nor an ENet header
// with its usual flags reads as either, but an ENet datagram can be made to look like
// ChannelData: take relay traffic only from the relay's own endpoint as well.
bool IsTurnTraffic(std::span<const uint8_t> bytes);

// Cuts a TCP byte stream into whole messages and ChannelData frames (each padded to 4 on the
// stream). Its owner takes every whole frame after each Append, so it holds little more than
// one frame's bytes; a frame that cannot be either breaks the stream for good, as nothing
// after it can be trusted to line up.
class StreamReader {
  public:
    void Append(std::span<const uint8_t> bytes);
    // The next whole frame, without its padding; nullopt when more bytes are needed.
    std::optional<std::vector<uint8_t>> Next();
    bool broken() const { return broken_; }
    void Reset();

  private:
    std::vector<uint8_t> buffer_;
    size_t start_ = 0;
    bool broken_ = false;
};

}  // namespace rt::turn
