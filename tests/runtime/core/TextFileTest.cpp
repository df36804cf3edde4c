/*
 * Checks how ReadFileWithin sorts paths into Ok, Missing and Failed, and that it does not wait on
 * pipes or run on through endless devices. The fixture holds a temporary folder, a byte buffer
 * preset to a marker and an error string, and its Read helper passes the last two to the function.
 * Since the marker survives unless a read stores something, the tests can tell a refused file from
 * an empty one. The refusals are table-driven: each case builds one kind of file, sets the limits
 * and names words the error must contain.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/core/TextFile.h"
#include "runtime/platform/TempDir.h"

namespace rt {
namespace {

// Reading must never wait: if it does, the alarm ends the test run instead of hanging CI.
class TextFileTest : public ::testing::Test {
  protected:
    void SetUp() override { ::alarm(20); }
    // Cancels the pending alarm. Left running, it would raise SIGALRM during a later test and end
    // the whole process.
    void TearDown() override { ::alarm(0); }

    // Clears only the error. bytes_ keeps its earlier content on purpose, so a test can see
    // whether the call wrote to it.
    ReadStatus Read(const std::filesystem::path& file, const ReadLimits& limits) {
        error_.clear();
        return ReadFileWithin(file.string(), bytes_, error_, limits);
    }

    test::TempDir dir_;
    std::string bytes_ = "untouched";
    std::string error_;
};

TEST_F(TextFileTest, RegularFilesMissingFilesAndDanglingLinks) {
    test::WriteBytes(dir_ / "a.json", "{}");
    EXPECT_EQ(Read(dir_ / "a.json", {}), ReadStatus::Ok);
    EXPECT_EQ(bytes_, "{}");
    // The successful read replaced the marker, so it is set again before the two reads that must
    // leave it alone.
    bytes_ = "untouched";
    EXPECT_EQ(Read(dir_ / "none.json", {}), ReadStatus::Missing);
    // The link itself exists but its target does not, and that counts as Missing, not Failed.
    std::filesystem::create_symlink(dir_ / "gone", dir_ / "dangling.json");
    EXPECT_EQ(Read(dir_ / "dangling.json", {}), ReadStatus::Missing);
    EXPECT_EQ(bytes_, "untouched");
}

struct SpecialCase {
    const char* label;
    // A plain function pointer, so the lambdas in the table cannot capture anything; all they get
    // is the path to create.
    void (*make)(const std::filesystem::path& at);
    bool regularOnly;
    bool followSymlinks;
    const char* words;
};

class SpecialFile : public TextFileTest, public ::testing::WithParamInterface<SpecialCase> {};

TEST_P(SpecialFile, IsRefusedAtOnceWithoutTouchingTheBytes) {
    const std::filesystem::path file = dir_ / "prefs.json";
    GetParam().make(file);
    ReadLimits limits;
    // 1 << 20 is 1048576, the number the "larger than" cases expect to find in the error.
    limits.maxBytes = 1 << 20;
    limits.regularOnly = GetParam().regularOnly;
    limits.followSymlinks = GetParam().followSymlinks;
    EXPECT_EQ(Read(file, limits), ReadStatus::Failed);
    EXPECT_NE(error_.find(GetParam().words), std::string::npos) << error_;
    EXPECT_EQ(bytes_, "untouched");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpecialFile,
    ::testing::Values(
        SpecialCase{"Fifo",
                    [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
                    true, true, "not a regular file"},
        SpecialCase{
            "LinkToDevZero",
            [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); },
            true, true, "not a regular file"},
        // Even where devices are allowed, the limit holds while reading.
        SpecialCase{
            "DevZeroWithoutRegularOnly",
            [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); },
            false, true, "larger than 1048576 bytes"},
        SpecialCase{"TooLarge",
                    [](const std::filesystem::path& p) {
                        // resize_file needs an existing file, hence the empty write. The new size
                        // is 1048577, one byte over the limit, which tests the exact boundary.
                        test::WriteBytes(p, "");
                        std::filesystem::resize_file(p, (1 << 20) + 1);
                    },
                    true, true, "larger than 1048576 bytes"},
        SpecialCase{"Folder",
                    [](const std::filesystem::path& p) { std::filesystem::create_directory(p); },
                    false, true, "folder"},
        SpecialCase{"LinkWhereLinksAreRefused",
                    [](const std::filesystem::path& p) {
                        // The target is a small regular file that would pass every other limit, so
                        // the link is the only ground for refusal.
                        test::WriteBytes(p.parent_path() / "real", "{}");
                        std::filesystem::create_symlink(p.parent_path() / "real", p);
                    },
                    true, false, "symbolic link"}),
    [](const auto& info) { return std::string(info.param.label); });

// A pipe named on purpose (a script from a process substitution) is read to its end; one
// with no writer reads as empty instead of waiting for ever.
TEST_F(TextFileTest, APipeWithoutRegularOnlyIsReadAndAnUnwrittenOneDoesNotBlock) {
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // A read that waited would be cut off by the fixture's alarm.
    const std::filesystem::path fifo = dir_ / "script.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(Read(fifo, {}), ReadStatus::Ok);
    // The marker has given way to an empty string: this is a successful read of nothing, not a
    // refusal.
    EXPECT_EQ(bytes_, "");
}

}  // namespace
}  // namespace rt
