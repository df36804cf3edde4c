/*
 * Holds settings in three JSON layers, shipped defaults, the user's file and command-line style
 * overrides, and answers lookups from their merge. Each load or override changes its own layer and
 * then calls Rebuild, so overrides beat the user file and the user file beats the defaults
 * whatever order they were loaded in. The getters go through Find on the merged tree and return
 * the caller's fallback when a key is missing or holds an unsuitable type.
 */
#include "runtime/platform/Config.h"

#include <limits>
#include <system_error>

#include "runtime/core/Log.h"
#include "runtime/platform/AtomicFile.h"

namespace rt {
namespace {

// nlohmann's messages open with a bracketed tag such as "[json.exception.parse_error.101] ";
// cutting after the first "] " leaves the readable part.
std::string PlainParseError(const std::string& what) {
    auto close = what.find("] ");
    return close == std::string::npos ? what : what.substr(close + 2);
}

// Splits "a.b.c"; false when any segment is empty.
bool SplitKey(std::string_view dotted, std::vector<std::string>& parts) {
    parts.clear();
    size_t start = 0;
    while (true) {
        size_t dot = dotted.find('.', start);
        // For "a.b" the first pass takes "a" and moves start to 2, the second finds no dot and
        // takes the rest. For "a." start equals the length, which substr allows, and the empty
        // segment is rejected.
        std::string_view segment = dotted.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (segment.empty()) return false;
        parts.emplace_back(segment);
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

// Objects merge key by key; anything else, arrays and null included, replaces the base value
// whole. {"w":800,"h":600} under {"w":1024} gives {"w":1024,"h":600}. Base must be an object,
// since indexing another type by key throws.
void MergeInto(nlohmann::json& base, const nlohmann::json& over) {
    for (const auto& [key, value] : over.items()) {
        auto it = base.find(key);
        if (value.is_object() && it != base.end() && it->is_object()) {
            MergeInto(*it, value);
        } else {
            base[key] = value;
        }
    }
}

}  // namespace

Config::Config()
    : defaults_(nlohmann::json::object()),
      user_(nlohmann::json::object()),
      flags_(nlohmann::json::object()),
      merged_(nlohmann::json::object()) {}

bool Config::ReadLayer(const std::filesystem::path& file, bool required, nlohmann::json& layer) {
    // Emptied first, so each failure below leaves an empty object and drops what an earlier load
    // put there.
    layer = nlohmann::json::object();
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        if (required) Log::Notice("Config file " + file.string() + " is missing; using built-in values");
        return false;
    }
    const std::string fallback = required ? "using built-in values" : "using the shipped defaults";
    std::string bytes, error;
    if (!ReadWholeFile(file, bytes, error)) {
        Log::Notice("Config file " + file.string() + " is unreadable (" + error + "); ignoring it and " +
                    fallback);
        return false;
    }
    // Parsed into a local, so the layer takes over the document only once it is known to be an
    // object, as merging needs.
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(bytes);
    } catch (const nlohmann::json::parse_error& e) {
        Log::Notice("Config file " + file.string() + " is not valid JSON (" +
                    PlainParseError(e.what()) + "); ignoring it and " + fallback);
        return false;
    }
    if (!doc.is_object()) {
        Log::Notice("Config file " + file.string() + " must hold a JSON object but holds " +
                    (doc.is_array() ? std::string("an array") : "a " + std::string(doc.type_name())) +
                    "; ignoring it and " + fallback);
        return false;
    }
    layer = std::move(doc);
    return true;
}

bool Config::LoadDefaults(const std::filesystem::path& file) {
    bool ok = ReadLayer(file, true, defaults_);
    // Runs after a failed read too, because ReadLayer has already emptied the layer.
    Rebuild();
    return ok;
}

bool Config::LoadUserFile(const std::filesystem::path& file) {
    bool ok = ReadLayer(file, false, user_);
    Rebuild();
    return ok;
}

bool Config::ApplyOverride(std::string_view flag, std::string* error) {
    auto fail = [&](std::string message) {
        if (error != nullptr) *error = std::move(message);
        return false;
    };
    // The first '=' splits, so a value may contain more: "a.b=x=y" sets a.b to "x=y".
    const size_t eq = flag.find('=');
    if (eq == std::string_view::npos) {
        return fail("Override \"" + std::string(flag) +
                    "\" has no '='; write it as key=value, for example window.fullscreen=false");
    }
    const std::string_view key = flag.substr(0, eq);
    const std::string text(flag.substr(eq + 1));
    std::vector<std::string> parts;
    if (!SplitKey(key, parts)) {
        return fail("Override \"" + std::string(flag) +
                    "\" has an empty key or key segment before '='; write it as key=value");
    }
    // The value is read as JSON without throwing, so false becomes a boolean and 12 a number. Text
    // that is not JSON, such as hello, is kept as a string; writing "12" with its quotes keeps
    // digits a string.
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) value = text;

    nlohmann::json* node = &flags_;
    // Walks to the parent of the last segment, creating objects on the way. A plain value in the
    // path gives way: after "a=1", "a.b=2" turns a into an object holding b.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        nlohmann::json& child = (*node)[parts[i]];
        if (!child.is_object()) child = nlohmann::json::object();
        node = &child;
    }
    (*node)[parts.back()] = std::move(value);
    Rebuild();
    return true;
}

bool Config::Load(const std::filesystem::path& defaultsFile, const std::filesystem::path& userFile,
                  const std::vector<std::string>& overrides) {
    bool ok = LoadDefaults(defaultsFile);
    if (!userFile.empty()) {
        std::error_code ec;
        bool present = std::filesystem::exists(userFile, ec);
        // A missing user file is no failure, but one that exists and cannot be used is. The load
        // stands before "&& ok" so that failed defaults do not skip it.
        ok = (LoadUserFile(userFile) || !present) && ok;
    }
    for (const auto& flag : overrides) {
        std::string error;
        if (!ApplyOverride(flag, &error)) {
            Log::Notice(error);
            // A bad override is logged and the rest still apply.
            ok = false;
        }
    }
    return ok;
}

// Starts again from a copy of the defaults, so values from a replaced layer do not linger.
// Pointers from Find do not survive this.
void Config::Rebuild() {
    merged_ = defaults_;
    MergeInto(merged_, user_);
    MergeInto(merged_, flags_);
}

// Descends one object per segment and gives null for a malformed key, a missing one, or a path
// that runs through a non-object, so array elements cannot be addressed. A key holding JSON null
// is still found.
const nlohmann::json* Config::Find(std::string_view dottedKey) const {
    std::vector<std::string> parts;
    if (!SplitKey(dottedKey, parts)) return nullptr;
    const nlohmann::json* node = &merged_;
    for (const auto& key : parts) {
        if (!node->is_object()) return nullptr;
        auto it = node->find(key);
        if (it == node->end()) return nullptr;
        node = &*it;
    }
    return node;
}

bool Config::Has(std::string_view dottedKey) const { return Find(dottedKey) != nullptr; }

std::string Config::GetString(std::string_view dottedKey, std::string_view fallback) const {
    const nlohmann::json* v = Find(dottedKey);
    if (v == nullptr) return std::string(fallback);
    if (v->is_string()) return v->get<std::string>();
    // Numbers and booleans come back as their JSON text, such as "5" or "true".
    if (v->is_number() || v->is_boolean()) return v->dump();
    return std::string(fallback);
}

int Config::GetInt(std::string_view dottedKey, int fallback) const {
    const nlohmann::json* v = Find(dottedKey);
    if (v == nullptr) return fallback;
    // is_number_integer is true for unsigned values too, so they are handled first;
    // 18446744073709551615 read as int64_t would turn into -1 and pass the range check. Values
    // outside int, such as 3000000000, and fractions such as 2.5 give the fallback.
    if (v->is_number_unsigned()) {
        uint64_t u = v->get<uint64_t>();
        return u <= static_cast<uint64_t>(std::numeric_limits<int>::max()) ? static_cast<int>(u)
                                                                            : fallback;
    }
    if (v->is_number_integer()) {
        int64_t i = v->get<int64_t>();
        return (i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max())
                   ? static_cast<int>(i)
                   : fallback;
    }
    return fallback;
}

// No conversion: 1 or the string "true" gives the fallback.
bool Config::GetBool(std::string_view dottedKey, bool fallback) const {
    const nlohmann::json* v = Find(dottedKey);
    return (v != nullptr && v->is_boolean()) ? v->get<bool>() : fallback;
}

std::vector<std::string> Config::GetStringList(std::string_view dottedKey,
                                               const std::vector<std::string>& fallback) const {
    const nlohmann::json* v = Find(dottedKey);
    if (v == nullptr || !v->is_array()) return fallback;
    std::vector<std::string> out;
    for (const auto& item : *v) {
        // Other items are skipped, so ["a",1,"b"] gives a and b. An array with no strings gives an
        // empty list, not the fallback.
        if (item.is_string()) out.push_back(item.get<std::string>());
    }
    return out;
}

}  // namespace rt
