/*
 * Writes a file by way of a temporary neighbour and reads one back whole. WriteFileAtomically runs
 * its steps in a strict order: make the folder, fill and fsync the temporary file, close it,
 * rename it over the target, then fsync the folder. Syncing before the rename keeps the new name
 * from reaching disk ahead of the bytes it points to. A step that fails up to and including the
 * rename unlinks the temporary file.
 */
#include "runtime/platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace rt {
namespace {

std::string ErrnoText(int err) { return std::strerror(err); }

// write may accept part of the buffer, so this loops on the rest: if 4 of 10 bytes go out, p moves
// on 4 and left becomes 6. A signal that interrupts the call before anything is written (EINTR)
// just repeats it. Empty input succeeds without a call.
bool WriteAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

bool DefaultRename(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// Makes a completed rename durable. Some file systems cannot sync a folder (EINVAL); the
// rename has still happened there, so that is not a failure.
bool SyncFolder(const std::filesystem::path& folder, std::string& error) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = "could not open folder " + folder.string() + " to sync it: " + ErrnoText(errno);
        return false;
    }
    bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    if (!ok) error = "could not sync folder " + folder.string() + ": " + ErrnoText(errno);
    ::close(fd);
    return ok;
}

}  // namespace

std::filesystem::path AtomicTempPath(const std::filesystem::path& target) {
    std::filesystem::path tmp = target;
    // += adds no separator, so "a/b.json" gives "a/b.json.tmp". Staying in the target's folder
    // keeps both on one file system, which rename needs.
    tmp += ".tmp";
    return tmp;
}

bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes, mode_t mode,
                         std::string& error, const RenameFunction& rename) {
    std::filesystem::path folder = target.parent_path();
    // A bare file name has an empty parent path, which can be neither created nor opened.
    if (folder.empty()) folder = ".";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = "could not create folder " + folder.string() + ": " + ec.message();
        return false;
    }

    const std::filesystem::path tmp = AtomicTempPath(target);
    // O_NOFOLLOW makes the open fail if a symbolic link sits at the temporary name, rather than
    // write through it.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
        error = "could not create " + tmp.string() + ": " + ErrnoText(errno);
        return false;
    }
    auto abandon = [&](std::string why) {
        ::close(fd);
        ::unlink(tmp.c_str());
        error = std::move(why);
        return false;
    };
    // A stale temporary file from an earlier crash keeps its old mode through O_TRUNC.
    if (::fchmod(fd, mode) != 0) return abandon("could not set mode of " + tmp.string());
    // The message is built before abandon runs, so its close and unlink cannot overwrite errno
    // first.
    if (!WriteAll(fd, bytes)) return abandon("could not write " + tmp.string() + ": " + ErrnoText(errno));
    if (::fsync(fd) != 0) return abandon("could not sync " + tmp.string() + ": " + ErrnoText(errno));
    // Not routed through abandon, which would close the same descriptor again.
    if (::close(fd) != 0) {
        ::unlink(tmp.c_str());
        error = "could not close " + tmp.string() + ": " + ErrnoText(errno);
        return false;
    }

    // A swapped-in rename may fail without setting errno; clearing it keeps a stale reason out of
    // the message.
    errno = 0;
    bool renamed = rename ? rename(tmp, target) : DefaultRename(tmp, target);
    if (!renamed) {
        int err = errno;
        ::unlink(tmp.c_str());
        error = "could not move " + tmp.string() + " over " + target.string();
        if (err != 0) error += ": " + ErrnoText(err);
        return false;
    }
    return SyncFolder(folder, error);
}

bool ReadWholeFile(const std::filesystem::path& file, std::string& bytes, std::string& error) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr) {
        error = "could not open it: " + ErrnoText(errno);
        return false;
    }
    bytes.clear();
    char buf[8192];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    // fread returns 0 both at the end and on an error; ferror tells them apart and must be asked
    // before fclose.
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        error = "could not read it";
        return false;
    }
    return true;
}

}  // namespace rt
