// A whole online match between two real game processes that sit behind two different home
// routers (port-restricted cones made with nftables), with a real zandokai-master on the
// "public" side. The routers drop whatever a stranger sends them first, so the two games can
// meet only by punching through both; the host's private address is not routed at all from the
// client's side. Both fight by themselves (--player-bot) and must agree on every bout.
#include <gtest/gtest.h>

#include <filesystem>

#include "master/MasterProcess.h"
#include "master/NamespaceNetwork.h"
#include "runtime/platform/TempDir.h"
#include "support/GameProcess.h"
#include "support/OnlineBouts.h"

namespace {

namespace fs = std::filesystem;
using zkm::test::NamespaceNetwork;

constexpr int kBouts = 3;
// Game time runs this many times faster than the wall clock on both sides.
constexpr int kTimeScale = 5;
// Wall-clock bound of the whole match; a match that needs longer is a failure, not a wait.
constexpr double kMatchSeconds = 240.0;

// "win" on one side is "lose" on the other; a draw is a draw on both.
std::string Mirrored(const std::string& result) {
    if (result == "win") return "lose";
    if (result == "lose") return "win";
    return result;
}

class OnlineNatMatch : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const std::string why = NamespaceNetwork::Unavailable(); !why.empty())
            GTEST_SKIP() << why << "; skipped";
        NamespaceNetwork::RemoveStale();
        // The master on the public switch with a second address for the connection tester;
        // the host's device behind r1, the client's behind r4.
        const bool built = net_.Switch() &&
                           net_.PublicHost("m", {"203.0.113.1/24", "203.0.113.2/24"}) &&
                           net_.Router("r1", "203.0.113.11/24", "10.1.0.1/24",
                                       NamespaceNetwork::Masquerade(false)) &&
                           net_.Device("h1", "r1", "10.1.0.2/24", "10.1.0.1") &&
                           net_.Router("r4", "203.0.113.14/24", "10.4.0.1/24",
                                       NamespaceNetwork::Masquerade(false)) &&
                           net_.Device("h4", "r4", "10.4.0.2/24", "10.4.0.1");
        if (!built) {
            net_.Clear();
            GTEST_SKIP() << "network namespaces cannot be made here (veth, bridge or nftables "
                            "failed); skipped";
        }
        ASSERT_TRUE(master_.Start({"--listen", "203.0.113.1", "--port", "23466", "--nat-port",
                                   "50005", "--tester-address", "203.0.113.2"},
                                  net_.Exec("m")))
            << "zandokai-master did not start in its namespace";
    }
    void TearDown() override {
        host_.Kill();
        client_.Kill();
        master_.Stop();
        net_.Clear();
    }

    std::vector<std::string> Args(const std::string& side, const std::string& account) {
        const fs::path profile = dir_ / side;
        fs::create_directories(profile);
        return {"--headless",
                "--scene",
                "Game",
                "--mode",
                "services",
                "--profile",
                profile.string(),
                "--set",
                "services.database=" + (dir_ / "services.db").string(),
                "--set",
                "versionPageUrl=",
                "--set",
                "net.masterServerHost=203.0.113.1",
                "--set",
                "net.masterServerFallback=203.0.113.1",
                "--account",
                account,
                "--password-file",
                (dir_ / "password").string(),
                "--player-bot",
                "--online",
                side,
                "--bouts",
                std::to_string(kBouts),
                "--time-scale",
                std::to_string(kTimeScale),
                "--frames",
                "2000000",
                "--seed",
                side == "host" ? "11" : "12",
                "--report-every",
                "1"};
    }

    rt::test::TempDir dir_;
    NamespaceNetwork net_;
    zkm::test::MasterProcess master_;
    zktest::GameProcess host_, client_;
};

TEST_F(OnlineNatMatch, TwoGamesBehindTwoPortRestrictedRoutersPunchThroughAndAgreeOnEveryBout) {
    rt::test::WriteBytes((dir_ / "password").string(), "open sesame\n");
    ASSERT_TRUE(host_.Start(Args("host", "ann"), (dir_ / "host.json").string(),
                            (dir_ / "host.log").string(), net_.Exec("h1")));
    // The host is listed from its router's public address, as the client will see it.
    EXPECT_TRUE(master_.WaitForLine("\"Open\" players 1 from 203.0.113.11:", 30.0))
        << "the host did not register through its router";
    ASSERT_TRUE(client_.Start(Args("join", "bob"), (dir_ / "join.json").string(),
                              (dir_ / "join.log").string(), net_.Exec("h4")));

    // Where a side stood when it did not finish: its last report, rewritten every second.
    auto lastSeen = [](const zktest::GameProcess& p) {
        const auto r = p.Report();
        if (!r) return std::string("no report");
        return "StartGame " + (*r)["StartGame"].dump() + ", banner " + (*r)["banner"].dump() +
               ", bouts " + (*r)["bouts"].dump() + ", net " + (*r)["net"].dump();
    };
    const auto hostRc = host_.Wait(kMatchSeconds);
    const auto clientRc = client_.Wait(30.0);
    ASSERT_EQ(hostRc, 0) << "host: " << lastSeen(host_) << "\nclient: " << lastSeen(client_);
    ASSERT_EQ(clientRc, 0) << "client: " << lastSeen(client_);
    const auto hr = host_.Report();
    const auto cr = client_.Report();
    ASSERT_TRUE(hr && cr) << "a report is missing";
    const nlohmann::json& h = *hr;
    const nlohmann::json& c = *cr;
    EXPECT_EQ(h["net"]["role"], "host");
    EXPECT_EQ(c["net"]["role"], "client");

    // Both sides played the online match: each names the other, and the host shut its
    // listing once the client had greeted it.
    EXPECT_EQ(h["StartGame"], 2);
    EXPECT_EQ(c["StartGame"], 2);
    EXPECT_EQ(h["UserName2"], c["UserName"]);
    EXPECT_EQ(c["UserName2"], h["UserName"]);
    EXPECT_TRUE(master_.WaitForLine("\"Close\" players 2 from 203.0.113.11:", 1.0));
    // The two greeted each other across the routers.
    EXPECT_GE(h["net"]["callsReceived"].value("GameStat", 0), 1) << h["net"].dump();
    EXPECT_GE(c["net"]["callsReceived"].value("GameStat", 0), 1) << c["net"].dump();
    // Every bout after the first began with one agreed restart, asked for on both sides and
    // started by the second to ask: each restart one side sent, the other received.
    auto calls = [](const nlohmann::json& r, const char* way, const char* name) {
        return r["net"][way].value(name, 0);
    };
    EXPECT_EQ(calls(h, "callsSent", "RPC_NetRestart") + calls(c, "callsSent", "RPC_NetRestart"),
              kBouts - 1);
    EXPECT_EQ(calls(h, "callsSent", "RPC_NetRestart"), calls(c, "callsReceived", "RPC_NetRestart"));
    EXPECT_EQ(calls(c, "callsSent", "RPC_NetRestart"), calls(h, "callsReceived", "RPC_NetRestart"));

    // Every bout: one side's win is the other's loss, with the banners a player reads.
    ASSERT_GE(h["bouts"].size(), static_cast<size_t>(kBouts)) << h["bouts"].dump();
    ASSERT_GE(c["bouts"].size(), static_cast<size_t>(kBouts)) << c["bouts"].dump();
    for (int i = 0; i < kBouts; ++i) {
        SCOPED_TRACE("bout " + std::to_string(i + 1));
        const std::string hres = h["bouts"][i]["result"], cres = c["bouts"][i]["result"];
        if (zktest::BothKnockedOut(h["bouts"][i], c["bouts"][i])) {
            EXPECT_EQ(h["bouts"][i]["banner"], "-    You Lose    -");
            EXPECT_EQ(c["bouts"][i]["banner"], "-    You Lose    -");
            continue;
        }
        EXPECT_EQ(cres, Mirrored(hres));
        if (hres == "win") {
            EXPECT_EQ(h["bouts"][i]["banner"], "-    You Win    -");
            EXPECT_EQ(c["bouts"][i]["banner"], "-    You Lose    -");
        } else if (hres == "lose") {
            EXPECT_EQ(h["bouts"][i]["banner"], "-    You Lose    -");
            EXPECT_EQ(c["bouts"][i]["banner"], "-    You Win    -");
        }
    }
    // The pools each side ended with are the same on both screens.
    for (const char* pool : {"HP", "Mantal", "Move"}) {
        SCOPED_TRACE(pool);
        EXPECT_EQ(h["player"][pool], c["enemy"][pool]);
        EXPECT_EQ(c["player"][pool], h["enemy"][pool]);
    }
}

}  // namespace
