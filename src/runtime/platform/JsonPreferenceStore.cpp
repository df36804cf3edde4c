/*
 * Loads preferences from a JSON file into an in-memory store, serves reads and changes from that
 * store, and writes it all back on Flush. Loading runs once, in the constructor, and either
 * accepts the whole file or passes it to SetAside, which leaves the store empty. Changes reach the
 * disk only through a successful Flush, so callers must flush before the object goes away.
 */
#include "runtime/platform/JsonPreferenceStore.h"

#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "runtime/core/Log.h"
#include "runtime/platform/AtomicFile.h"

namespace rt {
namespace {

// nlohmann prefixes its messages with an exception id that means nothing to a player.
std::string PlainParseError(const std::string& what) {
    auto close = what.find("] ");
    return close == std::string::npos ? what : what.substr(close + 2);
}

// Converts one JSON value to a preference, or explains why it cannot be one.
bool ToPreference(const std::string& key, const nlohmann::json& v, PreferenceValue& out,
                  std::string& problem) {
    // Held as 64-bit values so the comparisons below happen before any narrowing.
    constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    if (v.is_string()) {
        out = v.get<std::string>();
        return true;
    }
    // Must come before the signed test, which also accepts unsigned numbers. Read as signed,
    // 18446744073709551615 would become -1 and pass the range check. Here 2147483647 is accepted
    // and 2147483648 is refused.
    if (v.is_number_unsigned()) {
        uint64_t u = v.get<uint64_t>();
        if (u <= static_cast<uint64_t>(kMax)) {
            out = static_cast<int32_t>(u);
            return true;
        }
        problem = "key \"" + key + "\" holds " + v.dump() + ", outside the 32-bit integer range";
        return false;
    }
    // Negative numbers arrive here: -2147483648 is accepted and -2147483649 is refused.
    if (v.is_number_integer()) {
        int64_t i = v.get<int64_t>();
        if (i >= kMin && i <= kMax) {
            out = static_cast<int32_t>(i);
            return true;
        }
        problem = "key \"" + key + "\" holds " + v.dump() + ", outside the 32-bit integer range";
        return false;
    }
    // What remains is fractions, objects, arrays, booleans and null. A value written as 3.0 is
    // refused too, since the parser stores it as floating point.
    std::string kind = v.is_number() ? "a number that is not a 32-bit integer"
                     : v.is_object() ? "an object"
                     : v.is_array()  ? "an array"
                                     : "a " + std::string(v.type_name());
    problem = "key \"" + key + "\" holds " + kind +
              ", but only 32-bit integers and strings are allowed";
    return false;
}

}  // namespace

JsonPreferenceStore::JsonPreferenceStore(std::filesystem::path file) : path_(std::move(file)) {
    Load();
}

// Does not flush; changes made since the last successful Flush are lost.
JsonPreferenceStore::~JsonPreferenceStore() = default;

std::filesystem::path JsonPreferenceStore::BadCopyPath() const {
    // Appends to the full name instead of replacing the extension, so prefs.json becomes
    // prefs.json.bad in the same folder.
    std::filesystem::path bad = path_;
    bad += ".bad";
    return bad;
}

void JsonPreferenceStore::Load() {
    std::error_code ec;
    if (!std::filesystem::exists(path_, ec)) return;  // first run: nothing saved yet

    std::string bytes, error;
    if (!ReadWholeFile(path_, bytes, error)) {
        SetAside(error);
        return;
    }
    nlohmann::json doc;
    try {
        // An empty file is not valid JSON, so it lands in the handler below and is set aside,
        // unlike a missing file.
        doc = nlohmann::json::parse(bytes);
    } catch (const nlohmann::json::parse_error& e) {
        SetAside("not valid JSON: " + PlainParseError(e.what()));
        return;
    }
    if (!doc.is_object()) {
        SetAside("the top level is " + std::string(doc.type_name()) + ", not an object");
        return;
    }
    // All or nothing: a half-applied file would mix a player's settings with defaults in
    // ways nobody chose.
    MemoryPreferenceStore loaded;
    // The first value that cannot be converted ends the load, and the entries already collected in
    // `loaded` are discarded with it.
    for (const auto& [key, value] : doc.items()) {
        PreferenceValue pv;
        std::string problem;
        if (!ToPreference(key, value, pv, problem)) {
            SetAside(problem);
            return;
        }
        if (const int32_t* i = std::get_if<int32_t>(&pv)) {
            loaded.SetInt(key, *i);
        } else {
            loaded.SetString(key, std::get<std::string>(pv));
        }
    }
    // Reached only when every entry was converted.
    values_ = std::move(loaded);
}

void JsonPreferenceStore::SetAside(const std::string& problem) {
    values_.Clear();
    const std::filesystem::path bad = BadCopyPath();
    std::error_code ec;
    std::string kept;
    // A directory or other special file at this path is left where it is, and the notice then says
    // nothing about a kept copy.
    if (std::filesystem::is_regular_file(path_, ec)) {
        std::filesystem::rename(path_, bad, ec);  // replaces an older .bad
        kept = ec ? "; it could not be moved aside (" + ec.message() + ") and will be overwritten"
                  : "; the unreadable file was kept as " + bad.string();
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
}
void JsonPreferenceStore::SetString(const std::string& key, const std::string& value) {
    values_.SetString(key, value);
}
void JsonPreferenceStore::DeleteKey(const std::string& key) { values_.DeleteKey(key); }

bool JsonPreferenceStore::RenameFile(const std::filesystem::path& from,
                                     const std::filesystem::path& to) {
    // On POSIX systems rename replaces an existing target in one step, so a reader sees either the
    // old file or the new one.
    return std::rename(from.c_str(), to.c_str()) == 0;
}

// Writes the full set of values each time, even if nothing changed; an empty store gives "{}". On
// failure the values stay in memory, so a later call can try again.
bool JsonPreferenceStore::Flush() {
    // Started as an object because a default JSON value is null, which Load would refuse as a top
    // level if there were no entries.
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [key, value] : values_.Entries()) {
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
    std::string error;
    // The rename goes through the virtual RenameFile, so a subclass can replace that step alone.
    // The mode lets the owner write and others read.
    bool ok = WriteFileAtomically(
        path_, bytes, 0644, error,
        [this](const std::filesystem::path& from, const std::filesystem::path& to) {
            return RenameFile(from, to);
        });
    if (!ok) Log::Notice("Could not save preferences to " + path_.string() + ": " + error);
    return ok;
}

}  // namespace rt
