/*
 * Exercises CredentialStore on a temporary folder and judges it mainly by what a second store,
 * opened on the same folder, reads back. A fixture captures the log, so a test can check the files
 * on disk as well as the lines logged while they were used. A parameterised suite saves a secret,
 * damages the sealed file or the key, and expects an empty read, a single notice and a working
 * next Set. The last test does without the fixture and forks two writers onto one folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/core/Log.h"
#include "runtime/platform/TempDir.h"
#include "runtime/storage/CredentialStore.h"
#include "support/ChildProcess.h"

namespace rt {
namespace {

// The leak checks search for the prefix s3cr3t, so a changed value must keep it or they pass
// without testing anything.
constexpr const char* kSecret = "s3cr3t-refresh-token-0123456789";

class CredentialStoreTest : public ::testing::Test {
  protected:
    void SetUp() override { Log::StartCapture(); }
    void TearDown() override { Log::StopCapture(); }

    void ExpectNoLogMentions(const std::string& text) {
        for (const auto& line : Log::Captured()) {
            EXPECT_EQ(line.find(text), std::string::npos) << "logged: " << line;
        }
    }

    test::TempDir dir_;
};

TEST_F(CredentialStoreTest, ValuesRoundTripThroughANewStore) {
    // The explicit length keeps the leading zero byte, at which a string built from the literal
    // alone would end. It counts 3 escaped bytes plus the 6 of " bytes", 9 in all.
    const std::string binary("\x00\xff\x01 bytes", 9);
    {
        CredentialStore store(dir_.Path());
        EXPECT_EQ(store.Get("token"), "");
        ASSERT_TRUE(store.Set("token", kSecret));
        ASSERT_TRUE(store.Set("blob", binary));
        ASSERT_TRUE(store.Set("temp", "x"));
        // Setting an empty value must succeed, and the name then reads like one that was never
        // set.
        ASSERT_TRUE(store.Set("temp", ""));
        EXPECT_EQ(store.Get("token"), kSecret);
    }
    CredentialStore reopened(dir_.Path());
    EXPECT_EQ(reopened.Get("token"), kSecret);
    EXPECT_EQ(reopened.Get("blob"), binary);
    EXPECT_EQ(reopened.Get("temp"), "");
    EXPECT_EQ(reopened.Get("Token"), "");
    EXPECT_EQ(test::Listing(dir_.Path()),
              (std::vector<std::string>{"credentials.key", "credentials.sealed"}));
}

TEST_F(CredentialStoreTest, NoKeyIsMadeUntilTheFirstWrite) {
    CredentialStore store(dir_.Path());
    EXPECT_EQ(store.Get("token"), "");
    EXPECT_TRUE(test::Listing(dir_.Path()).empty());
}

TEST_F(CredentialStoreTest, BothFilesAreOwnerOnly) {
    const mode_t oldMask = ::umask(022);  // the usual mask, which would leave files 0644
    CredentialStore store(dir_.Path());
    // Asserted only after the mask is restored: a failing ASSERT returns at once and would leave
    // the changed umask, which is process-wide, to later tests.
    const bool saved = store.Set("token", kSecret);
    ::umask(oldMask);
    ASSERT_TRUE(saved);
    for (const auto& file : {store.SealedPath(), store.KeyPath()}) {
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
        // The mask 0777 drops the file type bits, leaving read and write for the owner and nothing
        // for anyone else.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
}

TEST_F(CredentialStoreTest, TheSecretIsNotInTheFileOrTheLog) {
    CredentialStore store(dir_.Path());
    ASSERT_TRUE(store.Set("token", kSecret));
    // The second Set makes the search cover a rewritten sealed file too; the rotated value still
    // contains s3cr3t.
    ASSERT_TRUE(store.Set("token", std::string(kSecret) + "-rotated"));
    const std::string bytes = test::ReadBytes(store.SealedPath());
    EXPECT_EQ(bytes.find("s3cr3t"), std::string::npos);
    // The credential's name must be as unreadable as its value.
    EXPECT_EQ(bytes.find("token"), std::string::npos);
    ExpectNoLogMentions("s3cr3t");
}

// One way to spoil a saved folder. The label becomes part of the test name, so it must be unique
// and use only letters, digits and underscores.
struct Damage {
    const char* label;
    void (*apply)(const CredentialStore& store);
};

class DamagedCredentials : public CredentialStoreTest,
                           public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedCredentials, ReadAsEmptyWithANoticeAndRecoverOnTheNextSet) {
    {
        CredentialStore store(dir_.Path());
        ASSERT_TRUE(store.Set("token", kSecret));
        GetParam().apply(store);
    }
    Log::StartCapture();
    CredentialStore damaged(dir_.Path());
    EXPECT_EQ(damaged.Get("token"), "");
    // Opening and reading together give exactly one line naming the sealed file, even in the cases
    // where the key is what was damaged.
    EXPECT_EQ(test::CountLinesContaining(Log::Captured(), "credentials.sealed"), 1);
    ExpectNoLogMentions("s3cr3t");

    ASSERT_TRUE(damaged.Set("token", "fresh"));
    EXPECT_EQ(CredentialStore(dir_.Path()).Get("token"), "fresh");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedCredentials,
    ::testing::Values(
        Damage{"FlippedCipherByte",
               [](const CredentialStore& s) {
                   std::string b = test::ReadBytes(s.SealedPath());
                   // Flipping a bit with XOR is certain to change the byte, whatever it held, and
                   // keeps the file's length.
                   b[b.size() - 3] = static_cast<char>(b[b.size() - 3] ^ 0x40);
                   test::WriteBytes(s.SealedPath(), b);
               }},
        Damage{"FlippedNonceByte",
               [](const CredentialStore& s) {
                   std::string b = test::ReadBytes(s.SealedPath());
                   b[6] = static_cast<char>(b[6] ^ 0x01);
                   test::WriteBytes(s.SealedPath(), b);
               }},
        Damage{"Truncated",
               [](const CredentialStore& s) {
                   std::string b = test::ReadBytes(s.SealedPath());
                   test::WriteBytes(s.SealedPath(), b.substr(0, 20));
               }},
        Damage{"Garbage", [](const CredentialStore& s) { test::WriteBytes(s.SealedPath(), "{}"); }},
        Damage{
            "KeyReplaced",
            [](const CredentialStore& s) { test::WriteBytes(s.KeyPath(), std::string(32, 'k')); }},
        Damage{"KeyMissing",
               [](const CredentialStore& s) { std::filesystem::remove(s.KeyPath()); }},
        // A key is never read through a link, even one to the right key.
        Damage{"KeyIsALink",
               [](const CredentialStore& s) {
                   // The moved copy still holds the right key, so a store that followed the link
                   // would read the secret. The empty result shows that the link itself is
                   // refused.
                   const auto copy = s.KeyPath().parent_path() / "elsewhere";
                   std::filesystem::rename(s.KeyPath(), copy);
                   std::filesystem::create_symlink(copy, s.KeyPath());
               }}),
    [](const auto& info) { return std::string(info.param.label); });

// Two stores opened before any key exists stand for two instances starting on a fresh
// profile: each makes its first Set, and neither's is lost or sealed under the other's key.
TEST_F(CredentialStoreTest, TwoStoresOnOneProfileKeepEachOthersNamesUnderOneKey) {
    CredentialStore a(dir_.Path());
    CredentialStore b(dir_.Path());
    ASSERT_TRUE(a.Set("a", "from a"));
    const std::string key = test::ReadBytes(a.KeyPath());
    ASSERT_TRUE(b.Set("b", "from b"));
    EXPECT_EQ(test::ReadBytes(b.KeyPath()), key);
    // By now b has changed the file since a last wrote it, so a must carry b's entry along instead
    // of writing back only its own.
    ASSERT_TRUE(a.Set("a2", "again"));

    CredentialStore reopened(dir_.Path());
    EXPECT_EQ(reopened.Get("a"), "from a");
    EXPECT_EQ(reopened.Get("b"), "from b");
    EXPECT_EQ(reopened.Get("a2"), "again");
    EXPECT_TRUE(Log::Captured().empty());
}

// Two processes setting names on one fresh profile at once: every Set that returned true
// reads back from a store opened right after it, and at the end every name is there.
TEST(CredentialStoreRace, TwoProcessesOnOneProfileNeverMismatchKeyAndSealedFile) {
    constexpr int kSets = 100;
    std::error_code ec;
    test::TempDir dir(std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : "");
    zktest::ChildProcess writers[2];
    for (int w = 0; w < 2; ++w) {
        // A failed EXPECT in a forked child would be recorded only in the child's memory, so
        // mistakes are counted and reported through the exit status.
        ASSERT_TRUE(writers[w].StartForked([&dir, w] {
            int wrong = 0;
            CredentialStore store(dir.Path());
            for (int i = 0; i < kSets; ++i) {
                const std::string name = "w" + std::to_string(w) + "-" + std::to_string(i);
                // Reading through a new store checks the files as they stand on disk while the
                // other process is writing. A failed Set skips the read and counts once.
                if (!store.Set(name, "value of " + name) ||
                    CredentialStore(dir.Path()).Get(name) != "value of " + name) {
                    ++wrong;
                }
            }
            return wrong == 0 ? 0 : 1;
        }));
    }
    for (zktest::ChildProcess& writer : writers)
        EXPECT_EQ(writer.Wait(std::chrono::seconds(120)), 0) << "a Set failed or did not read back";
    CredentialStore after(dir.Path());
    for (int w = 0; w < 2; ++w) {
        for (int i = 0; i < kSets; ++i) {
            // The writer's number keeps the names apart, as in w0-7 and w1-7, so neither process
            // overwrites the other and 2 * 100 names must remain.
            const std::string name = "w" + std::to_string(w) + "-" + std::to_string(i);
            EXPECT_EQ(after.Get(name), "value of " + name);
        }
    }
    EXPECT_EQ(test::Listing(dir.Path()),
              (std::vector<std::string>{"credentials.key", "credentials.sealed"}));
}

}  // namespace
}  // namespace rt
