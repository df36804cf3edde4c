// zandokai-services: the game-services server (accounts, leaderboards, achievements and saved
// games) over HTTP + JSON, on one SQLite file or on a PostgreSQL database several instances
// share.
#include <pthread.h>
#include <sodium.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app/OptionFile.h"
#include "app/ServicesOptions.h"
#include "services/PostgresDb.h"
#include "services/ServicesServer.h"
#include "services/ServicesStore.h"

namespace {

bool Loopback(const std::string& address) {
    return address == "localhost" || address == "::1" || address.rfind("127.", 0) == 0;
}

// Cuts at most maxParts - 1 times and leaves the rest whole, separators included: "win:10:Won:
// fast" with 3 parts gives "win", "10" and "Won: fast". At least one part comes back, even for an
// empty string, so callers may use p[0] unchecked.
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

// Stops at the first spec that fails; the ones before it are already defined in the store by then.
bool Define(svc::ServicesStore& store, const ServicesCommand& a) {
    for (const auto& spec : a.leaderboards) {
        const auto p = Split(spec, ':', 3);
        // Without a second part the first serves for both. The last field is false only when the
        // third part is exactly "low", as in "ranking:Ranking:low".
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
        // The order differs from the leaderboards': the step count comes second and the name
        // third, so a name needs a step count before it.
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

// The database's folder, made when it is missing (each new folder for its owner only). Under
// systemd the unit makes the state folder; started by hand with the same configuration, the
// daemon makes it itself, or says why it cannot.
bool MakeDatabaseFolder(const std::string& db, std::string& error) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(db).parent_path();
    // A bare file name has no parent path; the current folder needs no making.
    if (folder.empty()) return true;
    std::vector<fs::path> missing;
    std::error_code ec;
    // Climbs until a folder exists, collecting the missing ones deepest first: for /a/b/c/x.db
    // with only /a there, that is /a/b/c and then /a/b.
    for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        // The root is its own parent, so without this the climb would not end if even the root
        // could not be seen.
        if (p == p.parent_path()) break;
    }
    // Backwards, so that each parent is made before its child. EEXIST passes because another
    // process may have made the folder since the check.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot make the database's folder " + it->string() + ": " +
                    std::strerror(errno) +
                    " (give --db a file in a folder you may write, or run it as root)";
            return false;
        }
    }
    return true;
}

// The first line of `path`, without its line end.
bool ReadPasswordFile(const std::string& path, std::string& password, std::string& error) {
    std::ifstream in(path);
    // An empty file fails here, while an empty first line passes and gives an empty password.
    if (!in || !std::getline(in, password)) {
        error = "cannot read the database password from " + path;
        return false;
    }
    // getline removes only the line feed, so a file with CRLF line ends would leave a carriage
    // return in the password.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ServicesCommand args;
    std::vector<std::string> words(argv + 1, argv + argc);
    std::string error;
    // The file is expanded first, so the parser sees one list. Exit code 2 stands for a bad
    // command line or configuration file, 1 for a failure after that.
    if (!ExpandConfigOption(words, error) || !ParseServicesOptions(words, args, error)) {
        std::cerr << "zandokai-services: " << error << "\n";
        return 2;
    }
    if (args.help) {
        std::cout << ServicesHelpText();
        return 0;
    }
    if (args.version) {
        std::cout << VersionLine("zandokai-services") << "\n";
        return 0;
    }
    // SIGTERM and SIGINT are taken by one watcher thread, so no handler runs inside the
    // server's threads and the stop goes through the server's own call.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Must come before the first thread starts, because threads inherit the mask. In a thread
    // without it, the signal's default action would end the process before the watcher could
    // collect the signal.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection the peer has closed then returns an error and does not end the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    // Every connection is a descriptor; the usual soft limit of 1024 would cap the server far
    // below its connection limit.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        // A process may raise its soft limit up to the hard one without privileges. If it fails,
        // the server runs on with the old limit.
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    svc::StoreOptions options;
    // Mebibytes to bytes: 64 becomes 67108864. The cast comes before the shift so that the
    // arithmetic is done in size_t.
    options.hashMemoryBytes = static_cast<std::size_t>(args.hashMemoryMb) << 20;
    options.maxAccountsPerAddressPerHour = args.accountsPerHour;
    options.diskReserveBytes = static_cast<std::size_t>(args.diskReserveMb) << 20;
    // Starting from Millis keeps the product in that type: 30 days are 2592000000 ms, more than a
    // signed 32-bit int holds.
    options.sessionLifetime = svc::Millis{args.sessionDays} * 24 * 3600 * 1000;
    if (args.minimalHashCost) {
        // The lowest work and memory costs libsodium accepts for password hashing; without the
        // flag, the defaults of StoreOptions hold.
        options.pwhashOpsLimit = crypto_pwhash_OPSLIMIT_MIN;
        options.pwhashMemLimit = crypto_pwhash_MEMLIMIT_MIN;
    }
    // Only the redacted form of a connection URI is ever printed.
    const bool postgres = svc::IsPostgresUri(args.db);
    const std::string shownDb = postgres ? svc::RedactUri(args.db) : args.db;
    svc::Result<std::unique_ptr<svc::ServicesStore>> opened;
    if (postgres) {
        std::string uri = args.db;
        if (!args.dbPasswordFile.empty()) {
            std::string password;
            if (!ReadPasswordFile(args.dbPasswordFile, password, error)) {
                std::cerr << "zandokai-services: " << error << "\n";
                return 1;
            }
            // The password goes into the local copy only; shownDb was made from args.db before
            // this and does not receive it.
            uri = svc::WithPassword(uri, password);
        } else if (shownDb != args.db) {
            // Redaction changed the text, which is taken as the sign that the URI holds a
            // password.
            std::cerr << "zandokai-services: warning: the --db URI holds a password, which "
                         "every user of this machine can read; use --db-password-file, "
                         "PGPASSWORD or PGPASSFILE\n";
        }
        svc::SqlBackend backend;
        if (!svc::OpenPostgres(uri, args.dbReaders, backend, error)) {
            std::cerr << "zandokai-services: " << error << "\n";
            return 1;
        }
        opened = svc::ServicesStore::Open(std::move(backend), options);
    } else {
        if (!MakeDatabaseFolder(args.db, error)) {
            std::cerr << "zandokai-services: " << error << "\n";
            return 1;
        }
        opened = svc::ServicesStore::Open(args.db, options);
    }
    if (!opened.ok()) {
        std::cerr << "zandokai-services: " << opened.message << "\n";
        return 1;
    }
    // Only a reference: `opened` keeps owning the store and has to outlive the server, which it
    // does as the earlier local of main.
    svc::ServicesStore& store = *opened.value;

    // A backup run ends here, before anything is defined in the store and before a port is opened.
    if (!args.backup.empty()) {
        if (auto s = store.Backup(args.backup); !s.ok()) {
            std::cerr << "zandokai-services: " << s.message << "\n";
            return 1;
        }
        std::cout << "backed up " << shownDb << " to " << args.backup << "\n";
        return 0;
    }
    if (!Define(store, args)) return 1;

    svc::ServerOptions serverOptions = args.limits;
    // The same figure the store was given above, so that both work from one setting.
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
    // Printed once Bind has succeeded, and alone on standard output, as the messages go to
    // standard error. endl flushes, so a program reading it through a pipe gets the port at once.
    std::cout << port << std::endl;
    if (!args.quiet)
        std::cerr << "zandokai-services: serving " << shownDb << " on " << args.listen << ":"
                  << port << "\n";

    // Written by this thread and read by the watcher, hence atomic.
    std::atomic<bool> serving{true};
    std::thread watcher([&] {
        // Waits in short slices so it also ends when serving stops on its own (a socket error).
        const timespec slice{0, 200'000'000};
        while (serving) {
            // Gives -1 when the slice of 0.2 seconds runs out, and the loop then looks at
            // `serving` again.
            if (sigtimedwait(&stopSignals, nullptr, &slice) > 0) {
                server.Stop();
                return;
            }
        }
    });
    const bool served = server.Serve();
    // Cleared before the join: if serving ended without a signal, the watcher would otherwise keep
    // waiting and the join would not return. The wait is about one slice at most.
    serving = false;
    watcher.join();
    if (!args.quiet) std::cerr << "zandokai-services: stopped\n";
    return served ? 0 : 1;
}
