#pragma once
// The datagrams spoken between the game and zandokai-master. Both sides link this file alone
// (no sockets, no SDL, no game code), so the daemon's decoder and the game's decoder read the
// same declarations. Every datagram starts with the magic "ZKM1" and one kind byte; requests
// from the game then carry the 8-byte challenge token the master handed out (zero until known).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zkm {

// An IPv4 endpoint in host byte order.
struct Endpoint {
    uint32_t ip = 0;
    uint16_t port = 0;
    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

std::string ToString(Endpoint e);
std::string IpToString(uint32_t ip);
std::optional<uint32_t> ParseIp(std::string_view dotted);
// Loopback, RFC 1918, link-local and carrier-grade NAT ranges: addresses a peer on the
// internet can never reach directly.
bool IsPrivateIp(uint32_t ip);

constexpr std::array<uint8_t, 4> kMagic = {'Z', 'K', 'M', '1'};
constexpr size_t kMaxDatagram = 1200;
constexpr size_t kMaxGameType = 32;
constexpr size_t kMaxGameName = 64;
constexpr size_t kMaxComment = 32;
constexpr size_t kMaxLanEndpoints = 4;
constexpr size_t kTokenSize = 8;
// The most list pages one request may ask for: what the master sends back at once, so what a
// client's receive buffer has to take in one burst (16 × 1200 bytes).
constexpr uint8_t kMaxBurstPages = 16;
constexpr size_t kMaxRelayField = 128;  // a relay user name or password
using Token = std::array<uint8_t, kTokenSize>;

enum class Kind : uint8_t {
    // game -> master
    Register = 1,  // also the refresh: the same datagram sent again
    Unregister = 2,
    ListRequest = 3,
    IntroRequest = 4,
    TestRequest = 5,
    ProbeAck = 6,
    MappingCheck = 7,
    // master -> game
    Challenge = 64,
    RegisterAck = 65,
    ListPage = 66,
    Introduction = 67,
    TestResult = 68,
    Probe = 69,
    UnregisterAck = 70,
    RelayGrant = 71,  // credentials for the relay, after a RegisterAck or a host list
    // game <-> game, sent after an introduction to open the routers' mappings
    Punch = 80,
    PunchAck = 81,
};

// What the connection tester can tell a host, in the order the connection manager reads them.
enum class TestResult : uint8_t {
    Error = 0,
    Undetermined = 1,
    PrivateNoPunchThrough = 2,
    PrivateWithPunchThrough = 3,
    PublicReachable = 4,
    PublicPortBlocked = 5,
    PublicNoServer = 6,
    LimitedPortRestricted = 7,
    LimitedSymmetric = 8,
    PunchThroughFullCone = 9,
    PunchThroughAddressRestricted = 10,
};
constexpr uint8_t kTestResultCount = 11;
std::string_view TestResultName(TestResult r);

enum class RegisterStatus : uint8_t { Ok = 0, TooManyHosts = 1, IdTaken = 2, Refused = 3 };

enum class ProbeKind : uint8_t {
    SecondPort = 1,     // from another port of the master's address
    SecondAddress = 2,  // from the master's second address
    GamePort = 3,       // unsolicited, from the second address to the host's game port
};

// ---- game -> master ----
struct RegisterMsg {
    Token token{};
    uint64_t guid = 0;
    uint16_t players = 0;
    std::string gameType, gameName, comment;
    std::vector<Endpoint> lan;
    // The host's allocation on the relay, when it has one: clients that cannot reach it
    // otherwise send there. Optional on the wire (a trailing field), never 0.0.0.0:0.
    std::optional<Endpoint> relayed = std::nullopt;
};
struct UnregisterMsg {
    Token token{};
    uint64_t guid = 0;
};
struct ListRequestMsg {
    Token token{};
    uint32_t requestId = 0;
    std::string gameType;
    uint64_t cursor = 0;                // list the hosts whose ids are at least this
    uint8_t maxPages = kMaxBurstPages;  // at most this many pages back, 1 or more
};
struct IntroRequestMsg {
    Token token{};
    uint64_t guid = 0;  // the host to meet
    uint32_t nonce = 0;
    std::vector<Endpoint> lan;
};
struct TestRequestMsg {
    Token token{};
    uint32_t nonce = 0;
    uint16_t gamePort = 0;
    std::vector<Endpoint> lan;  // the host's own addresses (ports are ignored)
    // The host also sends its mapping check to the outside endpoint the answers name, so the
    // tester can tell a network that lets UDP reach only the master from a router.
    bool checksOutside = false;
};
struct ProbeAckMsg {
    Token token{};
    uint32_t nonce = 0;
    ProbeKind probe = ProbeKind::SecondPort;
};
struct MappingCheckMsg {
    Token token{};
    uint32_t nonce = 0;
};
using ClientMessage = std::variant<RegisterMsg, UnregisterMsg, ListRequestMsg, IntroRequestMsg,
                                   TestRequestMsg, ProbeAckMsg, MappingCheckMsg>;

// ---- master -> game, and game <-> game ----
struct ChallengeMsg {
    Token token{};
    Kind answering = Kind::Register;
};
struct RegisterAckMsg {
    uint64_t guid = 0;
    RegisterStatus status = RegisterStatus::Ok;
};
struct HostEntry {
    uint64_t guid = 0;
    uint16_t players = 0;
    std::string gameName, comment;
    std::optional<Endpoint> relayed =
        std::nullopt;  // the host's relayed endpoint, when it registered one
    friend bool operator==(const HostEntry&, const HostEntry&) = default;
};
// One page of a host list, in ascending order of host id. The pages answering one request
// are numbered 0 .. pageCount-1; each says how many hosts match in all, and whether the list
// goes on past this page and from which cursor to ask for the rest.
struct ListPageMsg {
    uint32_t requestId = 0;
    uint8_t page = 0, pageCount = 0;
    uint32_t total = 0;
    bool more = false;
    uint64_t next = 0;  // the cursor for the rest when `more`; 0 otherwise
    std::vector<HostEntry> hosts;
};
struct IntroductionMsg {
    uint64_t guid = 0;    // the host being met
    uint32_t nonce = 0;   // the client's request nonce; both sides put it in their punches
    bool toHost = false;  // true: sent to the host about a client
    Endpoint peerPublic;
    std::vector<Endpoint> peerLan;
    Endpoint yourPublic;
};
struct TestResultMsg {
    uint32_t nonce = 0;
    TestResult result = TestResult::Undetermined;
    // Where a mapping check tells the tester that UDP gets past the master's own addresses: an
    // address of the master's that a network open only to the master would not let through
    // (0.0.0.0:0 when this master has none).
    Endpoint outside;
};
struct ProbeMsg {
    uint32_t nonce = 0;
    ProbeKind probe = ProbeKind::SecondPort;
};
struct UnregisterAckMsg {
    uint64_t guid = 0;
};
// Short-lived credentials for the relay the master's operator runs (a TURN server sharing a
// secret with the master): good at `server` until `expires`, in unix seconds.
struct RelayCredentials {
    Endpoint server;
    uint64_t expires = 0;
    std::string username, password;
    friend bool operator==(const RelayCredentials&, const RelayCredentials&) = default;
};
struct RelayGrantMsg {
    RelayCredentials credentials;
};
struct PunchMsg {
    uint32_t nonce = 0;
    bool fromHost = false;
};
struct PunchAckMsg {
    uint32_t nonce = 0;
};
using ServerMessage =
    std::variant<ChallengeMsg, RegisterAckMsg, ListPageMsg, IntroductionMsg, TestResultMsg,
                 ProbeMsg, UnregisterAckMsg, PunchMsg, PunchAckMsg, RelayGrantMsg>;

using Bytes = std::vector<uint8_t>;

Bytes Encode(const ClientMessage& m);
Bytes Encode(const ServerMessage& m);
// Both decoders refuse anything that is not exactly one well-formed datagram: wrong magic,
// unknown kind, truncation, trailing bytes, over-long or invalid UTF-8 strings, too many
// endpoints, out-of-range enums.
std::optional<ClientMessage> DecodeClient(std::span<const uint8_t> bytes);
std::optional<ServerMessage> DecodeServer(std::span<const uint8_t> bytes);
// The kind byte of a datagram that carries the magic, for counting what was dropped.
std::optional<uint8_t> PeekKind(std::span<const uint8_t> bytes);

bool IsValidUtf8(std::string_view s);

// Splits a host list, sorted by id, into pages that each encode to at most kMaxDatagram bytes,
// with `total`, `more` and `next` filled in; `page` and `pageCount` are left for the answer.
// An empty list is one empty page.
std::vector<ListPageMsg> PageHostList(const std::vector<HostEntry>& sortedHosts);
// Sets the request id and the page numbers of an encoded list page in place, so one encoded
// page can answer many requests.
void StampListPage(Bytes& page, uint32_t requestId, uint8_t index, uint8_t count);

}  // namespace zkm
