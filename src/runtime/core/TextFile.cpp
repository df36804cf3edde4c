#include "runtime/core/TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rt {
namespace {

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

ReadStatus ReadFileWithin(const std::string& path, std::string& bytes, std::string& error,
                          const ReadLimits& limits) {
    // O_NONBLOCK so that opening a FIFO with no writer returns at once instead of waiting.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (!limits.followSymlinks) flags |= O_NOFOLLOW;
    FileDescriptor fd(::open(path.c_str(), flags));
    if (fd.get() < 0) {
        const int err = errno;
        if (err == ENOENT) return ReadStatus::Missing;
        error = err == ELOOP && !limits.followSymlinks
                    ? "it is a symbolic link"
                    : "could not open it: " + std::string(std::strerror(err));
        return ReadStatus::Failed;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        error = "could not inspect it: " + std::string(std::strerror(errno));
        return ReadStatus::Failed;
    }
    if (S_ISDIR(st.st_mode)) {
        error = "it is a folder";
        return ReadStatus::Failed;
    }
    if (limits.regularOnly && !S_ISREG(st.st_mode)) {
        error = "it is not a regular file";
        return ReadStatus::Failed;
    }
    const std::string tooLarge = "it is larger than " + std::to_string(limits.maxBytes) + " bytes";
    if (S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_size) > limits.maxBytes) {
        error = tooLarge;
        return ReadStatus::Failed;
    }
    // A pipe the user named on purpose is read to its end, so wait for data from here on.
    if (!S_ISREG(st.st_mode)) {
        const int fl = ::fcntl(fd.get(), F_GETFL);
        if (fl >= 0) ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK);
    }

    std::string out;
    char buf[8192];
    while (true) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = "could not read it: " + std::string(std::strerror(errno));
            return ReadStatus::Failed;
        }
        if (n == 0) break;
        // Checked while reading too: the size seen at open proves nothing for a device or a
        // file that is still growing.
        if (out.size() + static_cast<size_t>(n) > limits.maxBytes) {
            error = tooLarge;
            return ReadStatus::Failed;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    bytes = std::move(out);
    return ReadStatus::Ok;
}

bool ReadTextFile(const std::string& path, std::string& text) {
    std::string error;
    return ReadFileWithin(path, text, error, ReadLimits{}) == ReadStatus::Ok;
}

}  // namespace rt
