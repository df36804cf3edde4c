#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/MathTypes.h"

namespace rt {

// Little-endian, byte-oriented writer for everything that goes to a peer. Integers that are
// usually small (ids, gauges) are written as zig-zag varints.
class ByteWriter {
  public:
    void U8(uint8_t v) { bytes_.push_back(v); }
    void U16(uint16_t v);
    void U32(uint32_t v);
    void U64(uint64_t v);
    void VarU32(uint32_t v);
    void VarI32(int32_t v);
    void F32(float v);
    void F64(double v);
    // A string of at most 255 bytes: its length in one byte, then the bytes.
    void Str8(std::string_view s);
    void Bytes(std::span<const uint8_t> b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
    // A rotation in 32 bits: the index of the largest component and the other three at
    // 10 bits each (its sign is folded into the others).
    void PackedRotation(Quaternion q);

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t> Take() { return std::move(bytes_); }
    void Clear() { bytes_.clear(); }
    size_t size() const { return bytes_.size(); }

  private:
    std::vector<uint8_t> bytes_;
};

// The matching reader. A read past the end sets `failed` and yields zeros; callers check
// `ok()` once at the end rather than after every field.
class ByteReader {
  public:
    explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}
    uint8_t U8();
    uint16_t U16();
    uint32_t U32();
    uint64_t U64();
    uint32_t VarU32();
    int32_t VarI32();
    float F32();
    double F64();
    std::string Str8();
    // False when the packed form does not describe a rotation (its three components have a
    // squared length above one).
    bool PackedRotation(Quaternion& out);

    bool ok() const { return !failed_; }
    void Fail() { failed_ = true; }
    bool AtEnd() const { return pos_ == data_.size(); }
    size_t remaining() const { return data_.size() - pos_; }

  private:
    bool Need(size_t n);
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    bool failed_ = false;
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view s);

// 64-bit FNV-1a, used for the catalogue's fingerprint.
uint64_t Fnv1a64(std::string_view text, uint64_t seed = 0xcbf29ce484222325ull);

}  // namespace rt
