/*
 * Runs the atomic file writers against real files in a temporary folder and checks what is left on
 * disk, whether the write succeeds or one of its steps fails. A write goes to a temporary name, is
 * renamed over the target, and then the folder is synced. AtomicWriteSteps lets a test replace one
 * of these steps while the rest keep their normal behaviour, and a replaced step reports failure
 * by returning false with errno set. Each test then compares the returned WriteResult, the message
 * and the folder's contents.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "runtime/platform/TempDir.h"
#include "runtime/storage/AtomicFile.h"

namespace rt {
namespace {

// Returns the permission bits alone: the mask 07777 drops the file type that st_mode also holds.
// It uses lstat, so for a symlink it would report the link itself and not the file behind it.
mode_t ModeOf(const std::filesystem::path& file) {
    struct stat st {};
    EXPECT_EQ(::lstat(file.c_str(), &st), 0) << file;
    return st.st_mode & 07777;
}

// Members are initialised in the order they are declared, so dir_ must stay above target_, whose
// path is built from it.
class AtomicFileTest : public ::testing::Test {
  protected:
    test::TempDir dir_;
    std::filesystem::path target_ = dir_ / "prefs.json";
    std::string message_;
};

// Wraps the real rename to record the temporary path of each write, which is gone by the time the
// write returns.
TEST_F(AtomicFileTest, EachWriteUsesAFreshTempFileAndLeavesNoneBehind) {
    std::vector<std::filesystem::path> temps;
    AtomicWriteSteps steps;
    steps.rename = [&](const std::filesystem::path& from, const std::filesystem::path& to) {
        temps.push_back(from);
        return std::rename(from.c_str(), to.c_str()) == 0;
    };
    for (const char* bytes : {"one", "two"}) {
        ASSERT_EQ(WriteFileAtomically(target_, bytes, 0600, message_, steps), WriteResult::Saved)
            << message_;
        EXPECT_EQ(test::ReadBytes(target_), bytes);
    }
    ASSERT_EQ(temps.size(), 2u);
    EXPECT_NE(temps[0], temps[1]);
    for (const auto& t : temps) {
        // The temporary file must lie in the target's own folder, since a rename replaces a file
        // atomically only within one file system.
        EXPECT_EQ(t.parent_path(), dir_.Path());
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // the name begins with the prefix.
        EXPECT_EQ(t.filename().string().rfind(AtomicTempPrefix(target_), 0), 0u) << t;
    }
    EXPECT_EQ(test::Listing(dir_.Path()), std::vector<std::string>{"prefs.json"});
}

TEST_F(AtomicFileTest, TheModeIsFilteredByTheUmaskNotForcedPastIt) {
    // The umask belongs to the whole process, so it is put back before the first ASSERT, which
    // could leave the test early and pass 077 on to later tests. The expected mode follows from
    // 0644 with the bits of 077 removed, which is 0600.
    const mode_t old = ::umask(077);
    const WriteResult r = WriteFileAtomically(target_, "x", 0644, message_);
    ::umask(old);
    ASSERT_EQ(r, WriteResult::Saved) << message_;
    EXPECT_EQ(ModeOf(target_), 0600u);
}

// Whatever lies at a temporary name (a hard link or a symlink planted by another program,
// or a stale file) is never opened: the write moves on to another name, and the planted
// file's target keeps its bytes and its mode.
TEST_F(AtomicFileTest, APlantedTempFileIsNeverReused) {
    // A hard link shares its contents and mode with the victim, so writing to the planted name, or
    // changing its mode, would show up in the victim. Mode 0400 differs from the 0600 asked for,
    // which makes a stray chmod visible.
    const std::filesystem::path victim = dir_ / "victim";
    test::WriteBytes(victim, "precious");
    ::chmod(victim.c_str(), 0400);
    const std::filesystem::path hard = dir_ / "planted-hard";
    const std::filesystem::path soft = dir_ / "planted-soft";
    std::filesystem::create_hard_link(victim, hard);
    std::filesystem::create_symlink(victim, soft);

    AtomicWriteSteps steps;
    // Attempts count from 0. The first two names are taken, by the hard link and then the symlink,
    // so the write has to ask a third time before it gets a free name.
    steps.tempName = [&](const std::filesystem::path& target, int attempt) {
        if (attempt == 0) return hard;
        if (attempt == 1) return soft;
        return std::filesystem::path(target.string() + ".fresh");
    };
    ASSERT_EQ(WriteFileAtomically(target_, "new bytes", 0600, message_, steps), WriteResult::Saved)
        << message_;
    EXPECT_EQ(test::ReadBytes(target_), "new bytes");
    EXPECT_EQ(test::ReadBytes(victim), "precious");
    EXPECT_EQ(ModeOf(victim), 0400u);
    // The planted link is still there: a name that is already taken is passed over, not cleared
    // away. The fresh name is gone because it was renamed to the target.
    EXPECT_TRUE(std::filesystem::is_symlink(soft));
    EXPECT_FALSE(std::filesystem::exists(target_.string() + ".fresh"));
}

// By the time the folder is synced the rename has already happened, so the new bytes are in place
// and Failed would be wrong. SavedNotDurable tells the caller that the write is visible but may
// not outlast a power cut.
TEST_F(AtomicFileTest, AFailedFolderSyncAfterTheRenameIsReportedAsSavedButNotDurable) {
    test::WriteBytes(target_, "old");
    AtomicWriteSteps steps;
    steps.syncFolder = [](const std::filesystem::path&) {
        errno = EIO;
        return false;
    };
    ASSERT_EQ(WriteFileAtomically(target_, "new", 0600, message_, steps),
              WriteResult::SavedNotDurable);
    EXPECT_EQ(test::ReadBytes(target_), "new");
    EXPECT_NE(message_.find("could not be synced"), std::string::npos) << message_;
    EXPECT_NE(message_.find("power loss"), std::string::npos) << message_;

    // A file system that cannot sync folders at all is not a failure.
    steps.syncFolder = [](const std::filesystem::path&) {
        // The errno decides the outcome: EIO above is a real failure, while EINVAL counts as a
        // plain Saved.
        errno = EINVAL;
        return false;
    };
    EXPECT_EQ(WriteFileAtomically(target_, "newer", 0600, message_, steps), WriteResult::Saved);
}

TEST_F(AtomicFileTest, AFailedRenameLeavesTheOldFileAndNoTemp) {
    test::WriteBytes(target_, "old");
    AtomicWriteSteps steps;
    // Fails without touching the disk. The message must contain the system's text for ENOSPC, so
    // errno has to be picked up before removing the temporary file can change it.
    steps.rename = [](const std::filesystem::path&, const std::filesystem::path&) {
        errno = ENOSPC;
        return false;
    };
    EXPECT_EQ(WriteFileAtomically(target_, "new", 0600, message_, steps), WriteResult::Failed);
    EXPECT_NE(message_.find("No space"), std::string::npos) << message_;
    EXPECT_EQ(test::ReadBytes(target_), "old");
    EXPECT_EQ(test::Listing(dir_.Path()), std::vector<std::string>{"prefs.json"});
}

TEST_F(AtomicFileTest, CreateNeverReplacesAnExistingFile) {
    // Starts as true so that the first call has to set it to false itself.
    bool existed = true;
    ASSERT_EQ(CreateFileAtomically(target_, "first", 0600, message_, existed), WriteResult::Saved)
        << message_;
    EXPECT_FALSE(existed);
    // Failed alone does not say why; existed lets the caller tell a file that was already there
    // from another failure. The listing at the end shows that the refused attempt leaves no
    // temporary file either.
    EXPECT_EQ(CreateFileAtomically(target_, "second", 0600, message_, existed),
              WriteResult::Failed);
    EXPECT_TRUE(existed);
    EXPECT_EQ(test::ReadBytes(target_), "first");
    EXPECT_EQ(test::Listing(dir_.Path()), std::vector<std::string>{"prefs.json"});
}

}  // namespace
}  // namespace rt
