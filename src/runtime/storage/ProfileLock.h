#pragma once
#include <chrono>
#include <filesystem>

namespace rt {

// An exclusive lock on a profile folder, held for one read-change-write of a file in it, so
// two instances of the game on one profile take turns: each reads what the other saved
// before it writes its own changes on top. The lock is advisory (flock on the folder) and is
// released when this object goes, or when the process ends however it ends.
//
// It waits at most `patience`. An instance that cannot have the lock in that time (the other
// one is stuck, or the file system has no locks) goes on without it; its writes are still
// whole files, never torn ones, and `Held` says so.
class ProfileLock {
  public:
    explicit ProfileLock(const std::filesystem::path& folder,
                         std::chrono::milliseconds patience = std::chrono::milliseconds(2000));
    ~ProfileLock();
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

    bool Held() const { return held_; }

  private:
    int fd_ = -1;
    bool held_ = false;
};

}  // namespace rt
