/*
 * Checks a JSON configuration merged from a defaults file, a user file and "key=value" flags, then
 * read through dotted paths with a fallback for whatever cannot be read. The fixture writes the
 * files into a temporary directory and captures the log, so a test can compare both the merged
 * values and the notices a load produced. Flags outrank both files whatever the loading order, and
 * a bad file or flag is reported while the remaining layers still apply. The final test reads the
 * shipped config.json instead of the fixture's files.
 */
#include <gtest/gtest.h>

#include "runtime/core/Log.h"
#include "runtime/platform/Config.h"
#include "runtime/platform/TempDir.h"

namespace rt {
namespace {

// The tests' user files leave natFacilitatorPort and title alone, which is how a key surviving the
// merge can be observed.
constexpr const char* kDefaults = R"({
  "masterServer": {"host": "localhost", "port": 23466, "natFacilitatorPort": 50005},
  "window": {"fullscreen": true, "title": "Zandokai"},
  "developerDeviceIds": ["aa", "bb"],
  "packageName": "com.zandokai.game"
})";

class ConfigTest : public ::testing::Test {
protected:
    // Only the defaults file is written here. A test that wants a user file, or broken defaults,
    // writes its own before loading.
    void SetUp() override {
        Log::StartCapture();
        test::WriteBytes(defaults_, kDefaults);
    }
    void TearDown() override { Log::StopCapture(); }

    // Members are initialised in declaration order, so dir_ has to stay above the two paths built
    // from it.
    test::TempDir dir_;
    std::filesystem::path defaults_ = dir_ / "config.json";
    std::filesystem::path user_ = dir_ / "user.json";
    Config config_;
};

TEST_F(ConfigTest, LayersMergeKeyByKeyWithFlagsOnTop) {
    test::WriteBytes(user_, R"({"masterServer": {"host": "user.example", "port": 1000},
                                 "window": {"fullscreen": false}})");
    // The port passes through all three layers: 23466 from the defaults, 1000 from the user file,
    // 2000 from the flag. The second flag names a path that exists nowhere, so its parent objects
    // have to be created.
    ASSERT_TRUE(config_.Load(defaults_, user_, {"masterServer.port=2000", "extra.deep.key=7"}));

    EXPECT_EQ(config_.GetString("masterServer.host", "?"), "user.example");
    EXPECT_EQ(config_.GetInt("masterServer.port", -1), 2000);
    EXPECT_EQ(config_.GetInt("masterServer.natFacilitatorPort", -1), 50005);  // kept from defaults
    EXPECT_FALSE(config_.GetBool("window.fullscreen", true));
    EXPECT_EQ(config_.GetString("window.title"), "Zandokai");
    EXPECT_EQ(config_.GetInt("extra.deep.key"), 7);
    EXPECT_EQ(config_.GetStringList("developerDeviceIds"), (std::vector<std::string>{"aa", "bb"}));
    EXPECT_TRUE(Log::Captured().empty());
}

TEST_F(ConfigTest, FlagsWinWhicheverOrderLayersAreLoaded) {
    // The flag is applied before any file exists in the config, and neither later load may
    // displace it.
    ASSERT_TRUE(config_.ApplyOverride("masterServer.port=2000"));
    test::WriteBytes(user_, R"({"masterServer": {"port": 1000}})");
    ASSERT_TRUE(config_.LoadUserFile(user_));
    ASSERT_TRUE(config_.LoadDefaults(defaults_));
    EXPECT_EQ(config_.GetInt("masterServer.port"), 2000);
    EXPECT_EQ(config_.GetString("masterServer.host"), "localhost");
}

TEST_F(ConfigTest, AMissingUserFileIsSilent) {
    // An absent user file counts as success, unlike one that is present but malformed.
    EXPECT_TRUE(config_.Load(defaults_, dir_ / "absent.json", {}));
    EXPECT_TRUE(Log::Captured().empty());
    EXPECT_EQ(config_.GetInt("masterServer.port"), 23466);
}

struct MalformedCase {
    const char* label;
    const char* bytes;
    // A fragment the notice must contain, either the position of the error or what was wrong with
    // the content.
    const char* problemWords;
};

class MalformedConfigFile : public ConfigTest,
                            public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedConfigFile, UserFileIsIgnoredWithOneNoticeNamingIt) {
    test::WriteBytes(user_, GetParam().bytes);
    // The result is false although the config stays usable: the defaults are still in place, as
    // the last two checks show.
    EXPECT_FALSE(config_.Load(defaults_, user_, {}));
    ASSERT_EQ(Log::Captured().size(), 1u);
    const std::string& notice = Log::Captured().front();
    EXPECT_NE(notice.find(user_.string()), std::string::npos) << notice;
    EXPECT_NE(notice.find(GetParam().problemWords), std::string::npos) << notice;
    EXPECT_EQ(config_.GetString("masterServer.host"), "localhost");
    EXPECT_TRUE(config_.GetBool("window.fullscreen"));
}

TEST_P(MalformedConfigFile, DefaultsFileIsIgnoredWithOneNoticeAndFlagsStillApply) {
    test::WriteBytes(defaults_, GetParam().bytes);
    // The empty path means there is no user layer. The single notice below shows that this is not
    // reported as a problem.
    EXPECT_FALSE(config_.Load(defaults_, {}, {"window.fullscreen=false"}));
    ASSERT_EQ(Log::Captured().size(), 1u);
    EXPECT_NE(Log::Captured().front().find(defaults_.string()), std::string::npos);
    // The fallback 9 differs from the real 23466, so getting it back proves nothing came from the
    // broken file. The next check uses true as its fallback, so false can only come from the flag.
    EXPECT_EQ(config_.GetInt("masterServer.port", 9), 9);
    EXPECT_FALSE(config_.GetBool("window.fullscreen", true));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedConfigFile,
    ::testing::Values(MalformedCase{"Truncated", R"({"window": {"fullscreen": tr)", "line 1"},
                      MalformedCase{"TrailingComma", "{\"a\": 1,\n}", "line 2"},
                      MalformedCase{"NotJson", "fullscreen = yes", "not valid JSON"},
                      MalformedCase{"ArrayRoot", "[1, 2]", "array"},
                      MalformedCase{"StringRoot", "\"text\"", "string"}),
    [](const auto& info) { return std::string(info.param.label); });

struct OverrideCase {
    const char* flag;
    // Comparing JSON values checks the kind as well: the number 42 does not equal the text "42".
    nlohmann::json expected;  // at key "k.v"
};

TEST_F(ConfigTest, OverrideValuesAreJsonWhenTheyParseAndTextOtherwise) {
    const std::vector<OverrideCase> cases = {
        {"k.v=42", 42},
        {"k.v=-7", -7},
        {"k.v=1.5", 1.5},
        {"k.v=true", true},
        {"k.v=false", false},
        {"k.v=[\"a\",\"b\"]", nlohmann::json::array({"a", "b"})},
        {"k.v=\"quoted\"", "quoted"},
        {"k.v=10.0.0.1", "10.0.0.1"},
        {"k.v=hello world", "hello world"},
        {"k.v=a=b", "a=b"},
        {"k.v=", ""},
        {"k.v=[1,", "[1,"},
    };
    // One config serves all cases, so each override must also replace the previous value, even an
    // array with text.
    for (const auto& c : cases) {
        std::string error;
        ASSERT_TRUE(config_.ApplyOverride(c.flag, &error)) << c.flag << ": " << error;
        EXPECT_EQ(config_.Raw()["k"]["v"], c.expected) << c.flag;
    }
}

TEST_F(ConfigTest, MalformedOverridesAreRejectedWithAMessage) {
    // In order: no equals sign, an empty key, an empty segment at the start, the end and the
    // middle of the path, and an empty flag.
    for (const char* flag : {"window.fullscreen", "=5", ".a=1", "a.=1", "a..b=1", ""}) {
        std::string error;
        EXPECT_FALSE(config_.ApplyOverride(flag, &error)) << flag;
        EXPECT_NE(error.find("key=value"), std::string::npos) << flag << ": " << error;
    }
    // A rejected flag leaves nothing behind, not even a half-built "a" object.
    EXPECT_EQ(config_.Raw(), nlohmann::json::object());
}

TEST_F(ConfigTest, LoadReportsEachBadFlagAndKeepsTheGoodOnes) {
    // The bad flag comes first, so the port reading 1 shows that processing continues past it.
    EXPECT_FALSE(config_.Load(defaults_, {}, {"oops", "masterServer.port=1"}));
    EXPECT_EQ(test::CountLinesContaining(Log::Captured(), "\"oops\""), 1);
    EXPECT_EQ(config_.GetInt("masterServer.port"), 1);
}

TEST_F(ConfigTest, AnOverrideReplacesAScalarWithAnObject) {
    ASSERT_TRUE(config_.LoadDefaults(defaults_));
    // The text at packageName gives way to an object, so reading it as a string now yields the
    // fallback.
    ASSERT_TRUE(config_.ApplyOverride("packageName.inner=1"));
    EXPECT_EQ(config_.GetInt("packageName.inner"), 1);
    EXPECT_EQ(config_.GetString("packageName", "fallback"), "fallback");
}

TEST_F(ConfigTest, WrongTypesAndMissingKeysReadAsTheFallback) {
    ASSERT_TRUE(config_.LoadDefaults(defaults_));
    // This is 2 to the power 32, one more than 32 bits can hold. Truncating it would give 0, but
    // the fallback is expected.
    ASSERT_TRUE(config_.ApplyOverride("big=4294967296"));
    EXPECT_EQ(config_.GetInt("window.title", -1), -1);
    EXPECT_EQ(config_.GetInt("big", -1), -1);
    EXPECT_EQ(config_.GetInt("nope.nope", -1), -1);
    // The path tries to descend into a number, which reads as a missing key.
    EXPECT_EQ(config_.GetInt("masterServer.port.deeper", -1), -1);
    EXPECT_TRUE(config_.GetBool("packageName", true));
    EXPECT_EQ(config_.GetString("window", "fb"), "fb");
    // The exception among the mismatches: a number read as a string gives its digits, not the
    // fallback.
    EXPECT_EQ(config_.GetString("masterServer.port"), "23466");
    // A lone string is not wrapped into a one-element list.
    EXPECT_EQ(config_.GetStringList("packageName", {"x"}), std::vector<std::string>{"x"});
    EXPECT_FALSE(config_.Has("a..b"));
    EXPECT_TRUE(config_.Has("window.title"));
}

TEST(ShippedConfig, ParsesAndHoldsEveryKeyTheGameReads) {
    Log::StartCapture();
    Config config;
    ASSERT_TRUE(config.LoadDefaults(std::filesystem::path(ZK_ASSET_DIR) / "config.json"));
    Log::StopCapture();
    // The count is checked first because the loop below would pass on an empty list.
    EXPECT_EQ(config.GetStringList("developerDeviceIds").size(), 3u);
    for (const auto& id : config.GetStringList("developerDeviceIds")) EXPECT_EQ(id.size(), 32u);
    // No version page is shipped: an empty address ends the lobby's check at once.
    EXPECT_TRUE(config.Has("versionPageUrl"));
    // The fallback "unset" tells a key that is present but empty from one that is missing.
    EXPECT_EQ(config.GetString("versionPageUrl", "unset"), "");
    for (const char* key : {"masterServer.host", "masterServer.fallbackAddress", "packageName", "services.leaderboardId", "ads.applicationId",
                            "ads.bannerUnitId", "ads.interstitialUnitId", "ads.rewardedUnitId"}) {
        // Only emptiness is tested, so these values can change without touching the test.
        EXPECT_FALSE(config.GetString(key).empty()) << key;
    }
    EXPECT_EQ(config.GetInt("masterServer.port"), 23466);
    EXPECT_EQ(config.GetInt("masterServer.natFacilitatorPort"), 50005);
    EXPECT_TRUE(config.Raw()["services"]["achievementIds"].is_array());
    EXPECT_TRUE(config.GetBool("window.fullscreen", false));
}

}  // namespace
}  // namespace rt
