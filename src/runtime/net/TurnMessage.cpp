/*
 * Builds and parses STUN/TURN messages and ChannelData frames in big-endian wire form. A Builder
 * appends attributes to one byte vector, and Finish seals it with the optional MAC, CRC and final
 * length; Decode turns such bytes into a Message whose attributes are views into the input. Decode
 * checks structure only, so CheckIntegrity and CheckFingerprint are separate steps that need the
 * same raw bytes and the offsets Decode stored. For TCP, StreamReader uses DeclaredLength to cut
 * the stream into frames ready for Decode or DecodeChannelData.
 */
#include "runtime/net/TurnMessage.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstring>

namespace rt::turn {
namespace {

constexpr size_t kIntegritySize = 20;
constexpr size_t kFingerprintSize = 4;

// High byte first. There is no bounds check, so callers must already know that at + 1 is inside
// the span.
uint16_t Get16(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}
uint32_t Get32(std::span<const uint8_t> b, size_t at) {
    // Widening to uint32_t first keeps a byte of 0x80 or more from being shifted into the sign bit
    // of an int.
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
           b[at + 3];
}
void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, static_cast<uint16_t>(v >> 16));
    Put16(b, static_cast<uint16_t>(v));
}
void Set16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

// The message type interleaves the class bits (C1 at bit 8, C0 at bit 4) with the method.
uint16_t TypeOf(Method m, Class c) {
    auto method = static_cast<uint16_t>(m);
    auto cls = static_cast<uint16_t>(c);
    // Allocate (0x003) with Error (3) gives 0x0003 | 0x0010 | 0x0100 = 0x0113. Method bits 4 to 6
    // move up by one and bits 7 to 11 by two to make room for the class bits.
    return static_cast<uint16_t>((method & 0x000F) | ((method & 0x0070) << 1) |
                                 ((method & 0x0F80) << 2) | ((cls & 1) << 4) | ((cls & 2) << 7));
}
// Decode casts the number to Method after this check, so the list has to match the enum; an
// enumerator missing here would make Decode refuse its messages.
bool KnownMethod(uint16_t m) {
    switch (m) {
        case 0x001:
        case 0x003:
        case 0x004:
        case 0x006:
        case 0x007:
        case 0x008:
        case 0x009:
            return true;
        default:
            return false;
    }
}

const std::array<uint32_t, 256>& CrcTable() {
    // Built on the first call and reused; C++ guarantees that concurrent first calls initialize a
    // local static just once.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}
uint32_t Crc32(std::span<const uint8_t> bytes) {
    const auto& t = CrcTable();
    // Starting from all ones makes leading zero bytes change the result.
    uint32_t c = 0xFFFFFFFFu;
    for (uint8_t b : bytes) c = t[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::array<uint8_t, kIntegritySize> Hmac(std::span<const uint8_t> key,
                                         std::span<const uint8_t> data) {
    std::array<uint8_t, kIntegritySize> out{};
    unsigned len = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(),
         &len);
    return out;
}

// The bytes the integrity or fingerprint covers: the message up to `end`, with the header's
// length set as though the message ended right after the attribute at `end`.
std::vector<uint8_t> Covered(std::span<const uint8_t> raw, size_t end, size_t attributeSize) {
    std::vector<uint8_t> copy(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(end));
    // For an attribute at offset 28 with a 20-byte value the length becomes 28 + 4 + 20 - 20 = 32,
    // the 4 being the attribute's own header. Only the copy is changed; the caller's bytes stay as
    // they are.
    Set16(copy, 2, static_cast<uint16_t>(end + 4 + attributeSize - kHeaderSize));
    return copy;
}

}  // namespace

std::optional<std::span<const uint8_t>> Message::Find(uint16_t type) const {
    // The first match wins, so the typed getters never see a later duplicate. An attribute that is
    // present but empty gives an empty span, not nullopt.
    for (const auto& a : attributes)
        if (a.type == type) return a.value;
    return std::nullopt;
}

std::optional<zkm::Endpoint> Message::Address(uint16_t type) const {
    auto v = Find(type);
    // Byte 1 is the address family. The size test comes first so that this index and the reads
    // below are in range.
    if (!v || v->size() != 8 || (*v)[1] != 0x01) return std::nullopt;
    zkm::Endpoint e;
    // The port is masked with the cookie's upper half, 0x2112: wire value 0x2C84 becomes 0x0D96,
    // port 3478.
    e.port = static_cast<uint16_t>(Get16(*v, 2) ^ (kMagicCookie >> 16));
    e.ip = Get32(*v, 4) ^ kMagicCookie;
    return e;
}

std::optional<uint32_t> Message::U32(uint16_t type) const {
    auto v = Find(type);
    if (!v || v->size() != 4) return std::nullopt;
    return Get32(*v, 0);
}

std::optional<std::string> Message::String(uint16_t type) const {
    auto v = Find(type);
    if (!v) return std::nullopt;
    return std::string(v->begin(), v->end());
}

std::optional<ErrorCode> Message::Error() const {
    auto v = Find(attr::ErrorCode);
    if (!v || v->size() < 4) return std::nullopt;
    // The hundreds digit is in the low three bits of byte 2 and the remainder in byte 3, so 4 and
    // 1 give 401.
    int hundreds = (*v)[2] & 0x07;
    int rest = (*v)[3];
    if (hundreds < 3 || hundreds > 6 || rest > 99) return std::nullopt;
    ErrorCode e;
    e.code = static_cast<uint16_t>(hundreds * 100 + rest);
    e.reason.assign(v->begin() + 4, v->end());
    return e;
}

std::optional<uint16_t> Message::Channel() const {
    auto v = Find(attr::ChannelNumber);
    if (!v || v->size() != 4) return std::nullopt;
    return Get16(*v, 0);
}

std::optional<size_t> DeclaredLength(std::span<const uint8_t> bytes) {
    if (bytes.size() < 4) return std::nullopt;
    uint8_t top = bytes[0] >> 6;
    uint16_t length = Get16(bytes, 2);
    if (top == 0) {
        if (length % 4 != 0) return std::nullopt;
        // With only 4 to 7 bytes the cookie cannot be tested yet. StreamReader::Next still needs
        // the full 20-byte header before it cuts a message, and it calls this again by then, so
        // the cookie is tested before a frame leaves.
        if (bytes.size() >= 8 && Get32(bytes, 4) != kMagicCookie) return std::nullopt;
        return kHeaderSize + length;
    }
    if (top == 1) {
        uint16_t channel = Get16(bytes, 0);
        if (channel < kFirstChannel || channel > kLastChannel) return std::nullopt;
        return 4 + size_t{length};
    }
    return std::nullopt;
}

std::optional<Message> Decode(std::span<const uint8_t> bytes) {
    if (bytes.size() < kHeaderSize || bytes.size() > kMaxMessage) return std::nullopt;
    uint16_t type = Get16(bytes, 0);
    if (type & 0xC000) return std::nullopt;
    if (Get16(bytes, 2) != bytes.size() - kHeaderSize || bytes.size() % 4 != 0) return std::nullopt;
    if (Get32(bytes, 4) != kMagicCookie) return std::nullopt;
    // The inverse of TypeOf: 0x0113 splits into method 0x003 and class 3.
    uint16_t method =
        static_cast<uint16_t>((type & 0x000F) | ((type & 0x00E0) >> 1) | ((type & 0x3E00) >> 2));
    uint8_t cls = static_cast<uint8_t>(((type >> 4) & 1) | ((type >> 7) & 2));
    if (!KnownMethod(method)) return std::nullopt;
    Message m;
    m.method = static_cast<Method>(method);
    m.cls = static_cast<Class>(cls);
    std::copy(bytes.begin() + 8, bytes.begin() + 20, m.id.begin());
    // Attribute offsets start at 20, which leaves 0 free to mean absent in integrityAt and
    // fingerprintAt.
    size_t at = kHeaderSize;
    // The MAC does not cover what follows it, so later attributes are walked over but not stored,
    // a second MESSAGE-INTEGRITY included.
    bool afterIntegrity = false;
    while (at < bytes.size()) {
        if (bytes.size() - at < 4) return std::nullopt;
        uint16_t atype = Get16(bytes, at);
        size_t alen = Get16(bytes, at + 2);
        // The length field excludes padding: a value of 5 bytes takes 8 in the message, while the
        // stored view keeps 5.
        size_t padded = (alen + 3) & ~size_t{3};
        if (bytes.size() - at - 4 < padded) return std::nullopt;
        if (m.fingerprintAt != 0) return std::nullopt;  // nothing may follow FINGERPRINT
        auto value = bytes.subspan(at + 4, alen);
        if (atype == attr::Fingerprint) {
            if (alen != kFingerprintSize) return std::nullopt;
            m.fingerprintAt = at;
        } else if (atype == attr::MessageIntegrity && !afterIntegrity) {
            if (alen != kIntegritySize) return std::nullopt;
            m.integrityAt = at;
            afterIntegrity = true;
        } else if (!afterIntegrity) {
            if (m.attributes.size() >= kMaxAttributes) return std::nullopt;
            m.attributes.push_back({atype, value});
        }
        at += 4 + padded;
    }
    return m;
}

bool CheckIntegrity(const Message& m, std::span<const uint8_t> raw, std::span<const uint8_t> key) {
    // The offset is only meaningful if raw is the same bytes that m was decoded from.
    if (m.integrityAt == 0 || m.integrityAt + 4 + kIntegritySize > raw.size()) return false;
    auto covered = Covered(raw, m.integrityAt, kIntegritySize);
    auto mac = Hmac(key, covered);
    // CRYPTO_memcmp takes equally long wherever the bytes differ, so timing does not reveal how
    // much of a MAC matched.
    return CRYPTO_memcmp(mac.data(), raw.data() + m.integrityAt + 4, kIntegritySize) == 0;
}

bool CheckFingerprint(const Message& m, std::span<const uint8_t> raw) {
    // FINGERPRINT has to be the last 8 bytes. The header's length then already includes it, so the
    // CRC can run on raw without the adjusted copy that Covered makes.
    if (m.fingerprintAt == 0 || m.fingerprintAt + 4 + kFingerprintSize != raw.size()) return false;
    uint32_t crc = Crc32(raw.first(m.fingerprintAt)) ^ kFingerprintXor;
    return crc == Get32(raw, m.fingerprintAt + 4);
}

std::array<uint8_t, 16> LongTermKey(std::string_view user, std::string_view realm,
                                    std::string_view password) {
    std::string joined;
    joined.reserve(user.size() + realm.size() + password.size() + 2);
    joined.append(user).append(":").append(realm).append(":").append(password);
    std::array<uint8_t, 16> out{};
    unsigned len = 0;
    EVP_Digest(joined.data(), joined.size(), out.data(), &len, EVP_md5(), nullptr);
    return out;
}

Builder::Builder(Method method, Class cls, const TransactionId& id) {
    bytes_.reserve(128);
    Put16(bytes_, TypeOf(method, cls));
    // A placeholder: the length is not known until Finish writes it.
    Put16(bytes_, 0);
    Put32(bytes_, kMagicCookie);
    bytes_.insert(bytes_.end(), id.begin(), id.end());
}

Builder& Builder::Add(uint16_t type, std::span<const uint8_t> value) {
    size_t len = std::min<size_t>(value.size(), 0xFFFF);
    Put16(bytes_, type);
    // The length is written without padding. As the header is 20 bytes, padding the whole buffer
    // to a multiple of 4 also aligns each attribute.
    Put16(bytes_, static_cast<uint16_t>(len));
    bytes_.insert(bytes_.end(), value.begin(), value.begin() + static_cast<std::ptrdiff_t>(len));
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
    return *this;
}

Builder& Builder::AddString(uint16_t type, std::string_view value) {
    return Add(type, {reinterpret_cast<const uint8_t*>(value.data()), value.size()});
}

Builder& Builder::AddU32(uint16_t type, uint32_t value) {
    std::array<uint8_t, 4> v = {static_cast<uint8_t>(value >> 24),
                                static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
                                static_cast<uint8_t>(value)};
    return Add(type, v);
}

Builder& Builder::AddAddress(uint16_t type, zkm::Endpoint e) {
    uint16_t port = static_cast<uint16_t>(e.port ^ (kMagicCookie >> 16));
    uint32_t ip = e.ip ^ kMagicCookie;
    std::array<uint8_t, 8> v = {0,
                                0x01,
                                static_cast<uint8_t>(port >> 8),
                                static_cast<uint8_t>(port),
                                static_cast<uint8_t>(ip >> 24),
                                static_cast<uint8_t>(ip >> 16),
                                static_cast<uint8_t>(ip >> 8),
                                static_cast<uint8_t>(ip)};
    return Add(type, v);
}

Builder& Builder::AddErrorCode(uint16_t code, std::string_view reason) {
    // Code 401 becomes 4 and 1 after two zero bytes, the form Message::Error reads back.
    std::vector<uint8_t> v = {0, 0, static_cast<uint8_t>(code / 100),
                              static_cast<uint8_t>(code % 100)};
    v.insert(v.end(), reason.begin(), reason.end());
    return Add(attr::ErrorCode, v);
}

Builder& Builder::AddChannel(uint16_t channel) {
    std::array<uint8_t, 4> v = {static_cast<uint8_t>(channel >> 8), static_cast<uint8_t>(channel),
                                0, 0};
    return Add(attr::ChannelNumber, v);
}

Builder& Builder::AddRequestedTransport(uint8_t protocol) {
    std::array<uint8_t, 4> v = {protocol, 0, 0, 0};
    return Add(attr::RequestedTransport, v);
}

// The order is fixed: the MAC covers what was added before it, and the CRC covers the MAC as well.
// Call this once, after the last Add, because it gives the buffer away.
std::vector<uint8_t> Builder::Finish(std::span<const uint8_t> key, bool fingerprint) {
    if (!key.empty()) {
        size_t at = bytes_.size();
        // With no other attributes, at is 20 and the MAC sees length 24, although the real header
        // still holds 0.
        auto mac = Hmac(key, Covered(bytes_, at, kIntegritySize));
        Add(attr::MessageIntegrity, mac);
    }
    if (fingerprint) {
        size_t at = bytes_.size();
        // The CRC must see the final length, because CheckFingerprint runs over the header as
        // received. For 44 bytes so far this is 44 + 4 + 4 - 20 = 32.
        Set16(bytes_, 2, static_cast<uint16_t>(at + 4 + kFingerprintSize - kHeaderSize));
        uint32_t crc = Crc32(bytes_) ^ kFingerprintXor;
        Put16(bytes_, attr::Fingerprint);
        Put16(bytes_, kFingerprintSize);
        Put32(bytes_, crc);
    }
    Set16(bytes_, 2, static_cast<uint16_t>(bytes_.size() - kHeaderSize));
    // A member is not moved implicitly on return; without std::move the buffer would be copied.
    return std::move(bytes_);
}

std::vector<uint8_t> EncodeChannelData(uint16_t channel, std::span<const uint8_t> data,
                                       bool padToFour) {
    std::vector<uint8_t> out;
    size_t len = std::min<size_t>(data.size(), kMaxChannelData);
    out.reserve(4 + len + 3);
    Put16(out, channel);
    // The length leaves out the padding, so that the receiver can tell it from data.
    Put16(out, static_cast<uint16_t>(len));
    out.insert(out.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(len));
    if (padToFour)
        while (out.size() % 4 != 0) out.push_back(0);
    return out;
}

std::optional<ChannelData> DecodeChannelData(std::span<const uint8_t> bytes) {
    if (bytes.size() < 4) return std::nullopt;
    uint16_t channel = Get16(bytes, 0);
    if (channel < kFirstChannel || channel > kLastChannel) return std::nullopt;
    size_t len = Get16(bytes, 2);
    if (len > bytes.size() - 4) return std::nullopt;
    // Up to three bytes of padding, as a TCP frame carries; no more.
    size_t padded = (len + 3) & ~size_t{3};
    // With len 5, inputs of 9 to 12 bytes pass and 13 fail.
    if (bytes.size() - 4 > padded) return std::nullopt;
    return ChannelData{channel, bytes.subspan(4, len)};
}

bool IsTurnTraffic(std::span<const uint8_t> bytes) {
    // The size test runs first so that the reads behind it stay in range. Attributes are not
    // examined, so Decode may still refuse the message.
    if (bytes.size() >= kHeaderSize && (bytes[0] & 0xC0) == 0 && Get32(bytes, 4) == kMagicCookie &&
        Get16(bytes, 2) + kHeaderSize == bytes.size())
        return true;
    return DecodeChannelData(bytes).has_value();
}

void StreamReader::Append(std::span<const uint8_t> bytes) {
    if (broken_) return;
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

// An empty result means either that more bytes are needed or that the stream is broken; broken()
// tells them apart. One Append can complete several frames, so call this until it returns nullopt.
std::optional<std::vector<uint8_t>> StreamReader::Next() {
    if (broken_) return std::nullopt;
    std::span<const uint8_t> rest(buffer_.data() + start_, buffer_.size() - start_);
    if (rest.size() < 4) return std::nullopt;
    auto length = DeclaredLength(rest);
    // The limit equals the largest ChannelData frame, 65539 bytes, so only a STUN length can
    // exceed it.
    if (!length || *length > kMaxChannelData + 4) {
        broken_ = true;
        buffer_.clear();
        start_ = 0;
        return std::nullopt;
    }
    // A 9-byte frame takes 12 bytes on the stream. Waiting for the padding too keeps start_ on the
    // next frame's header.
    size_t padded = (*length + 3) & ~size_t{3};
    if (rest.size() < padded) return std::nullopt;
    // Copied before the buffer is cleared or erased below, which would leave rest dangling.
    std::vector<uint8_t> frame(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(*length));
    // Moving the offset is cheap, while erasing shifts all unread bytes, so that is put off until
    // more than 65536 bytes are consumed.
    start_ += padded;
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    } else if (start_ > 65536) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    return frame;
}

void StreamReader::Reset() {
    buffer_.clear();
    start_ = 0;
    // Without this, Append and Next would go on refusing work after a bad frame.
    broken_ = false;
}

}  // namespace rt::turn
