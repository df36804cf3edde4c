// A whole online match between two real headless games that meet only through a real TURN
// relay (Debian's coturn), with the credentials a real zandokai-master hands out: both are told
// to skip the punch-through, the host allocates on the relay when it opens and registers its
// relayed endpoint, the client allocates its own and reaches the host there. Over UDP and over
// TCP the results agree, each side reports the relay as its path, and the relay's traffic per
// second of match is recorded.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "master/MasterProcess.h"
#include "support/ChildProcess.h"
#include "support/CoturnProcess.h"
#include "support/FreePort.h"
#include "support/GameProcess.h"
#include "support/OnlineBouts.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using zktest::GameProcess;

constexpr double kTimeScale = 5.0;
constexpr double kMatchSeconds = 240.0;
constexpr const char* kWin = "-    You Win    -";
constexpr const char* kLose = "-    You Lose    -";

class OnlineRelayMatch : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!zktest::CoturnProcess::Installed())
            GTEST_SKIP() << "coturn's turnserver is not installed";
        {
            // A master built without the relay's options cannot hand out credentials.
            zktest::ChildProcess help;
            ASSERT_TRUE(help.Start({ZK_MASTER_EXE, "--help"}));
            help.Wait(zktest::Clock::now() + std::chrono::seconds(10));
            if (help.Output().find("--turn-secret-file") == std::string::npos)
                GTEST_SKIP() << "this zandokai-master has no --turn-secret-file";
        }
        dir = fs::temp_directory_path() /
              ("zk-relay-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::string secret = "relay-secret-" + std::to_string(::getpid());
        { std::ofstream(dir / "turn.secret") << secret << "\n"; }
        chmod((dir / "turn.secret").c_str(), 0600);
        ASSERT_TRUE(turn.Start(dir, secret)) << "turnserver did not come up";
        master = std::make_unique<zkm::test::MasterProcess>();
        ASSERT_TRUE(
            master->Start({"--listen", "127.0.0.1", "--port", std::to_string(zktest::FreeUdpPort()),
                           "--nat-port", std::to_string(zktest::FreeUdpPort()), "--turn",
                           "127.0.0.1:" + std::to_string(turn.port), "--turn-secret-file",
                           (dir / "turn.secret").string()}));
        for (const char* name : {"Hana", "Ivo"}) {
            std::ofstream(dir / (std::string(name) + ".pw"))
                << "pw-" << name << "-" << ::getpid() << "\n";
        }
    }
    void TearDown() override {
        host.Kill();
        client.Kill();
        master.reset();
        if (!HasFailure() && !dir.empty()) fs::remove_all(dir);
    }

    std::vector<std::string> Args(const std::string& role, const std::string& account, int bouts,
                                  const std::string& path) {
        return {"--headless",
                "--online",
                role,
                "--player-bot",
                "--time-scale",
                std::to_string(kTimeScale),
                "--frames",
                "2000000",
                "--report-every",
                "0.25",
                "--bouts",
                std::to_string(bouts),
                "--profile",
                (dir / ("profile-" + account)).string(),
                "--account",
                account,
                "--password-file",
                (dir / (account + ".pw")).string(),
                "--seed",
                role == "host" ? "11" : "12",
                "--set",
                "services.database=" + (dir / "services.db").string(),
                "--set",
                "net.masterServerHost=127.0.0.1",
                "--set",
                "net.masterServerPort=" + std::to_string(master->port),
                "--set",
                "net.natFacilitatorPort=" + std::to_string(master->natPort),
                "--set",
                "net.serverPort=" + std::to_string(serverPort),
                "--set",
                "net.forcePath=" + path,
                "--set",
                zktest::DeveloperLogFlag()};
    }

    // Plays `bouts` bouts with both sides forced onto the relay over `path`'s transport; the
    // two final reports.
    std::pair<json, json> Play(const std::string& path, int bouts) {
        const double started = zktest::WallSeconds();
        EXPECT_TRUE(host.Start(Args("host", "Hana", bouts, path), (dir / "host.json").string(),
                               (dir / "host.log").string()));
        EXPECT_TRUE(client.Start(Args("join", "Ivo", bouts, path), (dir / "client.json").string(),
                                 (dir / "client.log").string()));
        const auto hostCode = host.Wait(kMatchSeconds);
        const auto clientCode = client.Wait(30.0);
        EXPECT_EQ(hostCode, 0) << "host " << host.Describe() << "client " << client.Describe();
        EXPECT_EQ(clientCode, 0) << client.Describe();
        RecordProperty("wallSeconds", std::to_string(zktest::WallSeconds() - started));
        auto h = host.Report();
        auto c = client.Report();
        EXPECT_TRUE(h && c);
        return {h.value_or(json::object()), c.value_or(json::object())};
    }

    static json OnlineBouts(const json& r) {
        json online = json::array();
        for (const json& b : r["bouts"])
            if (b.value("online", false)) online.push_back(b);
        return online;
    }

    void ExpectRelayedMatch(const json& h, const json& c, const std::string& path, size_t bouts) {
        EXPECT_EQ(h["net"]["role"], "host");
        EXPECT_EQ(c["net"]["role"], "client");
        // Both took the relay, and only the relay: the host's socket never spoke to the client's.
        EXPECT_EQ(c["net"].value("path", ""), path) << c["net"].dump();
        EXPECT_EQ(h["net"].value("path", ""), path) << h["net"].dump();
        const json hb = OnlineBouts(h), cb = OnlineBouts(c);
        ASSERT_EQ(hb.size(), bouts) << h["bouts"].dump();
        ASSERT_EQ(cb.size(), bouts) << c["bouts"].dump();
        for (size_t i = 0; i < bouts; ++i) {
            const std::string hs = hb[i]["banner"], cs = cb[i]["banner"];
            const bool agreed = (hs == kWin && cs == kLose) || (hs == kLose && cs == kWin) ||
                                zktest::BothKnockedOut(hb[i], cb[i]) ||
                                (hb[i]["result"] == "draw" && cb[i]["result"] == "draw");
            EXPECT_TRUE(agreed) << "bout " << i << ": host \"" << hs << "\", client \"" << cs
                                << "\"";
        }
        for (const char* pool : {"HP", "Mantal", "Move"}) {
            EXPECT_EQ(h["player"][pool], c["enemy"][pool]) << pool << " of the host's fighter";
            EXPECT_EQ(h["enemy"][pool], c["player"][pool]) << pool << " of the client's fighter";
        }
        // The whole match went through the relay: each side's allocation carried the other's
        // traffic both ways.
        for (const json* r : {&h, &c}) {
            const json& relay = (*r)["net"]["relay"];
            ASSERT_TRUE(relay.is_object()) << (*r)["net"].dump();
            EXPECT_EQ(relay["transport"], path == "relay-tcp" ? "tcp" : "udp");
            EXPECT_GT(relay["payloadIn"].get<uint64_t>(), 10000u);
            EXPECT_GT(relay["payloadOut"].get<uint64_t>(), 10000u);
        }
        // What the relay cost: bytes per second of game time through the relay server, as each
        // side counted them (its framing and its own messages included).
        const double seconds = h.value("gameTime", 0.0);
        if (seconds > 0) {
            const json& relay = h["net"]["relay"];
            RecordProperty("hostRelayBytesPerSecondOut",
                           std::to_string(relay["wireOut"].get<double>() / seconds));
            RecordProperty("hostRelayBytesPerSecondIn",
                           std::to_string(relay["wireIn"].get<double>() / seconds));
        }
    }

    fs::path dir;
    zktest::CoturnProcess turn;
    std::unique_ptr<zkm::test::MasterProcess> master;
    uint16_t serverPort = zktest::FreeUdpPort();
    GameProcess host, client;
};

TEST_F(OnlineRelayMatch, APairThatMeetsOnlyThroughTheRelayPlaysTheWholeMatchOverUdp) {
    auto [h, c] = Play("relay-udp", 2);
    ASSERT_FALSE(HasFailure());
    ExpectRelayedMatch(h, c, "relay-udp", 2);
    // The join line told the player which attempt ran.
    EXPECT_NE(client.Log().find("ChatMsg >> Trying the relay..."), std::string::npos);
}

TEST_F(OnlineRelayMatch, APairThatMeetsOnlyThroughTheRelayPlaysTheWholeMatchOverTcp) {
    auto [h, c] = Play("relay-tcp", 2);
    ASSERT_FALSE(HasFailure());
    ExpectRelayedMatch(h, c, "relay-tcp", 2);
    EXPECT_NE(client.Log().find("ChatMsg >> Trying the relay over TCP..."), std::string::npos);
    EXPECT_EQ(client.Log().find("ChatMsg >> Trying the relay...\n"), std::string::npos)
        << "told to take the TCP relay, the join never tried UDP";
}

}  // namespace
