/*
 * Builds a Config from three layers, shipped defaults, then a user file, then command line flags,
 * and checks both the values in force and the lines logged. Load and the single-layer calls return
 * whether their input was accepted, but a refusal does not stop the other layers from taking
 * effect. The defaults also set the types: a later value that does not fit its default is dropped
 * with one log line, and the value below it stays. Most tests share a fixture that captures the
 * log and writes a defaults file, so the log can be compared with exactly what one load said.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/core/Log.h"
#include "runtime/platform/TempDir.h"
#include "runtime/storage/Config.h"

namespace rt {
namespace {

// These values double as the type rules for the tests below: port and antialiasing must be
// integers, scale is a number with a fraction, fullscreen a boolean, and developerDeviceIds a list
// of strings. Changing the type of a value here changes which overrides are refused.
constexpr const char* kDefaults = R"({
  "masterServer": {"host": "localhost", "port": 23466, "natFacilitatorPort": 50005},
  "window": {"fullscreen": true, "title": "Zandokai", "antialiasing": 4, "scale": 1.0},
  "developerDeviceIds": ["aa", "bb"],
  "packageName": "com.zandokai.game"
})";

// Gives each test its own folder, a defaults file already written, and a Config that has loaded
// nothing yet. The user file is only named, not created, so a test that does not write it sees it
// as missing.
class ConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Capture begins before any loading, so that a test can count each line logged.
        Log::StartCapture();
        test::WriteBytes(defaults_, kDefaults);
    }
    void TearDown() override { Log::StopCapture(); }

    test::TempDir dir_;
    std::filesystem::path defaults_ = dir_ / "config.json";
    std::filesystem::path user_ = dir_ / "user.json";
    Config config_;
};

TEST_F(ConfigTest, LayersMergeKeyByKeyWithFlagsOnTop) {
    test::WriteBytes(user_, R"({"masterServer": {"host": "user.example", "port": 1000},
                                 "window": {"fullscreen": false}})");
    // The port passes through all three layers: 23466 from the defaults, 1000 from the user file,
    // 2000 from the flag. The second flag names a path that no layer has, and the objects along it
    // are created.
    ASSERT_TRUE(config_.Load(defaults_, user_, {"masterServer.port=2000", "extra.deep.key=7"}));

    EXPECT_EQ(config_.GetString("masterServer.host", "?"), "user.example");
    // The fallback differs from the expected value here and in most checks below, so a key that
    // was not found cannot pass by accident.
    EXPECT_EQ(config_.GetInt("masterServer.port", -1), 2000);
    EXPECT_EQ(config_.GetInt("masterServer.natFacilitatorPort", -1), 50005);  // kept from defaults
    EXPECT_FALSE(config_.GetBool("window.fullscreen", true));
    EXPECT_EQ(config_.GetString("window.title"), "Zandokai");
    EXPECT_EQ(config_.GetInt("extra.deep.key"), 7);
    EXPECT_EQ(config_.GetStringList("developerDeviceIds"), (std::vector<std::string>{"aa", "bb"}));
    EXPECT_TRUE(Log::Captured().empty());
}

// Loads the layers in the reverse of their rank. Each layer has to be kept apart and merged anew
// on every load; merging straight into one tree would let the defaults, loaded last, put the port
// back to 23466.
TEST_F(ConfigTest, FlagsWinWhicheverOrderLayersAreLoaded) {
    ASSERT_TRUE(config_.ApplyOverride("masterServer.port=2000"));
    test::WriteBytes(user_, R"({"masterServer": {"port": 1000}})");
    ASSERT_TRUE(config_.LoadUserFile(user_));
    ASSERT_TRUE(config_.LoadDefaults(defaults_));
    EXPECT_EQ(config_.GetInt("masterServer.port"), 2000);
    EXPECT_EQ(config_.GetString("masterServer.host"), "localhost");
}

// Having no user file is the normal case, so it counts as success and logs nothing, unlike a file
// that exists but cannot be used.
TEST_F(ConfigTest, AMissingUserFileIsSilent) {
    EXPECT_TRUE(config_.Load(defaults_, dir_ / "absent.json", {}));
    EXPECT_TRUE(Log::Captured().empty());
    EXPECT_EQ(config_.GetInt("masterServer.port"), 23466);
}

// One unusable text and the words its notice must contain. The label becomes part of the test's
// name, so it may hold only letters, digits and underscores.
struct MalformedCase {
    const char* label;
    const char* bytes;
    const char* problemWords;
};

// Adds the parameter to the existing fixture, so each case gets the same folder, defaults and log
// capture as the plain tests.
class MalformedConfigFile : public ConfigTest,
                            public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedConfigFile, UserFileIsIgnoredWithOneNoticeNamingIt) {
    test::WriteBytes(user_, GetParam().bytes);
    // The result is false although the game can go on: it reports that something was refused, not
    // that the Config is unusable.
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
    // An empty path means there is no user file. With the defaults refused, the flag is applied to
    // an empty tree and there is no type to hold it against.
    EXPECT_FALSE(config_.Load(defaults_, {}, {"window.fullscreen=false"}));
    ASSERT_EQ(Log::Captured().size(), 1u);
    EXPECT_NE(Log::Captured().front().find(defaults_.string()), std::string::npos);
    // The fallback of 9 comes back because no layer supplies the port any more.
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
    for (const auto& c : cases) {
        std::string error;
        // All cases go to the same Config and the same key, so each step also shows that a later
        // flag replaces an earlier one.
        ASSERT_TRUE(config_.ApplyOverride(c.flag, &error)) << c.flag << ": " << error;
        EXPECT_EQ(config_.Raw()["k"]["v"], c.expected) << c.flag;
    }
}

// The rejected forms are a missing equals sign, an empty key, and an empty segment at the start,
// the end or the middle of a key.
TEST_F(ConfigTest, MalformedOverridesAreRejectedWithAMessage) {
    for (const char* flag : {"window.fullscreen", "=5", ".a=1", "a.=1", "a..b=1", ""}) {
        std::string error;
        EXPECT_FALSE(config_.ApplyOverride(flag, &error)) << flag;
        EXPECT_NE(error.find("key=value"), std::string::npos) << flag << ": " << error;
    }
    // The tree is still empty, so a rejected flag leaves no half-built path behind.
    EXPECT_EQ(config_.Raw(), nlohmann::json::object());
}

TEST_F(ConfigTest, LoadReportsEachBadFlagAndKeepsTheGoodOnes) {
    // The bad flag comes first on purpose: the good one after it must still be applied, even
    // though Load returns false.
    EXPECT_FALSE(config_.Load(defaults_, {}, {"oops", "masterServer.port=1"}));
    EXPECT_EQ(test::CountLinesContaining(Log::Captured(), "\"oops\""), 1);
    EXPECT_EQ(config_.GetInt("masterServer.port"), 1);
}

TEST_F(ConfigTest, AnOverrideCannotTurnAShippedTextIntoAnObject) {
    ASSERT_TRUE(config_.LoadDefaults(defaults_));
    // The flag is well formed, so ApplyOverride accepts it. The clash shows up when it is merged
    // over the defaults, and is told through the log instead of the return value.
    ASSERT_TRUE(config_.ApplyOverride("packageName.inner=1"));
    EXPECT_EQ(config_.GetString("packageName"), "com.zandokai.game");
    EXPECT_EQ(test::CountLinesContaining(Log::Captured(), "\"packageName\" must be a string"), 1);
}

// A file that would overflow the stack when merged (200,000 levels, 400 KB: the one that
// crashed every start), one too large, and files that are not files at all are each left out
// with one line, and the game goes on with its defaults.
struct UnusableFileCase {
    const char* label;
    // Creates the odd file at the given path. It is a plain function pointer, so the lambdas below
    // cannot capture anything.
    void (*make)(const std::filesystem::path& at);
    const char* problemWords;
};

// Adds a time limit to the fixture, since some of these files could keep a careless read waiting
// forever. Both overrides must still call the base versions, which write the defaults and switch
// the log capture on and off.
class UnusableConfigFile : public ConfigTest,
                           public ::testing::WithParamInterface<UnusableFileCase> {
  protected:
    void SetUp() override {
        ConfigTest::SetUp();
        ::alarm(20);  // a read that waits ends the run instead of hanging CI
    }
    void TearDown() override {
        ::alarm(0);
        ConfigTest::TearDown();
    }
};

TEST_P(UnusableConfigFile, IsLeftOutWithOneLineAndTheDefaultsHold) {
    // The flag in the next call is there to show that one refused layer does not hold back the one
    // above it.
    GetParam().make(user_);
    EXPECT_FALSE(config_.Load(defaults_, user_, {"masterServer.port=2000"}));
    ASSERT_EQ(Log::Captured().size(), 1u);
    const std::string& notice = Log::Captured().front();
    EXPECT_NE(notice.find(user_.string()), std::string::npos) << notice;
    EXPECT_NE(notice.find(GetParam().problemWords), std::string::npos) << notice;
    EXPECT_EQ(config_.GetString("masterServer.host"), "localhost");
    EXPECT_EQ(config_.GetInt("masterServer.port"), 2000);
}

TEST_P(UnusableConfigFile, AsTheDefaultsFileItIsLeftOutToo) {
    // The odd file is made under another name first, because the defaults file already exists and
    // neither a symlink nor a FIFO can be created over it. The rename then moves the link or FIFO
    // itself, not what it points to.
    GetParam().make(defaults_.string() + ".odd");
    std::filesystem::remove(defaults_);
    std::filesystem::rename(defaults_.string() + ".odd", defaults_);
    EXPECT_FALSE(config_.LoadDefaults(defaults_));
    ASSERT_EQ(Log::Captured().size(), 1u);
    EXPECT_NE(Log::Captured().front().find(GetParam().problemWords), std::string::npos)
        << Log::Captured().front();
    // Without a usable defaults file the tree is an empty object, not null, so lookups still work
    // and give their fallbacks.
    EXPECT_EQ(config_.Raw(), nlohmann::json::object());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableConfigFile,
    ::testing::Values(UnusableFileCase{"NestedArrays200000Deep",
                                       [](const std::filesystem::path& p) {
                                           // The root here is an array, which would be refused
                                           // anyway, yet the notice must speak of depth. The depth
                                           // limit therefore has to be noticed before the root
                                           // type is judged.
                                           test::WriteBytes(p, test::NestedArrays(200000));
                                       },
                                       "nested deeper than 64 levels"},
                      UnusableFileCase{"NestedObjectsUnderAKey",
                                       [](const std::filesystem::path& p) {
                                           // The braces are balanced, 100,000 inner objects and
                                           // the outer one, so the text is valid JSON and only its
                                           // depth can be the reason for refusing it.
                                           std::string text = "{\"window\": ";
                                           for (int i = 0; i < 100000; ++i) text += "{\"w\":";
                                           text += "1" + std::string(100000, '}') + "}";
                                           test::WriteBytes(p, text);
                                       },
                                       "nested deeper than 64 levels"},
                      UnusableFileCase{"LargerThanOneMebibyte",
                                       [](const std::filesystem::path& p) {
                                           // The string alone fills the 1048576 bytes allowed, and
                                           // the 9 characters around it take the file over the
                                           // limit.
                                           test::WriteBytes(
                                               p, "{\"a\": \"" + std::string(1 << 20, 'x') + "\"}");
                                       },
                                       "larger than 1048576 bytes"},
                      UnusableFileCase{"LinkToDevZero",
                                       [](const std::filesystem::path& p) {
                                           // This device never ends and has no useful size to ask
                                           // for beforehand, so the limit must be kept while
                                           // reading.
                                           std::filesystem::create_symlink("/dev/zero", p);
                                       },
                                       "larger than 1048576 bytes"},
                      UnusableFileCase{"FifoWithNoWriter",
                                       [](const std::filesystem::path& p) {
                                           // Opening a FIFO for reading normally waits for a
                                           // writer. With none, the file must come out as text
                                           // that is not JSON, and in time for the alarm not to
                                           // fire.
                                           ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
                                       },
                                       "not valid JSON"}),
    [](const auto& info) { return std::string(info.param.label); });

// Depth can come from the value or from the key, since each dot in a key adds a level. Both are
// limited, or a flag could build the same deep tree that a file is not allowed to bring.
TEST_F(ConfigTest, OverridesTooDeepAreRefused) {
    std::string error;
    EXPECT_FALSE(config_.ApplyOverride("k=" + test::NestedArrays(200000), &error));
    EXPECT_NE(error.find("nested deeper than 64 levels"), std::string::npos) << error;
    std::string key = "k";
    for (int i = 0; i < 100000; ++i) key += ".k";
    EXPECT_FALSE(config_.ApplyOverride(key + "=1", &error));
    EXPECT_NE(error.find("key segments"), std::string::npos) << error;
    // The key is about 200,000 characters long, so this bound shows that the message does not
    // quote it whole.
    EXPECT_LT(error.size(), 200u);
    EXPECT_EQ(config_.Raw(), nlohmann::json::object());
}

// A value of another type than the shipped default's gets one line naming the key and the
// type it must be, and the value below it stays in use.
struct WrongTypeCase {
    const char* label;
    const char* flag;      // an override, or empty
    const char* userFile;  // a user file, or empty
    const char* key;
    const char* expectedType;
    // The value that must remain in force. Null stands for a whole object, which is checked
    // through one of its members instead.
    nlohmann::json kept;
};

// Types are compared strictly: 1 is not taken for true, 2.5 is not rounded to an integer, and a
// list with wrong elements is refused as a whole. The cases cover both sources, since a flag and a
// user file have to be held to the same defaults.
TEST_F(ConfigTest, ValuesOfTheWrongTypeAreToldAndTheDefaultIsUsed) {
    const std::vector<WrongTypeCase> cases = {
        {"TextForAnInteger", "window.antialiasing=banana", "", "window.antialiasing", "an integer",
         4},
        {"FractionForAnInteger", "window.antialiasing=2.5", "", "window.antialiasing", "an integer",
         4},
        {"NumberForABoolean", "window.fullscreen=1", "", "window.fullscreen", "true or false",
         true},
        {"WordForABoolean", "window.fullscreen=yes", "", "window.fullscreen", "true or false",
         true},
        {"NumberForAnObject", "masterServer=5", "", "masterServer", "an object", nullptr},
        {"TextForAList", "developerDeviceIds=aa", "", "developerDeviceIds", "a list of strings",
         nlohmann::json::array({"aa", "bb"})},
        {"NumbersInAList", "developerDeviceIds=[1,2]", "", "developerDeviceIds",
         "a list of strings", nlohmann::json::array({"aa", "bb"})},
        {"FileTextForAnInteger", "", R"({"window": {"antialiasing": "8"}})", "window.antialiasing",
         "an integer", 4},
        {"FileNumberForText", "", R"({"masterServer": {"host": 5}})", "masterServer.host",
         "a string", "localhost"},
        {"FileObjectForAList", "", R"({"developerDeviceIds": {"a": "b"}})", "developerDeviceIds",
         "a list of strings", nlohmann::json::array({"aa", "bb"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Starting the capture again clears the lines of the case before, which the count of one
        // below relies on. The Config is new for each case too, so that an earlier flag is not
        // carried along.
        Log::StartCapture();
        Config config;
        std::vector<std::string> flags;
        // An empty flag must be left out and not passed on, because it would be rejected as
        // malformed and add a line of its own.
        if (*c.flag != '\0') flags.emplace_back(c.flag);
        std::filesystem::path user;
        if (*c.userFile != '\0') {
            user = user_;
            test::WriteBytes(user, c.userFile);
        }
        EXPECT_FALSE(config.Load(defaults_, user, flags));
        ASSERT_EQ(Log::Captured().size(), 1u);
        const std::string& line = Log::Captured().front();
        EXPECT_NE(line.find("\"" + std::string(c.key) + "\" must be " + c.expectedType),
                  std::string::npos)
            << line;
        // The line must also say where the value came from, the file's path or the flag as typed,
        // so that a player can find it.
        if (*c.userFile != '\0') {
            EXPECT_NE(line.find(user_.string()), std::string::npos) << line;
        }
        if (*c.flag != '\0') {
            EXPECT_NE(line.find(c.flag), std::string::npos) << line;
        }

        nlohmann::json::json_pointer at("/" + std::string(c.key));
        // Turns the dotted key into a JSON pointer, so "window.antialiasing" becomes
        // "/window/antialiasing". It splits at the first dot only, so a case with a deeper key
        // would need more than this.
        if (std::string(c.key).find('.') != std::string::npos) {
            const std::string k = c.key;
            at = nlohmann::json::json_pointer("/" + k.substr(0, k.find('.')) + "/" +
                                              k.substr(k.find('.') + 1));
        }
        if (c.kept.is_null()) {
            EXPECT_EQ(config.GetInt("masterServer.port"), 23466);  // the whole object stays
        } else {
            EXPECT_EQ(config.Raw()[at], c.kept) << line;
        }
    }
}

// Covers the conversions that are allowed. The integer 2 fits a default of 1.0, and keys without a
// default accept a list of mixed types. A flag for a text key is kept as text, so 123 becomes
// "123", while the same number in a user file is refused, as a case above shows.
TEST_F(ConfigTest, FittingValuesPassWithoutAWord) {
    test::WriteBytes(user_,
                     R"({"window": {"scale": 2, "antialiasing": 8}, "extra": {"free": [1, "x"]}})");
    EXPECT_TRUE(config_.Load(
        defaults_, user_,
        {"packageName=123", "window.title=true", "window.scale=1.5", "debug.gizmos=true"}));
    EXPECT_TRUE(Log::Captured().empty()) << Log::Captured().front();
    EXPECT_EQ(config_.GetString("packageName"), "123");  // the command line has no types
    EXPECT_EQ(config_.GetInt("window.antialiasing"), 8);
    EXPECT_TRUE(config_.GetBool("debug.gizmos"));
}

// The same problem, seen again as later layers rebuild, is told once.
TEST_F(ConfigTest, AWrongTypeIsToldOnceWhateverTheOrderOfLayers) {
    ASSERT_TRUE(config_.ApplyOverride("window.antialiasing=banana"));
    EXPECT_TRUE(Log::Captured().empty());  // no defaults yet, so nothing to check against
    // No test step has written the user file, so this load adds nothing and only makes the layers
    // merge again. The complaint comes with the defaults, and the last load merges once more to
    // show that it is not repeated.
    config_.LoadUserFile(user_);
    config_.LoadDefaults(defaults_);
    config_.LoadUserFile(user_);
    EXPECT_EQ(Log::Captured().size(), 1u);
    EXPECT_EQ(config_.GetInt("window.antialiasing"), 4);
}

// Uses the real shipped config instead of the test's own, and compares the whole log line. A
// change to the wording, or to the shipped antialiasing value, has to be made here as well.
TEST(ShippedConfigOverride, BananaAntialiasingIsToldAndFourIsUsed) {
    Log::StartCapture();
    Config config;
    EXPECT_FALSE(config.Load(std::filesystem::path(ZK_ASSET_DIR) / "config.json", {},
                             {"window.antialiasing=banana"}));
    EXPECT_EQ(Log::Captured(),
              std::vector<std::string>{
                  "Override \"window.antialiasing=banana\": \"window.antialiasing\" must be "
                  "an integer; using 4"});
    Log::StopCapture();
    EXPECT_EQ(config.GetInt("window.antialiasing", -1), 4);
}

TEST_F(ConfigTest, WrongTypesAndMissingKeysReadAsTheFallback) {
    ASSERT_TRUE(config_.LoadDefaults(defaults_));
    // The number is 2^32, too large for a 32-bit int. Cutting it down would give 0, so the
    // fallback shows that the range is checked.
    ASSERT_TRUE(config_.ApplyOverride("big=4294967296"));
    EXPECT_EQ(config_.GetInt("window.title", -1), -1);
    EXPECT_EQ(config_.GetInt("big", -1), -1);
    EXPECT_EQ(config_.GetInt("nope.nope", -1), -1);
    // The path runs on past a number, which has no members; the lookup must stop there and give
    // the fallback.
    EXPECT_EQ(config_.GetInt("masterServer.port.deeper", -1), -1);
    EXPECT_TRUE(config_.GetBool("packageName", true));
    EXPECT_EQ(config_.GetString("window", "fb"), "fb");
    // GetString is more lenient than the other getters: it writes a number out as text, though an
    // object still gives the fallback.
    EXPECT_EQ(config_.GetString("masterServer.port"), "23466");
    EXPECT_EQ(config_.GetStringList("packageName", {"x"}), std::vector<std::string>{"x"});
    EXPECT_FALSE(config_.Has("a..b"));
    EXPECT_TRUE(config_.Has("window.title"));
}

// Guards the shipped file against a lost or renamed key, which the game would otherwise meet only
// as a fallback value at run time.
TEST(ShippedConfig, ParsesAndHoldsEveryKeyTheGameReads) {
    Log::StartCapture();
    Config config;
    ASSERT_TRUE(config.LoadDefaults(std::filesystem::path(ZK_ASSET_DIR) / "config.json"));
    Log::StopCapture();
    EXPECT_FALSE(config.GetStringList("developerDeviceIds").empty());
    for (const auto& id : config.GetStringList("developerDeviceIds")) EXPECT_EQ(id.size(), 32u);
    // No version page is shipped: an empty address ends the lobby's check at once.
    EXPECT_TRUE(config.Has("versionPageUrl"));
    // The fallback "unset" tells an empty value from a missing key, since a missing one would read
    // as "unset".
    EXPECT_EQ(config.GetString("versionPageUrl", "unset"), "");
    for (const char* key : {"net.masterServerHost", "net.masterServerFallback", "packageName",
                            "services.leaderboardId", "ads.applicationId", "ads.bannerUnitId",
                            "ads.interstitialUnitId", "ads.rewardedUnitId"}) {
        EXPECT_FALSE(config.GetString(key).empty()) << key;
    }
    EXPECT_EQ(config.GetInt("net.masterServerPort"), 23466);
    EXPECT_EQ(config.GetInt("net.natFacilitatorPort"), 50005);
    EXPECT_EQ(config.GetInt("net.serverPort"), 26004);
    // Checks only that this is a list; its elements are not looked at.
    EXPECT_TRUE(config.Raw()["services"]["achievementIds"].is_array());
    // Here the fallback is the opposite of the shipped value, so a missing key fails the check.
    EXPECT_TRUE(config.GetBool("window.fullscreen", false));
}

}  // namespace
}  // namespace rt
