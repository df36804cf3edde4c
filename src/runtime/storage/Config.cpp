/*
 * Builds one settings document from three JSON layers and answers typed lookups in it. Loading a
 * file or applying an override changes one kept layer (defaults_, user_ or flags_) and then calls
 * Rebuild, which lays the layers over one another into merged_, the document the getters read
 * through Find. The defaults layer doubles as the schema: where it holds a key, MergeChecked
 * compares the incoming value with it through Fits and leaves out one of the wrong type. Because
 * the merge is redone from the kept layers, they can arrive in any order.
 */
#include "runtime/storage/Config.h"

#include <limits>
#include <system_error>

#include "runtime/core/JsonText.h"
#include "runtime/core/Log.h"
#include "runtime/core/TextFile.h"

namespace rt {
namespace {

constexpr size_t kMaxConfigBytes = size_t{1} << 20;

// Splits "a.b.c"; false when any segment is empty.
bool SplitKey(std::string_view dotted, std::vector<std::string>& parts) {
    // For "a.b" the first pass takes "a" and moves start to 2; the second finds no further dot,
    // takes "b" and returns true. "a." fails because start then equals the length and the last
    // segment is empty. After a failure, parts may hold the segments read so far, so callers use
    // it only on true.
    parts.clear();
    size_t start = 0;
    while (true) {
        size_t dot = dotted.find('.', start);
        std::string_view segment =
            dotted.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (segment.empty()) return false;
        parts.emplace_back(segment);
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

// What a value must be to stand where the shipped defaults hold `expected`. A float default
// takes an integer; a command-line flag is text, so a flag's whole value may be a number or
// true/false where text is wanted (it reads as its spelling). Inside a list, written as JSON,
// items must have the type itself.
bool Fits(const nlohmann::json& expected, const nlohmann::json& value, bool fromFlag) {
    // A null default names the key without fixing a type, so it takes whatever comes.
    if (expected.is_null()) return true;
    if (expected.is_number_float()) return value.is_number();
    // The reverse of the float case is refused: with a default of 4, a value of 4.5 does not fit,
    // since GetInt could not read it.
    if (expected.is_number()) return value.is_number_integer() || value.is_number_unsigned();
    if (expected.is_string())
        return value.is_string() || (fromFlag && (value.is_number() || value.is_boolean()));
    if (expected.is_array()) {
        if (!value.is_array()) return false;
        // The first item of the default list stands for the type of its items, so an empty default
        // list gives nothing to check against. An empty incoming list fits either way.
        if (expected.empty()) return true;
        const nlohmann::json& item = expected.front();
        for (const auto& v : value) {
            if (!Fits(item, v, false)) return false;
        }
        return true;
    }
    // Booleans and objects must match in type. For an object this checks only the outside;
    // MergeChecked checks the keys within as it descends.
    return expected.type() == value.type();
}

std::string Plural(const nlohmann::json& v) {
    if (v.is_number_float()) return "numbers";
    if (v.is_number()) return "integers";
    if (v.is_boolean()) return "true/false values";
    if (v.is_string()) return "strings";
    if (v.is_object()) return "objects";
    if (v.is_array()) return "lists";
    return "nulls";
}

// The float test must come before is_number, which is true for floats as well; swapped, a default
// of 1.5 would be described as an integer.
std::string Kind(const nlohmann::json& v) {
    if (v.is_number_float()) return "a number";
    if (v.is_number()) return "an integer";
    if (v.is_boolean()) return "true or false";
    if (v.is_string()) return "a string";
    if (v.is_object()) return "an object";
    if (v.is_array()) return v.empty() ? "a list" : "a list of " + Plural(v.front());
    return "null";
}

// A value as a short phrase for a message.
std::string Shown(const nlohmann::json& v) {
    // The replace handler matters because dump throws on invalid UTF-8 by default, and this text
    // may come from a command line. Longer text is cut to 57 characters plus "...", so the result
    // is at most 60.
    std::string text = v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (text.size() > 60) text = text.substr(0, 57) + "...";
    return text;
}

// A string is shown without JSON quotes, so the message repeats the flag much as it was typed.
std::string FlagText(const std::string& key, const nlohmann::json& value) {
    return key + "=" + (value.is_string() ? value.get<std::string>() : Shown(value));
}

// Lays `over` on `base` key by key. Where the shipped defaults (`schema`) hold a value, a
// value of another type is left out with a problem naming the key and the type expected, so
// the lower layer's value stays in use.
void MergeChecked(nlohmann::json& base, const nlohmann::json& over, const nlohmann::json* schema,
                  const std::string& source, bool fromFlag, const std::string& prefix,
                  std::vector<std::string>& problems) {
    for (const auto& [key, value] : over.items()) {
        // The full dotted path is carried down only for messages; lookups at this level use the
        // bare key.
        const std::string path = prefix.empty() ? key : prefix + "." + key;
        const nlohmann::json* expected = nullptr;
        if (schema != nullptr && schema->is_object()) {
            auto found = schema->find(key);
            if (found != schema->end()) expected = &*found;
        }
        auto it = base.find(key);
        // With a default of 4, the override window.antialiasing=banana arrives as a string, fails
        // Fits, and is reported as "must be an integer; using 4". Skipping it leaves base as the
        // lower layers made it.
        if (expected != nullptr && !Fits(*expected, value, fromFlag)) {
            const std::string kept = it != base.end() ? "using " + Shown(*it) : "leaving it out";
            if (fromFlag) {
                problems.push_back("Override \"" + FlagText(path, value) + "\": \"" + path +
                                   "\" must be " + Kind(*expected) + "; " + kept);
            } else {
                problems.push_back("Config file " + source + ": \"" + path + "\" must be " +
                                   Kind(*expected) + ", not " + Kind(value) + " (" + Shown(value) +
                                   "); " + kept);
            }
            continue;
        }
        // Only two objects are merged. When the defaults do not hold the key, expected is null and
        // everything beneath it is taken unchecked.
        if (value.is_object() && it != base.end() && it->is_object()) {
            MergeChecked(*it, value, expected, source, fromFlag, path, problems);
        } else {
            // Anything else replaces the lower value whole, so a user's list is not joined to the
            // default list.
            base[key] = value;
        }
    }
}

}  // namespace

// A default-constructed json is null, so the layers are made empty objects: merging and lookups
// then work before anything is loaded, and getters return their fallbacks.
Config::Config()
    : defaults_(nlohmann::json::object()),
      user_(nlohmann::json::object()),
      flags_(nlohmann::json::object()),
      merged_(nlohmann::json::object()) {}

bool Config::ReadLayer(const std::filesystem::path& file, bool required, nlohmann::json& layer) {
    // Cleared before reading, so a failed reload drops what an earlier load put in this layer
    // instead of keeping old settings.
    layer = nlohmann::json::object();
    const std::string fallback = required ? "using built-in values" : "using the shipped defaults";
    std::string bytes, error;
    ReadLimits limits;
    limits.maxBytes = kMaxConfigBytes;
    const ReadStatus status = ReadFileWithin(file.string(), bytes, error, limits);
    if (status == ReadStatus::Missing) {
        if (required)
            Log::Notice("Config file " + file.string() + " is missing; using built-in values");
        return false;
    }
    if (status == ReadStatus::Failed) {
        Log::Notice("Config file " + file.string() + " is unreadable (" + error +
                    "); ignoring it and " + fallback);
        return false;
    }
    nlohmann::json doc;
    const JsonParseResult parsed = ParseJson(bytes, doc);
    if (!parsed.ok) {
        Log::Notice("Config file " + file.string() +
                    (parsed.tooDeep ? " cannot be used (" : " is not valid JSON (") + parsed.error +
                    "); ignoring it and " + fallback);
        return false;
    }
    if (!doc.is_object()) {
        Log::Notice(
            "Config file " + file.string() + " must hold a JSON object but holds " +
            (doc.is_array() ? std::string("an array") : "a " + std::string(doc.type_name())) +
            "; ignoring it and " + fallback);
        return false;
    }
    layer = std::move(doc);
    return true;
}

bool Config::LoadDefaults(const std::filesystem::path& file) {
    bool ok = ReadLayer(file, true, defaults_);
    Rebuild();
    return ok;
}

bool Config::LoadUserFile(const std::filesystem::path& file) {
    // Kept because each later Rebuild checks the user layer again and needs the file's name for
    // its messages.
    userSource_ = file.string();
    bool ok = ReadLayer(file, false, user_);
    Rebuild();
    return ok;
}

bool Config::ApplyOverride(std::string_view flag, std::string* error) {
    auto fail = [&](std::string message) {
        if (error != nullptr) *error = std::move(message);
        return false;
    };
    // The first '=' divides key from value, so "a=b=c" sets "a" to the text "b=c".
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
    // Each segment stands for one object level, flags_ being the first, so this bounds how deep a
    // key can make the tree. MergeChecked recurses once per level.
    if (parts.size() >= static_cast<size_t>(kMaxJsonDepth)) {
        return fail("Override \"" + std::string(key.substr(0, 40)) + "...\" has more than " +
                    std::to_string(kMaxJsonDepth - 1) + " key segments");
    }
    nlohmann::json value;
    const JsonParseResult parsed = ParseJson(text, value);
    // Tested before the fallback to plain text; otherwise JSON that nests too deeply would be
    // stored as a string.
    if (parsed.tooDeep) {
        return fail("Override \"" + std::string(key) + "=...\" has a value that " + parsed.error);
    }
    if (!parsed.ok) value = text;

    nlohmann::json* node = &flags_;
    // Walks to the object that will hold the last segment, creating levels on the way. A
    // non-object in the path is replaced: after "a=1", "a.b=2" leaves {"a":{"b":2}}. Every failure
    // return comes before this, so a refused flag leaves flags_ untouched.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        nlohmann::json& child = (*node)[parts[i]];
        if (!child.is_object()) child = nlohmann::json::object();
        node = &child;
    }
    (*node)[parts.back()] = std::move(value);
    // A value of the wrong type is not a failure here: it stays in flags_, and Rebuild keeps it
    // out of merged_ and counts it in typeProblems_.
    Rebuild();
    return true;
}

bool Config::Load(const std::filesystem::path& defaultsFile, const std::filesystem::path& userFile,
                  const std::vector<std::string>& overrides) {
    bool ok = LoadDefaults(defaultsFile);
    if (!userFile.empty()) {
        std::error_code ec;
        bool present = std::filesystem::exists(userFile, ec);
        // LoadUserFile returns false for a missing file too, so the earlier existence test
        // separates that normal case from a file that could not be used. The call stands first so
        // that a failed defaults load cannot short-circuit it.
        ok = (LoadUserFile(userFile) || !present) && ok;
    }
    for (const auto& flag : overrides) {
        std::string error;
        if (!ApplyOverride(flag, &error)) {
            Log::Notice(error);
            ok = false;
        }
    }
    // The last Rebuild checked all the layers together, so its count covers the user file and the
    // flags.
    return ok && typeProblems_ == 0;
}

void Config::Rebuild() {
    std::vector<std::string> problems;
    // Starting again from the defaults removes values that a reloaded layer no longer holds.
    merged_ = defaults_;
    // The schema is defaults_ and not merged_, so a user value cannot change the type an override
    // must have. Flags are merged second, which is what lets them win.
    MergeChecked(merged_, user_, &defaults_, userSource_, false, "", problems);
    MergeChecked(merged_, flags_, &defaults_, "", true, "", problems);
    // Layers arrive one by one and each rebuilds; a problem is told once, when it first shows.
    for (const auto& line : problems) {
        if (reported_.insert(line).second) Log::Notice(line);
    }
    // Assigned, not added, and taken from the full list rather than the newly logged lines, so a
    // problem that persists still counts.
    typeProblems_ = problems.size();
}

// The pointer leads into merged_ and is good only until the next Rebuild. A malformed key, a
// missing key and a path through a non-object all give nullptr; lists cannot be indexed by a
// segment.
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

// A key holding JSON null counts as present, though the typed getters return their fallback for
// it.
bool Config::Has(std::string_view dottedKey) const { return Find(dottedKey) != nullptr; }

std::string Config::GetString(std::string_view dottedKey, std::string_view fallback) const {
    const nlohmann::json* v = Find(dottedKey);
    if (v == nullptr) return std::string(fallback);
    if (v->is_string()) return v->get<std::string>();
    if (v->is_number() || v->is_boolean()) return v->dump();
    return std::string(fallback);
}

int Config::GetInt(std::string_view dottedKey, int fallback) const {
    const nlohmann::json* v = Find(dottedKey);
    if (v == nullptr) return fallback;
    // Tested first because is_number_integer is also true for unsigned values. Read as int64_t,
    // 18446744073709551615 would turn into -1 and pass the range check; here it exceeds 2147483647
    // and gives the fallback.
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

bool Config::GetBool(std::string_view dottedKey, bool fallback) const {
    const nlohmann::json* v = Find(dottedKey);
    // Only a JSON boolean counts: 1 and "true" both give the fallback.
    return (v != nullptr && v->is_boolean()) ? v->get<bool>() : fallback;
}

std::vector<std::string> Config::GetStringList(std::string_view dottedKey,
                                               const std::vector<std::string>& fallback) const {
    const nlohmann::json* v = Find(dottedKey);
    // An empty list is still a list and is returned empty, so a user can clear a default list.
    if (v == nullptr || !v->is_array()) return fallback;
    std::vector<std::string> out;
    for (const auto& item : *v) {
        if (item.is_string()) out.push_back(item.get<std::string>());
    }
    return out;
}

}  // namespace rt
