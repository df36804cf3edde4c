/*
 * Exercises a preference store that keeps integers and strings in a JSON file, mostly by flushing
 * one store and reading the file back with a second. Values live in memory until Flush, which goes
 * through a temporary file and a rename, so the tests look at the folder as well as the values.
 * Unreadable files are run as a table of cases, and a subclass that refuses the rename stands for
 * a failed save. Log capture surrounds each test because the notices are part of what is checked.
 */
#include <gtest/gtest.h>

#include <limits>

#include "runtime/core/Log.h"
#include "runtime/platform/AtomicFile.h"
#include "runtime/platform/JsonPreferenceStore.h"
#include "runtime/platform/TempDir.h"

namespace rt {
namespace {

class JsonPreferenceStoreTest : public ::testing::Test {
protected:
    void SetUp() override { Log::StartCapture(); }
    void TearDown() override { Log::StopCapture(); }
    // Declared before file_, whose initialiser uses it: members are initialised in declaration
    // order.
    test::TempDir dir_;
    std::filesystem::path file_ = dir_ / "prefs.json";
};

TEST_F(JsonPreferenceStoreTest, ValuesSurviveAFlushAndReload) {
    {
        JsonPreferenceStore store(file_);
        // The two ends of the int32 range must survive; the first values outside it are among the
        // unreadable cases below.
        store.SetInt("max", std::numeric_limits<int32_t>::max());
        store.SetInt("min", std::numeric_limits<int32_t>::min());
        // Quotes and a newline need escaping in JSON, and the last two bytes are one UTF-8
        // character that must come back unchanged.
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
    // GetString alone could not tell a stored empty string from a missing key, so HasKey is asked.
    EXPECT_TRUE(reloaded.HasKey("empty"));
    EXPECT_FALSE(reloaded.HasKey("gone"));
    // An exact listing also shows that neither a temporary file nor a bad copy was left in the
    // folder.
    EXPECT_EQ(test::Listing(dir_.Path()), std::vector<std::string>{"prefs.json"});
}

TEST_F(JsonPreferenceStoreTest, NothingIsWrittenBeforeFlush) {
    JsonPreferenceStore store(file_);
    store.SetInt("a", 1);
    EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(JsonPreferenceStoreTest, FlushCreatesMissingParentFolders) {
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
    EXPECT_FALSE(std::filesystem::exists(store.BadCopyPath()));
}

// One file content the store must reject. The label becomes part of the test's name, so it has to
// be unique and made of letters, digits or underscores.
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
    // With an older bad copy already in place, the check on BadCopyPath below passes only if the
    // new bytes replaced it.
    test::WriteBytes(dir_ / "prefs.json.bad", "an older bad copy");

    JsonPreferenceStore store(file_);

    // Rejection is all or nothing: in the FloatValue case "volume": 3 is valid by itself, yet it
    // is dropped along with the bad "name".
    EXPECT_FALSE(store.HasKey("volume"));
    EXPECT_FALSE(store.HasKey("name"));
    EXPECT_EQ(store.GetInt("volume"), 0);
    EXPECT_FALSE(std::filesystem::exists(file_));
    EXPECT_EQ(test::ReadBytes(store.BadCopyPath()), c.bytes);

    // Exactly one line may name the file. Asserting it also ensures that Log::Captured() has a
    // first line for the message below.
    ASSERT_EQ(test::CountLinesContaining(Log::Captured(), file_.string()), 1);
    EXPECT_EQ(test::CountLinesContaining(Log::Captured(), c.problemWords), 1)
        << "notice: " << Log::Captured().front();

    // The game goes on saving normally, and the bad copy is left alone.
    store.SetInt("volume", 3);
    ASSERT_TRUE(store.Flush());
    EXPECT_EQ(JsonPreferenceStore(file_).GetInt("volume"), 3);
    EXPECT_EQ(test::ReadBytes(store.BadCopyPath()), c.bytes);
}

// The integer cases sit one step outside int32, whose range is -2147483648 to 2147483647, and
// expect "32-bit" in the notice. Wrong value types expect the name of the offending key instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadablePreferenceFile,
    ::testing::Values(
        UnreadableCase{"Truncated", "{\"volume\": 3, \"name\": \"Ka", "not valid JSON"},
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
    // Set inside RenameFile, the one moment when the temporary file is complete and still present.
    bool tempHeldNewBytes = false;

protected:
    bool RenameFile(const std::filesystem::path& from, const std::filesystem::path&) override {
        // "after" exists only in the second store's data, so finding it proves the new bytes were
        // written before the rename was tried.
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
    // Kept as raw bytes, so the later comparison notices a rewrite even if it held the same
    // values.
    const std::string oldBytes = test::ReadBytes(file_);

    RenameFailingStore store(file_);
    store.SetString("after", "lost");
    EXPECT_FALSE(store.Flush());

    EXPECT_TRUE(store.tempHeldNewBytes);
    EXPECT_EQ(test::ReadBytes(file_), oldBytes);
    EXPECT_FALSE(std::filesystem::exists(AtomicTempPath(file_)));
    EXPECT_EQ(test::Listing(dir_.Path()), std::vector<std::string>{"prefs.json"});
    EXPECT_EQ(test::CountLinesContaining(Log::Captured(), "Could not save preferences"), 1);
    // A fresh store reads the file again, showing that it still parses and not just that its bytes
    // match.
    EXPECT_EQ(JsonPreferenceStore(file_).GetString("before"), "kept");
}

TEST_F(JsonPreferenceStoreTest, AStaleTempFileFromACrashDoesNotBreakTheNextFlush) {
    // Planted at the very path Flush uses for its own temporary file, so the flush must cope with
    // a file already there and still leave none behind.
    test::WriteBytes(AtomicTempPath(file_), "half-written garbage from a crash");
    JsonPreferenceStore store(file_);
    store.SetInt("a", 1);
    ASSERT_TRUE(store.Flush());
    EXPECT_EQ(JsonPreferenceStore(file_).GetInt("a"), 1);
    EXPECT_FALSE(std::filesystem::exists(AtomicTempPath(file_)));
}

}  // namespace
}  // namespace rt
