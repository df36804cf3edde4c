/*
 * Turns numbers, short strings and rotations into a little-endian byte stream and reads them back.
 * The writer's wider calls are built on its single-byte append, and the reader mirrors each of
 * them, so both ends must make matching calls in the same order because no type tags are written.
 * Reader calls share a position and a sticky failure flag: after a short read, later reads yield
 * zero or empty values, so a caller can read a whole message and check for failure afterwards.
 */
#include "runtime/net/NetCodec.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "master/MasterProtocol.h"

namespace rt {

namespace {
constexpr float kRotRange = 0.70710678f;  // the three smaller components lie within ±1/√2
constexpr uint32_t kRotSteps = 1023;
}  // namespace

void ByteWriter::U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
}
void ByteWriter::U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
}
void ByteWriter::U64(uint64_t v) {
    for (int i = 0; i < 8; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
}
// Seven bits go out per byte, lowest first, with the high bit marking that more follow: 300
// becomes 0xac, 0x02.
void ByteWriter::VarU32(uint32_t v) {
    while (v >= 0x80) {
        U8(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    U8(static_cast<uint8_t>(v));
}
void ByteWriter::VarI32(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    // Zigzag mapping keeps small negatives short: -1 becomes 1, 1 becomes 2 and -3 becomes 5.
    VarU32((u << 1) ^ (v < 0 ? 0xffffffffu : 0u));
}
void ByteWriter::F32(float v) { U32(std::bit_cast<uint32_t>(v)); }
void ByteWriter::F64(double v) { U64(std::bit_cast<uint64_t>(v)); }
void ByteWriter::Str8(std::string_view s) {
    // The length prefix is one byte, so anything past 255 bytes is dropped; the limit counts
    // bytes, not characters.
    const size_t n = std::min<size_t>(s.size(), 255);
    U8(static_cast<uint8_t>(n));
    bytes_.insert(bytes_.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
}

void ByteWriter::PackedRotation(Quaternion q) {
    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // The negated comparison also catches NaN, which would pass a plain `len <= 1e-6f` test.
    if (!(len > 1e-6f) || !std::isfinite(len))
        q = IdentityRotation();
    else
        q = Quaternion(q.w / len, q.x / len, q.y / len, q.z / len);
    const float c[4] = {q.x, q.y, q.z, q.w};
    int largest = 0;
    for (int i = 1; i < 4; ++i) {
        if (std::fabs(c[i]) > std::fabs(c[largest])) largest = i;
    }
    // q and -q are the same rotation: make the dropped component positive.
    const float sign = c[largest] < 0 ? -1.0f : 1.0f;
    // The low two bits hold the dropped component's index in x, y, z, w order; the other three
    // follow in that order, ten bits each.
    uint32_t packed = static_cast<uint32_t>(largest);
    int shift = 2;
    for (int i = 0; i < 4; ++i) {
        if (i == largest) continue;
        const float v = std::clamp(c[i] * sign, -kRotRange, kRotRange);
        // Maps the range onto 0..1023. Zero lands on 511.5 and rounds to 512, which reads back as
        // about 0.0007, so even the identity does not survive exactly.
        const auto step =
            static_cast<uint32_t>(std::lround((v + kRotRange) / (2 * kRotRange) * kRotSteps));
        packed |= step << shift;
        shift += 10;
    }
    U32(packed);
}

bool ByteReader::Need(size_t n) {
    // Comparing against the bytes left avoids the overflow that `pos_ + n` could have.
    if (failed_ || data_.size() - pos_ < n) {
        failed_ = true;
        return false;
    }
    return true;
}
uint8_t ByteReader::U8() { return Need(1) ? data_[pos_++] : 0; }
uint16_t ByteReader::U16() {
    if (!Need(2)) return 0;
    const auto v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
}
uint32_t ByteReader::U32() {
    if (!Need(4)) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(data_[pos_ + i]) << (8 * i);
    pos_ += 4;
    return v;
}
uint64_t ByteReader::U64() {
    if (!Need(8)) return 0;
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(data_[pos_ + i]) << (8 * i);
    pos_ += 8;
    return v;
}
uint32_t ByteReader::VarU32() {
    uint32_t v = 0;
    for (int i = 0; i < 5; ++i) {
        const uint8_t b = U8();
        if (failed_) return 0;
        // The fifth byte may only carry the top four bits.
        if (i == 4 && b > 0x0f) {
            failed_ = true;
            return 0;
        }
        v |= static_cast<uint32_t>(b & 0x7f) << (7 * i);
        if ((b & 0x80) == 0) return v;
    }
    failed_ = true;
    return 0;
}
int32_t ByteReader::VarI32() {
    const uint32_t u = VarU32();
    return static_cast<int32_t>((u >> 1) ^ (0u - (u & 1u)));
}
float ByteReader::F32() { return std::bit_cast<float>(U32()); }
double ByteReader::F64() { return std::bit_cast<double>(U64()); }
std::string ByteReader::Str8() {
    const uint8_t n = U8();
    // A failed read and a genuinely empty string both return empty; only the failure flag tells
    // them apart.
    if (!Need(n)) return {};
    std::string s(reinterpret_cast<const char*>(data_.data() + pos_), n);
    pos_ += n;
    return s;
}

bool ByteReader::PackedRotation(Quaternion& out) {
    const uint32_t packed = U32();
    if (failed_) return false;
    const auto largest = static_cast<int>(packed & 3u);
    float c[4] = {0, 0, 0, 0};
    float sum = 0;
    int shift = 2;
    for (int i = 0; i < 4; ++i) {
        if (i == largest) continue;
        const uint32_t step = (packed >> shift) & 0x3ffu;
        shift += 10;
        if (step > kRotSteps) return false;
        c[i] = static_cast<float>(step) / kRotSteps * (2 * kRotRange) - kRotRange;
        sum += c[i] * c[i];
    }
    // Three steps of 1023 would sum to about 1.5, which no unit quaternion can have. This
    // rejection leaves `out` untouched and does not set the failure flag, so the return value must
    // be checked.
    if (sum > 1.0f + 1e-4f) return false;
    // The tolerance above lets the sum slightly exceed 1, so the clamp keeps the square root from
    // yielding NaN.
    c[largest] = std::sqrt(std::max(0.0f, 1.0f - sum));
    out = Quaternion(c[3], c[0], c[1], c[2]);
    return true;
}

// One strict check serves the peer protocol and the master protocol alike.
bool IsValidUtf8(std::string_view s) { return zkm::IsValidUtf8(s); }

// Passing an earlier result as the seed continues that hash over more text; empty text returns the
// seed unchanged.
uint64_t Fnv1a64(std::string_view text, uint64_t seed) {
    uint64_t h = seed;
    for (const char ch : text) {
        // The unsigned cast keeps bytes above 0x7f from sign-extending, so the hash is the same
        // whether or not `char` is signed.
        h ^= static_cast<uint8_t>(ch);
        h *= 0x100000001b3ull;
    }
    return h;
}

}  // namespace rt
