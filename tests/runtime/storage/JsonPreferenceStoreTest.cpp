/*
 * Tests JsonPreferenceStore on real files: what survives a reload, what happens to a file it
 * cannot use, and what a save leaves behind when a step fails. Setters change only memory until
 * Flush publishes the file, so tests set, flush, then look through a new store or at the raw
 * bytes. Two subclasses make the rename or the folder sync fail, and two parameterised suites
 * supply bad contents and awkward files. The last tests put two stores, then two processes, on one
 * file and check that neither loses the other's keys.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <nlohmann/json.hpp>

#include "runtime/core/Log.h"
#include "runtime/platform/TempDir.h"
#include "runtime/storage/AtomicFile.h"
#include "runtime/storage/JsonPreferenceStore.h"
#include "support/ChildProcess.h"

namespace rt {
namespace {

class JsonPreferenceStoreTest : public ::testing::Test {
  protected:
    void SetUp() override { Log::StartCapture(); }
    void TearDown() override { Log::StopCapture(); }
    test::TempDir dir_;
    // Built from dir_, and members are initialised in declaration order, so dir_ must stay above
    // it.
    std::filesystem::path file_ = dir_ / "prefs.json";
};

TEST_F(JsonPreferenceStoreTest, ValuesSurviveAFlushAndReload) {
    {
        JsonPreferenceStore store(file_);
        // 2147483647 and -2147483648 are the widest values that must survive; the unreadable cases
        // further down start one step beyond each.
        store.SetInt("max", std::numeric_limits<int32_t>::max());
        store.SetInt("min", std::numeric_limits<int32_t>::min());
        // The quotes and the newline have to be escaped in JSON, and the UTF-8 pair C3 A9 must
        // come back as the same two bytes.
        store.SetString("name", "Kai \"the\" Fist\n\xc3\xa9");
        store.SetString("empty", "");
        store.SetInt("gone", 1);
        store.DeleteKey("gone");
        ASSERT_TRUE(store.Flush());
    }
    JsonPreferenceStore reloaded(file_);
    EXPECT_EQ(reloaded.GetInt("max"), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(reloaded.GetInt("min"), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(reloaded.GetString("name"), "Kai \"the\" Fist\n\xc3\xa9");
    // An empty string is a stored value. Only HasKey tells it from an absent key, since GetString
    // gives an empty string for both.
    EXPECT_TRUE(reloaded.HasKey("empty"));
    EXPECT_FALSE(reloaded.HasKey("gone"));
    EXPECT_EQ(test::Listing(dir_.Path()), std::vector<std::string>{"prefs.json"});
}

TEST_F(JsonPreferenceStoreTest, NothingIsWrittenBeforeFlush) {
    JsonPreferenceStore store(file_);
    store.SetInt("a", 1);
    EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(JsonPreferenceStoreTest, FlushCreatesMissingParentFolders) {
    // Neither a nor b exists yet, so Flush has to create two levels.
    const auto nested = dir_ / "a" / "b" / "prefs.json";
    JsonPreferenceStore store(nested);
    store.SetString("x", "y");
    ASSERT_TRUE(store.Flush());
    EXPECT_EQ(JsonPreferenceStore(nested).GetString("x"), "y");
}

TEST_F(JsonPreferenceStoreTest, AMissingFileIsAQuietFirstRun) {
    JsonPreferenceStore store(file_);
    EXPECT_FALSE(store.HasKey("anything"));
    EXPECT_TRUE(Log::Captured().empty());
    // A missing file must not be treated as an unreadable one, so there is no bad copy either.
    EXPECT_FALSE(std::filesystem::exists(store.BadCopyPath()));
}

// The bytes are a zero-terminated string, so a case cannot contain a zero byte.
struct UnreadableCase {
    const char* label;
    const char* bytes;
    const char* problemWords;  // words the notice must contain
};

class UnreadablePreferenceFile : public JsonPreferenceStoreTest,
                                 public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadablePreferenceFile, StartsEmptyKeepsABadCopyAndTellsThePlayer) {
    const UnreadableCase& c = GetParam();
    test::WriteBytes(file_, c.bytes);
    // With an older copy already in place, the comparison below shows that the newly found bad
    // file replaces it.
    test::WriteBytes(dir_ / "prefs.json.bad", "an older bad copy");

    JsonPreferenceStore store(file_);

    // One bad entry discards the whole file: with {"volume": 3, "name": 0.5} the valid volume is
    // dropped too, so GetInt gives 0 and not 3.
    EXPECT_FALSE(store.HasKey("volume"));
    EXPECT_FALSE(store.HasKey("name"));
    EXPECT_EQ(store.GetInt("volume"), 0);
    // Opening the store is enough to move the bad contents away from the normal name; no Flush has
    // run yet.
    EXPECT_FALSE(std::filesystem::exists(file_));
    EXPECT_EQ(test::ReadBytes(store.BadCopyPath()), c.bytes);

    // This has to be an ASSERT, because the failure message of the next check calls front(), which
    // needs at least one captured line.
    ASSERT_EQ(test::CountLinesContaining(Log::Captured(), file_.string()), 1);
    EXPECT_EQ(test::CountLinesContaining(Log::Captured(), c.problemWords), 1)
        << "notice: " << Log::Captured().front();

    // The game goes on saving normally, and the bad copy is left alone.
    store.SetInt("volume", 3);
    ASSERT_TRUE(store.Flush());
    EXPECT_EQ(JsonPreferenceStore(file_).GetInt("volume"), 3);
    EXPECT_EQ(test::ReadBytes(store.BadCopyPath()), c.bytes);
}

// The expected words follow the kind of problem: text that does not parse, a root that is not an
// object, a value of an unsupported type named by its key, or an integer outside 32 bits.
// 2147483648 and -2147483649 are each one past the limit, while 1e40 parses as a floating-point
// number and is therefore reported by key, as 0.5 is.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadablePreferenceFile,
    ::testing::Values(UnreadableCase{"Truncated", "{\"volume\": 3, \"name\": \"Ka",
                                     "not valid JSON"},
                      UnreadableCase{"Empty", "", "not valid JSON"},
                      UnreadableCase{"NotJson", "volume=3\n", "not valid JSON"},
                      UnreadableCase{"ArrayRoot", "[1, 2, 3]", "array"},
                      UnreadableCase{"FloatValue", "{\"volume\": 3, \"name\": 0.5}", "\"name\""},
                      UnreadableCase{"BoolValue", "{\"volume\": true}", "\"volume\""},
                      UnreadableCase{"NullValue", "{\"volume\": null}", "\"volume\""},
                      UnreadableCase{"NestedObject", "{\"volume\": {\"music\": 1}}", "\"volume\""},
                      UnreadableCase{"AboveInt32", "{\"volume\": 2147483648}", "32-bit"},
                      UnreadableCase{"BelowInt32", "{\"volume\": -2147483649}", "32-bit"},
                      UnreadableCase{"HugeNumber", "{\"volume\": 1e40}", "\"volume\""}),
    [](const auto& info) { return std::string(info.param.label); });

// Fails the publishing rename the way a full disk or a crash at that instant would.
class RenameFailingStore : public JsonPreferenceStore {
  public:
    using JsonPreferenceStore::JsonPreferenceStore;
    // Stays false if the rename is never reached, so checking it also proves that Flush got that
    // far.
    bool tempHeldNewBytes = false;

  protected:
    // The temporary file has to be read here, before failing, because Flush removes it afterwards.
    // Finding the new key shows that the contents were written before the rename was tried.
    bool RenameFile(const std::filesystem::path& from, const std::filesystem::path&) override {
        tempHeldNewBytes = test::ReadBytes(from).find("\"after\"") != std::string::npos;
        return false;
    }
};

TEST_F(JsonPreferenceStoreTest, AFailedFlushLeavesTheOldFileWholeAndNoTempBehind) {
    {
        JsonPreferenceStore first(file_);
        first.SetString("before", "kept");
        ASSERT_TRUE(first.Flush());
    }
    // Kept as raw bytes, so the later check catches any rewrite of the old file, even one that
    // parses to the same values.
    const std::string oldBytes = test::ReadBytes(file_);

    RenameFailingStore store(file_);
    store.SetString("after", "lost");
    EXPECT_FALSE(store.Flush());

    EXPECT_TRUE(store.tempHeldNewBytes);
    EXPECT_EQ(test::ReadBytes(file_), oldBytes);
    EXPECT_EQ(test::Listing(dir_.Path()), std::vector<std::string>{"prefs.json"});
    EXPECT_EQ(test::CountLinesContaining(Log::Captured(), "Could not save preferences"), 1);
    EXPECT_EQ(JsonPreferenceStore(file_).GetString("before"), "kept");
}

// A file left at the old fixed temporary name, whether by a crash or planted as a hard link to
// another file, is never opened: that file keeps its bytes and its mode.
TEST_F(JsonPreferenceStoreTest, AFileAtTheTempNameIsLeftAlone) {
    const std::filesystem::path victim = dir_ / "victim";
    test::WriteBytes(victim, "precious");
    ::chmod(victim.c_str(), 0400);
    // Both names now lead to one inode, so a write, a truncation or a mode change made through
    // prefs.json.tmp would show up in victim.
    std::filesystem::create_hard_link(victim, dir_ / "prefs.json.tmp");
    JsonPreferenceStore store(file_);
    store.SetInt("a", 1);
    ASSERT_TRUE(store.Flush());
    EXPECT_EQ(JsonPreferenceStore(file_).GetInt("a"), 1);
    EXPECT_EQ(test::ReadBytes(victim), "precious");
    struct stat st {};
    ASSERT_EQ(::stat(victim.c_str(), &st), 0);
    // The mask 07777 takes in the setuid, setgid and sticky bits as well as the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0400u);
    // The planted name must still be listed: Flush neither renames it over prefs.json nor cleans
    // it up as its own.
    EXPECT_EQ(test::Listing(dir_.Path()),
              (std::vector<std::string>{"prefs.json", "prefs.json.tmp", "victim"}));
}

TEST_F(JsonPreferenceStoreTest, TheFileIsOwnerOnlyLikeTheRestOfTheProfile) {
    const mode_t oldMask = ::umask(022);
    JsonPreferenceStore store(file_);
    store.SetInt("a", 1);
    // Under the mask 022 a file created with mode 0666 would end up 0644, so 0600 has to come from
    // the store. The result is asserted once the old mask is back.
    const bool saved = store.Flush();
    ::umask(oldMask);
    ASSERT_TRUE(saved);
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Fails the step that comes after the rename. It sets errno before returning false, as a failing
// system call would.
class FolderSyncFailingStore : public JsonPreferenceStore {
  public:
    using JsonPreferenceStore::JsonPreferenceStore;

  protected:
    bool SyncFolder(const std::filesystem::path&) override {
        errno = EIO;
        return false;
    }
};

// The rename has happened, so the save did too: only its durability is in doubt.
TEST_F(JsonPreferenceStoreTest, AFolderSyncFailingAfterTheRenameIsASaveWithAWarning) {
    FolderSyncFailingStore store(file_);
    store.SetInt("a", 1);
    EXPECT_TRUE(store.Flush());
    EXPECT_EQ(JsonPreferenceStore(file_).GetInt("a"), 1);
    // The warning must be the only line, and the ASSERT also protects the call to front() below.
    ASSERT_EQ(Log::Captured().size(), 1u);
    const std::string& notice = Log::Captured().front();
    // Searching backwards from position 0 can match only at the start, so this is a "begins with"
    // test: 0 on a match, npos otherwise.
    EXPECT_EQ(notice.rfind("Saved preferences to " + file_.string(), 0), 0u) << notice;
    EXPECT_NE(notice.find("power loss"), std::string::npos) << notice;
    EXPECT_EQ(test::CountLinesContaining(Log::Captured(), "Could not save"), 0);
}

// The make function puts the awkward file at the path before the store opens it, and problemWords
// must appear in the single notice that follows.
struct SpecialPrefs {
    const char* label;
    void (*make)(const std::filesystem::path& at);
    const char* problemWords;
};

class SpecialPreferenceFile : public JsonPreferenceStoreTest,
                              public ::testing::WithParamInterface<SpecialPrefs> {
  protected:
    // Opening must never wait: if it does, the alarm ends the run instead of hanging CI.
    void SetUp() override {
        JsonPreferenceStoreTest::SetUp();
        ::alarm(20);
    }
    // GoogleTest runs TearDown after a failed ASSERT too, so a pending alarm is cancelled here and
    // cannot end a later test. Each test gets its own 20 seconds.
    void TearDown() override {
        ::alarm(0);
        JsonPreferenceStoreTest::TearDown();
    }
};

TEST_P(SpecialPreferenceFile, StartsWithDefaultsAtOnceAndTheNextSaveIsARegularFile) {
    GetParam().make(file_);
    JsonPreferenceStore store(file_);
    EXPECT_FALSE(store.HasKey("a"));
    ASSERT_EQ(test::CountLinesContaining(Log::Captured(), file_.string()), 1);
    EXPECT_EQ(test::CountLinesContaining(Log::Captured(), GetParam().problemWords), 1)
        << Log::Captured().front();

    store.SetInt("a", 7);
    ASSERT_TRUE(store.Flush());
    // symlink_status does not follow links, so this fails if the link to /dev/zero is still there.
    // The save must replace whatever held the name, not write through it.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file_)));
    EXPECT_EQ(JsonPreferenceStore(file_).GetInt("a"), 7);
}

// Opening a FIFO for reading normally blocks until a writer appears, and /dev/zero never reaches
// an end, so both must be refused by type. The other two are regular files, refused for size and
// for depth.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpecialPreferenceFile,
    ::testing::Values(
        SpecialPrefs{
            "Fifo", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
            "not a regular file"},
        SpecialPrefs{
            "LinkToDevZero",
            [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); },
            "not a regular file"},
        SpecialPrefs{"LargerThanOneMebibyte",
                     [](const std::filesystem::path& p) {
                         // The filler is 1048576 bytes and the JSON around it adds 9, which puts
                         // the file just over one mebibyte.
                         test::WriteBytes(p, "{\"a\": \"" + std::string(1 << 20, 'x') + "\"}");
                     },
                     "larger than"},
        SpecialPrefs{"NestedTwoHundredThousandDeep",
                     [](const std::filesystem::path& p) {
                         // This is far past the limit of 64 named in the notice, and deep enough
                         // to exhaust the stack of a parser that recurses once per level.
                         test::WriteBytes(p, "{\"a\": " + test::NestedArrays(200000) + "}");
                     },
                     "nested deeper than 64 levels"}),
    [](const auto& info) { return std::string(info.param.label); });

// Two stores on one file behave like two instances of the game on one profile: each flush
// keeps what the other saved and puts only its own changes on top.
TEST_F(JsonPreferenceStoreTest, TwoStoresOnOneFileKeepEachOthersKeys) {
    {
        JsonPreferenceStore seed(file_);
        seed.SetInt("shared", 1);
        seed.SetInt("doomed", 1);
        ASSERT_TRUE(seed.Flush());
    }
    JsonPreferenceStore a(file_);
    // Opened while doomed is still in the file and before a changes anything, so b starts from a
    // state that a's flush makes stale.
    JsonPreferenceStore b(file_);
    a.SetInt("fromA", 10);
    a.DeleteKey("doomed");
    ASSERT_TRUE(a.Flush());
    b.SetString("fromB", "hello");
    // a never touched shared, so its flush leaves the value at 1 and b's flush then makes it 2.
    b.SetInt("shared", 2);
    ASSERT_TRUE(b.Flush());

    JsonPreferenceStore reread(file_);
    EXPECT_EQ(reread.GetInt("fromA"), 10);
    EXPECT_EQ(reread.GetString("fromB"), "hello");
    EXPECT_EQ(reread.GetInt("shared"), 2);
    EXPECT_FALSE(reread.HasKey("doomed"));  // b never touched it, so it does not bring it back
    // b now sees a's save as well.
    EXPECT_EQ(b.GetInt("fromA"), 10);
    EXPECT_FALSE(b.HasKey("doomed"));
}

// Kept where fsync costs nothing, so a thousand flushes take well under a second each.
std::filesystem::path FastFolder() {
    std::error_code ec;
    // The folder must be writable as well as present; otherwise the empty path leaves the choice
    // of place to TempDir. The error_code overload keeps a failed lookup from throwing.
    return std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
               ? std::filesystem::path("/dev/shm")
               : std::filesystem::path();
}

// Two processes flush one profile a thousand times each while a third reads every file
// they publish: every read parses, no flush fails, and at the end both writers' last values
// are there.
TEST(JsonPreferenceStoreRace, TwoProcessesFlushingOneProfileNeverTearOrLoseIt) {
    constexpr int kFlushes = 1000;
    test::TempDir dir(FastFolder());
    const std::filesystem::path file = dir / "prefs.json";
    zktest::ChildProcess writers[2];
    for (int w = 0; w < 2; ++w) {
        // Failures are counted and returned as an exit status, since the parent cannot see the
        // child's variables. The path is captured by reference, which still works in the child
        // because fork copies the parent's memory.
        ASSERT_TRUE(writers[w].StartForked([&file, w] {
            int failures = 0;
            JsonPreferenceStore store(file);
            const std::string mine = "writer" + std::to_string(w);
            for (int i = 0; i < kFlushes; ++i) {
                store.SetInt(mine, i);
                // Both writers set this key before their first flush, so each file they publish
                // contains it. The reader below takes its absence as a sign of a damaged document.
                store.SetString("last", mine + "-" + std::to_string(i));
                if (!store.Flush()) ++failures;
            }
            return failures == 0 ? 0 : 1;
        }));
    }

    int reads = 0, torn = 0;
    std::string firstTorn;
    // Reads as fast as it can while either writer runs.
    const bool ended = zktest::PollUntil(
        std::chrono::seconds(120),
        [&] {
            // Polling stops only when both writers have ended; returning false asks for another
            // round.
            if (!writers[0].Running() && !writers[1].Running()) return true;
            const std::string bytes = test::ReadBytes(file);
            if (bytes.empty()) return false;  // not written yet
            ++reads;
            // The last argument turns exceptions off, so broken text comes back as a discarded
            // value and is counted instead of ending the test.
            const auto doc = nlohmann::json::parse(bytes, nullptr, false);
            if (doc.is_discarded() || !doc.is_object() || !doc.contains("last")) {
                // Each bad read is counted, but only the first one's bytes are kept for the
                // failure message.
                if (torn++ == 0) firstTorn = bytes;
            }
            return false;
        },
        std::chrono::microseconds(0));
    ASSERT_TRUE(ended) << "the writers did not finish";
    // Both processes have already ended when the poll succeeds, so a zero timeout is enough to
    // collect their status.
    for (zktest::ChildProcess& writer : writers)
        EXPECT_EQ(writer.Wait(std::chrono::seconds(0)), 0) << "a writer's flush failed";
    EXPECT_EQ(torn, 0) << "of " << reads << " reads; first: " << firstTorn;
    // Without at least one read, a torn count of 0 would prove nothing.
    EXPECT_GT(reads, 0);
    JsonPreferenceStore final(file);
    // The loops end at i = 999. Each writer has its own key, so whichever flushes last must have
    // kept the other's 999.
    EXPECT_EQ(final.GetInt("writer0"), kFlushes - 1);
    EXPECT_EQ(final.GetInt("writer1"), kFlushes - 1);
    EXPECT_EQ(test::Listing(dir.Path()), std::vector<std::string>{"prefs.json"});
}

}  // namespace
}  // namespace rt
