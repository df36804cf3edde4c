// Every kind of network a player sits behind, against every other: a small internet of
// network namespaces with the master (and a TURN relay, where the master can hand one out) on
// the public side, and for each kind of network a host's router and a client's router:
//   public     the device holds a public address itself;
//   fullcone   a one-to-one NAT;
//   plain      port-preserving masquerade, nothing dropped (what a stranger sends first
//              reaches the router itself and leaves a connection-tracking entry there);
//   drop       the same, dropping strangers' new flows as home routers do;
//   symmetric  masquerade random: a new port for every destination;
//   cgn        a home router behind a carrier-grade NAT;
//   upnp       a home router running miniupnpd, which maps ports on request;
//   udpblock   a network that lets UDP out only to the master, and TCP only to the relay.
// Each host × client pair plays a match of real game processes with bots, and the pair's
// results must agree; the path each pair took is printed with a table of them all. CI runs a
// few pairs; ZK_NAT_MATRIX=all runs every pair (scripts/nat-matrix), ZK_NAT_MATRIX=host:client,...
// the named ones.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "master/MasterProcess.h"
#include "master/NamespaceNetwork.h"
#include "runtime/platform/TempDir.h"
#include "support/ChildProcess.h"
#include "support/GameProcess.h"
#include "support/OnlineBouts.h"

namespace {

namespace fs = std::filesystem;
using zkm::test::NamespaceNetwork;

constexpr const char* kKinds[] = {"public",    "fullcone", "plain", "drop",
                                  "symmetric", "cgn",      "upnp",  "udpblock"};
constexpr int kKindCount = 8;
constexpr int kBouts = 1;
constexpr int kTimeScale = 5;
constexpr double kMatchSeconds = 150.0;
constexpr double kConnectSeconds = 45.0;
constexpr const char* kRelayIp = "203.0.113.5";
constexpr int kRelayPort = 3478;

int KindIndex(const std::string& name) {
    for (int k = 0; k < kKindCount; ++k) {
        if (name == kKinds[k]) return k;
    }
    return -1;
}

std::string Mirrored(const std::string& result) {
    if (result == "win") return "lose";
    if (result == "lose") return "win";
    return result;
}

// Seconds since midnight of a log line's "[HH:MM:SS.mmm]" stamp, or -1.
double Stamp(const std::string& line) {
    int h = 0, m = 0, s = 0, ms = 0;
    if (std::sscanf(line.c_str(), "[%d:%d:%d.%d]", &h, &m, &s, &ms) != 4) return -1;
    return h * 3600.0 + m * 60.0 + s + ms / 1000.0;
}

// The stamp of the first log line holding `part`, or -1.
double FirstStamp(const std::string& log, const std::string& part) {
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.find(part) != std::string::npos) return Stamp(line);
    }
    return -1;
}

// What follows `part` on the first log line holding it.
std::string After(const std::string& log, const std::string& part) {
    const size_t at = log.find(part);
    if (at == std::string::npos) return {};
    const size_t from = at + part.size();
    return log.substr(from, log.find('\n', from) - from);
}

// The bouts a report's side fought online; a host fights the computer while it waits, and
// those bouts are its own.
nlohmann::json OnlineBouts(const nlohmann::json& r) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& b : r["bouts"]) {
        if (b.value("online", true)) out.push_back(b);
    }
    return out;
}

// Why two reports of one match disagree, or empty when they agree.
std::string Disagreement(const nlohmann::json& h, const nlohmann::json& c) {
    std::ostringstream why;
    if (h["StartGame"] != 2 || c["StartGame"] != 2) why << "no online match; ";
    if (h["UserName2"] != c["UserName"] || c["UserName2"] != h["UserName"]) why << "names; ";
    const nlohmann::json hb = OnlineBouts(h), cb = OnlineBouts(c);
    if (hb.size() < kBouts || cb.size() < kBouts) {
        why << "online bouts missing (" << hb.size() << ", " << cb.size() << "); ";
        return why.str();
    }
    for (int i = 0; i < kBouts; ++i) {
        if (zktest::BothKnockedOut(hb[i], cb[i])) continue;
        const std::string hr = hb[i]["result"], cr = cb[i]["result"];
        if (cr != Mirrored(hr)) {
            why << "bout " << i + 1 << ": " << hr << " against " << cr << " (host " << hb[i].dump()
                << ", client " << cb[i].dump() << "); ";
        }
    }
    for (const char* pool : {"HP", "Mantal", "Move"}) {
        if (h["player"][pool] != c["enemy"][pool] || c["player"][pool] != h["enemy"][pool])
            why << pool << "; ";
    }
    return why.str();
}

class NatMatrix : public ::testing::Test {
  protected:
    struct Side {
        std::string ns;  // the device's namespace
        std::string ip;
    };
    struct Outcome {
        bool played = false;
        std::string path;         // as the client took it, and the host's mapping
        std::string why;          // when it did not play
        double joinToStart = -1;  // the client's log, from its first scan to the match start
        double toldFailed = -1;   // the client's log, from the introduction to the failure line
    };

    void SetUp() override {
        if (const std::string why = NamespaceNetwork::Unavailable(); !why.empty())
            GTEST_SKIP() << why << "; skipped";
        NamespaceNetwork::RemoveStale();
        rt::test::WriteBytes((dir_ / "password").string(), "open sesame\n");
        rt::test::WriteBytes((dir_ / "turn-secret").string(), "matrix-turn-secret\n");
        // The master reads its relay secret only from a file no one else may read.
        fs::permissions(dir_ / "turn-secret", fs::perms::owner_read | fs::perms::owner_write);
    }
    void TearDown() override {
        daemons_.clear();
        net_.Clear();
    }

    // The router or machine of kind `k` for the host's side (0) or the client's (1).
    bool BuildSide(int k, int side, std::string& why) {
        const std::string kind = kKinds[k];
        const std::string tag = kind.substr(0, 4) + (side == 0 ? "h" : "c");
        const std::string wan = "203.0.113." + std::to_string((side == 0 ? 100 : 150) + k);
        const std::string net = "10." + std::to_string(1 + k + side * 100) + ".0.";
        const std::string dev = tag + "d";
        Side s{net_.Ns(dev), net + "2"};
        bool ok = true;
        auto device = [&] { return net_.Device(dev, tag, net + "2/24", net + "1"); };
        if (kind == "public") {
            ok = net_.PublicHost(dev, {wan + "/24"});
            s.ip = wan;
        } else if (kind == "fullcone") {
            ok = net_.Router(tag, wan + "/24", net + "1/24",
                             NamespaceNetwork::OneToOne(net + "2", wan)) &&
                 device();
        } else if (kind == "plain" || kind == "drop" || kind == "symmetric") {
            ok = net_.Router(tag, wan + "/24", net + "1/24",
                             NamespaceNetwork::Masquerade(kind == "symmetric", "", 26004,
                                                          kind != "plain")) &&
                 device();
        } else if (kind == "cgn") {
            const std::string shared = "100.64." + std::to_string(side) + ".";
            ok = net_.Router(tag + "g", wan + "/24", shared + "1/24",
                             NamespaceNetwork::Masquerade(false)) &&
                 net_.InnerRouter(tag, tag + "g", shared + "2/24", shared + "1", net + "1/24",
                                  NamespaceNetwork::Masquerade(false)) &&
                 device();
        } else if (kind == "upnp") {
            const std::string upnpWan = "11.0.0." + std::to_string(21 + side);
            const std::string config = (dir_ / (tag + ".conf")).string();
            rt::test::WriteBytes(
                config, NamespaceNetwork::MiniupnpdConfig((dir_ / (tag + ".leases")).string()));
            auto d = std::make_unique<zktest::ChildProcess>();
            ok = net_.Router(tag, upnpWan + "/32", net + "1/24", NamespaceNetwork::UpnpRouter()) &&
                 device() && d->Start(net_.Miniupnpd(tag, config));
            daemons_.push_back(std::move(d));
        } else if (kind == "udpblock") {
            ok = net_.Router(tag, wan + "/24", net + "1/24",
                             NamespaceNetwork::UdpBlocked(
                                 {"203.0.113.1", "203.0.113.2"},
                                 std::string(kRelayIp) + ":" + std::to_string(kRelayPort))) &&
                 device();
        }
        if (!ok) {
            why = "the " + kind + " network failed";
            return false;
        }
        sides_[side][k] = s;
        return true;
    }

    // The public side: the master's machine with three addresses (the tester's second and
    // outside ones) and a relay machine; the relay runs when the master can hand out its
    // credentials. Pairs that play at once each have a master of their own (a slot's ports).
    bool BuildPublic(std::string& why) {
        if (!net_.Switch() ||
            !net_.PublicHost("m", {"203.0.113.1/24", "203.0.113.2/24", "203.0.113.3/24"}) ||
            !net_.PublicHost("t", {std::string(kRelayIp) + "/24"})) {
            why = "the public side failed";
            return false;
        }
        zktest::ChildProcess help;
        help.Start({ZK_MASTER_EXE, "--help"});
        help.Wait(std::chrono::seconds(10));
        relay_ =
            help.Output().find("--turn ") != std::string::npos && fs::exists("/usr/bin/turnserver");
        if (relay_) {
            auto turn = std::make_unique<zktest::ChildProcess>();
            std::vector<std::string> argv = net_.Exec("t");
            for (const std::string& a :
                 {std::string("turnserver"), std::string("-n"), std::string("--listening-ip"),
                  std::string(kRelayIp), std::string("--relay-ip"), std::string(kRelayIp),
                  std::string("--listening-port"), std::to_string(kRelayPort),
                  std::string("--use-auth-secret"),
                  std::string("--static-auth-secret=matrix-turn-secret"),
                  std::string("--realm=zandokai"), std::string("--no-tls"),
                  std::string("--no-dtls"), std::string("--no-cli"), std::string("--fingerprint"),
                  std::string("--log-file=stdout"), std::string("--simple-log"),
                  "--pidfile=" + (dir_ / "turn.pid").string(),
                  "--userdb=" + (dir_ / "turn.db").string()}) {
                argv.push_back(a);
            }
            if (!turn->Start(argv)) {
                why = "turnserver did not start";
                return false;
            }
            daemons_.push_back(std::move(turn));
        }
        return true;
    }

    // The master of slot `slot`: each pair gets a fresh one, so no host a pair before left
    // listed (killed, it never unregistered) is tried first.
    bool StartMaster(zkm::test::MasterProcess& master, int slot) {
        std::vector<std::string> args = {"--listen",
                                         "203.0.113.1",
                                         "--port",
                                         std::to_string(23466 + 10 * slot),
                                         "--nat-port",
                                         std::to_string(50005 + 10 * slot),
                                         "--tester-address",
                                         "203.0.113.2",
                                         "--tester-outside",
                                         "203.0.113.3",
                                         "--tester-port",
                                         std::to_string(23467 + 10 * slot),
                                         "--tester-address-port",
                                         std::to_string(23468 + 10 * slot),
                                         "--tester-outside-port",
                                         std::to_string(23469 + 10 * slot)};
        if (relay_) {
            args.push_back("--turn");
            args.push_back(std::string(kRelayIp) + ":" + std::to_string(kRelayPort));
            args.push_back("--turn-secret-file");
            args.push_back((dir_ / "turn-secret").string());
        }
        return master.Start(args, net_.Exec("m"));
    }

    std::vector<std::string> Args(const fs::path& pairDir, const std::string& role, int slot,
                                  int timeScale) {
        const fs::path profile = pairDir / role;
        fs::create_directories(profile);
        return {"--headless",
                "--scene",
                "Game",
                "--mode",
                "services",
                "--profile",
                profile.string(),
                "--set",
                "services.database=" + (pairDir / "services.db").string(),
                "--set",
                "versionPageUrl=",
                "--set",
                "net.masterServerHost=203.0.113.1",
                "--set",
                "net.masterServerFallback=203.0.113.1",
                "--set",
                "net.masterServerPort=" + std::to_string(23466 + 10 * slot),
                "--set",
                "net.natFacilitatorPort=" + std::to_string(50005 + 10 * slot),
                "--set",
                zktest::DeveloperLogFlag(),
                "--account",
                role == "host" ? "ann" : "bob",
                "--password-file",
                (dir_ / "password").string(),
                "--player-bot",
                "--online",
                role,
                "--bouts",
                std::to_string(kBouts),
                "--time-scale",
                std::to_string(timeScale),
                "--frames",
                "2000000",
                "--seed",
                role == "host" ? "11" : "12",
                "--report-every",
                "1"};
    }

    // The path a pair took, from the client's report (the relay's kind) or log, and the host's
    // mapping.
    static std::string PathOf(const zktest::GameProcess& host, const zktest::GameProcess& client,
                              const std::optional<nlohmann::json>& cr) {
        // The report names the relay's transport; the rest the logs tell more finely (a
        // punch that met a mapped port is the port mapping's doing).
        if (cr && (*cr)["net"].contains("path") && (*cr)["net"]["path"].is_string()) {
            const std::string path = (*cr)["net"]["path"];
            if (path == "relay-udp") return "relay UDP";
            if (path == "relay-tcp") return "relay TCP";
        }
        const std::string step = After(client.Log(), "Join path: ");
        const bool mapped = host.Log().find("Port mapping: UPnP") != std::string::npos ||
                            host.Log().find("Port mapping: NAT-PMP") != std::string::npos;
        if (step == "Lan") return "LAN";
        if (step == "Relay") return "relay";
        if (mapped) return "port mapping";
        if (step == "Direct") return "direct";
        if (step == "Punched") return "punch-through";
        return step.empty() ? "?" : step;
    }

    // One pair's match, host and client started together; `toStart` ends it once the match
    // has started (for the join times).
    Outcome Play(int hk, int ck, int slot, int timeScale, bool toStart) {
        const std::string name =
            std::string(kKinds[hk]) + "-" + kKinds[ck] + (toStart ? "-start" : "");
        const fs::path pairDir = dir_ / name;
        fs::create_directories(pairDir);
        zktest::GameProcess host, client;
        Outcome o;
        zkm::test::MasterProcess master;
        if (!StartMaster(master, slot)) {
            o.why = "zandokai-master did not start";
            return o;
        }
        const Side& hs = sides_[0].at(hk);
        const Side& cs = sides_[1].at(ck);
        if (!host.Start(Args(pairDir, "host", slot, timeScale), (pairDir / "host.json").string(),
                        (pairDir / "host.log").string(), {"ip", "netns", "exec", hs.ns}) ||
            !client.Start(Args(pairDir, "join", slot, timeScale), (pairDir / "join.json").string(),
                          (pairDir / "join.log").string(), {"ip", "netns", "exec", cs.ns})) {
            o.why = "a game did not start";
            return o;
        }
        const std::string started = "ChatMsg # Start Game  ( j )";
        std::optional<int> hostRc, clientRc;
        if (toStart) {
            zktest::PollUntil(
                zktest::Seconds(60),
                [&] {
                    return client.Log().find(started) != std::string::npos || !client.Running();
                },
                std::chrono::milliseconds(100));
        } else {
            // A pair that has not connected in this long never will: the client keeps
            // searching for ever, so waiting out the match would only hold up the next pairs.
            const bool connected = zktest::PollUntil(
                zktest::Seconds(kConnectSeconds),
                [&] {
                    return client.Log().find("OnConnectedToServer") != std::string::npos ||
                           !client.Running() || !host.Running();
                },
                std::chrono::milliseconds(200));
            if (connected) {
                hostRc = host.Wait(kMatchSeconds);
                clientRc = client.Wait(30.0);
            }
        }
        // ZK_NAT_MATRIX_KEEP=DIR keeps every pair's logs and reports there.
        struct Keep {
            fs::path from;
            ~Keep() {
                const char* to = std::getenv("ZK_NAT_MATRIX_KEEP");
                std::error_code ec;
                if (to && *to)
                    fs::copy(from, fs::path(to) / from.filename(),
                             fs::copy_options::recursive | fs::copy_options::overwrite_existing,
                             ec);
            }
        } keep{pairDir};
        const std::string log = client.Log();
        const double join = FirstStamp(log, "] Join 0");
        const double start = FirstStamp(log, started);
        if (join >= 0 && start >= 0) o.joinToStart = start - join;
        const double intro = FirstStamp(log, "Join step: Introduction");
        double failed = FirstStamp(log, "Join step: NoWayThrough");
        if (failed < 0) failed = FirstStamp(log, "Join step: NotIntroduced");
        if (intro >= 0 && failed >= 0) o.toldFailed = failed - intro;
        const auto cr = client.Report();
        o.path = PathOf(host, client, cr);
        if (toStart) {
            o.played = start >= 0;
            if (!o.played) o.why = "no match start";
            host.Kill();
            client.Kill();
            return o;
        }
        const auto hr = host.Report();
        if (hostRc.value_or(-1) != 0 || clientRc.value_or(-1) != 0 || !hr || !cr) {
            const std::string last = After(log, "FailedToConnect: ");
            o.why = hostRc || clientRc
                        ? "did not finish; client: " + client.Describe(12)
                        : "never connected" + (last.empty() ? "" : " (" + last + ")");
            host.Kill();
            client.Kill();
            return o;
        }
        o.why = Disagreement(*hr, *cr);
        // A host that ended its match by itself took its router's mapping away.
        if (std::string(kKinds[hk]) == "upnp" && MappingLeft("upnph"))
            o.why += "the host's port mapping outlived it; ";
        o.played = o.why.empty();
        return o;
    }

    // Whether miniupnpd's nat chain on router `r` still maps the game port.
    bool MappingLeft(const std::string& r) const {
        zktest::ChildProcess nft;
        std::vector<std::string> argv = net_.Exec(r);
        for (const char* a : {"nft", "list", "chain", "inet", "filter", "prerouting_miniupnpd"})
            argv.push_back(a);
        if (!nft.Start(argv)) return false;
        nft.Wait(std::chrono::seconds(10));
        return nft.Output().find("dport 26004") != std::string::npos;
    }

    // The pairs to play: ZK_NAT_MATRIX=all, a list "host:client,...", or `fallback`.
    static std::vector<std::pair<int, int>> Pairs(std::vector<std::pair<int, int>> fallback) {
        const char* want = std::getenv("ZK_NAT_MATRIX");
        if (!want || !*want) return fallback;
        std::vector<std::pair<int, int>> pairs;
        if (std::string(want) == "all") {
            for (int h = 0; h < kKindCount; ++h)
                for (int c = 0; c < kKindCount; ++c) pairs.emplace_back(h, c);
            return pairs;
        }
        std::istringstream in(want);
        for (std::string item; std::getline(in, item, ',');) {
            const size_t colon = item.find(':');
            const int h = KindIndex(item.substr(0, colon));
            const int c = colon == std::string::npos ? -1 : KindIndex(item.substr(colon + 1));
            if (h >= 0 && c >= 0) pairs.emplace_back(h, c);
        }
        return pairs;
    }

    // Plays `pairs` a wave at a time: within a wave no device plays twice, and each pair has a
    // master of its own.
    std::map<std::pair<int, int>, Outcome> PlayAll(const std::vector<std::pair<int, int>>& pairs,
                                                   int slots, int timeScale, bool toStart) {
        std::map<std::pair<int, int>, Outcome> out;
        std::vector<std::pair<int, int>> left = pairs;
        for (int wave = 0; !left.empty() && wave < 256; ++wave) {
            std::vector<std::pair<int, int>> now, later;
            std::set<int> hosts, clients;
            for (const auto& p : left) {
                if (static_cast<int>(now.size()) < slots && !hosts.count(p.first) &&
                    !clients.count(p.second)) {
                    now.push_back(p);
                    hosts.insert(p.first);
                    clients.insert(p.second);
                } else {
                    later.push_back(p);
                }
            }
            std::vector<Outcome> results(now.size());
            std::vector<std::thread> threads;
            for (size_t i = 0; i < now.size(); ++i) {
                threads.emplace_back([&, i] {
                    results[i] =
                        Play(now[i].first, now[i].second, static_cast<int>(i), timeScale, toStart);
                });
            }
            for (auto& t : threads) t.join();
            for (size_t i = 0; i < now.size(); ++i) {
                const Outcome& o = results[i];
                std::printf(
                    "  host %-9s client %-9s %s %-14s join->start %5.2f s%s%s\n",
                    kKinds[now[i].first], kKinds[now[i].second], o.played ? "plays" : "FAILS",
                    o.path.c_str(), o.joinToStart,
                    o.toldFailed >= 0
                        ? ("  told failed after " + std::to_string(o.toldFailed) + " s").c_str()
                        : "",
                    o.played ? "" : ("  (" + o.why + ")").c_str());
                std::fflush(stdout);
                out[now[i]] = o;
            }
            left = std::move(later);
        }
        return out;
    }

    void Build(const std::vector<std::pair<int, int>>& pairs) {
        std::string why;
        std::set<int> hostKinds, clientKinds;
        for (const auto& p : pairs) {
            hostKinds.insert(p.first);
            clientKinds.insert(p.second);
        }
        bool ok = BuildPublic(why);
        for (int k : hostKinds) ok = ok && BuildSide(k, 0, why);
        for (int k : clientKinds) ok = ok && BuildSide(k, 1, why);
        if (!ok) {
            net_.Clear();
            GTEST_SKIP() << "network namespaces cannot be made here (" << why << "); skipped";
        }
        // miniupnpd answers once it has read its interfaces.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    rt::test::TempDir dir_;
    NamespaceNetwork net_;
    std::vector<std::unique_ptr<zktest::ChildProcess>> daemons_;
    std::map<int, Side> sides_[2];
    bool relay_ = false;
};

// CI's slice: one pair for each way a pair meets without a relay.
TEST_F(NatMatrix, EveryHostAndClientPairPlaysAMatchAndAgrees) {
    const auto pairs = Pairs({{KindIndex("plain"), KindIndex("plain")},
                              {KindIndex("upnp"), KindIndex("symmetric")},
                              {KindIndex("public"), KindIndex("cgn")},
                              {KindIndex("fullcone"), KindIndex("drop")}});
    const char* jobs = std::getenv("ZK_NAT_MATRIX_JOBS");
    const int slots = std::clamp(jobs ? std::atoi(jobs) : 4, 1, kKindCount);
    Build(pairs);
    if (IsSkipped()) return;
    std::printf("  relay: %s\n", relay_ ? "coturn, handed out by the master"
                                        : "none (the master hands out no TURN credentials)");
    const auto outcomes = PlayAll(pairs, slots, kTimeScale, false);
    // The table: a row per host's network, a column per client's.
    std::printf("\n  %-10s", "host\\client");
    for (int c = 0; c < kKindCount; ++c) std::printf(" %-13s", kKinds[c]);
    std::printf("\n");
    for (int h = 0; h < kKindCount; ++h) {
        std::printf("  %-10s", kKinds[h]);
        for (int c = 0; c < kKindCount; ++c) {
            const auto it = outcomes.find({h, c});
            const std::string cell = it == outcomes.end() ? ""
                                     : it->second.played  ? it->second.path
                                                          : "FAILS";
            std::printf(" %-13s", cell.c_str());
        }
        std::printf("\n");
    }
    for (const auto& [pair, o] : outcomes) {
        EXPECT_TRUE(o.played) << "host " << kKinds[pair.first] << ", client " << kKinds[pair.second]
                              << ": " << o.why;
    }
}

// A host on a network that lets UDP reach only the master: the tester's probes come from the
// master's own addresses and get through as to any router, so only the outside check tells
// the network apart. The game reports the test as undetermined (Error) and tells the player,
// instead of a port-restricted router that punching would get through.
TEST_F(NatMatrix, AHostOnANetworkOpenOnlyToTheMasterHearsItsTestIsUndetermined) {
    const int blocked = KindIndex("udpblock");
    Build({{blocked, blocked}});
    if (IsSkipped()) return;
    const fs::path pairDir = dir_ / "blocked-host";
    fs::create_directories(pairDir);
    zkm::test::MasterProcess master;
    ASSERT_TRUE(StartMaster(master, 0));
    zktest::GameProcess host;
    ASSERT_TRUE(host.Start(Args(pairDir, "host", 0, kTimeScale), (pairDir / "host.json").string(),
                           (pairDir / "host.log").string(),
                           {"ip", "netns", "exec", sides_[0].at(blocked).ns}));
    const auto r = host.WaitForReport(
        [](const nlohmann::json& j) { return j["net"].contains("connectionTest"); }, 60.0);
    ASSERT_TRUE(r.has_value()) << host.Describe();
    EXPECT_EQ((*r)["net"]["connectionTest"], "Error") << host.Describe();
    EXPECT_TRUE(zktest::PollUntil(zktest::Seconds(5), [&] {
        return host.Log().find("ChatMsg >> Network test undetermined: UDP may be blocked") !=
               std::string::npos;
    })) << host.Describe();
    host.Kill();
}

// The figures a player waits for, at normal speed with host and client started together:
// from the client's first scan to the match start, per path, and from the introduction to the
// line that says an attempt failed. Printed, not judged (speed targets live in bench/).
TEST_F(NatMatrix, JoinTimesAtNormalSpeedPerPath) {
    if (!std::getenv("ZK_NAT_MATRIX")) GTEST_SKIP() << "a figure run (scripts/nat-matrix); skipped";
    const std::vector<std::pair<int, int>> pairs = {
        {KindIndex("public"), KindIndex("public")},   // direct
        {KindIndex("plain"), KindIndex("plain")},     // punch-through
        {KindIndex("upnp"), KindIndex("drop")},       // port mapping
        {KindIndex("symmetric"), KindIndex("drop")},  // punching cannot work: relay or fail
        {KindIndex("drop"), KindIndex("udpblock")}};  // UDP blocked: relay over TCP or fail
    Build(pairs);
    if (IsSkipped()) return;
    PlayAll(pairs, 5, 1, true);
}

}  // namespace
