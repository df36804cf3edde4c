/*
 * Turns the command line into a MasterCommand by way of one option table, whose rows hold both the
 * help text and a closure that checks a value and writes it into the command. ParseMasterOptions
 * runs the arguments through that table, then settles what depends on several options at once: the
 * second-address flag, the pairing of relay and secret, and the reading of the secret file.
 * MasterHelpText builds the same table over a throwaway command, so help and parsing share their
 * rows. The closures refer to the command, which must therefore outlive the table.
 */
#include "app/MasterOptions.h"

#include <cstdlib>

#include "master/MasterProtocol.h"
#include "master/TurnCredentials.h"

namespace {

constexpr const char* kIntro = R"(Usage: zandokai-master [--config FILE] [options]

Keeps the list of open Zandokai games, introduces players behind NAT to each other and tests
whether a player's port can be reached, all over UDP.
)";

// Digits only, so a sign, a space or a hex prefix is refused, and the five-character cap keeps
// stoul from overflowing. 65535 passes, 65536 does not, and 0 passes: a caller that needs a real
// port tests for it. `out` is untouched on failure.
bool ParsePort(const std::string& s, uint16_t& out) {
    if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long v = std::stoul(s);
    if (v > 65535) return false;
    out = static_cast<uint16_t>(v);
    return true;
}

bool ParseSeconds(const std::string& s, double& out) {
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // The whole text must be a number: for "5s" the end pointer stops at the s. Empty text needs
    // its own test, because there the end pointer equals the start and looks fully read. Writing
    // !(v >= 0) rather than v < 0 also refuses NaN, and infinity fails the upper limit.
    if (s.empty() || end != s.c_str() + s.size() || !(v >= 0) || v > 1e6) return false;
    out = v;
    return true;
}

using Check = std::function<bool(const std::string&)>;

// A value the daemon takes or refuses as a whole: "bad value for --port: x".
Option Row(const std::string& name, std::string value, std::string help, std::string byDefault,
           Check take) {
    return {name,
            "",
            std::move(value),
            std::move(help),
            std::move(byDefault),
            [name, take = std::move(take)](const std::string& v, std::string& error) {
                // A check may already have stored the value when it says no, so a command whose
                // parse failed must not be used.
                if (take(v)) return true;
                error = "bad value for " + name + ": " + v;
                return false;
            }};
}

auto Address(std::string& into) {
    return [&into](const std::string& v) {
        // Keeps the text, not the parsed number. The all-zero address gets no special treatment
        // here; the rows that cannot use it test for it themselves.
        into = v;
        return zkm::ParseIp(v).has_value();
    };
}

auto Port(uint16_t& into) {
    return [&into](const std::string& v) { return ParsePort(v, into); };
}

// Seconds (or a count read as one) no lower than `least`.
auto Seconds(double& into, double least) {
    // Parses first, then compares what was stored: with a least of 1, "0.5" is a good number but
    // is refused.
    return [&into, least](const std::string& v) { return ParseSeconds(v, into) && into >= least; };
}

}  // namespace

// The rows keep references into `c`. The locals `o` and `s` merely name parts of it, so closures
// that capture them by reference stay valid after this function returns, for as long as `c` lives.
OptionTable MasterOptionTable(MasterCommand& c) {
    zkm::DaemonOptions& o = c.daemon;
    zkm::MasterSettings& s = o.settings;
    return {
        {"--config", "", "FILE",
         "Read options from FILE first: one a line, written without the leading --, for "
         "example \"port 23466\"; blank lines and lines starting with # are skipped. Flags on "
         "the command line override it.",
         "",
         [](const std::string&, std::string& error) {
             // The arguments arrive with --config already expanded, so one that still reaches the
             // table is a repeat. The row also puts the flag into the help.
             error = "--config may be given once";
             return false;
         }},
        Row("--listen", "ADDR", "The dotted IPv4 address to serve on.", "0.0.0.0",
            Address(o.listen)),
        Row("--port", "N", "Registrations, refreshes, host lists and connection tests.", "23466",
            Port(o.port)),
        Row("--nat-port", "N", "The NAT facilitator.", "50005", Port(o.natPort)),
        Row("--tester-port", "N",
            "A second port on the listen address, from which the tester sends one probe.",
            "any free port", Port(o.testerPort)),
        Row("--tester-address", "ADDR2",
            "A second address of this machine, from which the tester sends the other probes.",
            "none", Address(o.testerAddress)),
        Row("--tester-address-port", "N", "The port on the second address.", "any free port",
            Port(o.testerAddressPort)),
        Row("--tester-outside", "ADDR3",
            "An address of this machine that a network letting UDP out only to the master "
            "cannot reach: the tester's outside check, which tells such a network apart from a "
            "router.",
            "none",
            [&o](const std::string& v) {
                o.testerOutside = v;
                const auto ip = zkm::ParseIp(v);
                // The all-zero address stands for every local address, which names no particular
                // place to probe from.
                return ip.has_value() && *ip != 0;
            }),
        Row("--tester-outside-port", "N", "The port on the outside address.", "any free port",
            Port(o.testerOutsidePort)),
        Row("--redis", "HOST:PORT",
            "Share the host list with every master using the same Redis server and prefix; "
            "without it the list is kept in this process alone.",
            "none",
            [&o](const std::string& v) {
                o.redis = v;
                // Splits at the last colon: "localhost:6379" gives port 6379. The host must not be
                // empty but is not looked up here; port 0 is refused.
                const size_t colon = v.rfind(':');
                uint16_t port = 0;
                return colon != std::string::npos && colon > 0 &&
                       ParsePort(v.substr(colon + 1), port) && port != 0;
            }),
        Row("--redis-prefix", "PREFIX", "The prefix of this group of masters' Redis keys.", "zkm:",
            [&o](const std::string& v) {
                o.redisPrefix = v;
                return !v.empty() && v.size() <= 64 &&
                       v.find_first_of(" \t\r\n") == std::string::npos;
            }),
        Row("--turn", "HOST:PORT",
            "The relay (a TURN server such as coturn, UDP and TCP on one port) whose "
            "short-lived credentials this master hands to hosts and clients; needs "
            "--turn-secret-file.",
            "none",
            [&s](const std::string& v) {
                const size_t colon = v.rfind(':');
                uint16_t port = 0;
                if (colon == std::string::npos || !ParsePort(v.substr(colon + 1), port) ||
                    port == 0)
                    return false;
                // Unlike --redis, a host name is refused, since the endpoint holds a numeric
                // address. Nothing is stored until address and port have both passed.
                const auto ip = zkm::ParseIp(v.substr(0, colon));
                if (!ip || *ip == 0) return false;
                s.relayServer = zkm::Endpoint{*ip, port};
                return true;
            }),
        Row("--turn-secret-file", "FILE",
            "The secret shared with the relay (its static-auth-secret), on the file's first "
            "line. The file must not be readable by others.",
            "none",
            [&o](const std::string& v) {
                // Takes just the name; the file is read after all options are in, so --turn may
                // come before or after it.
                o.turnSecretFile = v;
                return !v.empty();
            }),
        Row("--turn-ttl", "SECONDS", "How long the relay credentials handed out stay good.", "3600",
            [&s](const std::string& v) {
                double d = 0;
                // The range is tested before the cast, so the number fits, and a fraction is then
                // cut off: 90.7 becomes 90.
                if (!ParseSeconds(v, d) || d < 60 || d > 86400) return false;
                s.relayTtl = static_cast<uint32_t>(d);
                return true;
            }),
        Row("--stats-every", "SECONDS", "Seconds between counter lines; 0 writes none.", "0",
            Seconds(o.statsEvery, 0)),
        Row("--host-timeout", "SECONDS", "A host not heard from for this long is dropped.", "45",
            [&s](const std::string& v) {
                return ParseSeconds(v, s.hostTimeout) && s.hostTimeout > 0;
            }),
        Row("--challenge-period", "SECONDS",
            "A challenge token is good for its period and the next.", "30",
            [&s](const std::string& v) {
                // Zero is refused. With a period of 30, a token lasts between 30 and 60 seconds,
                // depending on when in its period it was issued.
                return ParseSeconds(v, s.challengePeriod) && s.challengePeriod > 0;
            }),
        Row("--rate", "PER_SECOND", "Datagrams per second per sender address, after a burst.", "20",
            Seconds(s.ratePerSecond, 0)),
        Row("--burst", "N", "The datagrams a sender address may send at once.", "40",
            Seconds(s.rateBurst, 1)),
        Row("--max-hosts-per-ip", "N", "Hosts one public address may list (1 to 1000).", "4",
            [&s](const std::string& v) {
                double d = 0;
                // Compared before the fraction is cut: 0.5 is refused instead of turning into a
                // limit of 0, while 2.9 becomes 2.
                if (!ParseSeconds(v, d) || d < 1 || d > 1000) return false;
                s.maxHostsPerIp = static_cast<int>(d);
                return true;
            }),
        Row("--test-window", "SECONDS", "How long the tester waits for its probes to come back.",
            "1",
            [&s](const std::string& v) {
                return ParseSeconds(v, s.testWindow) && s.testWindow > 0;
            }),
        VersionOption(c.version),
        HelpOption(c.help),
    };
}

std::string MasterHelpText() {
    MasterCommand unused;
    return HelpFromTable(MasterOptionTable(unused), kIntro);
}

bool ParseMasterOptions(const std::vector<std::string>& args, MasterCommand& c,
                        std::string& error) {
    if (!ParseWithTable(MasterOptionTable(c), args, error)) return false;
    // Derived, not an option of its own, so it is set after the table has taken every argument.
    c.daemon.settings.haveSecondAddress = !c.daemon.testerAddress.empty();
    zkm::MasterSettings& s = c.daemon.settings;
    // True when exactly one of the two was given; both or neither passes.
    if (s.relayServer.has_value() != !c.daemon.turnSecretFile.empty()) {
        error = "--turn and --turn-secret-file go together";
        return false;
    }
    if (!c.daemon.turnSecretFile.empty()) {
        auto secret = zkm::ReadTurnSecret(c.daemon.turnSecretFile, error);
        if (!secret) return false;
        s.relaySecret = std::move(*secret);
    }
    return true;
}
