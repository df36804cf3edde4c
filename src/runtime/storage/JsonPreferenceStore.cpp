#include "runtime/storage/JsonPreferenceStore.h"

#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "runtime/core/JsonText.h"
#include "runtime/core/Log.h"
#include "runtime/storage/AtomicFile.h"
#include "runtime/storage/ProfileLock.h"

namespace rt {
namespace {

// Like the rest of the profile, preferences are the player's own business.
constexpr mode_t kPrefsMode = 0600;

// Converts one JSON value to a preference, or explains why it cannot be one.
bool ToPreference(const std::string& key, const nlohmann::json& v, PreferenceValue& out,
                  std::string& problem) {
    constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    if (v.is_string()) {
        out = v.get<std::string>();
        return true;
    }
    if (v.is_number_unsigned()) {
        uint64_t u = v.get<uint64_t>();
        if (u <= static_cast<uint64_t>(kMax)) {
            out = static_cast<int32_t>(u);
            return true;
        }
        problem = "key \"" + key + "\" holds " + v.dump() + ", outside the 32-bit integer range";
        return false;
    }
    if (v.is_number_integer()) {
        int64_t i = v.get<int64_t>();
        if (i >= kMin && i <= kMax) {
            out = static_cast<int32_t>(i);
            return true;
        }
        problem = "key \"" + key + "\" holds " + v.dump() + ", outside the 32-bit integer range";
        return false;
    }
    std::string kind = v.is_number()   ? "a number that is not a 32-bit integer"
                       : v.is_object() ? "an object"
                       : v.is_array()  ? "an array"
                                       : "a " + std::string(v.type_name());
    problem =
        "key \"" + key + "\" holds " + kind + ", but only 32-bit integers and strings are allowed";
    return false;
}

void Put(MemoryPreferenceStore& store, const std::string& key, const PreferenceValue& value) {
    if (const int32_t* i = std::get_if<int32_t>(&value)) {
        store.SetInt(key, *i);
    } else {
        store.SetString(key, std::get<std::string>(value));
    }
}

// Reads a preference file as a whole; all or nothing, since a half-applied file would mix a
// player's settings with defaults in ways nobody chose.
ReadStatus ReadPreferences(const std::filesystem::path& file, MemoryPreferenceStore& out,
                           std::string& problem) {
    std::string bytes;
    const ReadStatus status = ReadProfileFile(file, bytes, problem);
    if (status != ReadStatus::Ok) return status;
    nlohmann::json doc;
    const JsonParseResult parsed = ParseJson(bytes, doc);
    if (!parsed.ok) {
        problem = parsed.tooDeep ? parsed.error : "not valid JSON: " + parsed.error;
        return ReadStatus::Failed;
    }
    if (!doc.is_object()) {
        problem = "the top level is " + std::string(doc.type_name()) + ", not an object";
        return ReadStatus::Failed;
    }
    MemoryPreferenceStore loaded;
    for (const auto& [key, value] : doc.items()) {
        PreferenceValue pv;
        if (!ToPreference(key, value, pv, problem)) return ReadStatus::Failed;
        Put(loaded, key, pv);
    }
    out = std::move(loaded);
    return ReadStatus::Ok;
}

}  // namespace

JsonPreferenceStore::JsonPreferenceStore(std::filesystem::path file) : path_(std::move(file)) {
    Load();
}

JsonPreferenceStore::~JsonPreferenceStore() = default;

std::filesystem::path JsonPreferenceStore::BadCopyPath() const {
    std::filesystem::path bad = path_;
    bad += ".bad";
    return bad;
}

void JsonPreferenceStore::Load() {
    std::string problem;
    if (ReadPreferences(path_, values_, problem) == ReadStatus::Failed) SetAside(problem);
}

void JsonPreferenceStore::SetAside(const std::string& problem) {
    values_.Clear();
    const std::filesystem::path bad = BadCopyPath();
    std::error_code ec;
    std::string kept;
    const std::filesystem::file_status st = std::filesystem::symlink_status(path_, ec);
    // A link is moved aside as a link; what it points to is never touched.
    if (std::filesystem::is_regular_file(st) || std::filesystem::is_symlink(st)) {
        std::filesystem::rename(path_, bad, ec);  // replaces an older .bad
        kept = ec ? "; it could not be moved aside (" + ec.message() + ") and will be overwritten"
                  : "; the unreadable file was kept as " + bad.string();
    } else {
        kept = "; it will be replaced by a regular file on the next save";
    }
    Log::Notice("Preference file " + path_.string() + " is unreadable (" + problem +
                "); starting with default preferences" + kept);
}

int JsonPreferenceStore::GetInt(const std::string& key) const { return values_.GetInt(key); }
std::string JsonPreferenceStore::GetString(const std::string& key) const {
    return values_.GetString(key);
}
bool JsonPreferenceStore::HasKey(const std::string& key) const { return values_.HasKey(key); }
void JsonPreferenceStore::SetInt(const std::string& key, int32_t value) {
    values_.SetInt(key, value);
    pending_[key] = PreferenceValue(value);
}
void JsonPreferenceStore::SetString(const std::string& key, const std::string& value) {
    values_.SetString(key, value);
    pending_[key] = PreferenceValue(value);
}
void JsonPreferenceStore::DeleteKey(const std::string& key) {
    values_.DeleteKey(key);
    pending_[key] = std::nullopt;
}

bool JsonPreferenceStore::RenameFile(const std::filesystem::path& from,
                                     const std::filesystem::path& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool JsonPreferenceStore::SyncFolder(const std::filesystem::path& folder) {
    return SyncFolderToDisk(folder);
}

bool JsonPreferenceStore::Flush() {
    ProfileLock lock(path_.parent_path());

    // What another instance saved since this one read the file stays; only this store's own
    // changes go on top. A file that cannot be read now is replaced by this store's view.
    MemoryPreferenceStore next;
    std::string problem;
    if (ReadPreferences(path_, next, problem) != ReadStatus::Ok) next = values_;
    for (const auto& [key, value] : pending_) {
        if (value) {
            Put(next, key, *value);
        } else {
            next.DeleteKey(key);
        }
    }

    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [key, value] : next.Entries()) {
        if (const int32_t* i = std::get_if<int32_t>(&value)) {
            doc[key] = *i;
        } else {
            doc[key] = std::get<std::string>(value);
        }
    }
    std::string bytes;
    try {
        // Invalid UTF-8 in a string is replaced rather than failing the whole save.
        bytes = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    } catch (const std::exception& e) {
        Log::Notice("Could not save preferences to " + path_.string() + ": " + e.what());
        return false;
    }
    AtomicWriteSteps steps;
    steps.rename = [this](const std::filesystem::path& from, const std::filesystem::path& to) {
        return RenameFile(from, to);
    };
    steps.syncFolder = [this](const std::filesystem::path& folder) { return SyncFolder(folder); };
    std::string message;
    const WriteResult result = WriteFileAtomically(path_, bytes, kPrefsMode, message, steps);
    if (result == WriteResult::Failed) {
        // The changes stay pending, so the next flush tries them again.
        Log::Notice("Could not save preferences to " + path_.string() + ": " + message);
        return false;
    }
    if (result == WriteResult::SavedNotDurable) {
        Log::Notice("Saved preferences to " + path_.string() + ", but " + message);
    }
    values_ = std::move(next);
    pending_.clear();
    return true;
}

}  // namespace rt
