#pragma once
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace rt {

// Moves `from` over `to`; returns false on failure. Swappable so a test can fail the step
// between writing the new bytes and publishing them.
using RenameFunction =
    std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to)>;

// Replaces `target` with `bytes` so that a crash or power loss at any moment leaves either
// the whole old file or the whole new one, never a torn mix: the bytes go to a temporary
// file beside the target, are synced, renamed over it, and the folder is synced so the
// rename itself survives. Missing parent folders are created. On failure the temporary file
// is removed, `error` says why and the old file is untouched. `mode` is applied exactly
// (not filtered through the umask) so secrets can be written 0600.
bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes, mode_t mode,
                         std::string& error, const RenameFunction& rename = {});

// The temporary file WriteFileAtomically uses for `target`.
std::filesystem::path AtomicTempPath(const std::filesystem::path& target);

// Reads a whole file. Returns false (with `error`) when it cannot be opened or read.
bool ReadWholeFile(const std::filesystem::path& file, std::string& bytes, std::string& error);

}  // namespace rt
