// An online match between two real processes (this program, run twice as a "side"), through a
// real zandokai-master: each side signs in in the lobby, opens online play, presses Host or
// Join, and its bot fights the other side's bot, paced at 60 frames a second by
// the wall clock. Each side records every frame: when it ran (the machine's monotonic clock,
// which both processes share), what Step cost, where its own fighter and the mirrored one
// stood, and the bytes its socket had sent. From the two records:
//   - bytes per second each way during bouts (UDP and IPv4 headers included);
//   - the opponent's display delay: for each frame where the mirrored fighter walks, the delay
//     that best lays the owner's own path over the mirror's drawn positions around that frame;
//   - the game's own frame cost online against a bot-against-computer bout paced the same way.
// Each side presses its button as --online does (OnlinePress) and steps fixed 1/60 s frames at
// 60 a second, so that the Step cost is all that differs between online and offline.
// The delay is measured on loopback and, as root with vde's wirefilter, with 50 ms one way
// between the two sides (network namespaces on a switch, the client's cable through
// wirefilter); elsewhere that row says why it was skipped.
//   online_bench [SECONDS]   (default 40 s of match per run; ZK_ONLINE_BENCH_SECONDS too)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/GameApp.h"
#include "app/OnlinePress.h"
#include "game/controls/PlayerBot.h"
#include "game/fighter/CharaAnimation.h"
#include "game/fighter/CharacterStatus.h"
#include "game/lobby/PrefKeys.h"
#include "game/match/GameRuleCtrl.h"
#include "game/net/NetworkManager.h"
#include "master/MasterProcess.h"
#include "master/NamespaceNetwork.h"
#include "runtime/net/NetHost.h"
#include "runtime/net/NetSession.h"
#include "runtime/net/RelayPath.h"
#include "runtime/scene/Engine.h"
#include "runtime/storage/PreferenceStore.h"
#include "support/CoturnProcess.h"

namespace fs = std::filesystem;

namespace {

constexpr double kFrame = 1.0 / 60.0;
constexpr double kUdpIpv4 = 28.0;

double MonotonicNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double ThreadCpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// ---- one side ------------------------------------------------------------------------------

struct Frame {
    double t = 0;     // monotonic seconds at the end of the frame's Step
    double cost = 0;  // seconds spent in Step
    double cpu = 0;   // of which this thread ran (scheduling and other processes left out)
    // The engine's own phase times of the frame (seconds): input with the network's poll and
    // its end-of-frame send, physics, update, animation, GUI pass.
    double input = 0, physics = 0, update = 0, animation = 0, gui = 0;
    int inBout = 0;                        // an online (or, offline, a local) bout was running
    float ox = 0, oz = 0, mx = 0, mz = 0;  // own fighter, mirrored fighter (x, z)
    int ownAction = 0, mirrorAction = 0, mirrorAttacking = 0;
    uint64_t sentBytes = 0, sentDatagrams = 0;
    uint32_t rtt = 0;                    // ENet's round trip to the first peer (ms)
    uint64_t relayOut = 0, relayIn = 0;  // bytes to and from the relay server
};

// side: "host", "join" or "offline". Writes one line per frame to `out`.
int RunSide(const std::string& side, const std::vector<std::string>& overrides,
            const std::string& dir, double seconds, const std::string& out) {
    AppOptions o;
    o.headless = true;
    o.profile = dir + "/" + side;
    fs::create_directories(o.profile);
    o.overrides = overrides;
    o.overrides.push_back("versionPageUrl=");
    o.overrides.push_back("services.database=" + dir + "/services.db");
    const bool online = side != "offline";
    // Online, the way --online goes: the lobby signs in, then Online Play opens the match.
    o.scene = online ? "Login" : "Game";
    o.mode = online ? "services" : "single";
    if (online) {
        o.online = side;
        o.account = side == "host" ? "ann" : "bob";
        o.passwordFile = dir + "/password";
    }
    GameSession session = CreateSession(o);
    rt::Engine& engine = *session.engine;
    engine.prefs().SetInt(prefkeys::Mode, online ? 0 : 2);
    engine.LoadScene(o.scene);
    // Each scene opened gets a bot (in the match) and, until the match's button has been
    // pressed, a press; a marker object tells a newly opened scene from the last.
    rt::Ref<rt::GameObject> marker;
    bool pressed = !online;
    rt::Ref<rt::GameObject> pressHolder;
    auto noteScene = [&] {
        if (!pressed && pressHolder) {
            auto* p = pressHolder->GetComponent<OnlinePress>();
            pressed = p && p->pressed();
        }
        if (marker) return;
        marker = &engine.scene().CreateObject("BenchSceneMarker");
        if (rt::GameObject* g = engine.scene().Find("GameRuleCtrl")) g->AddComponent<PlayerBot>();
        if (!pressed) {
            auto& press = engine.scene().CreateObject("OnlinePress").AddComponent<OnlinePress>();
            press.button = side == "host" ? "Host" : "Join";
            pressHolder = &press.gameObject();
        }
    };
    noteScene();
    GameRuleCtrl* rule = nullptr;

    std::vector<Frame> frames;
    frames.reserve(static_cast<size_t>(seconds * 60) + 16);
    const double start = MonotonicNow();
    double next = start;
    while (MonotonicNow() - start < seconds && !engine.quitRequested()) {
        noteScene();
        const double before = MonotonicNow();
        const double cpuBefore = ThreadCpuNow();
        engine.Step(static_cast<float>(kFrame));
        Frame fr;
        fr.cpu = ThreadCpuNow() - cpuBefore;
        const rt::FrameTimings& phase = engine.timings();
        fr.input = phase.input / 1000.0;
        fr.physics = phase.physics / 1000.0;
        fr.update = phase.update / 1000.0;
        fr.animation = phase.animation / 1000.0;
        fr.gui = phase.gui / 1000.0;
        fr.t = MonotonicNow();
        fr.cost = fr.t - before;
        // A client that loses its host reloads the match: follow the scene's controller.
        rule = engine.scene().FindObjectOfType<GameRuleCtrl>(true);
        if (rule) {
            rt::GameObject* own = rule->CoPlayer.get();
            rt::GameObject* other = rule->CoEnemy.get();
            fr.inBout = !rule->gameOver && (!online || rule->phase() == OnlinePhase::Running);
            if (own) {
                fr.ox = own->transform().position().x;
                fr.oz = own->transform().position().z;
                if (auto* a = own->GetComponent<CharaAnimation>()) fr.ownAction = a->action;
            }
            if (other) {
                fr.mx = other->transform().position().x;
                fr.mz = other->transform().position().z;
                if (auto* a = other->GetComponent<CharaAnimation>()) fr.mirrorAction = a->action;
                if (auto* s = other->GetComponent<CharacterStatus>())
                    fr.mirrorAttacking = s->attacking;
            }
        }
        if (auto* net = dynamic_cast<rt::NetSession*>(&engine.network()); net && net->host()) {
            fr.sentBytes = net->host()->sentBytes();
            fr.sentDatagrams = net->host()->sentDatagrams();
            fr.rtt = net->host()->PeerRoundTripMs(0);
        }
        if (auto* manager = engine.scene().FindObjectOfType<NetworkManager>(true)) {
            if (const rt::RelayPath* relay = manager->relay()) {
                fr.relayOut = relay->wireOut();
                fr.relayIn = relay->wireIn();
            }
        }
        frames.push_back(fr);
        next += kFrame;
        const double now = MonotonicNow();
        if (next > now) {
            std::this_thread::sleep_for(std::chrono::duration<double>(next - now));
        } else if (now - next > 0.25) {
            next = now;  // a long stall is not made up for with a burst of frames
        }
    }
    std::ofstream file(out, std::ios::trunc);
    for (const Frame& fr : frames) {
        file << std::fixed;
        file.precision(6);
        file << fr.t << ' ' << fr.cost << ' ' << fr.cpu << ' ' << fr.input << ' ' << fr.physics
             << ' ' << fr.update << ' ' << fr.animation << ' ' << fr.gui << ' ' << fr.inBout << ' '
             << fr.ox << ' ' << fr.oz << ' ' << fr.mx << ' ' << fr.mz << ' ' << fr.ownAction << ' '
             << fr.mirrorAction << ' ' << fr.mirrorAttacking << ' ' << fr.sentBytes << ' '
             << fr.sentDatagrams << ' ' << fr.rtt << ' ' << fr.relayOut << ' ' << fr.relayIn
             << '\n';
    }
    return file.good() ? 0 : 1;
}

std::vector<Frame> ReadTrace(const std::string& path) {
    std::vector<Frame> frames;
    std::ifstream in(path);
    Frame f;
    while (in >> f.t >> f.cost >> f.cpu >> f.input >> f.physics >> f.update >> f.animation >>
           f.gui >> f.inBout >> f.ox >> f.oz >> f.mx >> f.mz >> f.ownAction >> f.mirrorAction >>
           f.mirrorAttacking >> f.sentBytes >> f.sentDatagrams >> f.rtt >> f.relayOut >>
           f.relayIn) {
        frames.push_back(f);
    }
    return frames;
}

// ---- the runs ------------------------------------------------------------------------------

std::string g_self;

pid_t Spawn(const std::vector<std::string>& prefix, const std::vector<std::string>& args,
            const std::string& log) {
    std::vector<std::string> argv = prefix;
    argv.push_back(g_self);
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) dup2(fd, 1), dup2(fd, 2);
        std::vector<char*> raw;
        raw.reserve(argv.size() + 1);
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        execvp(raw[0], raw.data());
        _exit(127);
    }
    return pid;
}

// Waits for `pid` up to `limit` seconds, then kills it. True when it exited with 0.
bool Reap(pid_t pid, double limit) {
    const double end = MonotonicNow() + limit;
    int status = 0;
    while (MonotonicNow() < end) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
}

std::vector<std::string> SideArgs(const std::string& side, const std::string& dir, double seconds,
                                  const std::vector<std::string>& overrides) {
    std::vector<std::string> args = {"--side",    side,
                                     "--dir",     dir,
                                     "--seconds", std::to_string(seconds),
                                     "--out",     dir + "/" + side + ".trace"};
    for (const std::string& o : overrides) args.insert(args.end(), {"--set", o});
    return args;
}

struct Stats {
    size_t n = 0;
    double mean = 0, p5 = 0, p50 = 0, p95 = 0, min = 0, max = 0;
};
Stats Summarise(std::vector<double> v) {
    Stats s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    auto at = [&](double q) {
        return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
    };
    s.n = v.size();
    double sum = 0;
    for (double x : v) sum += x;
    s.mean = sum / static_cast<double>(v.size());
    s.p5 = at(0.05), s.p50 = at(0.5), s.p95 = at(0.95), s.min = v.front(), s.max = v.back();
    return s;
}

// Bytes per second one side sent while both were in a bout.
double BytesPerSecondInBouts(const std::vector<Frame>& f) {
    double bytes = 0, time = 0;
    for (size_t i = 1; i < f.size(); ++i) {
        if (!f[i].inBout || !f[i - 1].inBout) continue;
        bytes += static_cast<double>(f[i].sentBytes - f[i - 1].sentBytes) +
                 kUdpIpv4 * static_cast<double>(f[i].sentDatagrams - f[i - 1].sentDatagrams);
        time += f[i].t - f[i - 1].t;
    }
    return time > 0 ? bytes / time : 0;
}

// The owner's own fighter at monotonic time `t`, between its recorded frames; nothing where
// the record has no walking (a move, or no bout) around `t`.
std::optional<std::pair<double, double>> OwnerAt(const std::vector<Frame>& owner, double t) {
    auto it = std::lower_bound(owner.begin(), owner.end(), t,
                               [](const Frame& f, double x) { return f.t < x; });
    if (it == owner.begin() || it == owner.end()) return std::nullopt;
    const Frame& b = *it;
    const Frame& a = *(it - 1);
    if (!a.inBout || !b.inBout || a.ownAction != 0 || b.ownAction != 0 || b.t <= a.t)
        return std::nullopt;
    const double u = (t - a.t) / (b.t - a.t);
    return std::make_pair(a.ox + u * (b.ox - a.ox), a.oz + u * (b.oz - a.oz));
}

// For each frame of `viewer` in the middle of nine in which the mirrored fighter is drawn from
// the stream (not in a move) and walks, the delay that best lays the owner's own path over
// those nine drawn positions: the mirror shows at t where the owner stood at t - delay. Only
// fits closer than 5 mm (root mean square) count.
std::vector<double> DisplayDelays(const std::vector<Frame>& owner,
                                  const std::vector<Frame>& viewer) {
    constexpr int kHalf = 4;
    std::vector<double> delays;
    for (size_t i = kHalf; i + kHalf < viewer.size(); ++i) {
        bool drawn = true;
        double path = 0;
        for (size_t j = i - kHalf; j <= i + kHalf && drawn; ++j) {
            const Frame& v = viewer[j];
            drawn = v.inBout && v.mirrorAction == 0 && !v.mirrorAttacking;
            if (j > i - kHalf) path += std::hypot(v.mx - viewer[j - 1].mx, v.mz - viewer[j - 1].mz);
        }
        // Walking: at least 3 cm over the nine frames (about 0.2 m/s).
        if (!drawn || path < 0.03) continue;
        double best = 1e9, bestDelay = 0;
        for (int ms = 0; ms <= 400; ++ms) {
            const double delay = ms / 1000.0;
            double err = 0;
            bool ok = true;
            for (size_t j = i - kHalf; j <= i + kHalf && ok; ++j) {
                const auto o = OwnerAt(owner, viewer[j].t - delay);
                ok = o.has_value();
                if (ok)
                    err += std::pow(o->first - viewer[j].mx, 2) +
                           std::pow(o->second - viewer[j].mz, 2);
            }
            if (ok && err < best) best = err, bestDelay = delay;
        }
        if (std::sqrt(best / (2 * kHalf + 1)) < 0.005) delays.push_back(bestDelay);
    }
    return delays;
}

std::vector<double> Costs(const std::vector<Frame>& f, double Frame::*which = &Frame::cost) {
    std::vector<double> v;
    for (const Frame& x : f)
        if (x.inBout) v.push_back(x.*which);
    return v;
}

struct MatchRun {
    std::vector<Frame> host, join;
    bool ok = false;
    std::string why;
};

MatchRun RunMatch(const std::string& dir, double seconds, const std::vector<std::string>& base,
                  const std::vector<std::string>& hostPrefix,
                  const std::vector<std::string>& joinPrefix) {
    MatchRun run;
    fs::create_directories(dir);
    { std::ofstream(dir + "/password") << "open sesame\n"; }
    const pid_t host = Spawn(hostPrefix, SideArgs("host", dir, seconds, base), dir + "/host.log");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const pid_t join = Spawn(joinPrefix, SideArgs("join", dir, seconds, base), dir + "/join.log");
    const bool a = Reap(host, seconds + 60), b = Reap(join, seconds + 60);
    run.host = ReadTrace(dir + "/host.trace");
    run.join = ReadTrace(dir + "/join.trace");
    auto bouts = [](const std::vector<Frame>& f) {
        return std::count_if(f.begin(), f.end(), [](const Frame& x) { return x.inBout; });
    };
    if (!a || !b) {
        run.why = "a side did not finish (logs in " + dir + ")";
    } else if (bouts(run.host) < 600 || bouts(run.join) < 600) {
        run.why = "fewer than 10 s of online bout (host " + std::to_string(bouts(run.host)) +
                  ", join " + std::to_string(bouts(run.join)) + " frames; logs in " + dir + ")";
    } else {
        run.ok = true;
    }
    return run;
}

// The spread is over both screens together; each way's median is shown too, since a shared
// clock that is off moves the two ways apart (one ahead, the other behind by as much).
void PrintDelays(const char* link, const MatchRun& run, double oneWay) {
    std::vector<double> d = DisplayDelays(run.host, run.join);
    const std::vector<double> back = DisplayDelays(run.join, run.host);
    const Stats onClient = Summarise(d), onHost = Summarise(back);
    d.insert(d.end(), back.begin(), back.end());
    const Stats s = Summarise(d);
    double var = 0;
    for (double x : d) var += (x - s.mean) * (x - s.mean);
    const double sd = d.empty() ? 0 : std::sqrt(var / static_cast<double>(d.size()));
    std::printf(
        "  %-22s display delay over %zu walking frames: median %.1f ms, mean %.1f, p5 %.1f, p95 "
        "%.1f"
        " (spread p5-p95 %.1f ms, sd %.1f; one frame %.1f); host's fighter on the client %.1f ms "
        "over %zu,"
        " client's on the host %.1f ms over %zu (medians); target %.0f ms, spread <= one frame\n",
        link, s.n, s.p50 * 1e3, s.mean * 1e3, s.p5 * 1e3, s.p95 * 1e3, (s.p95 - s.p5) * 1e3,
        sd * 1e3, kFrame * 1e3, onClient.p50 * 1e3, onClient.n, onHost.p50 * 1e3, onHost.n,
        (oneWay + 0.1) * 1e3);
}

// One datagram from a socket in namespace `from` to `toIp`:40000 in namespace `to` and back;
// the round trip in seconds, or -1 when nothing came back within a second.
double UdpRoundTrip(zkm::test::NamespaceNetwork& net, const std::string& from,
                    const std::string& to, const char* toIp) {
    int a = -1, b = -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(40000);
    inet_pton(AF_INET, toIp, &addr.sin_addr);
    net.InNs(to, [&] {
        b = socket(AF_INET, SOCK_DGRAM, 0);
        return b >= 0 && bind(b, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    });
    net.InNs(from, [&] { return (a = socket(AF_INET, SOCK_DGRAM, 0)) >= 0; });
    double rtt = -1;
    if (a >= 0 && b >= 0) {
        timeval tv{1, 0};
        setsockopt(a, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(b, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        const double start = MonotonicNow();
        char byte = 'x';
        sendto(a, &byte, 1, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        if (recvfrom(b, &byte, 1, 0, reinterpret_cast<sockaddr*>(&peer), &len) == 1 &&
            sendto(b, &byte, 1, 0, reinterpret_cast<sockaddr*>(&peer), len) == 1 &&
            recv(a, &byte, 1, 0) == 1) {
            rtt = MonotonicNow() - start;
        }
    }
    if (a >= 0) close(a);
    if (b >= 0) close(b);
    return rtt;
}

// The client's side of the switch goes through wirefilter, delaying each way by `ms`.
bool DelayedNetwork(zkm::test::NamespaceNetwork& net, const std::string& dir, int ms,
                    std::string& why) {
    using zkm::test::Sh;
    if (!net.Switch() || !net.PublicHost("m", {"203.0.113.1/24", "203.0.113.2/24"}) ||
        !net.PublicHost("a", {"203.0.113.21/24"})) {
        return why = "namespaces, veth or bridge failed", false;
    }
    // b's cable ends in a bridge of its own ("bb" in the switch's namespace) with tap A; tap B
    // sits on the switch's bridge; wirefilter carries frames between the two taps.
    const std::string sw = net.Ns("sw");
    const bool ok = net.AddNs("b") && Sh("ip -n " + sw + " link add bb type bridge") &&
                    Sh("ip -n " + sw + " link set bb up") &&
                    net.Cable("b", "eth0", "sw", "bb", "pb") &&
                    net.Addr("b", "eth0", "203.0.113.22/24") &&
                    Sh("ip -n " + sw + " tuntap add dev ta mode tap") &&
                    Sh("ip -n " + sw + " tuntap add dev tb mode tap") &&
                    Sh("ip -n " + sw + " link set ta master bb up") &&
                    Sh("ip -n " + sw + " link set tb master br0 up");
    if (!ok) return why = "taps failed", false;
    const std::string vde = dir + "/vde";
    if (!Sh("ip netns exec " + sw + " vde_switch --daemon --hub --tap ta --sock " + vde +
            " </dev/null >" + dir + "/vde.log 2>&1")) {
        return why = "vde_switch failed", false;
    }
    if (!Sh("ip netns exec " + sw + " setsid -f sh -c \"sleep infinity | wirefilter -v " + vde +
            ":tap://tb -d " + std::to_string(ms) + "\" </dev/null >" + dir +
            "/wirefilter.log 2>&1")) {
        return why = "wirefilter failed", false;
    }
    // The link is up once a datagram crosses it both ways; the round trip shows the delay.
    for (int i = 0; i < 20; ++i) {
        const double rtt = UdpRoundTrip(net, "a", "b", "203.0.113.22");
        if (rtt > 0) {
            std::printf("  delayed link: UDP round trip %.1f ms\n", rtt * 1e3);
            return true;
        }
    }
    return why = "no datagram across the delayed link", false;
}

// Ends what DelayedNetwork left running in the switch's namespace: vde_switch and wirefilter
// (found by the namespace they run in, never by name alone).
void StopDelayedNetwork(zkm::test::NamespaceNetwork& net) {
    zkm::test::Sh("ip netns pids " + net.Ns("sw") + " | xargs -r kill");
    net.Clear();
}

// ENet's round trip as the client saw it over bout frames (ms).
Stats RoundTrips(const std::vector<Frame>& f) {
    std::vector<double> v;
    for (const Frame& x : f)
        if (x.inBout && x.rtt > 0) v.push_back(x.rtt);
    return Summarise(v);
}

// Bytes per second between one side and the relay server while both were in a bout, its
// framing and messages included (IPv4 and UDP or TCP headers left out).
double RelayBytesPerSecond(const std::vector<Frame>& f) {
    double bytes = 0, time = 0;
    for (size_t i = 1; i < f.size(); ++i) {
        if (!f[i].inBout || !f[i - 1].inBout) continue;
        bytes += static_cast<double>(f[i].relayOut - f[i - 1].relayOut) +
                 static_cast<double>(f[i].relayIn - f[i - 1].relayIn);
        time += f[i].t - f[i - 1].t;
    }
    return time > 0 ? bytes / time : 0;
}

// The same match with both sides meeting only through coturn on loopback, with the master's
// credentials, an offline bout beside it again: the relayed frame's cost against the offline
// one, the round trip against the direct match's, and what the relay carries.
void RelayFigures(const std::string& root, double seconds, const MatchRun& direct,
                  const std::string& transport) {
    const std::string dir = root + "/relay-" + transport;
    fs::create_directories(dir);
    if (!zktest::CoturnProcess::Installed()) {
        std::printf("  relayed (%s): skipped (no turnserver)\n", transport.c_str());
        return;
    }
    const std::string secret = "bench-secret-" + std::to_string(getpid());
    { std::ofstream(dir + "/turn.secret") << secret << "\n"; }
    fs::permissions(dir + "/turn.secret", fs::perms::owner_read | fs::perms::owner_write);
    zktest::CoturnProcess turn;
    if (!turn.Start(dir, secret)) {
        std::printf("  relayed (%s): turnserver did not start\n", transport.c_str());
        return;
    }
    zkm::test::MasterProcess master;
    if (!master.Start({"--listen", "127.0.0.1", "--port", "0", "--nat-port", "0", "--turn",
                       "127.0.0.1:" + std::to_string(turn.port), "--turn-secret-file",
                       dir + "/turn.secret"})) {
        std::printf("  relayed (%s): zandokai-master did not start with --turn\n",
                    transport.c_str());
        return;
    }
    const std::vector<std::string> relayed = {
        "net.masterServerHost=127.0.0.1",
        "net.masterServerFallback=127.0.0.1",
        "net.masterServerPort=" + std::to_string(master.port),
        "net.natFacilitatorPort=" + std::to_string(master.natPort),
        "net.serverPort=0",
        "net.forcePath=relay-" + transport};
    const std::string offDir = dir + "/offline";
    fs::create_directories(offDir);
    const pid_t off = Spawn({}, SideArgs("offline", offDir, seconds, {}), offDir + "/offline.log");
    const MatchRun run = RunMatch(dir + "/match", seconds, relayed, {}, {});
    const bool offOk = Reap(off, seconds + 60);
    master.Stop();
    if (!run.ok) {
        std::printf("  relayed (%s): %s\n", transport.c_str(), run.why.c_str());
        return;
    }
    const std::vector<Frame> offline = ReadTrace(offDir + "/offline.trace");
    const Stats on = Summarise(Costs(run.host)), offS = Summarise(Costs(offline));
    if (offOk && offS.n > 0) {
        std::printf(
            "  frame cost relayed (%s) host: mean %.1f us, median %.1f us; offline beside it: mean "
            "%.1f us,"
            " median %.1f us; relayed/offline %.2f (means), %.2f (medians); target <= 1.2\n",
            transport.c_str(), on.mean * 1e6, on.p50 * 1e6, offS.mean * 1e6, offS.p50 * 1e6,
            on.mean / offS.mean, on.p50 / offS.p50);
    }
    const Stats rttDirect = RoundTrips(direct.join), rttRelayed = RoundTrips(run.join);
    std::printf(
        "  round trip (ENet, client): direct median %.1f ms, relayed (%s) median %.1f ms; added "
        "%.1f ms\n",
        rttDirect.p50, transport.c_str(), rttRelayed.p50, rttRelayed.p50 - rttDirect.p50);
    const double hostRelay = RelayBytesPerSecond(run.host),
                 joinRelay = RelayBytesPerSecond(run.join);
    const double up = BytesPerSecondInBouts(run.host), down = BytesPerSecondInBouts(run.join);
    std::printf(
        "  through the relay (%s): host <-> relay %.0f B/s, client <-> relay %.0f B/s (each the "
        "sum "
        "of both ways, TURN framing included, IP and UDP/TCP headers not); %.0f B/s through the "
        "relay server in all; the game's own datagrams %.0f and %.0f B/s with headers\n",
        transport.c_str(), hostRelay, joinRelay, hostRelay + joinRelay, up, down);
}

int Figures(double seconds) {
    const std::string root =
        (fs::temp_directory_path() / ("zk-online-bench-" + std::to_string(getpid()))).string();
    fs::create_directories(root);
    std::printf("online_bench: %.0f s of match per run, 60 frames a second by the wall clock\n",
                seconds);

    // Loopback.
    zkm::test::MasterProcess master;
    if (!master.Start({"--listen", "127.0.0.1", "--port", "0", "--nat-port", "0"})) {
        std::printf("  zandokai-master did not start\n");
        return 1;
    }
    const std::vector<std::string> loopback = {
        "net.masterServerHost=127.0.0.1", "net.masterServerFallback=127.0.0.1",
        "net.masterServerPort=" + std::to_string(master.port),
        "net.natFacilitatorPort=" + std::to_string(master.natPort), "net.serverPort=0"};
    // The offline bout (the bot against the computer, paced the same way) runs beside the online
    // match, so that both meet the same machine: on a shared one, runs a minute apart differ by
    // more than online play costs.
    const std::string offDir = root + "/offline";
    fs::create_directories(offDir);
    const pid_t off = Spawn({}, SideArgs("offline", offDir, seconds, {}), offDir + "/offline.log");
    const MatchRun run = RunMatch(root + "/loopback", seconds, loopback, {}, {});
    master.Stop();
    if (run.ok) {
        const double up = BytesPerSecondInBouts(run.host), down = BytesPerSecondInBouts(run.join);
        std::printf(
            "  bytes each way in bouts: host -> client %.0f B/s (%.2f kbit/s), client -> host %.0f "
            "B/s"
            " (%.2f kbit/s); target <= 16 kbit/s each way\n",
            up, up * 8 / 1000, down, down * 8 / 1000);
        PrintDelays("loopback", run, 0.0);
    } else {
        std::printf("  loopback match: %s\n", run.why.c_str());
    }

    const bool offOk = Reap(off, seconds + 60);
    const std::vector<Frame> offline = ReadTrace(offDir + "/offline.trace");
    const Stats on = Summarise(Costs(run.host)), onJoin = Summarise(Costs(run.join)),
                offS = Summarise(Costs(offline));
    if (!run.ok) {
        std::printf(
            "  frame cost: no online figure (offline bout: mean %.1f us, median %.1f us over %zu "
            "frames)\n",
            offS.mean * 1e6, offS.p50 * 1e6, offS.n);
    } else if (offOk && offS.n > 0) {
        std::printf(
            "  frame cost (Step) online host: mean %.1f us, median %.1f us over %zu frames; online "
            "client: mean %.1f us,"
            " median %.1f us; offline bout: mean %.1f us, median %.1f us over %zu frames;"
            " online/offline %.2f (means), %.2f (medians); target <= 1.2\n",
            on.mean * 1e6, on.p50 * 1e6, on.n, onJoin.mean * 1e6, onJoin.p50 * 1e6, offS.mean * 1e6,
            offS.p50 * 1e6, offS.n, on.mean / offS.mean, on.p50 / offS.p50);
        // Where each side's Step goes, phase by phase (means over bout frames).
        auto phases = [](const char* who, const std::vector<Frame>& f) {
            auto mean = [&](double Frame::*which) { return Summarise(Costs(f, which)).mean * 1e6; };
            std::printf(
                "    %-8s phases (mean us): input and network %.1f, physics %.1f, update %.1f, "
                "animation %.1f,"
                " GUI pass %.1f\n",
                who, mean(&Frame::input), mean(&Frame::physics), mean(&Frame::update),
                mean(&Frame::animation), mean(&Frame::gui));
        };
        phases("host", run.host);
        phases("client", run.join);
        phases("offline", offline);
        // The same in the thread's own CPU time, which leaves out waits for a core.
        const Stats onC = Summarise(Costs(run.host, &Frame::cpu)),
                    joinC = Summarise(Costs(run.join, &Frame::cpu)),
                    offC = Summarise(Costs(offline, &Frame::cpu));
        if (offC.mean > 0 && offC.p50 > 0) {
            std::printf(
                "  frame cost (Step, thread CPU time) host: mean %.1f us, median %.1f us; client: "
                "mean %.1f us,"
                " median %.1f us; offline: mean %.1f us, median %.1f us; host/offline %.2f "
                "(means), %.2f"
                " (medians), client/offline %.2f (means), %.2f (medians)\n",
                onC.mean * 1e6, onC.p50 * 1e6, joinC.mean * 1e6, joinC.p50 * 1e6, offC.mean * 1e6,
                offC.p50 * 1e6, onC.mean / offC.mean, onC.p50 / offC.p50, joinC.mean / offC.mean,
                joinC.p50 / offC.p50);
        }
    } else {
        std::printf("  offline run failed (logs in %s)\n", offDir.c_str());
    }

    // Through the relay, over UDP and over TCP.
    if (run.ok) {
        RelayFigures(root, seconds, run, "udp");
        RelayFigures(root, seconds, run, "tcp");
    }

    // 50 ms one way.
    std::string why = zkm::test::NamespaceNetwork::Unavailable();
    if (why.empty() && !zkm::test::Sh("command -v wirefilter && command -v vde_switch"))
        why = "no vde_switch/wirefilter";
    if (why.empty()) {
        zkm::test::NamespaceNetwork::RemoveStale();
        zkm::test::NamespaceNetwork net;
        const std::string dir = root + "/delayed";
        fs::create_directories(dir);
        if (DelayedNetwork(net, dir, 50, why)) {
            zkm::test::MasterProcess m;
            if (m.Start({"--listen", "203.0.113.1", "--port", "23466", "--nat-port", "50005",
                         "--tester-address", "203.0.113.2"},
                        net.Exec("m"))) {
                const std::vector<std::string> remote = {"net.masterServerHost=203.0.113.1",
                                                         "net.masterServerFallback=203.0.113.1"};
                const MatchRun delayed =
                    RunMatch(dir, seconds, remote, net.Exec("a"), net.Exec("b"));
                if (delayed.ok) {
                    PrintDelays("50 ms one way", delayed, 0.05);
                    const double u = BytesPerSecondInBouts(delayed.host),
                                 d = BytesPerSecondInBouts(delayed.join);
                    std::printf(
                        "  bytes each way at 50 ms: host -> client %.2f kbit/s, client -> host "
                        "%.2f kbit/s\n",
                        u * 8 / 1000, d * 8 / 1000);
                } else {
                    std::printf("  50 ms one way: the match failed: %s\n", delayed.why.c_str());
                }
                m.Stop();
            } else {
                why = "zandokai-master did not start in its namespace";
            }
        }
        StopDelayedNetwork(net);
    }
    if (!why.empty()) std::printf("  50 ms one way: skipped (%s)\n", why.c_str());
    return run.ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    g_self = fs::canonical("/proc/self/exe").string();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--side") {
        std::string side, dir, out;
        double seconds = 30;
        std::vector<std::string> overrides;
        for (size_t i = 0; i + 1 < args.size(); i += 2) {
            if (args[i] == "--side") side = args[i + 1];
            if (args[i] == "--dir") dir = args[i + 1];
            if (args[i] == "--out") out = args[i + 1];
            if (args[i] == "--seconds") seconds = std::atof(args[i + 1].c_str());
            if (args[i] == "--set") overrides.push_back(args[i + 1]);
        }
        return RunSide(side, overrides, dir, seconds, out);
    }
    double seconds = 40;
    if (const char* env = std::getenv("ZK_ONLINE_BENCH_SECONDS")) seconds = std::atof(env);
    for (const std::string& a : args)
        if (!a.empty() && a[0] != '-') seconds = std::atof(a.c_str());
    return Figures(std::max(seconds, 15.0));
}
