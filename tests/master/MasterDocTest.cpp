// The master's documents say what they show: every example datagram in docs/master-protocol.md
// decodes to exactly the message its `=` line describes, every kind has an example, and the
// configuration example in src/master/README.md starts a real master.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "master/MasterProcess.h"
#include "master/MasterProtocol.h"

namespace zkm::test {
namespace {

// The parent of the asset directory, which is taken as the root for both documents, so the tests
// don't depend on the working directory.
const std::filesystem::path kRoot = std::filesystem::path(ZK_ASSET_DIR) / "..";

// Lower-case hex padded with zeros to at least the given width: 0xfeed at width 8 gives
// "0000feed". A 64-bit value needs at most 16 digits, so 17 bytes hold it with its terminator.
std::string Hex(uint64_t v, int digits) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%0*llx", digits, static_cast<unsigned long long>(v));
    return buf;
}
// Two digits per byte keep the leading zero, so byte 10 becomes "0a" and the text length stays
// fixed.
std::string TokenText(const Token& t) {
    std::string s;
    for (uint8_t b : t) s += Hex(b, 2);
    return s;
}
// The separator goes before each entry but the first, so an empty list gives "[]".
std::string Eps(const std::vector<Endpoint>& eps) {
    std::string s = "[";
    for (size_t i = 0; i < eps.size(); ++i) s += (i ? ", " : "") + ToString(eps[i]);
    return s + "]";
}
// Quotes inside the text are not escaped, so the document has to show them as they are.
std::string Q(const std::string& s) { return "\"" + s + "\""; }

// One line per message, in the form the document's examples use.
std::string Describe(const ClientMessage& msg) {
    // The branches are chosen at compile time because each message type has different fields. The
    // last else takes the one type left over, so a new client message needs its own branch ahead
    // of it.
    return std::visit(
        [](const auto& m) -> std::string {
            using T = std::decay_t<decltype(m)>;
            // Built before the branches, which requires each client message type to have a token
            // field.
            std::string tok = "token=" + TokenText(m.token);
            if constexpr (std::is_same_v<T, RegisterMsg>) {
                // The relayed part is left out when the optional is empty, so an example without a
                // relay ends at its lan list.
                return "Register " + tok + " guid=" + Hex(m.guid, 16) +
                       " players=" + std::to_string(m.players) + " gameType=" + Q(m.gameType) +
                       " gameName=" + Q(m.gameName) + " comment=" + Q(m.comment) +
                       " lan=" + Eps(m.lan) + (m.relayed ? " relayed=" + ToString(*m.relayed) : "");
            } else if constexpr (std::is_same_v<T, UnregisterMsg>) {
                return "Unregister " + tok + " guid=" + Hex(m.guid, 16);
            } else if constexpr (std::is_same_v<T, ListRequestMsg>) {
                return "ListRequest " + tok + " requestId=" + std::to_string(m.requestId) +
                       " gameType=" + Q(m.gameType) + " cursor=" + Hex(m.cursor, 16) +
                       " maxPages=" + std::to_string(m.maxPages);
            } else if constexpr (std::is_same_v<T, IntroRequestMsg>) {
                return "IntroRequest " + tok + " guid=" + Hex(m.guid, 16) +
                       " nonce=" + Hex(m.nonce, 8) + " lan=" + Eps(m.lan);
            } else if constexpr (std::is_same_v<T, TestRequestMsg>) {
                return "TestRequest " + tok + " nonce=" + Hex(m.nonce, 8) +
                       " gamePort=" + std::to_string(m.gamePort) + " lan=" + Eps(m.lan) +
                       " checksOutside=" + std::to_string(m.checksOutside);
            } else if constexpr (std::is_same_v<T, ProbeAckMsg>) {
                return "ProbeAck " + tok + " nonce=" + Hex(m.nonce, 8) +
                       " probe=" + std::to_string(static_cast<int>(m.probe));
            } else {
                return "MappingCheck " + tok + " nonce=" + Hex(m.nonce, 8);
            }
        },
        msg);
}

std::string Describe(const ServerMessage& msg) {
    // Works like the client overload, but the token is printed only for a challenge, and the type
    // left for the last else is PunchAck.
    return std::visit(
        [](const auto& m) -> std::string {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, ChallengeMsg>) {
                return "Challenge token=" + TokenText(m.token) +
                       " answering=" + std::to_string(static_cast<int>(m.answering));
            } else if constexpr (std::is_same_v<T, RegisterAckMsg>) {
                return "RegisterAck guid=" + Hex(m.guid, 16) +
                       " status=" + std::to_string(static_cast<int>(m.status));
            } else if constexpr (std::is_same_v<T, ListPageMsg>) {
                std::string hosts = "[";
                for (size_t i = 0; i < m.hosts.size(); ++i) {
                    const auto& h = m.hosts[i];
                    // Fields are split by spaces and hosts by commas, so one host reads as
                    // 000000000000feed 1 "Server1" "Open".
                    hosts += (i ? ", " : "") + Hex(h.guid, 16) + " " + std::to_string(h.players) +
                             " " + Q(h.gameName) + " " + Q(h.comment) +
                             (h.relayed ? " relayed=" + ToString(*h.relayed) : "");
                }
                return "ListPage requestId=" + std::to_string(m.requestId) +
                       " page=" + std::to_string(m.page) +
                       " pageCount=" + std::to_string(m.pageCount) +
                       " total=" + std::to_string(m.total) + " more=" + std::to_string(m.more) +
                       " next=" + Hex(m.next, 16) + " hosts=" + hosts + "]";
            } else if constexpr (std::is_same_v<T, IntroductionMsg>) {
                return "Introduction guid=" + Hex(m.guid, 16) + " nonce=" + Hex(m.nonce, 8) +
                       " toHost=" + std::to_string(m.toHost) +
                       " peerPublic=" + ToString(m.peerPublic) + " peerLan=" + Eps(m.peerLan) +
                       " yourPublic=" + ToString(m.yourPublic);
            } else if constexpr (std::is_same_v<T, TestResultMsg>) {
                return "TestResult nonce=" + Hex(m.nonce, 8) +
                       " result=" + std::to_string(static_cast<int>(m.result)) +
                       " outside=" + ToString(m.outside);
            } else if constexpr (std::is_same_v<T, ProbeMsg>) {
                return "Probe nonce=" + Hex(m.nonce, 8) +
                       " probe=" + std::to_string(static_cast<int>(m.probe));
            } else if constexpr (std::is_same_v<T, UnregisterAckMsg>) {
                return "UnregisterAck guid=" + Hex(m.guid, 16);
            } else if constexpr (std::is_same_v<T, RelayGrantMsg>) {
                const auto& c = m.credentials;
                return "RelayGrant server=" + ToString(c.server) +
                       " expires=" + std::to_string(c.expires) + " username=" + Q(c.username) +
                       " password=" + Q(c.password);
            } else if constexpr (std::is_same_v<T, PunchMsg>) {
                // The flag prints as a digit: PunchMsg{1, false} gives "Punch nonce=00000001
                // fromHost=0".
                return "Punch nonce=" + Hex(m.nonce, 8) + " fromHost=" + std::to_string(m.fromHost);
            } else {
                return "PunchAck nonce=" + Hex(m.nonce, 8);
            }
        },
        msg);
}

// One block from the document. The line number serves failure messages, and parsed turns false
// when the block's heading or its hex is malformed.
struct Example {
    int line = 0;
    bool fromClient = false;
    Bytes bytes;
    std::string says;
    bool parsed = true;
};

// The ```datagram client|server blocks: hex bytes (anything after # is a remark), then
// "= description".
std::vector<Example> Examples(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<Example> out;
    std::string line;
    int n = 0;
    // Points at the block being filled, or is null between blocks. A new element is pushed only
    // while it is null, so growth of the vector can't leave it dangling in use.
    Example* open = nullptr;
    while (std::getline(in, line)) {
        ++n;
        if (!open) {
            if (line.rfind("```datagram ", 0) == 0) {
                out.push_back({});
                open = &out.back();
                open->line = n;
                // The fence with its trailing space is 12 characters long, so the rest of the line
                // is the direction word.
                open->fromClient = line.substr(12) == "client";
                // A block with any other direction word is kept but marked, so the test fails on
                // it instead of passing over it.
                open->parsed = open->fromClient || line.substr(12) == "server";
            }
            continue;
        }
        if (line == "```") {
            open = nullptr;
        } else if (line.rfind("= ", 0) == 0) {
            // A second description line in the same block would replace the first.
            open->says = line.substr(2);
        } else {
            // Without a # the search returns npos, and substr then keeps the whole line.
            std::istringstream words(line.substr(0, line.find('#')));
            std::string w;
            while (words >> w) {
                // Only pairs of lower-case digits pass, so "5a" is taken while "5A" and "5" spoil
                // the block. The check also means stoul below can't throw.
                if (w.size() != 2 || w.find_first_not_of("0123456789abcdef") != std::string::npos) {
                    open->parsed = false;
                    break;
                }
                open->bytes.push_back(static_cast<uint8_t>(std::stoul(w, nullptr, 16)));
            }
        }
    }
    return out;
}

TEST(MasterDocTest, EveryExampleDatagramDecodesAsTheProtocolDocumentSays) {
    auto examples = Examples(kRoot / "docs" / "master-protocol.md");
    ASSERT_FALSE(examples.empty());
    std::set<uint8_t> kinds;
    for (const auto& e : examples) {
        SCOPED_TRACE("example at line " + std::to_string(e.line));
        // Stops the test before a half-read block is decoded, where the failure would be harder to
        // trace to a typing error.
        ASSERT_TRUE(e.parsed);
        ASSERT_FALSE(e.says.empty());
        std::string got;
        if (e.fromClient) {
            auto m = DecodeClient(e.bytes);
            ASSERT_TRUE(m) << e.says;
            got = Describe(*m);
            // Encoding the decoded message again must give the same bytes, which catches anything
            // in the example that the decoder accepts but the description doesn't show.
            EXPECT_EQ(Encode(*m), e.bytes);
        } else {
            auto m = DecodeServer(e.bytes);
            ASSERT_TRUE(m) << e.says;
            got = Describe(*m);
            EXPECT_EQ(Encode(*m), e.bytes);
        }
        EXPECT_EQ(got, e.says);
        kinds.insert(e.bytes[4]);
    }
    // Seven client kinds and ten server kinds, matching the branches of the two Describe
    // functions. The list is kept by hand, so a new kind isn't demanded of the document until it
    // is added here.
    for (uint8_t k : {1, 2, 3, 4, 5, 6, 7, 64, 65, 66, 67, 68, 69, 70, 71, 80, 81}) {
        EXPECT_TRUE(kinds.count(k)) << "no example of kind " << int(k);
    }
}

TEST(MasterDocTest, TheReadmesConfigurationExampleStartsAMaster) {
    std::ifstream in(kRoot / "src" / "master" / "README.md");
    std::string line, config;
    // inside follows the current block while found stays set once a block has been seen. Several
    // conf blocks would be joined into one configuration.
    bool inside = false, found = false;
    while (std::getline(in, line)) {
        if (line == "```conf") {
            inside = found = true;
        } else if (inside && line == "```") {
            inside = false;
        } else if (inside) {
            // getline strips the line break, so it is put back to keep the settings on separate
            // lines.
            config += line + "\n";
        }
    }
    ASSERT_TRUE(found) << "src/master/README.md has no ```conf block";
    // mkstemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char path[] = "/tmp/zk-master-conf-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, config.data(), config.size()), static_cast<ssize_t>(config.size()));
    close(fd);
    // The example's own addresses and ports belong to a real machine: the command line puts
    // this one on loopback's free ports, as flags override the file.
    MasterProcess master;
    // The result is kept and asserted only after the file is removed, so a failed start doesn't
    // leave it behind. The master must have read its configuration by the time Start returns.
    bool started =
        master.Start({"--config", path, "--listen", "127.0.0.1", "--port", "0", "--nat-port", "0",
                      "--tester-address", "127.0.0.2", "--tester-outside", "127.0.0.3"});
    std::remove(path);
    // The last output line explains a failed start; the empty check is needed because back() on an
    // empty container is undefined.
    ASSERT_TRUE(started) << (master.Lines().empty() ? "no output" : master.Lines().back());
    EXPECT_EQ(master.Stop(), 0);
}

}  // namespace
}  // namespace zkm::test
