#pragma once
#include <filesystem>
#include <map>
#include <string>

#include "runtime/core/TextFile.h"

namespace rt {

// Secrets a profile must keep (account tokens, session keys): sealed with libsodium's
// secretbox in "credentials.sealed", under a random key in "credentials.key" beside it. Both
// files are mode 0600 and written atomically; the key is made on the first Set.
//
// Two instances on one profile take turns through the profile's lock: each Set reads the
// sealed file as it is now and changes only its own name in it, so no name another instance
// saved is lost and the sealed file is always under the key beside it. The key file is
// created once and never replaced while it is usable.
//
// This keeps secrets out of plain-text files, backups of prefs and casual reads; it is not
// protection from someone who can read the whole profile folder. A sealed file that does not
// open (tampered, truncated, wrong key) reads as empty with a Notice. No value, and no name,
// is ever written to a log.
class CredentialStore {
  public:
    explicit CredentialStore(std::filesystem::path profileDir);
    ~CredentialStore();
    CredentialStore(const CredentialStore&) = delete;
    CredentialStore& operator=(const CredentialStore&) = delete;

    // Empty when the name was never set or the store could not be opened.
    std::string Get(const std::string& name) const;
    // Stores the value (an empty value removes the name) and saves at once; false when it
    // could not be saved, in which case the store on disk is unchanged.
    bool Set(const std::string& name, const std::string& value);

    std::filesystem::path SealedPath() const;
    std::filesystem::path KeyPath() const;

  private:
    void Load();
    ReadStatus LoadKey(std::string& key, std::string& problem) const;
    // The key on disk, or a new one saved there when there is none or it is unusable.
    bool UsableKey(std::string& key, std::string& error);

    std::filesystem::path dir_;
    std::map<std::string, std::string> values_;
    bool sodiumReady_ = false;
};

}  // namespace rt
