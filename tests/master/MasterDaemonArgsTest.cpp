/*
 * Feeds argument lists straight to ParseMasterOptions, without starting a master, and checks which
 * are accepted and what ends up in the daemon settings. A table of good and bad rows comes first,
 * then the stored values and the defaults.
 */
#include <gtest/gtest.h>

#include "app/MasterOptions.h"

namespace zkm {
namespace {

TEST(MasterDaemonArgsTest, TheSharedRegistryAndOutsideCheckFlagsTakeOnlyWhatTheyCanUse) {
    struct Row {
        std::vector<std::string> args;
        bool ok;
    };
    // Ports are tried just outside the valid range: 0 and 70000, the latter above the 65535 limit.
    // A host without a port and a port without a host are refused too.
    const Row rows[] = {
        {{"--redis", "10.0.0.7:6379", "--redis-prefix", "group1:"}, true},
        {{"--redis", "redis.example:6380"}, true},
        {{"--redis", "10.0.0.7"}, false},
        {{"--redis", ":6379"}, false},
        {{"--redis", "10.0.0.7:0"}, false},
        {{"--redis", "10.0.0.7:70000"}, false},
        {{"--redis-prefix", "two words"}, false},
        {{"--redis-prefix", ""}, false},
        {{"--tester-outside", "203.0.113.3", "--tester-outside-port", "50007"}, true},
        {{"--tester-outside", "0.0.0.0"}, false},
        {{"--tester-outside", "somewhere"}, false},
        {{"--quiet"}, false},
    };
    for (const auto& r : rows) {
        std::string error;
        // A new command for each row keeps values parsed from one row out of the next.
        MasterCommand c;
        EXPECT_EQ(ParseMasterOptions(r.args, c, error), r.ok)
            << r.args[0] << " " << (r.args.size() > 1 ? r.args[1] : "") << ": " << error;
    }
    std::string error;
    MasterCommand c;
    ASSERT_TRUE(ParseMasterOptions({"--redis", "10.0.0.7:6379", "--tester-outside", "203.0.113.3"},
                                   c, error))
        << error;
    EXPECT_EQ(c.daemon.redis, "10.0.0.7:6379");
    // No prefix was passed, so this is the default.
    EXPECT_EQ(c.daemon.redisPrefix, "zkm:");
    EXPECT_EQ(c.daemon.testerOutside, "203.0.113.3");
    MasterCommand plain;
    ASSERT_TRUE(ParseMasterOptions({}, plain, error));
    EXPECT_TRUE(plain.daemon.redis.empty());  // the in-memory table by default
}

}  // namespace
}  // namespace zkm
