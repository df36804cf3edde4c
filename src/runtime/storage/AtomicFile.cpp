/*
 * Writes whole files so that a reader finds either the old content or the complete new one, never
 * a part. The bytes go to a temporary file in the target's own folder and are synced, then the
 * file is published under the target's name, and last the folder is synced so that the new name
 * survives a power loss. That order is what the guarantee rests on. Replacing publishes by rename,
 * creating by a link that refuses an existing name. Reading a profile file back is handed on with
 * fixed limits.
 */
#include "runtime/storage/AtomicFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace rt {
namespace {

constexpr int kTempAttempts = 16;

std::string ErrnoText(int err) { return std::strerror(err); }

// write() may take fewer bytes than asked: if it takes 4 of 10, the loop goes on with the other 6.
// A signal before any byte was written gives EINTR and is simply retried. Empty input succeeds
// without a call.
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

uint64_t RandomTag() {
    uint64_t tag = 0;
    // Without blocking, the call fails rather than waits when the kernel's random pool is not
    // ready.
    if (::getrandom(&tag, sizeof tag, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof tag))
        return tag;
    // No entropy yet (very early boot): still unique per process and per call.
    static std::atomic<uint64_t> counter{0};
    const auto now =
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return now ^ (static_cast<uint64_t>(::getpid()) << 32) ^
           (counter.fetch_add(1) * 0x9e3779b97f4a7c15ull);
}

// Sixteen zero-padded hex digits and a NUL fill the 17 characters: for save.bin and tag 255 the
// name is save.bin.tmp-00000000000000ff. The attempt number is not needed, because each call draws
// a new tag.
std::filesystem::path RandomTempName(const std::filesystem::path& target, int /*attempt*/) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(RandomTag()));
    std::filesystem::path tmp = target.parent_path();
    tmp /= AtomicTempPrefix(target) + hex;
    return tmp;
}

bool DefaultRename(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// Writes `bytes` to a temporary file of its own beside `target`; `tmp` names it.
bool WriteTemp(const std::filesystem::path& target, std::string_view bytes, mode_t mode,
               const TempNameFunction& tempName, std::filesystem::path& tmp, std::string& error) {
    std::filesystem::path folder = target.parent_path();
    // A bare file name has an empty parent, which cannot be created or opened as a folder; "."
    // names the same place.
    if (folder.empty()) folder = ".";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = "could not create folder " + folder.string() + ": " + ec.message();
        return false;
    }

    int fd = -1;
    for (int attempt = 0; attempt < kTempAttempts && fd < 0; ++attempt) {
        tmp = tempName ? tempName(target, attempt) : RandomTempName(target, attempt);
        // O_EXCL: whatever already has this name, it is not ours, so try another name.
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        // Only a name already taken is worth another try; errors such as a full disk or missing
        // rights would repeat.
        if (fd < 0 && errno != EEXIST) {
            error = "could not create " + tmp.string() + ": " + ErrnoText(errno);
            return false;
        }
    }
    if (fd < 0) {
        error = "could not find a free temporary name beside " + target.string();
        return false;
    }
    auto abandon = [&](const std::string& why) {
        // Saved first, because close and unlink may overwrite errno before the message is built.
        const int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        error = why + ": " + ErrnoText(err);
        return false;
    };
    if (!WriteAll(fd, bytes)) return abandon("could not write " + tmp.string());
    // Must happen before the file is published, or a power loss could leave the target's name on a
    // file whose bytes never reached the disk.
    if (::fsync(fd) != 0) return abandon("could not sync " + tmp.string());
    // A failed close does not go through `abandon`, which would close the descriptor a second
    // time; on Linux it is already released, and its number may belong to another thread's file.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        error = "could not close " + tmp.string() + ": " + ErrnoText(err);
        return false;
    }
    return true;
}

WriteResult SyncAfterPublish(const std::filesystem::path& target, const SyncFolderFunction& sync,
                             std::string& message) {
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    // A supplied sync function may fail without setting errno; a leftover EINVAL would then be
    // taken for a file system that cannot sync folders and reported as Saved.
    errno = 0;
    const bool synced = sync ? sync(folder) : SyncFolderToDisk(folder);
    // Some file systems cannot sync a folder at all (EINVAL); the rename is as durable there
    // as it will ever be.
    if (synced || errno == EINVAL) return WriteResult::Saved;
    message = "folder " + folder.string() + " could not be synced (" + ErrnoText(errno) +
              "), so a power loss in the next moments may bring back the old file";
    return WriteResult::SavedNotDurable;
}

}  // namespace

bool SyncFolderToDisk(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    // SyncAfterPublish reads errno to judge the failure, so the value from fsync must survive the
    // close.
    errno = err;
    return ok;
}

std::string AtomicTempPrefix(const std::filesystem::path& target) {
    return target.filename().string() + ".tmp-";
}

// Failed means the target was not replaced; SavedNotDurable means the new content is already in
// place. Since a new file takes over the name, the old one's permissions are not kept: `mode`,
// less the umask, applies. A target that is a symbolic link is itself replaced, not the file it
// points to.
WriteResult WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                                mode_t mode, std::string& message, const AtomicWriteSteps& steps) {
    std::filesystem::path tmp;
    if (!WriteTemp(target, bytes, mode, steps.tempName, tmp, message)) return WriteResult::Failed;

    // Lets the message leave out a reason when a supplied rename fails without setting errno.
    errno = 0;
    const bool renamed = steps.rename ? steps.rename(tmp, target) : DefaultRename(tmp, target);
    if (!renamed) {
        const int err = errno;
        ::unlink(tmp.c_str());
        message = "could not move " + tmp.string() + " over " + target.string();
        if (err != 0) message += ": " + ErrnoText(err);
        return WriteResult::Failed;
    }
    return SyncAfterPublish(target, steps.syncFolder, message);
}

WriteResult CreateFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                                 mode_t mode, std::string& message, bool& existed) {
    existed = false;
    std::filesystem::path tmp;
    if (!WriteTemp(target, bytes, mode, {}, tmp, message)) return WriteResult::Failed;
    // link() never replaces: of two writers racing to create the same file, exactly one wins.
    // File systems without hard links get the same promise from a rename that never replaces.
    bool linked = ::link(tmp.c_str(), target.c_str()) == 0;
    int err = errno;
    // These errors say that links are not possible here. Any other one, EEXIST above all, is a
    // final answer and skips the fallback.
    if (!linked && (err == EPERM || err == EOPNOTSUPP || err == ENOSYS)) {
        linked =
            ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0;
        // Taken again so that an EEXIST from the rename also sets `existed` below.
        err = errno;
    }
    ::unlink(tmp.c_str());
    if (!linked) {
        // Lets the caller tell a lost race, where the file is already there, from a real failure;
        // both return Failed.
        existed = err == EEXIST;
        message = "could not create " + target.string() + ": " + ErrnoText(err);
        return WriteResult::Failed;
    }
    return SyncAfterPublish(target, {}, message);
}

ReadStatus ReadProfileFile(const std::filesystem::path& file, std::string& bytes,
                           std::string& error, bool followSymlinks, size_t maxBytes) {
    // The caller chooses the size limit and whether links are followed, but regularOnly is set for
    // each read.
    ReadLimits limits;
    limits.maxBytes = maxBytes;
    limits.regularOnly = true;
    limits.followSymlinks = followSymlinks;
    return ReadFileWithin(file.string(), bytes, error, limits);
}

}  // namespace rt
