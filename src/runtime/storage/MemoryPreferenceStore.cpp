#include "runtime/storage/MemoryPreferenceStore.h"

namespace rt {

int MemoryPreferenceStore::GetInt(const std::string& key) const {
    auto it = entries_.find(key);
    if (it == entries_.end()) return 0;
    const int32_t* v = std::get_if<int32_t>(&it->second);
    return v != nullptr ? *v : 0;
}

std::string MemoryPreferenceStore::GetString(const std::string& key) const {
    auto it = entries_.find(key);
    if (it == entries_.end()) return {};
    const std::string* v = std::get_if<std::string>(&it->second);
    return v != nullptr ? *v : std::string();
}

bool MemoryPreferenceStore::HasKey(const std::string& key) const {
    return entries_.find(key) != entries_.end();
}

void MemoryPreferenceStore::SetInt(const std::string& key, int32_t value) { entries_[key] = value; }

void MemoryPreferenceStore::SetString(const std::string& key, const std::string& value) {
    entries_[key] = value;
}

void MemoryPreferenceStore::DeleteKey(const std::string& key) { entries_.erase(key); }

bool MemoryPreferenceStore::Flush() {
    ++flushCount_;
    return true;
}

}  // namespace rt
