#pragma once
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/core/TextFile.h"

namespace rt {

// Moves `from` over `to`; returns false (errno set) on failure.
using RenameFunction =
    std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to)>;
// Syncs a folder so a rename in it survives a power loss; returns false (errno set) on failure.
using SyncFolderFunction = std::function<bool(const std::filesystem::path& folder)>;
// The temporary file to try for `target` on the given attempt (0, 1, ...).
using TempNameFunction =
    std::function<std::filesystem::path(const std::filesystem::path& target, int attempt)>;

// The steps of an atomic write that tests replace to fail or collide them on purpose; empty
// ones use the real system calls.
struct AtomicWriteSteps {
    RenameFunction rename;
    SyncFolderFunction syncFolder;
    TempNameFunction tempName;
};

enum class WriteResult {
    Failed,           // the old file (if any) is untouched
    Saved,            // the new file is in place and durable
    SavedNotDurable,  // the new file is in place, but the folder sync failed: a power loss
                      // in the next moments may bring the old one back
};

// Replaces `target` with `bytes` so that a crash or power loss at any moment leaves either
// the whole old file or the whole new one, never a torn mix: the bytes go to a fresh
// temporary file beside the target, are synced, renamed over it, and the folder is synced so
// the rename itself survives. Missing parent folders are created.
//
// Each write has its own temporary file, created with O_EXCL under a random name, so two
// writers (two instances on one profile) never share one, and nothing already lying at a
// temporary name (a stale file, a planted hard link or symlink) is ever opened, truncated or
// changed. The file is created with `mode` filtered by the umask, like any other file.
// `message` says why on Failed and what is at risk on SavedNotDurable.
WriteResult WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                                mode_t mode, std::string& message,
                                const AtomicWriteSteps& steps = {});

// Like WriteFileAtomically, but publishes only when nothing is at `target` yet (a hard link
// from the temporary file, which fails when the name exists). `existed` is set when the write
// was refused for that reason; `message` then says so.
WriteResult CreateFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                                 mode_t mode, std::string& message, bool& existed);

// Opens and fsyncs a folder; false (errno set) on failure. The real step behind syncFolder.
bool SyncFolderToDisk(const std::filesystem::path& folder);

// The temporary files this module makes for `target` start with this prefix.
std::string AtomicTempPrefix(const std::filesystem::path& target);

// How the profile's own files are read: regular files only, at most `maxBytes`.
inline constexpr size_t kMaxProfileFileBytes = size_t{1} << 20;
ReadStatus ReadProfileFile(const std::filesystem::path& file, std::string& bytes,
                           std::string& error, bool followSymlinks = true,
                           size_t maxBytes = kMaxProfileFileBytes);

}  // namespace rt
