#include <gtest/gtest.h>

#include "master/MasterDaemon.h"

namespace zkm {
namespace {

TEST(MasterDaemonArgsTest, TheSharedRegistryAndOutsideCheckFlagsTakeOnlyWhatTheyCanUse) {
    struct Row {
        std::vector<std::string> args;
        bool ok;
    };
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
        auto o = ParseDaemonArgs(r.args, error);
        EXPECT_EQ(o.has_value(), r.ok)
            << r.args[0] << " " << (r.args.size() > 1 ? r.args[1] : "") << ": " << error;
    }
    std::string error;
    auto o =
        ParseDaemonArgs({"--redis", "10.0.0.7:6379", "--tester-outside", "203.0.113.3"}, error);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->redis, "10.0.0.7:6379");
    EXPECT_EQ(o->redisPrefix, "zkm:");
    EXPECT_EQ(o->testerOutside, "203.0.113.3");
    EXPECT_TRUE(ParseDaemonArgs({}, error)->redis.empty());  // the in-memory table by default
}

}  // namespace
}  // namespace zkm
