/*
 * Turns the daemon's command line into a ServicesCommand by way of one option table, which also
 * yields the help text, so a flag and its description stay together. The rows written here end in
 * a setter that takes a value and writes it straight into the command the table was built for. The
 * default shown in a row is text for the reader; the value in force when a flag is absent is the
 * member initialiser in ServicesCommand, so the two must be changed together. Checks that span two
 * flags run after the table has been applied.
 */
#include "app/ServicesOptions.h"

#include <exception>

namespace {

constexpr const char* kIntro = R"(Usage: zandokai-services [--config FILE] [options]

Serves accounts, leaderboards, achievements, cloud saved games and house ads as JSON over HTTP
(or HTTPS) from one SQLite file.
)";

// Keeps a reference to `into`, so the string must outlive the setter. It accepts every value, and
// a later one replaces an earlier one.
auto Text(std::string& into) {
    return [&into](const std::string& v, std::string&) {
        into = v;
        return true;
    };
}

// Appends where Text overwrites, which suits a repeatable flag: values keep their order, and
// duplicates stay.
auto Add(std::vector<std::string>& into) {
    return [&into](const std::string& v, std::string&) {
        into.push_back(v);
        return true;
    };
}

// `flag` is captured by copy because the callers pass a literal, whose temporary string is gone by
// the time the setter runs; only `into` is held by reference. A refused value leaves `into` as it
// was, since ParseInt writes on success alone.
auto Int(const std::string& flag, int lo, int hi, int& into) {
    return [flag, lo, hi, &into](const std::string& v, std::string& error) {
        if (ParseInt(v, lo, hi, into)) return true;
        // For --port given 70000 this reads: --port needs a whole number from 0 to 65535, not
        // "70000".
        error = flag + " needs a whole number from " + std::to_string(lo) + " to " +
                std::to_string(hi) + ", not \"" + v + "\"";
        return false;
    };
}

// Parses through a signed int, so `lo` must not be negative or the cast would wrap to a huge
// count; the rows below all pass 1.
auto Unsigned(const std::string& flag, int lo, int hi, unsigned& into) {
    return [flag, lo, hi, &into](const std::string& v, std::string& error) {
        int n = 0;
        if (ParseInt(v, lo, hi, n)) {
            into = static_cast<unsigned>(n);
            return true;
        }
        error = flag + " needs a whole number from " + std::to_string(lo) + " to " +
                std::to_string(hi) + ", not \"" + v + "\"";
        return false;
    };
}

}  // namespace

// std::stol skips leading spaces and takes a sign, so "+42" passes, while "42x" fails because only
// 2 of its 3 characters were used. Empty or non-numeric text, and numbers too big for a long, make
// it throw, which becomes false here. `out` is untouched on failure.
bool ParseInt(const std::string& s, int lo, int hi, int& out) {
    try {
        std::size_t used = 0;
        const long v = std::stol(s, &used);
        // The range is tested on the long, before narrowing, so the cast below cannot change the
        // value.
        if (used != s.size() || v < lo || v > hi) return false;
        out = static_cast<int>(v);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The setters hold references into `a`, so it must stay alive and in place for as long as the
// table is used.
OptionTable ServicesOptionTable(ServicesCommand& a) {
    return {
        {"--config", "", "FILE",
         "Read options from FILE first: one a line, written without the leading --, for "
         "example \"port 8780\" or \"quiet\"; blank lines and lines starting with # are "
         "skipped. Flags on the command line override it; repeatable options add to the "
         "file's.",
         "",
         [](const std::string&, std::string& error) {
             // The first --config is expanded before the table is applied, so one that gets here
             // is a repeat and is refused.
             error = "--config may be given once";
             return false;
         }},
        {"--listen", "", "ADDR", "The address to serve on.", "127.0.0.1", Text(a.listen)},
        {"--port", "", "N",
         "The port; 0 picks a free one, printed on the first line of standard output.", "8780",
         Int("--port", 0, 65535, a.port)},
        {"--db", "", "FILE|URI",
         "The database: an SQLite file (a missing folder on its path is made, readable by "
         "its owner only), or a PostgreSQL connection URI, postgresql://HOST:PORT/NAME?user=USER, "
         "which any number of instances may share. Keep the password out of the URI (the "
         "command line is visible to every user): use --db-password-file, PGPASSWORD, "
         "PGPASSFILE or ~/.pgpass.",
         "services.db in the working folder", Text(a.db)},
        {"--db-password-file", "", "FILE",
         "The PostgreSQL password, on the first line of FILE (readable by the daemon's user "
         "only).",
         "", Text(a.dbPasswordFile)},
        {"--db-readers", "", "N",
         "Connections for reads on PostgreSQL (token checks, profiles, boards), beside one for "
         "writes and one for the leaderboards' change feed.",
         "4", Int("--db-readers", 1, 64, a.dbReaders)},
        {"--disk-reserve-mb", "", "MB",
         "SQLite: disk space held back beside the database and given up when the disk is "
         "full, so players can still delete snapshots to free space; 0 holds none.",
         "8", Int("--disk-reserve-mb", 0, 1024, a.diskReserveMb)},
        {"--backup", "", "FILE", "Copy the database online to FILE and exit.", "", Text(a.backup)},
        {"--published-version", "", "V",
         "The body of GET /v1/version, which the game compares with its own version.", "1.12",
         Text(a.publishedVersion)},
        {"--leaderboard", "", "ID[:TITLE[:low]]",
         "A leaderboard scores may be reported to (repeatable), with the id of the game's "
         "services.leaderboardId; low makes lower scores better.",
         "", Add(a.leaderboards)},
        {"--achievement", "", "ID[:STEPS[:NAME]]",
         "An achievement (repeatable), with the id of the game's services.achievementLevelId; "
         "STEPS above 0 makes it incremental.",
         "", Add(a.achievements)},
        {"--session-days", "", "N", "How long a sign-in lasts, in days.", "30",
         Int("--session-days", 1, 3650, a.sessionDays)},
        {"--pwhash-cost", "", "interactive|min",
         "How much work a password hash costs; min is for tests only.", "interactive",
         [&a](const std::string& v, std::string& error) {
             if (v != "interactive" && v != "min") {
                 error = "--pwhash-cost must be interactive or min, not \"" + v + "\"";
                 return false;
             }
             // Assigns both ways, so a later interactive undoes an earlier min, such as one from
             // the options file.
             a.minimalHashCost = v == "min";
             return true;
         }},
        {"--quiet", "", "", "Log nothing but errors (no request lines).", "",
         [&a](const std::string&, std::string&) {
             a.quiet = true;
             return true;
         }},
        {"--tls-cert", "", "PEM",
         "Serve HTTPS with this certificate (and --tls-key). Use it whenever the server is "
         "reached from another machine, since sign-ins carry passwords; without it the server "
         "warns when it listens beyond loopback.",
         "", Text(a.tlsCert)},
        {"--tls-key", "", "PEM", "The private key of --tls-cert.", "", Text(a.tlsKey)},
        {"--ads", "", "DIR",
         "Serve the house ads in DIR (PNG files whose names start with their format) at GET "
         "/v1/ads.",
         "no ads", Text(a.ads)},
        {"--max-connections", "", "N", "Open connections in all.", "4096",
         Unsigned("--max-connections", 1, 1000000, a.limits.maxConnections)},
        {"--max-connections-per-address", "", "N",
         "Open connections from one address (not applied with --trusted-proxy, whose clients "
         "all share its address).",
         "32",
         Unsigned("--max-connections-per-address", 1, 1000000, a.limits.maxConnectionsPerAddress)},
        {"--header-timeout-ms", "", "MS",
         "The deadline for a request's headers, from the connection's start or the previous "
         "answer; bytes trickling in do not extend it, and it also ends idle connections.",
         "10000", Int("--header-timeout-ms", 100, 600000, a.limits.headerTimeoutMs)},
        {"--request-timeout-ms", "", "MS",
         "The deadline for a request's body, and for sending its answer.", "30000",
         Int("--request-timeout-ms", 100, 600000, a.limits.requestTimeoutMs)},
        {"--workers", "", "N", "Threads for ordinary requests.", "one per core, at least 4",
         Unsigned("--workers", 1, 256, a.limits.workers)},
        {"--hash-memory-mb", "", "MB",
         "The memory of the password hashes running at once; sign-ups and sign-ins wait for "
         "room in a pool of their own, so other requests never wait behind them.",
         "384", Int("--hash-memory-mb", 1, 512, a.hashMemoryMb)},
        {"--accounts-per-address-per-hour", "", "N",
         "Accounts one address may create in an hour; 0 for no limit.", "20",
         Int("--accounts-per-address-per-hour", 0, 1000000, a.accountsPerHour)},
        {"--trusted-proxy", "", "ADDR",
         "A reverse proxy in front (repeatable): on its connections the client's address is "
         "taken from X-Forwarded-For.",
         "none", Add(a.limits.trustedProxies)},
        VersionOption(a.version),
        HelpOption(a.help),
    };
}

std::string ServicesHelpText() {
    // The table needs a command to bind its setters to; this one only has to outlive the table.
    ServicesCommand unused;
    return HelpFromTable(ServicesOptionTable(unused), kIntro);
}

bool ParseServicesOptions(const std::vector<std::string>& args, ServicesCommand& a,
                          std::string& error) {
    // The setters write into `a` during this call, so it is already filled in when the TLS check
    // below fails; a caller must go by the return value.
    if (!ParseWithTable(ServicesOptionTable(a), args, error)) return false;
    // A certificate without its key (or the reverse) is a mistake, not a request for HTTP.
    if (a.tlsCert.empty() != a.tlsKey.empty()) {
        // Reached when just one path is set: a certificate alone gives false != true. With both
        // empty the sides are equal and plain HTTP stands.
        error = "--tls-cert and --tls-key go together";
        return false;
    }
    return true;
}
