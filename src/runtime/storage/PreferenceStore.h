#pragma once
#include <cstdint>
#include <string>
#include <variant>

namespace rt {

// What one preference holds: a 32-bit integer or a string.
using PreferenceValue = std::variant<int32_t, std::string>;

// Small per-profile key/value settings (volume, last name typed, tutorial seen). Keys are
// case-sensitive. Reading a key that is absent or of the other type gives the neutral value
// rather than an error, so callers can treat "never set" and "reset" alike.
class PreferenceStore {
  public:
    virtual ~PreferenceStore();

    // 0 when the key is absent or holds a string.
    virtual int GetInt(const std::string& key) const = 0;
    // Empty when the key is absent or holds an integer.
    virtual std::string GetString(const std::string& key) const = 0;
    virtual bool HasKey(const std::string& key) const = 0;
    // Setting replaces whatever the key held, whatever its type.
    virtual void SetInt(const std::string& key, int32_t value) = 0;
    virtual void SetString(const std::string& key, const std::string& value) = 0;
    virtual void DeleteKey(const std::string& key) = 0;
    // Makes the current values durable; true when they were written.
    virtual bool Flush() = 0;
};

}  // namespace rt
