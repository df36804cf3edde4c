#pragma once
#include <filesystem>

#include "runtime/platform/MemoryPreferenceStore.h"

namespace rt {

// Preferences kept in a JSON object file (normally <profile>/prefs.json) whose values are
// 32-bit integers or strings. The file is read once, at construction; nothing is written
// until Flush, which replaces the file atomically.
//
// A file that cannot be read as such an object never stops the game: the store starts
// empty, a Notice names the file and the problem, and the file is moved aside to
// "<name>.bad" (replacing an older one) so the player's data is kept for a maintainer.
class JsonPreferenceStore : public PreferenceStore {
public:
    explicit JsonPreferenceStore(std::filesystem::path file);
    ~JsonPreferenceStore() override;

    int GetInt(const std::string& key) const override;
    std::string GetString(const std::string& key) const override;
    bool HasKey(const std::string& key) const override;
    void SetInt(const std::string& key, int32_t value) override;
    void SetString(const std::string& key, const std::string& value) override;
    void DeleteKey(const std::string& key) override;
    bool Flush() override;

    const std::filesystem::path& Path() const { return path_; }
    // Where an unreadable file is moved aside to.
    std::filesystem::path BadCopyPath() const;

protected:
    // The step that publishes a flushed file. Tests override it to fail after the new bytes
    // are on disk, to prove the old file survives.
    virtual bool RenameFile(const std::filesystem::path& from, const std::filesystem::path& to);

private:
    void Load();
    void SetAside(const std::string& problem);

    std::filesystem::path path_;
    MemoryPreferenceStore values_;
};

}  // namespace rt
