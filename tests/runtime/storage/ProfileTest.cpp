/*
 * Checks which folder ResolveProfileDir picks for a flag value, that it creates the folder, and
 * when it logs a notice. The fixture points XDG_CONFIG_HOME into a temporary folder, and the
 * fallback tests stack further overrides on top of that. Overrides are undone in reverse order,
 * each restoring the value it found.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

#include "runtime/core/Log.h"
#include "runtime/platform/TempDir.h"
#include "runtime/storage/Profile.h"

namespace rt {
namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Copied into a string because a later setenv or unsetenv may invalidate the pointer that
        // getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    // Only the pointer is kept, so the name must outlive the object; the callers here pass
    // literals.
    const char* name_;
    // No value means the variable was not set before, and the destructor then removes it again.
    std::optional<std::string> old_;
};

class ProfileTest : public ::testing::Test {
  protected:
    void SetUp() override { Log::StartCapture(); }
    void TearDown() override { Log::StopCapture(); }
    test::TempDir dir_;
    // Needs dir_ to be built first. The temporary path lives until this initialiser ends, by which
    // time setenv has copied the text.
    ScopedEnv xdg_{"XDG_CONFIG_HOME", (dir_ / "xdg").c_str()};
};

struct ProfileCase {
    const char* label;
    const char* flag;
    const char* expectedUnderXdg;  // relative to $XDG_CONFIG_HOME
    bool notice;
};

class ProfileNames : public ProfileTest, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(ProfileNames, ResolveUnderTheConfigHomeAndCreateTheFolder) {
    const ProfileCase& c = GetParam();
    const auto dir = ResolveProfileDir(c.flag);
    EXPECT_EQ(dir, dir_ / "xdg" / c.expectedUnderXdg);
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_EQ(Log::Captured().size(), c.notice ? 1u : 0u);
}

// Spaces around a name are trimmed. An empty flag is the ordinary default and stays quiet, while
// three spaces, "." and ".." also end at default but with a notice.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileNames,
    ::testing::Values(ProfileCase{"Empty", "", "zandokai/default", false},
                      ProfileCase{"Named", "player2", "zandokai/player2", false},
                      ProfileCase{"NamedWithSpaces", "  player2 ", "zandokai/player2", false},
                      ProfileCase{"Dot", ".", "zandokai/default", true},
                      ProfileCase{"DotDot", "..", "zandokai/default", true},
                      ProfileCase{"OnlySpaces", "   ", "zandokai/default", true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ProfileTest, AValueWithASlashIsTheFolderItself) {
    const auto wanted = dir_ / "custom" / "profile";
    EXPECT_EQ(ResolveProfileDir(wanted.string()), wanted);
    EXPECT_TRUE(std::filesystem::is_directory(wanted));
    // A value with a slash bypasses the config home, so not even its folder is created.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "xdg"));
}

TEST_F(ProfileTest, FallsBackToHomeDotConfigWithoutXdg) {
    ScopedEnv noXdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", (dir_ / "home").c_str());
    EXPECT_EQ(ResolveProfileDir(""), dir_ / "home" / ".config" / "zandokai" / "default");
}

TEST_F(ProfileTest, IgnoresARelativeXdgConfigHome) {
    ScopedEnv relXdg("XDG_CONFIG_HOME", "relative/dir");
    ScopedEnv home("HOME", (dir_ / "home").c_str());
    EXPECT_EQ(ResolveProfileDir("p"), dir_ / "home" / ".config" / "zandokai" / "p");
}

}  // namespace
}  // namespace rt
