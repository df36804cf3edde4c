// The one way tests start programs: exit codes, deadlines, environment, output read while the
// program runs, and nothing left behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "support/ChildProcess.h"

namespace {

using namespace std::chrono_literals;

TEST(ChildProcess, ReportsHowTheProgramEnded) {
    const struct {
        std::vector<std::string> argv;
        int code;
    } cases[] = {
        {{"true"}, 0},
        {{"sh", "-c", "exit 3"}, 3},
        {{"sh", "-c", "kill -TERM $$"}, 128 + SIGTERM},
        {{"/nonexistent/program"}, 127},
    };
    for (const auto& c : cases) {
        const zktest::Finished f = zktest::RunToEnd(c.argv, {}, 30s);
        EXPECT_EQ(f.code, c.code) << c.argv.back();
    }
    // A fork of this process ends with what its body returns, and its output is captured too.
    zktest::ChildProcess fork;
    ASSERT_TRUE(fork.StartForked([] {
        std::printf("from the fork\n");
        std::fflush(stdout);
        return 7;
    }));
    EXPECT_EQ(fork.Wait(30s), 7);
    EXPECT_EQ(fork.Output(), "from the fork\n");
}

TEST(ChildProcess, WaitsUntilItsDeadlineThenStopsAndKillsOnDemand) {
    zktest::ChildProcess child;
    ASSERT_TRUE(child.Start({"sh", "-c", "echo up; exec sleep 30"}));
    // What it wrote is there while it runs.
    ASSERT_TRUE(zktest::PollUntil(10s, [&] { return !child.OutputLines().empty(); }));
    EXPECT_EQ(child.OutputLines().front(), "up");
    EXPECT_EQ(child.Wait(20ms), std::nullopt);
    EXPECT_TRUE(child.Running());
    EXPECT_EQ(child.Stop(), 128 + SIGTERM);
    EXPECT_FALSE(child.Running());
    EXPECT_EQ(child.Wait(0s), 128 + SIGTERM) << "the code stays once it has ended";

    // A program that ignores SIGTERM is killed once the grace is over.
    ASSERT_TRUE(child.Start({"sh", "-c", "trap '' TERM; echo up; while :; do sleep 1; done"}));
    ASSERT_TRUE(zktest::PollUntil(10s, [&] { return !child.OutputLines().empty(); }));
    EXPECT_EQ(child.Stop(100ms), 128 + SIGKILL);
}

TEST(ChildProcess, GoesWithTheObject) {
    pid_t pid = -1;
    {
        zktest::ChildProcess child;
        ASSERT_TRUE(child.Start({"sleep", "30"}));
        pid = child.Pid();
        ASSERT_EQ(::kill(pid, 0), 0);
    }
    EXPECT_NE(::kill(pid, 0), 0) << "killed and reaped, not left running or a zombie";
}

TEST(ChildProcess, EnvironmentEntriesAreAddedReplacedAndRemoved) {
    ::setenv("ZK_CHILD_KEPT", "kept", 1);
    ::setenv("ZK_CHILD_GONE", "gone", 1);
    zktest::ChildOptions options;
    options.env = {"ZK_CHILD_NEW=new", "ZK_CHILD_KEPT=replaced", "ZK_CHILD_GONE"};
    const zktest::Finished f = zktest::RunToEnd(
        {"sh", "-c", "echo \"$ZK_CHILD_NEW,$ZK_CHILD_KEPT,${ZK_CHILD_GONE-unset},$HOME\""},
        std::move(options), 30s);
    ::unsetenv("ZK_CHILD_KEPT");
    ::unsetenv("ZK_CHILD_GONE");
    ASSERT_EQ(f.code, 0);
    const char* home = std::getenv("HOME");
    EXPECT_EQ(f.output, "new,replaced,unset," + std::string(home ? home : "") + "\n");
}

TEST(ChildProcess, ErrorsGoWithTheOutputOrIntoAFileOfTheirOwn) {
    const std::vector<std::string> both = {"sh", "-c", "echo out; echo err >&2"};
    EXPECT_EQ(zktest::RunToEnd(both, {}, 30s).output, "out\nerr\n");
    zktest::ChildOptions apart;
    apart.errors = zktest::ChildOptions::Errors::ToFile;
    apart.errorsFile = ::testing::TempDir() + "zk-child-errors.txt";
    const zktest::Finished f = zktest::RunToEnd(both, apart, 30s);
    EXPECT_EQ(f.output, "out\n");
    EXPECT_EQ(f.errors, "err\n");
}

// A test ctest runs as unit or scene may not start programs: `make check` leaves those out.
TEST(ChildProcess, AQuickTestIsRefusedAProgram) {
    const char* label = std::getenv("ZK_TEST_LABEL");
    const std::string saved = label ? label : "";
    ::setenv("ZK_TEST_LABEL", "unit", 1);
    zktest::ChildProcess child;
    EXPECT_FALSE(child.Start({"true"}));
    if (label) {
        ::setenv("ZK_TEST_LABEL", saved.c_str(), 1);
    } else {
        ::unsetenv("ZK_TEST_LABEL");
    }
}

}  // namespace
