// The daemons' configuration files: options one a line, laid under the command line.
#include <gtest/gtest.h>

#include "app/OptionFile.h"
#include "runtime/platform/TempDir.h"

namespace {

using rt::test::TempDir;
using rt::test::WriteBytes;
using Words = std::vector<std::string>;

TEST(OptionFile, LinesBecomeFlagsAndTheCommandLineComesLast) {
    TempDir dir;
    // Between them the lines hold a comment, a blank, a value after a tab, stray blanks with a
    // carriage return, a value that keeps its inner space, and a name with no value.
    WriteBytes(dir / "master.conf",
               "# the public master\n"
               "\n"
               "listen 0.0.0.0\n"
               "  port\t23466  \r\n"
               "leaderboard ranking:Top players:low\n"
               "quiet\n");
    Words args = {"--port",   "0",        "--config", (dir / "master.conf").string(),
                  "--listen", "127.0.0.1"};
    std::string error;
    ASSERT_TRUE(ExpandConfigOption(args, error)) << error;
    EXPECT_EQ(args, (Words{"--listen", "0.0.0.0", "--port", "23466", "--leaderboard",
                           "ranking:Top players:low", "--quiet", "--port", "0", "--listen",
                           "127.0.0.1"}));

    Words plain = {"--port", "1"};
    ASSERT_TRUE(ExpandConfigOption(plain, error));
    EXPECT_EQ(plain, (Words{"--port", "1"}));
}

TEST(OptionFile, RefusalsNameTheFileAndLine) {
    TempDir dir;
    // A file gives bare names in lower case, so dashes and capitals are refused, and "config" is
    // too, which keeps one file from pulling in another.
    const struct {
        const char* text;
        const char* says;
    } files[] = {
        {"port 1\n--port 2\n", "line 2: \"--port\" is not an option name"},
        {"Port 1\n", "line 1"},
        {"config /etc/other.conf\n", "line 1: \"config\""},
    };
    for (const auto& f : files) {
        WriteBytes(dir / "bad.conf", f.text);
        Words args = {"--config", (dir / "bad.conf").string()};
        std::string error;
        EXPECT_FALSE(ExpandConfigOption(args, error)) << f.text;
        EXPECT_NE(error.find((dir / "bad.conf").string()), std::string::npos) << error;
        EXPECT_NE(error.find(f.says), std::string::npos) << error;
    }
    // The last round above left bad.conf refusable by itself, yet the repeated --config is what
    // must be reported. /dev/zero has no end, so the read has to be bounded.
    const struct {
        Words args;
        const char* says;
    } lines[] = {
        {{"--config", (dir / "missing.conf").string()}, "cannot read the configuration file"},
        {{"--config"}, "missing value after --config"},
        {{"--config", (dir / "bad.conf").string(), "--config", (dir / "bad.conf").string()},
         "once"},
        {{"--config", "/dev/zero"}, "larger than"},
    };
    for (auto l : lines) {
        std::string error;
        EXPECT_FALSE(ExpandConfigOption(l.args, error)) << l.says;
        EXPECT_NE(error.find(l.says), std::string::npos) << error;
    }
}

}  // namespace
