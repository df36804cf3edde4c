// zandokai-services: the game-services server (accounts, leaderboards, achievements and saved
// games) over HTTP + JSON on one SQLite file.
#include <pthread.h>
#include <sodium.h>
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app/OptionFile.h"
#include "services/ServicesServer.h"
#include "services/ServicesStore.h"

namespace {

struct Args {
    std::string listen = "127.0.0.1";
    int port = 8780;
    std::string db = "services.db";
    std::string backup;
    std::string publishedVersion = "1.12";
    std::vector<std::string> leaderboards;
    std::vector<std::string> achievements;
    int sessionDays = 30;
    bool minimalHashCost = false;
    bool quiet = false;
    std::string tlsCert;
    std::string tlsKey;
    std::string ads;
    svc::ServerOptions limits;
    int hashMemoryMb = 384;
    int accountsPerHour = 20;
};

constexpr const char* kUsage =
    "usage: zandokai-services [--listen ADDR] [--port N] [--db FILE] [--backup FILE]\n"
    "                         [--published-version V] [--leaderboard ID[:TITLE[:low]]]...\n"
    "                         [--achievement ID[:STEPS[:NAME]]]... [--session-days N]\n"
    "                         [--pwhash-cost interactive|min] [--quiet]\n"
    "                         [--tls-cert PEM --tls-key PEM] [--ads DIR] [--config FILE]\n"
    "                         [--max-connections N] [--max-connections-per-address N]\n"
    "                         [--header-timeout-ms MS] [--request-timeout-ms MS]\n"
    "                         [--workers N] [--hash-memory-mb MB] [--trusted-proxy ADDR]...\n"
    "                         [--accounts-per-address-per-hour N]\n"
    "  --ads DIR serves the house ads in DIR at GET /v1/ads (see docs/services-api.md).\n"
    "  --config FILE reads these options from FILE, one a line without the leading --\n"
    "  (\"port 8780\", \"quiet\"); flags on the command line override it.\n"
    "  --quiet logs nothing but errors (no request lines).\n"
    "  --tls-cert and --tls-key serve HTTPS; use them whenever the server is reached from\n"
    "  another machine, since sign-ins carry passwords.\n"
    "  --port 0 picks a free port and prints it on the first line of stdout.\n"
    "  --backup FILE copies the database online to FILE and exits.\n"
    "  --hash-memory-mb bounds the memory of password hashes running at once (384, at most\n"
    "  512); the other limits are described in docs/services-api.md.\n"
    "  --trusted-proxy ADDR takes the client's address from X-Forwarded-For on connections\n"
    "  from ADDR (a reverse proxy in front); repeatable.\n";

bool ParseInt(const std::string& s, int lo, int hi, int& out) {
    try {
        std::size_t used = 0;
        const long v = std::stol(s, &used);
        if (used != s.size() || v < lo || v > hi) return false;
        out = static_cast<int>(v);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool Parse(const std::vector<std::string>& argv, Args& a) {
    const size_t argc = argv.size();
    for (size_t i = 0; i < argc; ++i) {
        const std::string& flag = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (flag == "--listen") {
            if (!value(a.listen)) return false;
        } else if (flag == "--port") {
            if (!value(v) || !ParseInt(v, 0, 65535, a.port)) return false;
        } else if (flag == "--db") {
            if (!value(a.db)) return false;
        } else if (flag == "--backup") {
            if (!value(a.backup)) return false;
        } else if (flag == "--published-version") {
            if (!value(a.publishedVersion)) return false;
        } else if (flag == "--leaderboard") {
            if (!value(v)) return false;
            a.leaderboards.push_back(v);
        } else if (flag == "--achievement") {
            if (!value(v)) return false;
            a.achievements.push_back(v);
        } else if (flag == "--session-days") {
            if (!value(v) || !ParseInt(v, 1, 3650, a.sessionDays)) return false;
        } else if (flag == "--pwhash-cost") {
            if (!value(v) || (v != "interactive" && v != "min")) return false;
            a.minimalHashCost = v == "min";
        } else if (flag == "--tls-cert") {
            if (!value(a.tlsCert)) return false;
        } else if (flag == "--tls-key") {
            if (!value(a.tlsKey)) return false;
        } else if (flag == "--ads") {
            if (!value(a.ads)) return false;
        } else if (flag == "--max-connections") {
            int n = 0;
            if (!value(v) || !ParseInt(v, 1, 1000000, n)) return false;
            a.limits.maxConnections = static_cast<unsigned>(n);
        } else if (flag == "--max-connections-per-address") {
            int n = 0;
            if (!value(v) || !ParseInt(v, 1, 1000000, n)) return false;
            a.limits.maxConnectionsPerAddress = static_cast<unsigned>(n);
        } else if (flag == "--header-timeout-ms") {
            if (!value(v) || !ParseInt(v, 100, 600000, a.limits.headerTimeoutMs)) return false;
        } else if (flag == "--request-timeout-ms") {
            if (!value(v) || !ParseInt(v, 100, 600000, a.limits.requestTimeoutMs)) return false;
        } else if (flag == "--workers") {
            int n = 0;
            if (!value(v) || !ParseInt(v, 1, 256, n)) return false;
            a.limits.workers = static_cast<unsigned>(n);
        } else if (flag == "--accounts-per-address-per-hour") {
            if (!value(v) || !ParseInt(v, 0, 1000000, a.accountsPerHour)) return false;
        } else if (flag == "--trusted-proxy") {
            if (!value(v)) return false;
            a.limits.trustedProxies.push_back(v);
        } else if (flag == "--hash-memory-mb") {
            if (!value(v) || !ParseInt(v, 1, 512, a.hashMemoryMb)) return false;
        } else if (flag == "--quiet") {
            a.quiet = true;
        } else {
            return false;
        }
    }
    // A certificate without its key (or the reverse) is a mistake, not a request for HTTP.
    return a.tlsCert.empty() == a.tlsKey.empty();
}

bool Loopback(const std::string& address) {
    return address == "localhost" || address == "::1" || address.rfind("127.", 0) == 0;
}

std::vector<std::string> Split(const std::string& s, char sep, std::size_t maxParts) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (parts.size() + 1 < maxParts) {
        const std::size_t at = s.find(sep, start);
        if (at == std::string::npos) break;
        parts.push_back(s.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(s.substr(start));
    return parts;
}

bool Define(svc::ServicesStore& store, const Args& a) {
    for (const auto& spec : a.leaderboards) {
        const auto p = Split(spec, ':', 3);
        svc::LeaderboardDef board{p[0], p.size() > 1 ? p[1] : p[0],
                                  !(p.size() > 2 && p[2] == "low")};
        if (auto s = store.DefineLeaderboard(board); !s.ok()) {
            std::cerr << "zandokai-services: leaderboard " << p[0] << ": " << s.message << "\n";
            return false;
        }
    }
    for (const auto& spec : a.achievements) {
        const auto p = Split(spec, ':', 3);
        svc::AchievementDef def;
        def.id = p[0];
        def.name = p.size() > 2 ? p[2] : p[0];
        if (p.size() > 1 && !ParseInt(p[1], 0, 1000000, def.totalSteps)) {
            std::cerr << "zandokai-services: achievement " << p[0] << ": bad step count\n";
            return false;
        }
        if (auto s = store.DefineAchievement(def); !s.ok()) {
            std::cerr << "zandokai-services: achievement " << p[0] << ": " << s.message << "\n";
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Args args;
    std::vector<std::string> words(argv + 1, argv + argc);
    std::string configError;
    if (!ExpandConfigOption(words, configError)) {
        std::cerr << "zandokai-services: " << configError << "\n";
        return 2;
    }
    if (!Parse(words, args)) {
        std::cerr << kUsage;
        return 2;
    }
    // SIGTERM and SIGINT are taken by one watcher thread, so no handler runs inside the
    // server's threads and the stop goes through the server's own call.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // Every connection is a descriptor; the usual soft limit of 1024 would cap the server far
    // below its connection limit.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    svc::StoreOptions options;
    options.hashMemoryBytes = static_cast<std::size_t>(args.hashMemoryMb) << 20;
    options.maxAccountsPerAddressPerHour = args.accountsPerHour;
    options.sessionLifetime = svc::Millis{args.sessionDays} * 24 * 3600 * 1000;
    if (args.minimalHashCost) {
        options.pwhashOpsLimit = crypto_pwhash_OPSLIMIT_MIN;
        options.pwhashMemLimit = crypto_pwhash_MEMLIMIT_MIN;
    }
    auto opened = svc::ServicesStore::Open(args.db, options);
    if (!opened.ok()) {
        std::cerr << "zandokai-services: " << opened.message << "\n";
        return 1;
    }
    svc::ServicesStore& store = *opened.value;

    if (!args.backup.empty()) {
        if (auto s = store.Backup(args.backup); !s.ok()) {
            std::cerr << "zandokai-services: " << s.message << "\n";
            return 1;
        }
        std::cout << "backed up " << args.db << " to " << args.backup << "\n";
        return 0;
    }
    if (!Define(store, args)) return 1;

    svc::ServerOptions serverOptions = args.limits;
    serverOptions.hashMemoryBytes = static_cast<std::size_t>(args.hashMemoryMb) << 20;
    serverOptions.publishedVersion = args.publishedVersion;
    if (!args.quiet) {
        serverOptions.log = [](const std::string& line) {
            std::fprintf(stderr, "%s\n", line.c_str());
        };
    }
    serverOptions.tlsCertFile = args.tlsCert;
    serverOptions.tlsKeyFile = args.tlsKey;
    serverOptions.adsFolder = args.ads;
    svc::ServicesServer server(store, serverOptions);
    if (!server.Ready()) {
        std::cerr << "zandokai-services: cannot load the TLS certificate or key\n";
        return 1;
    }
    if (args.tlsCert.empty() && !Loopback(args.listen))
        std::cerr << "zandokai-services: warning: serving plain HTTP on " << args.listen
                  << "; passwords and tokens cross the network in the clear (use --tls-cert and "
                     "--tls-key)\n";
    const int port = server.Bind(args.listen, args.port);
    if (port < 0) {
        std::cerr << "zandokai-services: cannot listen on " << args.listen << ":" << args.port
                  << "\n";
        return 1;
    }
    std::cout << port << std::endl;
    if (!args.quiet)
        std::cerr << "zandokai-services: serving " << args.db << " on " << args.listen << ":"
                  << port << "\n";

    std::atomic<bool> serving{true};
    std::thread watcher([&] {
        // Waits in short slices so it also ends when serving stops on its own (a socket error).
        const timespec slice{0, 200'000'000};
        while (serving) {
            if (sigtimedwait(&stopSignals, nullptr, &slice) > 0) {
                server.Stop();
                return;
            }
        }
    });
    const bool served = server.Serve();
    serving = false;
    watcher.join();
    if (!args.quiet) std::cerr << "zandokai-services: stopped\n";
    return served ? 0 : 1;
}
