#pragma once
#include <filesystem>
#include <map>
#include <optional>

#include "runtime/storage/MemoryPreferenceStore.h"

namespace rt {

// Preferences kept in a JSON object file (normally <profile>/prefs.json) whose values are
// 32-bit integers or strings. The file is read once, at construction; nothing is written
// until Flush, which replaces the file atomically.
//
// Two instances of the game may share a profile. Flush therefore takes the profile's lock,
// reads the file as it is now, puts on top of it only the keys this store set or deleted
// since its last flush, and writes the result; the other instance's keys are kept, and this
// store's values are refreshed from the result. Of two writes to one key, the later flush wins.
//
// A file that cannot be read as such an object never stops the game: the store starts
// empty, a Notice names the file and the problem, and a regular file is moved aside to
// "<name>.bad" (replacing an older one) so the player's data is kept for a maintainer. Only a
// regular file of at most 1 MiB is read; a FIFO, a device or a link to one is refused.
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
    // True when the new file is in place, even if the folder could not be synced afterwards
    // (then a Notice says the save may not survive a power loss).
    bool Flush() override;

    const std::filesystem::path& Path() const { return path_; }
    // Where an unreadable file is moved aside to.
    std::filesystem::path BadCopyPath() const;

  protected:
    // The steps that publish a flushed file. Tests override them to fail after the new bytes
    // are on disk, to prove the old file survives or that the outcome is told truthfully.
    virtual bool RenameFile(const std::filesystem::path& from, const std::filesystem::path& to);
    virtual bool SyncFolder(const std::filesystem::path& folder);

  private:
    void Load();
    void SetAside(const std::string& problem);

    std::filesystem::path path_;
    MemoryPreferenceStore values_;
    // Keys changed since the last successful flush: the value set, or nothing for a delete.
    std::map<std::string, std::optional<PreferenceValue>> pending_;
};

}  // namespace rt
