// The connection manager's own rules: the dotted-address check, name resolution with its
// fallback, a look-up that never answers, and the launch's reading of the connection test.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "NetGame.h"
#include "runtime/core/Log.h"

namespace nmtest {
namespace {

TEST(NetworkManagerIPv4, AcceptsOnlyFourPlainDecimalPartsOf0To255) {
    struct Case {
        const char* text;
        bool ipv4;
    };
    const Case cases[] = {
        {"127.0.0.1", true},
        {"255.255.255.255", true},
        {"0.0.0.0", true},
        {"10.20.30.40", true},
        {"01.2.3.4", false},
        {"1.2.3.04", false},
        {"1.2.3", false},
        {"1.2.3.4.5", false},
        {"1.2.3.256", false},
        {"1.-2.3.4", false},
        {"1.+2.3.4", false},
        {"a.b.c.d", false},
        {"1.2.3.x", false},
        {"1. 2.3.4", false},
        {"1.2.3.4 ", false},
        {"", false},
        {"1..3.4", false},
        {"1.2.3.", false},
        {"99999999999.1.1.1", false},
        {"master.example", false},
    };
    for (const Case& c : cases) EXPECT_EQ(NetworkManager::IsIPv4(c.text), c.ipv4) << c.text;
}

TEST(NetworkManagerResolve, TakesTheFirstIPv4AddressElseKeepsTheAddressInUse) {
    NetGame game({}, false);
    NetworkManager& nm = game.nm();
    nm.masterServerIP = "192.0.2.7";
    using A = NetworkManager::ResolvedAddress;
    nm.resolver = [](const std::string& host) -> std::optional<std::vector<A>> {
        if (host == "mixed")
            return std::vector<A>{
                {false, "2001:db8::1"}, {true, "198.51.100.4"}, {true, "198.51.100.5"}};
        if (host == "six") return std::vector<A>{{false, "2001:db8::1"}, {false, "::1"}};
        if (host == "empty") return std::vector<A>{};
        return std::nullopt;  // the look-up failed
    };
    EXPECT_EQ(nm.gethostbyname("mixed"), "198.51.100.4");
    EXPECT_EQ(nm.gethostbyname("six"), "192.0.2.7");  // only IPv6: the fallback stays
    EXPECT_EQ(nm.gethostbyname("empty"), "192.0.2.7");
    EXPECT_EQ(nm.gethostbyname("nowhere"), "192.0.2.7");
    // The system's own look-up of a name this machine knows.
    nm.resolver = nullptr;
    EXPECT_EQ(nm.gethostbyname("localhost"), "127.0.0.1");
}

TEST(NetworkManagerResolve, ALookupThatNeverAnswersNeitherBlocksTheFrameNorTheLaunchForEver) {
    // The look-up blocks until the test lets it go (at the latest after 20 s).
    struct Gate {
        std::mutex lock;
        std::condition_variable cv;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    std::atomic<int> asked{0};
    {
        NetGame game({"net.masterServerHost=master.example", "net.masterServerFallback=127.0.0.9"},
                     false);
        NetworkManager& nm = game.nm();
        nm.resolver =
            [gate, &asked](
                const std::string&) -> std::optional<std::vector<NetworkManager::ResolvedAddress>> {
            ++asked;
            std::unique_lock<std::mutex> hold(gate->lock);
            gate->cv.wait_for(hold, std::chrono::seconds(20), [&] { return gate->open; });
            return std::vector<NetworkManager::ResolvedAddress>{{true, "203.0.113.1"}};
        };
        int tested = 0;
        nm.testResultSource = [&tested] {
            ++tested;
            return zkm::TestResult::PublicReachable;
        };
        rt::Log::StartCapture();
        game.Step();  // Start: the look-up begins
        nm.LaunchServer("Server1");
        for (int i = 0; i < 30; ++i) game.Step();  // frames go on while the name is unresolved
        EXPECT_TRUE(PumpFor([] {}, [&] { return asked.load() == 1; }, 2.0));
        EXPECT_FALSE(nm.masterAddressKnown());
        EXPECT_EQ(nm.status(), NetworkManager::Status::LaunchingServer);
        EXPECT_EQ(tested, 0) << "the launch waits for the address before it tests";

        // After the bound the fallback address is used and the launch goes on (here it fails:
        // this engine has no peer transport).
        ASSERT_TRUE(PumpFor([&] { game.Step(); },
                            [&] { return nm.status() != NetworkManager::Status::LaunchingServer; },
                            6.0));
        EXPECT_TRUE(nm.masterAddressKnown());
        EXPECT_EQ(nm.masterServerIP, "127.0.0.9");
        EXPECT_GE(tested, 1);
        EXPECT_EQ(nm.status(), NetworkManager::Status::LaunchServerFailed);
        EXPECT_EQ(rt::Log::CountCaptured("Start LaunchServer Server1"), 1);
        EXPECT_EQ(rt::Log::CountCaptured("Can't Launch Server"), 1);
        rt::Log::StopCapture();
    }
    // The component is gone; the late answer lands nowhere.
    {
        std::lock_guard<std::mutex> hold(gate->lock);
        gate->open = true;
    }
    gate->cv.notify_all();
}

// Launches with a tester that always gives `result`: whether the launch acted (the status
// left LaunchingServer) within `wait` seconds, how long it took, and what it chose.
struct NatRun {
    bool decided = false;
    bool useNat = false;
    double seconds = 0;
};
NatRun RunNatTest(zkm::TestResult result, double wait) {
    NetGame game({"net.masterServerHost=127.0.0.1"}, false);
    NetworkManager& nm = game.nm();
    nm.testResultSource = [result] { return result; };
    game.Step();
    nm.LaunchServer("Server1");
    const auto start = std::chrono::steady_clock::now();
    NatRun run;
    run.decided =
        PumpFor([&] { game.Step(); },
                [&] { return nm.status() != NetworkManager::Status::LaunchingServer; }, wait);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.useNat = nm.useNat;
    return run;
}

TEST(NetworkManagerNatTest, EveryDecisiveResultSetsPunchThroughAndUndeterminedWaits) {
    using R = zkm::TestResult;
    struct Case {
        R result;
        bool useNat;
    };
    const Case decisive[] = {
        {R::Error, true},
        {R::PublicReachable, false},
        {R::PublicPortBlocked, true},
        {R::PublicNoServer, true},
        {R::LimitedPortRestricted, true},
        {R::LimitedSymmetric, true},
        {R::PunchThroughFullCone, true},
        {R::PunchThroughAddressRestricted, true},
    };
    for (const Case& c : decisive) {
        rt::Log::StartCapture();
        const NatRun run = RunNatTest(c.result, 2.0);
        EXPECT_TRUE(run.decided) << zkm::TestResultName(c.result);
        EXPECT_EQ(run.useNat, c.useNat) << zkm::TestResultName(c.result);
        EXPECT_EQ(
            rt::Log::CountCaptured(
                std::string("Connection test: ") + std::string(zkm::TestResultName(c.result)) +
                (c.useNat ? ", NAT punch-through on" : ", NAT punch-through off")),
            1);
        rt::Log::StopCapture();
    }
    // Undetermined: the launch keeps waiting, well past the private results' hold.
    EXPECT_FALSE(RunNatTest(R::Undetermined, 3.0).decided);
}

TEST(NetworkManagerNatTest, APrivateResultDecidesOnceItHeldForTwoSeconds) {
    using R = zkm::TestResult;
    for (R r : {R::PrivateNoPunchThrough, R::PrivateWithPunchThrough}) {
        rt::Log::StartCapture();
        const NatRun run = RunNatTest(r, 6.0);
        ASSERT_TRUE(run.decided) << zkm::TestResultName(r);
        EXPECT_GE(run.seconds, 2.0) << zkm::TestResultName(r);
        // Only a private address whose mapping punches asks for punch-through.
        EXPECT_EQ(run.useNat, r == R::PrivateWithPunchThrough);
        EXPECT_EQ(rt::Log::CountCaptured("Error in test routine, got " +
                                         std::string(zkm::TestResultName(r))),
                  1);
        rt::Log::StopCapture();
    }
}

TEST(NetworkManagerOffline, TheMatchOpensNoSocketUntilItHostsOrJoins) {
    NetGame game({"net.masterServerHost=127.0.0.1"});
    for (int i = 0; i < 120; ++i) game.Step();
    EXPECT_EQ(game.session()->host(), nullptr);
    EXPECT_FALSE(game.session()->IsNetworked());
    EXPECT_EQ(game.nm().status(), NetworkManager::Status::NoError);
    EXPECT_EQ(game.nm().gameTypeName, "Zandokai");
    EXPECT_EQ(game.nm().GetPlayerName().rfind("Player", 0), 0u);
    EXPECT_EQ(game.nm().serverName.rfind("Server", 0), 0u);
    EXPECT_EQ(game.nm().serverPort, 26004);
    EXPECT_EQ(game.nm().masterServerPort, 23466);
    EXPECT_EQ(game.nm().natFacilitatorPort, 50005);
}

}  // namespace
}  // namespace nmtest
