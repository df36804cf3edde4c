#pragma once
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

// Layered settings, highest last: the shipped defaults (assets/config.json), an optional
// user file, then "key=value" command-line overrides. Layers may be given in any order; each
// lower layer's objects are merged key by key, so a user file that sets one nested key keeps
// the rest of that object from the defaults.
//
// A file that is not a JSON object gives one Notice naming it and the problem, and is left
// out, so a typo in a user file leaves the game on its shipped settings instead of
// refusing to start. So does a file larger than 1 MiB or nested deeper than 64 levels.
// Keys are dotted paths into the objects ("masterServer.port").
//
// The shipped defaults also say what type each of their keys holds. A user file's value or
// an override of another type gives one Notice naming the key and the type it must be, and
// is left out, so the value below it stays in use ("window.antialiasing=banana" keeps 4). An
// override may give a number or true/false where text is wanted: the command line has no
// types, and it reads as its spelling. Keys the defaults do not hold are taken as they come.
class Config {
  public:
    Config();

    // Each returns false when the file was missing (defaults only) or malformed. A missing
    // user file is normal and silent; a missing defaults file gives a Notice.
    bool LoadDefaults(const std::filesystem::path& file);
    bool LoadUserFile(const std::filesystem::path& file);

    // "a.b=value": sets that key. The value is read as JSON when it parses as JSON (numbers,
    // true/false, arrays, quoted strings) and as the literal text otherwise. Returns false and
    // fills `error` (when given) for a flag without '=' or with an empty key segment; nothing is
    // logged, so the caller decides how to show it.
    bool ApplyOverride(std::string_view flag, std::string* error = nullptr);

    // All three layers at once; an empty user path skips that layer. Bad overrides are each
    // reported by Notice. True when every layer, flag and value was used.
    bool Load(const std::filesystem::path& defaultsFile, const std::filesystem::path& userFile,
              const std::vector<std::string>& overrides);

    // A value of the wrong type reads as the fallback. Numbers and booleans read as strings
    // in their JSON spelling, so "port=23466" still reads as text where text is wanted.
    std::string GetString(std::string_view dottedKey, std::string_view fallback = {}) const;
    int GetInt(std::string_view dottedKey, int fallback = 0) const;
    bool GetBool(std::string_view dottedKey, bool fallback = false) const;
    // The strings of an array; non-string items are skipped. Not an array: `fallback`.
    std::vector<std::string> GetStringList(std::string_view dottedKey,
                                           const std::vector<std::string>& fallback = {}) const;
    bool Has(std::string_view dottedKey) const;

    // The merged document.
    const nlohmann::json& Raw() const { return merged_; }

  private:
    bool ReadLayer(const std::filesystem::path& file, bool required, nlohmann::json& layer);
    const nlohmann::json* Find(std::string_view dottedKey) const;
    void Rebuild();

    nlohmann::json defaults_;
    nlohmann::json user_;
    nlohmann::json flags_;
    nlohmann::json merged_;
    std::string userSource_;
    std::set<std::string> reported_;
    size_t typeProblems_ = 0;
};

}  // namespace rt
