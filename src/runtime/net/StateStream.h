#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "runtime/net/RemoteCallCatalogue.h"

namespace rt {

// The stream an observed component writes on its owner and reads elsewhere. The same
// function does both: each Serialize either records the field or replaces it by the one
// received. A read whose type differs from what arrived leaves the field alone and marks the
// stream failed.
class StateStream {
  public:
    static StateStream Writer() { return StateStream(true, {}); }
    static StateStream Reader(std::vector<StreamValue> values) {
        return StateStream(false, std::move(values));
    }

    bool isWriting() const { return writing_; }
    bool isReading() const { return !writing_; }
    bool ok() const { return ok_; }

    void Serialize(Vector3& v) { Field(v); }
    void Serialize(Quaternion& q) { Field(q); }
    void Serialize(int32_t& i) { Field(i); }
    void Serialize(uint16_t& c) { Field(c); }

    const std::vector<StreamValue>& values() const { return values_; }

  private:
    StateStream(bool writing, std::vector<StreamValue> values)
        : writing_(writing), values_(std::move(values)) {}
    template <class T>
    void Field(T& v) {
        if (writing_) {
            values_.emplace_back(v);
            return;
        }
        if (next_ >= values_.size() || !std::holds_alternative<T>(values_[next_])) {
            ok_ = false;
            return;
        }
        v = std::get<T>(values_[next_++]);
    }

    bool writing_;
    bool ok_ = true;
    size_t next_ = 0;
    std::vector<StreamValue> values_;
};

// The component an identity observes. `StreamName` picks the declared field layout.
class StreamObserved {
  public:
    virtual ~StreamObserved() = default;
    virtual std::string_view StreamName() const = 0;
    // `timestamp` is the sender's network time at writing (this device's when writing).
    virtual void OnSerializeNetworkView(StateStream& stream, double timestamp) = 0;
};

}  // namespace rt
