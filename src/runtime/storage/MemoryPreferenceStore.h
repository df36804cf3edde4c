#pragma once
#include <map>

#include "runtime/storage/PreferenceStore.h"

namespace rt {

// Preferences that live only in memory: for tests, and the value table behind the file
// store. Flush always succeeds and is counted, so a test can check that a caller saved.
class MemoryPreferenceStore : public PreferenceStore {
  public:
    int GetInt(const std::string& key) const override;
    std::string GetString(const std::string& key) const override;
    bool HasKey(const std::string& key) const override;
    void SetInt(const std::string& key, int32_t value) override;
    void SetString(const std::string& key, const std::string& value) override;
    void DeleteKey(const std::string& key) override;
    bool Flush() override;

    int FlushCount() const { return flushCount_; }
    const std::map<std::string, PreferenceValue>& Entries() const { return entries_; }
    void Clear() { entries_.clear(); }

  private:
    std::map<std::string, PreferenceValue> entries_;
    int flushCount_ = 0;
};

}  // namespace rt
