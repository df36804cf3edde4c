#pragma once
#include <cstddef>
#include <string>

namespace rt {

// How far a read may go. A file the game reads can be anything a user or another program
// left at that path: a FIFO that never ends, a link to /dev/zero, a file far larger than any
// the game writes. Reads therefore never block on opening, never take more than `maxBytes`,
// and, with `regularOnly`, refuse anything that is not a plain file.
struct ReadLimits {
    size_t maxBytes = size_t{16} << 20;
    // Refuse FIFOs, devices, sockets and folders. Data the game owns (profile files) is always
    // a regular file; a file named on the command line may deliberately be a pipe.
    bool regularOnly = false;
    // False: a symbolic link as the last path component is refused. For secrets, which are
    // never legitimately a link.
    bool followSymlinks = true;
};

enum class ReadStatus { Ok, Missing, Failed };

// Reads a whole file into `bytes` within `limits`. Missing: no file at that path (a dangling
// link counts as missing). Failed: `error` says why in a few words ("it is not a regular
// file", "it is larger than 1048576 bytes"). `bytes` is left untouched unless Ok.
ReadStatus ReadFileWithin(const std::string& path, std::string& bytes, std::string& error,
                          const ReadLimits& limits);

// Reads a whole data file (an asset, a script) with the default limits. False, with `text`
// untouched, when it is missing, unreadable or too large.
bool ReadTextFile(const std::string& path, std::string& text);

}  // namespace rt
