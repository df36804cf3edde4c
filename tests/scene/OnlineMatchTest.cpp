// Whole online matches between two real headless game processes, each signed into its own
// account of one shared services store, through a real zandokai-master on 127.0.0.1, both
// fighting with --player-bot at a raised time scale: the results, the final pools and the
// saved records agree; the same over the seeded lossy relay; and what each side sees when the
// other side, or the master, goes away.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "master/MasterProcess.h"
#include "runtime/net/UdpRelay.h"
#include "services/ServicesStore.h"
#include "support/FreePort.h"
#include "support/GameProcess.h"
#include "support/OnlineBouts.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using zktest::GameProcess;

// Fast enough that three bouts take well under a minute, slow enough that an ASan build on a
// busy machine still steps every side at a few frames per game tick.
constexpr double kTimeScale = 5.0;
// Wall-clock bound of one whole match; a match that needs longer is a failure, not a wait.
constexpr double kMatchSeconds = 240.0;
// Wall-clock bound of signing in, hosting, finding the host and greeting it.
constexpr double kStartSeconds = 90.0;
constexpr const char* kWin = "-    You Win    -";
constexpr const char* kLose = "-    You Lose    -";
constexpr const char* kGameOver = "-    Game Over    -";
constexpr const char* kBoard = "local-leaderboard";

using zktest::FreeUdpPort;

int CallCount(const json& report, const char* way, const char* name) {
    const json& calls = report["net"][way];
    return calls.contains(name) ? calls[name].get<int>() : 0;
}

// Whether the chat panel shows this line; a long line is wrapped into rows at its blanks.
bool HasLine(const json& r, const std::string& line) {
    if (!r.contains("chat")) return false;
    const json& rows = r["chat"];
    for (size_t first = 0; first < rows.size(); ++first) {
        std::string joined = rows[first].get<std::string>();
        for (size_t next = first + 1; joined.size() < line.size() && next < rows.size(); ++next)
            joined += " " + rows[next].get<std::string>();
        if (joined == line) return true;
    }
    return false;
}

int LinesStartingWith(const json& r, const std::string& prefix) {
    int n = 0;
    if (!r.contains("chat")) return 0;
    for (const json& l : r["chat"]) n += l.get<std::string>().rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

// What the opponent's score shows on one screen is the other screen's own score.
void ExpectSameScoreLines(const json& mine, const json& theirs) {
    for (const char* field : {"ScoreTotal", "ScoreWin", "ScoreLose", "ScoreGrade"}) {
        EXPECT_EQ(theirs[std::string("u") + field], mine[field])
            << field << " of " << mine["UserName"] << " on " << theirs["UserName"] << "'s screen";
    }
}

// The remaining screen after its opponent went: no trace of the opponent's name or score, and
// the offline fighters back in the arena (the bot on that side may already have pressed the
// banner for a bout against the computer).
void ExpectOpponentGone(const json& r, const std::string& goneName) {
    EXPECT_EQ(r["StartGame"], 0);
    EXPECT_EQ(r["UserName2"], "#Waitor");
    for (const char* field : {"uScoreTotal", "uScoreWin", "uScoreLose", "uScoreGrade"})
        EXPECT_EQ(r[field], 0) << field;
    EXPECT_EQ(LinesStartingWith(r, "# 1: "), 0) << r["chat"];
    EXPECT_TRUE(r["player"].value("active", false)) << r["player"];
    EXPECT_TRUE(r["enemy"].value("active", false)) << r["enemy"];
    for (const json& l : r["chat"]) {
        const std::string line = l.get<std::string>();
        if (line.find(goneName) == std::string::npos) continue;
        EXPECT_EQ(line.rfind(">> " + goneName, 0), 0u) << line;
    }
}

bool Fighting(const json& r) {
    return r.value("StartGame", 0) == 2 && !r.value("gameOver", true) &&
           r["net"].value("role", "") != "none";
}

class OnlineMatch : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("zk-online-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Reserved ports, so that nothing takes them while the master is stopped and started again.
        StartMaster(FreeUdpPort(), FreeUdpPort());
        for (const char* name : {"Hana", "Ivo"}) {
            std::ofstream(dir / (std::string(name) + ".pw"))
                << "pw-" << name << "-" << ::getpid() << "\n";
        }
    }
    void TearDown() override {
        host.Kill();
        client.Kill();
        master.reset();
        if (!HasFailure()) fs::remove_all(dir);
    }

    void StartMaster(uint16_t port, uint16_t natPort) {
        master = std::make_unique<zkm::test::MasterProcess>();
        ASSERT_TRUE(master->Start({"--listen", "127.0.0.1", "--port", std::to_string(port),
                                   "--nat-port", std::to_string(natPort)}));
        masterPort = master->port;
        natPort_ = master->natPort;
    }

    // One side's command line: its own profile and account, the shared store, this master.
    std::vector<std::string> Args(const std::string& role, const std::string& account, int bouts,
                                  double timeScale, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> a{"--headless",
                                   "--online",
                                   role,
                                   "--player-bot",
                                   "--time-scale",
                                   std::to_string(timeScale),
                                   "--frames",
                                   "2000000",
                                   "--report-every",
                                   "0.25",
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
                                   "net.masterServerPort=" + std::to_string(masterPort),
                                   "--set",
                                   "net.natFacilitatorPort=" + std::to_string(natPort_),
                                   "--set",
                                   "net.serverPort=" + std::to_string(serverPort),
                                   "--set",
                                   zktest::DeveloperLogFlag()};
        if (bouts > 0) {
            a.emplace_back("--bouts");
            a.push_back(std::to_string(bouts));
        }
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }

    void StartBoth(int bouts, double timeScale, const std::vector<std::string>& clientExtra = {}) {
        ASSERT_TRUE(host.Start(Args("host", "Hana", bouts, timeScale), (dir / "host.json").string(),
                               (dir / "host.log").string()));
        ASSERT_TRUE(client.Start(Args("join", "Ivo", bouts, timeScale, clientExtra),
                                 (dir / "client.json").string(), (dir / "client.log").string()));
    }

    // Both sides run to their last bout and leave by themselves; their final reports.
    std::pair<json, json> PlayToTheEnd() {
        const auto hostCode = host.Wait(kMatchSeconds);
        const auto clientCode = client.Wait(30.0);
        EXPECT_EQ(hostCode, 0) << "host " << host.Describe() << "client " << client.Describe();
        EXPECT_EQ(clientCode, 0) << client.Describe();
        auto h = host.Report();
        auto c = client.Report();
        EXPECT_TRUE(h && c);
        return {h.value_or(json::object()), c.value_or(json::object())};
    }

    static json OnlineBoutsOnly(json r) {
        json online = json::array();
        for (const json& b : r["bouts"]) {
            if (b.value("online", false)) online.push_back(b);
        }
        r["bouts"] = online;
        return r;
    }

    // What both sides must agree on after a whole match of `bouts` bouts.
    static void ExpectAgreement(const json& hostReport, const json& clientReport, size_t bouts) {
        // A host still waiting for its opponent fights the computer; those bouts are its own.
        const json h = OnlineBoutsOnly(hostReport), c = OnlineBoutsOnly(clientReport);
        EXPECT_EQ(h["net"]["role"], "host");
        EXPECT_EQ(c["net"]["role"], "client");
        ASSERT_EQ(h["bouts"].size(), bouts) << h["bouts"].dump();
        ASSERT_EQ(c["bouts"].size(), bouts) << c["bouts"].dump();
        for (size_t i = 0; i < bouts; ++i) {
            const std::string hb = h["bouts"][i]["banner"], cb = c["bouts"][i]["banner"];
            const bool bothDown = zktest::BothKnockedOut(h["bouts"][i], c["bouts"][i]);
            const bool agreed =
                (hb == kWin && cb == kLose) || (hb == kLose && cb == kWin) || bothDown ||
                (h["bouts"][i]["result"] == "draw" && c["bouts"][i]["result"] == "draw");
            EXPECT_TRUE(agreed) << "bout " << i << ": host \"" << hb << "\", client \"" << cb
                                << "\"";
        }
        // Each side's own fighter is the other side's opponent.
        for (const char* pool : {"HP", "Mantal", "Move"}) {
            EXPECT_EQ(h["player"][pool], c["enemy"][pool]) << pool << " of the host's fighter";
            EXPECT_EQ(h["enemy"][pool], c["player"][pool]) << pool << " of the client's fighter";
        }
        // Every bout after the first began with one agreed restart: asked for on both sides,
        // started by the second to ask, on both.
        const int restarts = CallCount(h, "callsSent", "RPC_NetRestart") +
                             CallCount(c, "callsSent", "RPC_NetRestart");
        EXPECT_EQ(restarts, static_cast<int>(bouts) - 1);
        EXPECT_EQ(CallCount(h, "callsSent", "RPC_NetRestart"),
                  CallCount(c, "callsReceived", "RPC_NetRestart"));
        EXPECT_EQ(CallCount(c, "callsSent", "RPC_NetRestart"),
                  CallCount(h, "callsReceived", "RPC_NetRestart"));
        // Neither side refused anything the other sent (a state overtaken by a newer one, or
        // one that overtook its object's instantiation on a lossy link, is not a refusal: it
        // is just not applied).
        for (const json* r : {&h, &c}) {
            json refused = (*r)["net"]["dropped"];
            refused.erase("StaleState");
            refused.erase("StateWithoutObject");
            EXPECT_TRUE(refused.empty()) << refused.dump();
        }
    }

    // The account's saved score ("name,grade,games,wins,losses") in the shared store.
    std::vector<std::string> SavedScore(const std::string& account) {
        auto store = svc::ServicesStore::Open((dir / "services.db").string());
        if (!store.ok()) return {};
        std::ifstream pw(dir / (account + ".pw"));
        std::string password;
        std::getline(pw, password);
        auto session = store.value->SignIn(account, password, "local");
        if (!session.ok()) return {};
        auto snapshot = store.value->ReadSnapshot(session.value.account, "ScoreData");
        if (!snapshot.ok()) return {};
        std::vector<std::string> parts;
        std::stringstream ss(snapshot.value.data);
        for (std::string p; std::getline(ss, p, ',');) parts.push_back(p);
        return parts;
    }

    std::vector<std::string> BoardNames() {
        std::vector<std::string> names;
        auto store = svc::ServicesStore::Open((dir / "services.db").string());
        if (!store.ok()) return names;
        auto top = store.value->Top(kBoard, 10);
        for (const auto& e : top.value) names.push_back(e.displayName);
        return names;
    }

    fs::path dir;
    std::unique_ptr<zkm::test::MasterProcess> master;
    uint16_t masterPort = 0, natPort_ = 0;
    uint16_t serverPort = FreeUdpPort();
    GameProcess host, client;
};

// How many of the first `count` bouts ended with this banner.
int Banners(const json& r, const char* banner, size_t count) {
    int n = 0;
    for (size_t i = 0; i < count && i < r["bouts"].size(); ++i)
        n += r["bouts"][i]["banner"] == banner ? 1 : 0;
    return n;
}

TEST_F(OnlineMatch, TwoBotsPlayThreeBoutsAndAgreeOnEverything) {
    const double started = zktest::WallSeconds();
    StartBoth(3, kTimeScale);
    auto [h, c] = PlayToTheEnd();
    ASSERT_FALSE(HasFailure());
    ExpectAgreement(h, c, 3);
    // Both screens show the same four score lines at the end, not those of the greeting.
    ExpectSameScoreLines(h, c);
    ExpectSameScoreLines(c, h);
    // The run ended as closing the window does: the host took itself off the list.
    EXPECT_TRUE(master->WaitForLine("unregistered " + h["net"]["guid"].get<std::string>(), 1.0))
        << testing::PrintToString(master->Lines());
    EXPECT_EQ(h["UserName2"], "Ivo");
    EXPECT_EQ(c["UserName2"], "Hana");
    // Scored and saved to each account: a bout's count (ten seconds in) and every result save
    // the record, so it holds what the match ended with, the rank included.
    EXPECT_EQ(h["ScoreWin"], Banners(h, kWin, 3));
    EXPECT_EQ(c["ScoreWin"], Banners(c, kWin, 3));
    const auto hana = SavedScore("Hana");
    const auto ivo = SavedScore("Ivo");
    ASSERT_EQ(hana.size(), 6u) << "no saved score for Hana";
    ASSERT_EQ(ivo.size(), 6u) << "no saved score for Ivo";
    for (const auto& [saved, report] : {std::pair{hana, h}, std::pair{ivo, c}}) {
        const std::vector<std::string> expected{report["UserName"].get<std::string>(),
                                                report["ScoreGrade"].dump(),
                                                report["ScoreTotal"].dump(),
                                                report["ScoreWin"].dump(),
                                                report["ScoreLose"].dump(),
                                                report["ScoreRank"].dump()};
        EXPECT_EQ(saved, expected) << report["bouts"].dump();
    }
    // A win raises the rank, and the rank goes to the leaderboard at once: whoever won a bout
    // is on it, whoever won none is not.
    const auto board = BoardNames();
    const auto listed = [&](const char* name) {
        return std::find(board.begin(), board.end(), name) != board.end();
    };
    EXPECT_EQ(listed("Hana"), h["ScoreRank"].get<int>() > 0) << h["ScoreRank"];
    EXPECT_EQ(listed("Ivo"), c["ScoreRank"].get<int>() > 0) << c["ScoreRank"];
    EXPECT_GT(h["ScoreRank"].get<int>() + c["ScoreRank"].get<int>(), 0);
    RecordProperty("wallSeconds", std::to_string(zktest::WallSeconds() - started));
    RecordProperty("gameSeconds", h["gameTime"].dump());
    if (h["net"].contains("positionError"))
        RecordProperty("positionError", c["net"]["positionError"].dump());
}

// The same match with the client reaching the host through the seeded lossy relay: one bout
// at each setting, the lighter two in one test, to keep the suite's cost down. Each side's copy
// of the other's fighter must stay a faithful picture of it: inside the arena on every frame,
// close to where its owner had it one replay delay before, and every wind on both screens.
class OnlineMatchLossy : public OnlineMatch {
  protected:
    // Limits on a device's `net.mirror`, metres.
    struct MirrorLimits {
        double p99;
        double max = 1.0;
    };

    // The copy on each side against its owner on the other: never outside the box, within the
    // limits, and the winds each side made for a fighter are the winds the other made for it.
    static void ExpectFaithfulMirror(const json& h, const json& c, MirrorLimits limits) {
        for (const auto& [side, r] : {std::pair{"host", &h}, std::pair{"client", &c}}) {
            SCOPED_TRACE(side);
            const json& m = (*r)["net"].value("mirror", json());
            ASSERT_TRUE(m.is_object()) << (*r)["net"].dump();
            EXPECT_GT(m["samples"].get<int>(), 100) << m.dump();
            EXPECT_EQ(m["outsideArenaFrames"], 0) << m.dump();
            EXPECT_LE(m["p99"].get<double>(), limits.p99) << m.dump();
            EXPECT_LE(m["max"].get<double>(), limits.max) << m.dump();
        }
        const json& hm = h["net"]["mirror"];
        const json& cm = c["net"]["mirror"];
        EXPECT_EQ(hm["ownWinds"], cm["opponentWinds"]) << "the host's winds";
        EXPECT_EQ(cm["ownWinds"], hm["opponentWinds"]) << "the client's winds";
    }

    // Whole match over `link` (none: straight to the host); both final reports.
    std::pair<json, json> PlayThrough(const nettest::LinkProfile* link, uint32_t seed, int bouts) {
        std::unique_ptr<nettest::UdpRelay> relay;
        std::vector<std::string> extra;
        if (link) {
            relay = std::make_unique<nettest::UdpRelay>(
                *rt::NetAddress::Parse("127.0.0.1", serverPort), *link, seed, kMatchSeconds * 3);
            EXPECT_TRUE(relay->ok());
            if (!relay->ok()) return {};
            extra = {"--set", "net.connectVia=127.0.0.1:" + std::to_string(relay->address().port)};
        }
        // The relay's delay is wall time: a gentler time scale keeps it a delay a player meets.
        // The transport's give-up times are its settings for a bad link: one lost connect
        // would otherwise fail the attempt, and a failed host is not tried again.
        for (const char* s : {"net.connectTimeoutMs=16000", "net.timeoutMs=20000",
                              "net.timeoutMinimumMs=10000", "net.handshakeTimeoutMs=15000"}) {
            extra.emplace_back("--set");
            extra.emplace_back(s);
        }
        StartBoth(bouts, 2.0, extra);
        auto reports = PlayToTheEnd();
        if (HasFailure()) return reports;
        ExpectAgreement(reports.first, reports.second, static_cast<size_t>(bouts));
        if (relay) {
            EXPECT_GT(relay->dropped() + relay->reordered(), 0u);
        }
        EXPECT_FALSE(reports.second["net"].value("positionError", json()).is_null())
            << "the client reports no position error";
        return reports;
    }

    // A fresh pair of processes and a fresh host port for another match.
    void Fresh() {
        host.Kill();
        client.Kill();
        serverPort = FreeUdpPort();
    }

    // One line of figures, as scripts/mirror-survey prints them.
    static std::string Figures(const char* link, const json& h, const json& c) {
        const std::string line = std::string("mirror ") + link + " host " +
                                 h["net"].value("mirror", json()).dump() + " client " +
                                 c["net"].value("mirror", json()).dump();
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        return line;
    }
};

struct LinkSetting {
    const char* name;
    nettest::LinkProfile link;
    double p99;  // the limit of the mirror's 99th percentile there, metres
};

// The relay's three settings: loss, one-way delay and reordering.
const std::vector<LinkSetting>& LinkSettings() {
    static const std::vector<LinkSetting> settings{
        {"Loss1Delay25Reorder1", {0.01, 0.025, 0.01}, 0.6},
        {"Loss5Delay50Reorder2", {0.05, 0.050, 0.02}, 0.6},
        {"Loss20Delay100Reorder4", {0.20, 0.100, 0.04}, 0.6},
    };
    return settings;
}

TEST_F(OnlineMatchLossy, ResultsAgreeAtTheLighterLinkSettings) {
    uint32_t seed = 7;
    for (size_t i = 0; i < 2; ++i) {
        const LinkSetting& s = LinkSettings()[i];
        SCOPED_TRACE(s.name);
        Fresh();
        auto [h, c] = PlayThrough(&s.link, seed++, 1);
        if (HasFailure()) return;
        ExpectFaithfulMirror(h, c, {s.p99});
        RecordProperty(std::string("positionError") + s.name, c["net"]["positionError"].dump());
        RecordProperty(std::string("mirror") + s.name, Figures(s.name, h, c));
    }
}

TEST_F(OnlineMatchLossy, ResultsAgreeAtTheHarshestLinkSetting) {
    const LinkSetting& s = LinkSettings()[2];
    auto [h, c] = PlayThrough(&s.link, 9, 1);
    ASSERT_FALSE(HasFailure());
    ExpectFaithfulMirror(h, c, {s.p99});
    RecordProperty("positionErrorLoss20Delay100Reorder4", c["net"]["positionError"].dump());
    RecordProperty("mirrorLoss20Delay100Reorder4", Figures(s.name, h, c));
}

// Three bouts straight from one to the other: the copy is a close picture of its owner.
TEST_F(OnlineMatchLossy, TheCopyIsAClosePictureOfItsOwnerOnACleanLink) {
    auto [h, c] = PlayThrough(nullptr, 0, 3);
    ASSERT_FALSE(HasFailure());
    ExpectFaithfulMirror(h, c, {0.3});
    RecordProperty("mirrorClean", Figures("Clean", h, c));
}

// The whole survey: three bouts on a clean link and at each relay setting (several minutes,
// so only when asked for: scripts/mirror-survey). Prints one line of figures per link.
TEST_F(OnlineMatchLossy, MirrorSurveyOfThreeBoutsAtEveryLinkSetting) {
    if (std::getenv("ZK_MIRROR_SURVEY") == nullptr)
        GTEST_SKIP() << "a survey of several minutes: run scripts/mirror-survey";
    std::vector<LinkSetting> all{{"Clean", {}, 0.3}};
    all.insert(all.end(), LinkSettings().begin(), LinkSettings().end());
    uint32_t seed = 21;
    for (const LinkSetting& s : all) {
        SCOPED_TRACE(s.name);
        Fresh();
        const bool clean = std::string(s.name) == "Clean";
        auto [h, c] = PlayThrough(clean ? nullptr : &s.link, seed++, 3);
        if (HasFailure()) return;
        ExpectFaithfulMirror(h, c, {s.p99});
        Figures(s.name, h, c);
    }
}

TEST_F(OnlineMatch, KilledClientLeavesTheHostOpenAgainAndFightingTheComputer) {
    StartBoth(0, kTimeScale);
    auto running = host.WaitForReport(Fighting, kStartSeconds);
    ASSERT_TRUE(running) << "host " << host.Describe() << "client " << client.Describe();
    const std::string guid = (*running)["net"]["guid"];
    ASSERT_TRUE(client.WaitForReport(Fighting, 30.0));
    client.Kill();
    const double killed = zktest::WallSeconds();
    auto over = host.WaitForReport(
        [](const json& r) {
            return r["banner"] == kGameOver && r["bannerVisible"] && r["StartGame"] == 0;
        },
        30.0);
    ASSERT_TRUE(over) << host.Describe();
    // Noticed within three wall seconds (the report is rewritten every quarter second).
    const double noticed = zktest::WallSeconds() - killed;
    EXPECT_LT(noticed, 3.25);
    RecordProperty("deadJoinerNoticedAfterSeconds", std::to_string(noticed));
    // The host's screen says who went and how, and shows its own waiting arena.
    EXPECT_TRUE(HasLine(*over, ">> Ivo: connection lost")) << (*over)["chat"];
    ExpectOpponentGone(*over, "Ivo");
    // Re-opened at once under the account's name; a refresh is 15 game seconds.
    // (The master says "updated" for a host it already lists.)
    EXPECT_TRUE(master->WaitForLine(guid + " \"Hana\" \"Open\" players 1", 15.0 / kTimeScale + 5.0))
        << testing::PrintToString(master->Lines());
    // The bot presses the banner: the next bout is against the computer.
    auto offline = host.WaitForReport(
        [](const json& r) {
            return r["StartGame"] == 0 && !r["gameOver"].get<bool>() &&
                   r["UserName2"] == "#Waitor" && r["enemy"].value("active", false);
        },
        30.0);
    EXPECT_TRUE(offline) << host.Report().value_or(json()).dump();
}

TEST_F(OnlineMatch, KilledHostMakesTheClientReloadTheMatch) {
    StartBoth(0, kTimeScale);
    ASSERT_TRUE(host.WaitForReport(Fighting, kStartSeconds))
        << "host " << host.Describe() << "client " << client.Describe();
    ASSERT_TRUE(client.WaitForReport(Fighting, 30.0)) << client.Describe();
    host.Kill();
    const double killed = zktest::WallSeconds();
    auto reloaded = client.WaitForReport(
        [](const json& r) {
            return r.contains("scenesLoaded") && r["scenesLoaded"].size() >= 3 &&
                   HasLine(r, ">> Hana: connection lost");
        },
        30.0);
    ASSERT_TRUE(reloaded) << client.Describe();
    const double noticed = zktest::WallSeconds() - killed;
    EXPECT_LT(noticed, 3.25);
    RecordProperty("deadHostNoticedAfterSeconds", std::to_string(noticed));
    EXPECT_EQ((*reloaded)["scenesLoaded"], json({"Login", "Game", "Game"}));
    // The reload keeps the reason, and the fresh arena waits for the banner.
    EXPECT_TRUE(HasLine(*reloaded, ">> Hana: connection lost")) << (*reloaded)["chat"];
    EXPECT_TRUE(HasLine(*reloaded, ">> Disconnected From Server")) << (*reloaded)["chat"];
    ExpectOpponentGone(*reloaded, "Hana");
}

// The host plays a bout and leaves by Menu and OK: the master drops it at once (not 45 s
// later), and the joiner's reloaded arena says that Hana left the match.
TEST_F(OnlineMatch, AHostLeavingByTheMenuIsUnlistedAtOnceAndTheJoinerReadsThatItLeft) {
    ASSERT_TRUE(host.Start(Args("host", "Hana", 1, kTimeScale, {"--leave", "menu"}),
                           (dir / "host.json").string(), (dir / "host.log").string()));
    ASSERT_TRUE(client.Start(Args("join", "Ivo", 0, kTimeScale), (dir / "client.json").string(),
                             (dir / "client.log").string()));
    auto running = host.WaitForReport(Fighting, kStartSeconds);
    ASSERT_TRUE(running) << "host " << host.Describe() << "client " << client.Describe();
    const std::string guid = (*running)["net"]["guid"];
    // Read while it shows: the joiner's bot soon fights the computer, whose hint lines scroll
    // the panel.
    auto reloaded = client.WaitForReport(
        [](const json& r) {
            return r.contains("scenesLoaded") && r["scenesLoaded"].size() >= 3 &&
                   HasLine(r, ">> Disconnected From Server");
        },
        kMatchSeconds);
    ASSERT_TRUE(reloaded) << client.Describe();
    EXPECT_TRUE(HasLine(*reloaded, ">> Hana left the match")) << (*reloaded)["chat"];
    // Unlisted when OK was pressed, just before the disconnect the joiner has seen.
    EXPECT_TRUE(master->WaitForLine("unregistered " + guid, 1.0))
        << testing::PrintToString(master->Lines());
    ASSERT_EQ(host.Wait(30.0), 0) << host.Describe();
    const auto left = host.Report();
    ASSERT_TRUE(left);
    EXPECT_EQ((*left)["scene"], "Login");
    ExpectOpponentGone(*reloaded, "Hana");
}

// The joiner plays a bout and leaves by Menu: the host says who left and waits for the next
// opponent over its own arena, listed as open again.
TEST_F(OnlineMatch, AJoinerLeavingByTheMenuLeavesTheHostWaitingAndTold) {
    ASSERT_TRUE(host.Start(Args("host", "Hana", 0, kTimeScale), (dir / "host.json").string(),
                           (dir / "host.log").string()));
    ASSERT_TRUE(client.Start(Args("join", "Ivo", 1, kTimeScale, {"--leave", "menu"}),
                             (dir / "client.json").string(), (dir / "client.log").string()));
    auto running = host.WaitForReport(Fighting, kStartSeconds);
    ASSERT_TRUE(running) << "host " << host.Describe() << "client " << client.Describe();
    const std::string guid = (*running)["net"]["guid"];
    // Read while it shows: the host's bot soon fights the computer, whose hint lines scroll it.
    auto over = host.WaitForReport(
        [](const json& r) { return r["StartGame"] == 0 && HasLine(r, ">> Ivo left the match"); },
        kMatchSeconds);
    ASSERT_TRUE(over) << host.Describe();
    ASSERT_EQ(client.Wait(10.0), 0) << client.Describe();
    EXPECT_EQ(host.Log().find("ChatMsg >> Ivo: connection lost"), std::string::npos);
    ExpectOpponentGone(*over, "Ivo");
    EXPECT_TRUE(master->WaitForLine(guid + " \"Hana\" \"Open\" players 1", 5.0))
        << testing::PrintToString(master->Lines());
}

// A host started while its master is down keeps trying, says so in one line that changes, and
// is listed as soon as the master is back: a joiner started then finds it and they fight.
TEST_F(OnlineMatch, AHostStartedWhileTheMasterIsDownIsListedOnceItComesBack) {
    const uint16_t port = masterPort, nat = natPort_;
    master->Stop();
    ASSERT_TRUE(host.Start(Args("host", "Hana", 0, kTimeScale), (dir / "host.json").string(),
                           (dir / "host.log").string()));
    // The bot fights the computer meanwhile, and its hint lines scroll the panel: what the
    // host has told its player is read from the game's own log of the chat.
    const std::string trying = "ChatMsg >> Hosting: no answer from the master, still trying";
    const std::string listed = "ChatMsg >> Hosting: listed at the master, waiting for an opponent";
    auto count = [&](const std::string& line) {
        const std::string log = host.Log();
        int n = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    };
    ASSERT_TRUE(zktest::PollUntil(
        zktest::Seconds(60.0), [&] { return count(trying) > 0; }, std::chrono::milliseconds(100)))
        << host.Describe();
    // More unanswered rounds (one every few seconds) say nothing new.
    std::this_thread::sleep_for(std::chrono::seconds(8));
    EXPECT_EQ(count(trying), 1);
    EXPECT_EQ(count(listed), 0);
    StartMaster(port, nat);
    const double restarted = zktest::WallSeconds();
    EXPECT_TRUE(master->WaitForLine("registered ", 15.0));
    RecordProperty("listedAfterMasterStartSeconds",
                   std::to_string(zktest::WallSeconds() - restarted));
    EXPECT_TRUE(zktest::PollUntil(
        zktest::Seconds(5.0), [&] { return count(listed) == 1; }, std::chrono::milliseconds(100)))
        << host.Describe();
    ASSERT_TRUE(client.Start(Args("join", "Ivo", 0, kTimeScale), (dir / "client.json").string(),
                             (dir / "client.log").string()));
    EXPECT_TRUE(client.WaitForReport(Fighting, 30.0)) << client.Describe();
    EXPECT_TRUE(host.WaitForReport(Fighting, 10.0)) << host.Describe();
}

// After a bout the host's bot presses the banner; the joiner's player, who has not, is told
// that Hana pressed and that its own press starts the next bout, and the host's says whose
// press it waits for. Nothing starts until both have pressed.
TEST_F(OnlineMatch, ThePlayerWhoHasNotPressedTheBannerIsToldTheOpponentHas) {
    ASSERT_TRUE(host.Start(Args("host", "Hana", 0, kTimeScale), (dir / "host.json").string(),
                           (dir / "host.log").string()));
    std::vector<std::string> idle = Args("join", "Ivo", 0, kTimeScale);
    idle.erase(std::remove(idle.begin(), idle.end(), "--player-bot"), idle.end());
    ASSERT_TRUE(client.Start(idle, (dir / "client.json").string(), (dir / "client.log").string()));
    ASSERT_TRUE(host.WaitForReport(Fighting, kStartSeconds))
        << "host " << host.Describe() << "client " << client.Describe();
    const std::string told = ">> Hana pressed the banner: press it to start the next bout";
    auto joiner =
        client.WaitForReport([&](const json& r) { return HasLine(r, told); }, kMatchSeconds);
    ASSERT_TRUE(joiner) << client.Describe();
    EXPECT_TRUE((*joiner)["bannerVisible"].get<bool>());
    EXPECT_TRUE((*joiner)["gameOver"].get<bool>());
    EXPECT_EQ(LinesStartingWith(*joiner, ">> Hana pressed"), 1) << (*joiner)["chat"];
    auto waiting = host.WaitForReport(
        [](const json& r) { return HasLine(r, ">> Waiting for Ivo to press the banner too"); },
        10.0);
    ASSERT_TRUE(waiting) << host.Describe();
    EXPECT_TRUE((*waiting)["gameOver"].get<bool>());
    EXPECT_EQ((*waiting)["StartGame"], 2);
}

// Two online wins of one account, one before a restart of both games and one after: the
// leaderboard shows 2, and the record carries the rank it counts from. The joiner does not
// fight back (no bot), so the host wins each time.
TEST_F(OnlineMatch, TheLeaderboardCountsEachOnlineWinOnceAcrossARestartOfTheGame) {
    auto noBot = [](std::vector<std::string> a) {
        a.erase(std::remove(a.begin(), a.end(), "--player-bot"), a.end());
        return a;
    };
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ASSERT_TRUE(host.Start(Args("host", "Hana", 1, kTimeScale), (dir / "host.json").string(),
                               (dir / "host.log").string()));
        ASSERT_TRUE(client.Start(noBot(Args("join", "Ivo", 1, kTimeScale)),
                                 (dir / "client.json").string(), (dir / "client.log").string()));
        auto [h, c] = PlayToTheEnd();
        ASSERT_FALSE(HasFailure());
        ASSERT_EQ(OnlineBoutsOnly(h)["bouts"].size(), 1u);
        ASSERT_EQ(OnlineBoutsOnly(h)["bouts"][0]["banner"], kWin) << h["bouts"].dump();
        EXPECT_EQ(h["ScoreRank"], run);
        ExpectSameScoreLines(h, c);
        ExpectSameScoreLines(c, h);
    }
    auto store = svc::ServicesStore::Open((dir / "services.db").string());
    ASSERT_TRUE(store.ok());
    const auto top = store.value->Top(kBoard, 10);
    ASSERT_FALSE(top.value.empty());
    EXPECT_EQ(top.value[0].displayName, "Hana");
    EXPECT_EQ(top.value[0].score, 2);
    const auto hana = SavedScore("Hana");
    ASSERT_EQ(hana.size(), 6u);
    EXPECT_EQ(hana[5], "2");
}

TEST_F(OnlineMatch, TheMatchOutlivesTheMasterAndTheHostIsListedAgainAfterItsRestart) {
    StartBoth(0, kTimeScale);
    auto running = host.WaitForReport(Fighting, kStartSeconds);
    ASSERT_TRUE(running) << "host " << host.Describe() << "client " << client.Describe();
    ASSERT_TRUE(client.WaitForReport(Fighting, 30.0));
    const std::string guid = (*running)["net"]["guid"];
    const uint16_t port = masterPort, nat = natPort_;
    master->Stop();
    // The match goes on without it: ten game seconds later both still fight each other.
    const double later = (*running)["gameTime"].get<double>() + 10.0;
    auto goesOn = [later](const json& r) {
        return r["gameTime"].get<double>() >= later && r["StartGame"] == 2 &&
               r["net"]["connections"] == 1;
    };
    EXPECT_TRUE(host.WaitForReport(goesOn, 30.0)) << host.Report().value_or(json()).dump();
    EXPECT_TRUE(client.WaitForReport(goesOn, 30.0));
    StartMaster(port, nat);
    const double restarted = zktest::WallSeconds();
    EXPECT_TRUE(master->WaitForLine("registered " + guid, 15.0));
    RecordProperty("relistedAfterSeconds", std::to_string(zktest::WallSeconds() - restarted));
}

// What `make online` starts, headless and with a bot on each side: both games begin in the
// lobby, sign in with their accounts and meet in one match, each showing the other's name.
TEST_F(OnlineMatch, PlayOnlineScriptOpensTwoSignedInGamesThatMeet) {
    const fs::path build = fs::path(ZK_GAME_EXE).parent_path();
    ASSERT_TRUE(fs::exists(build / "zandokai-master"));
    const std::string script = (fs::path(ZK_ASSET_DIR).parent_path() / "scripts/play-online");
    auto own = [&](const std::string& role, const char* seed, const char* report) {
        return "--headless --online " + role + " --player-bot --time-scale " +
               std::to_string(kTimeScale) + " --frames 2000000 --report-every 0.25 --seed " + seed +
               " --report " + (dir / report).string();
    };
    zktest::ChildProcess run;
    zktest::ChildOptions options;
    options.output = (dir / "play-online.log").string();
    options.env = {"XDG_CONFIG_HOME=" + (dir / "config").string(),
                   "XDG_DATA_HOME=" + (dir / "data").string(),
                   "ZK_ONLINE_MASTER_PORT=" + std::to_string(FreeUdpPort()),
                   "ZK_ONLINE_NAT_PORT=" + std::to_string(FreeUdpPort()),
                   "ZK_ONLINE_GAME1_ARGS=" + own("host", "11", "one.json"),
                   "ZK_ONLINE_GAME2_ARGS=" + own("join", "12", "two.json")};
    ASSERT_TRUE(
        run.Start({script, build.string(), "--set", "net.serverPort=" + std::to_string(serverPort),
                   "--set", zktest::DeveloperLogFlag()},
                  options));
    auto read = [&](const char* name) {
        std::ifstream in(dir / name);
        std::stringstream ss;
        ss << in.rdbuf();
        return json::parse(ss.str(), nullptr, false);
    };
    auto meets = [](const json& r, const char* me, const char* other) {
        return !r.is_discarded() && Fighting(r) && r["services"].value("signedIn", false) &&
               r["services"].value("userName", "") == me && r["UserName2"] == other;
    };
    json one, two;
    const bool met = zktest::PollUntil(
        std::chrono::duration<double>(kStartSeconds),
        [&] {
            one = read("one.json");
            two = read("two.json");
            return meets(one, "Player1", "Player2") && meets(two, "Player2", "Player1");
        },
        std::chrono::milliseconds(100));
    EXPECT_TRUE(met) << "game 1: " << (one.is_discarded() ? "no report" : one["net"].dump())
                     << "\ngame 2: " << (two.is_discarded() ? "no report" : two["net"].dump())
                     << "\n"
                     << run.Output();
    if (met) {
        EXPECT_EQ(one["scenesLoaded"], json({"Login", "Game"}));
        EXPECT_EQ(one["net"]["role"], "host");
        EXPECT_EQ(two["net"]["role"], "client");
    }
    // Stopping the script closes both games and its master.
    EXPECT_NE(run.Stop(std::chrono::seconds(20)), 137) << run.Output();
}

// Left to themselves (nobody presses anything), the two games `make online` opens wait in the
// lobby signed in, each under its own account, and close when their frames are done.
TEST_F(OnlineMatch, PlayOnlineScriptGamesWaitInTheLobbySignedIn) {
    const fs::path build = fs::path(ZK_GAME_EXE).parent_path();
    const std::string script = (fs::path(ZK_ASSET_DIR).parent_path() / "scripts/play-online");
    zktest::ChildProcess run;
    zktest::ChildOptions options;
    options.output = (dir / "play-online.log").string();
    options.env = {"XDG_CONFIG_HOME=" + (dir / "config").string(),
                   "XDG_DATA_HOME=" + (dir / "data").string(),
                   "ZK_ONLINE_MASTER_PORT=" + std::to_string(FreeUdpPort()),
                   "ZK_ONLINE_NAT_PORT=" + std::to_string(FreeUdpPort()),
                   "ZK_ONLINE_GAME1_ARGS=--report " + (dir / "one.json").string(),
                   "ZK_ONLINE_GAME2_ARGS=--report " + (dir / "two.json").string()};
    ASSERT_TRUE(run.Start({script, build.string(), "--headless", "--frames", "120"}, options));
    ASSERT_EQ(run.Wait(std::chrono::seconds(60)), 0) << run.Output();
    for (const auto& [file, name] : {std::pair{"one.json", "Player1"}, {"two.json", "Player2"}}) {
        std::ifstream in(dir / file);
        const json r = json::parse(in, nullptr, false);
        ASSERT_FALSE(r.is_discarded()) << file;
        EXPECT_EQ(r["scene"], "Login") << file;
        EXPECT_TRUE(r["services"].value("signedIn", false)) << file << " " << r["services"];
        EXPECT_EQ(r["services"].value("userName", ""), name) << file;
    }
}

}  // namespace
