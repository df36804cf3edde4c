/*
 * Serves the master's side of the protocol over a send callback: it registers hosts, pages out
 * host lists, introduces clients to hosts and passes connection tests to the tester. OnDatagram
 * decodes a datagram, checks its token and rate limit, then dispatches by message type to a
 * handler that works on the registry and replies. Handlers that change the registry bump
 * generation_, which tells ListFor that its encoded pages are stale. Tick must be called
 * regularly: it forwards introductions queued by other masters, forgets idle lists and expires
 * silent hosts. Datagrams and ticks share this state with no locking here.
 */
#include "master/MasterServer.h"

#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <type_traits>

#include "master/TurnCredentials.h"

namespace zkm {

// Zero-padded to 16 digits, so ids have one width in logs and as relay user ids: 0x2a becomes
// 000000000000002a. The buffer holds those digits and the terminator.
std::string GuidToString(uint64_t guid) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(guid));
    return buf;
}

namespace {

// Copies text byte by byte, replacing what could break or disguise a log line. Control bytes are
// escaped in both modes, so 0x1b becomes \x1b; quoteMarks adds quotes, backslashes, the C1
// controls and the Unicode line separators.
void AppendEscaped(std::string& out, std::string_view text, bool quoteMarks) {
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because where char is signed a UTF-8 byte of 0x80 or more would compare below
        // 0x20 and be escaped as a control.
        auto c = static_cast<uint8_t>(text[i]);
        if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else if (quoteMarks && (c == '"' || c == '\\')) {
            out += '\\';
            out += static_cast<char>(c);
        } else if (quoteMarks && c == 0xc2 && i + 1 < text.size() &&
                   static_cast<uint8_t>(text[i + 1]) >= 0x80 &&
                   static_cast<uint8_t>(text[i + 1]) <= 0x9f) {
            auto cp = static_cast<uint8_t>(text[++i]);
            out += "\\u00";
            out += kHex[cp >> 4];
            out += kHex[cp & 15];
        } else if (quoteMarks && c == 0xe2 && i + 2 < text.size() &&
                   static_cast<uint8_t>(text[i + 1]) == 0x80 &&
                   (static_cast<uint8_t>(text[i + 2]) == 0xa8 ||
                    static_cast<uint8_t>(text[i + 2]) == 0xa9)) {
            // U+2028 and U+2029 are e2 80 a8 and e2 80 a9 in UTF-8. Some viewers break lines at
            // them.
            out += static_cast<uint8_t>(text[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
}

}  // namespace

std::string QuoteForLog(std::string_view text) {
    std::string out = "\"";
    AppendEscaped(out, text, true);
    out += '"';
    return out;
}

// For a whole line, which may already hold QuoteForLog output: quotes and backslashes stay as they
// are, so quoted parts are not escaped twice.
std::string EscapeControls(std::string_view line) {
    std::string out;
    AppendEscaped(out, line, false);
    return out;
}

// The later initialisers read settings_, since the parameter has been moved from. The tester's
// callback captures this, so the server must stay at one address for as long as the tester can
// call it.
MasterServer::MasterServer(MasterSettings settings, std::unique_ptr<HostRegistry> registry,
                           SendFn send, LogFn log)
    : settings_(std::move(settings)),
      registry_(std::move(registry)),
      send_(std::move(send)),
      log_(std::move(log)),
      verifiedLimiter_(settings_.ratePerSecond, settings_.rateBurst),
      unverifiedLimiter_(settings_.ratePerSecond, settings_.rateBurst),
      tester_(settings_.testWindow, settings_.haveSecondAddress,
              [this](ConnectionTester::ProbeFrom from, Endpoint to, const ProbeMsg& probe) {
                  Bytes b = Encode(ServerMessage(probe));
                  // Without a second address each probe leaves from the tester port, whichever
                  // origin the tester asked for.
                  Socket s = from == ConnectionTester::ProbeFrom::SecondPort ||
                                     !settings_.haveSecondAddress
                                 ? Socket::TesterPort
                                 : Socket::TesterAddress;
                  return send_(s, to, b);
              }) {
    // The secret lives only in this process: a restarted master simply challenges again.
    if (sodium_init() < 0) std::abort();
    // Must follow sodium_init. The secret keys the challenge tokens; the random instanceId_ made
    // next, 8 bytes as 16 hex digits, tells apart masters that share one registry.
    randombytes_buf(secret_.data(), secret_.size());
    uint8_t id[8];
    randombytes_buf(id, sizeof id);
    for (uint8_t b : id) {
        static const char kHex[] = "0123456789abcdef";
        instanceId_ += kHex[b >> 4];
        instanceId_ += kHex[b & 15];
    }
    static_assert(crypto_shorthash_KEYBYTES == 16 && crypto_shorthash_BYTES == kTokenSize);
}

namespace {

// Hashes address, port and time bucket under the secret, so a token can be recomputed on demand
// and nothing is stored per sender. The fields are laid out big-endian in 4 + 2 + 8 = 14 bytes.
Token TokenAt(const std::array<uint8_t, 16>& secret, Endpoint from, int64_t bucket) {
    uint8_t in[14];
    for (int i = 0; i < 4; ++i) in[i] = static_cast<uint8_t>(from.ip >> (24 - 8 * i));
    in[4] = static_cast<uint8_t>(from.port >> 8);
    in[5] = static_cast<uint8_t>(from.port);
    for (int i = 0; i < 8; ++i)
        in[6 + i] = static_cast<uint8_t>(static_cast<uint64_t>(bucket) >> (56 - 8 * i));
    Token t{};
    crypto_shorthash(t.data(), in, sizeof in, secret.data());
    return t;
}

// Relies on each ClientMessage alternative having a token field. The reference points into m and
// lives no longer than it.
const Token& TokenOf(const ClientMessage& m) {
    return std::visit([](const auto& v) -> const Token& { return v.token; }, m);
}

// Indexed by the variant's position, so the table must list kinds in the same order as the
// alternatives of ClientMessage.
Kind KindOf(const ClientMessage& m) {
    constexpr Kind kinds[] = {Kind::Register,     Kind::Unregister,  Kind::ListRequest,
                              Kind::IntroRequest, Kind::TestRequest, Kind::ProbeAck,
                              Kind::MappingCheck};
    return kinds[m.index()];
}

}  // namespace

Token MasterServer::TokenFor(Endpoint from, double now) const {
    return TokenAt(secret_, from,
                   static_cast<int64_t>(std::floor(now / settings_.challengePeriod)));
}

// Accepts the current and the previous bucket, so a token lasts between one and two periods. With
// a period of 10, one issued at 25 is from bucket 2 and still passes at 39.9 (bucket 3), but not
// at 40. The endpoint is hashed in, so a client whose router gives it a new port is challenged
// again.
bool MasterServer::Verified(const Token& token, Endpoint from, double now) const {
    auto bucket = static_cast<int64_t>(std::floor(now / settings_.challengePeriod));
    Token cur = TokenAt(secret_, from, bucket);
    Token prev = TokenAt(secret_, from, bucket - 1);
    return sodium_memcmp(cur.data(), token.data(), kTokenSize) == 0 ||
           sodium_memcmp(prev.data(), token.data(), kTokenSize) == 0;
}

void MasterServer::Reply(Socket socket, Endpoint to, const ServerMessage& msg) {
    Bytes b = Encode(msg);
    send_(socket, to, b);
}

void MasterServer::OnDatagram(Socket socket, Endpoint from, std::span<const uint8_t> bytes,
                              double now) {
    ++stats_.datagramsIn;
    // 0 stands for a datagram without the magic; no Kind has that value. Otherwise this is a raw
    // byte from the sender, so the per-kind counters must cope with all 256 values.
    uint8_t kindByte = PeekKind(bytes).value_or(0);
    auto dropRateLimited = [&] {
        ++stats_.droppedRateLimited;
        ++stats_.droppedByKind[kindByte];
    };
    auto msg = DecodeClient(bytes);
    if (!msg) {
        // Checked before counting, so that a datagram over the limit is counted as rate limited
        // and not as malformed.
        if (!unverifiedLimiter_.Allow(from.ip, now)) return dropRateLimited();
        ++stats_.droppedMalformed;
        ++stats_.droppedByKind[kindByte];
        stats_.unverifiedIn[kindByte] += bytes.size();
        return;
    }
    Kind kind = KindOf(*msg);
    // The outside socket exists for the tester's mapping check alone; other requests there get no
    // answer, not even a challenge.
    if (socket == Socket::Outside && kind != Kind::MappingCheck) {
        ++stats_.droppedMalformed;
        ++stats_.droppedByKind[kindByte];
        return;
    }
    if (!Verified(TokenOf(*msg), from, now)) {
        // Has its own limiter, so traffic without a valid token does not use up the allowance of
        // verified senders at the same address.
        if (!unverifiedLimiter_.Allow(from.ip, now)) return dropRateLimited();
        // The only answer to an unverified sender is the challenge, and never one larger
        // than what it sent, so a forged source address cannot be used to amplify a flood.
        auto k = static_cast<uint8_t>(kind);
        stats_.unverifiedIn[k] += bytes.size();
        Bytes challenge = Encode(ServerMessage(ChallengeMsg{TokenFor(from, now), kind}));
        // A request shorter than the encoded challenge goes unanswered, so a client's first
        // datagram must be at least that long to get a token.
        if (challenge.size() > bytes.size()) {
            ++stats_.droppedOversizedAnswer;
            ++stats_.droppedByKind[k];
            return;
        }
        stats_.unverifiedOut[k] += challenge.size();
        send_(socket, from, challenge);
        return;
    }
    // From here on the sender has shown that it receives at this address, so handlers may send
    // answers larger than the request.
    if (!verifiedLimiter_.Allow(from.ip, now)) return dropRateLimited();
    std::visit(
        [&](const auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, RegisterMsg>) {
                HandleRegister(m, from, now);
            } else if constexpr (std::is_same_v<T, UnregisterMsg>) {
                HandleUnregister(m, from);
            } else if constexpr (std::is_same_v<T, ListRequestMsg>) {
                HandleList(socket, m, from, now);
            } else if constexpr (std::is_same_v<T, IntroRequestMsg>) {
                HandleIntro(socket, m, from);
            } else if constexpr (std::is_same_v<T, TestRequestMsg>) {
                TestResult r = tester_.Request(m, from, now);
                // Answered from the socket the request came in on, with the request's nonce so the
                // host can match result to test.
                Reply(socket, from, TestResultMsg{m.nonce, r, outside_});
            } else if constexpr (std::is_same_v<T, ProbeAckMsg>) {
                if (!tester_.ProbeAcked(m, from)) {
                    ++stats_.droppedUnmatched;
                    ++stats_.droppedByKind[static_cast<uint8_t>(Kind::ProbeAck)];
                }
            } else {
                // The last alternative, MappingCheckMsg, lands here. The arrival socket decides
                // which of the tester's two checks it feeds; an unmatched one is counted and not
                // answered.
                bool matched = socket == Socket::Outside ? tester_.OutsideCheck(m, from)
                                                         : tester_.MappingCheck(m, from);
                if (!matched) {
                    ++stats_.droppedUnmatched;
                    ++stats_.droppedByKind[static_cast<uint8_t>(Kind::MappingCheck)];
                }
            }
        },
        *msg);
}

// The public endpoint is the address the datagram came from, not something the host claims.
// Refreshes are the same message, so the registry's result decides what is logged, counted and
// answered.
void MasterServer::HandleRegister(const RegisterMsg& m, Endpoint from, double now) {
    HostRecord r;
    r.guid = m.guid;
    r.gameType = m.gameType;
    r.gameName = m.gameName;
    r.comment = m.comment;
    r.players = m.players;
    r.publicEndpoint = from;
    r.lanCount = static_cast<uint8_t>(m.lan.size());
    // No bound is checked here: this relies on the decoder refusing messages with too many
    // endpoints.
    std::copy(m.lan.begin(), m.lan.end(), r.lan.begin());
    r.relayed = m.relayed;
    r.lastSeen = now;
    r.via = instanceId_;
    PutResult result = registry_->Put(r, settings_.maxHostsPerIp);
    RegisterStatus status = RegisterStatus::Ok;
    switch (result) {
        case PutResult::Added:
            ++generation_;
            ++stats_.registrationsAccepted;
            log_("registered " + GuidToString(m.guid) + " " + QuoteForLog(m.gameName) + " " +
                 QuoteForLog(m.comment) + " players " + std::to_string(m.players) + " from " +
                 ToString(from));
            break;
        case PutResult::Changed:
            ++generation_;
            log_("updated " + GuidToString(m.guid) + " " + QuoteForLog(m.gameName) + " " +
                 QuoteForLog(m.comment) + " players " + std::to_string(m.players) + " from " +
                 ToString(from));
            break;
        // Nothing a list shows has changed, so generation_ stays put and built lists remain
        // usable.
        case PutResult::Refreshed:
            break;
        case PutResult::TooManyHosts:
            ++stats_.droppedTooManyHosts;
            ++stats_.droppedByKind[static_cast<uint8_t>(Kind::Register)];
            status = RegisterStatus::TooManyHosts;
            break;
        case PutResult::IdTaken:
            ++stats_.droppedIdTaken;
            ++stats_.droppedByKind[static_cast<uint8_t>(Kind::Register)];
            status = RegisterStatus::IdTaken;
            break;
        case PutResult::Unavailable:
            ++stats_.registryUnavailable;
            ++stats_.droppedByKind[static_cast<uint8_t>(Kind::Register)];
            status = RegisterStatus::Refused;
            break;
    }
    Reply(Socket::Main, from, RegisterAckMsg{m.guid, status});
    // Granted on refreshes too, so a host gets new credentials before the old ones lapse as long
    // as it refreshes within relayTtl.
    if (status == RegisterStatus::Ok) GrantRelay(Socket::Main, from, GuidToString(m.guid));
}

void MasterServer::GrantRelay(Socket socket, Endpoint to, const std::string& id) {
    if (!settings_.relayServer || settings_.relaySecret.empty()) return;
    // Wall-clock time, because the credentials expire in unix seconds; the now passed to the
    // handlers need not count from that epoch.
    auto nowUnix = static_cast<uint64_t>(std::time(nullptr));
    ++stats_.relayGrants;
    Reply(socket, to,
          RelayGrantMsg{IssueRelayCredentials(settings_.relaySecret, *settings_.relayServer, id,
                                              nowUnix, settings_.relayTtl)});
}

void MasterServer::HandleUnregister(const UnregisterMsg& m, Endpoint from) {
    if (registry_->Remove(m.guid, from)) {
        ++generation_;
        log_("unregistered " + GuidToString(m.guid) + " from " + ToString(from));
    }
    // Acknowledged either way: a host that re-sends after a lost answer must hear back.
    Reply(Socket::Main, from, UnregisterAckMsg{m.guid});
}

namespace {

// Lists this small are rebuilt on every change: cheaper than answering from a stale one.
constexpr size_t kSmallList = 512;
constexpr double kListRebuildPeriod = 0.25;
constexpr double kListForgetAfter = 5.0;
// Game types come from clients, so without a cap made-up names could grow the map until the sweep.
constexpr size_t kMaxBuiltLists = 4096;

}  // namespace

// Returns the cached list for a game type, rebuilding it if needed. The reference holds only until
// the next call or Tick, either of which may erase entries.
const MasterServer::BuiltList& MasterServer::ListFor(const std::string& gameType, double now) {
    if (lists_.size() >= kMaxBuiltLists && !lists_.count(gameType)) lists_.clear();
    BuiltList& l = lists_[gameType];
    // A shared registry can be changed by other masters without touching generation_, so its lists
    // never count as fresh. Large ones are then limited by time alone: a 600-host list built at
    // 10.0 is served unchanged until 10.25.
    bool fresh = l.generation != 0 && !registry_->Shared() && l.generation == generation_;
    bool mayRebuild = l.hosts.size() <= kSmallList || now - l.builtAt >= kListRebuildPeriod;
    if (l.generation == 0 || (!fresh && mayRebuild)) {
        ++stats_.listsBuilt;
        l.hosts = registry_->List(gameType);
        std::sort(l.hosts.begin(), l.hosts.end(),
                  [](const HostEntry& a, const HostEntry& b) { return a.guid < b.guid; });
        l.pages.clear();
        l.pageStart.clear();
        size_t start = 0;
        for (const auto& page : PageHostList(l.hosts)) {
            // Records the index in hosts of each page's first entry: pages of 20, 18 and 25 hosts
            // give 0, 20, 38. HandleList uses this to find the page a cursor falls on.
            l.pageStart.push_back(start);
            start += page.hosts.size();
            l.pages.push_back(Encode(ServerMessage(page)));
        }
        l.builtAt = now;
        l.generation = generation_;
    }
    l.usedAt = now;
    return l;
}

void MasterServer::HandleList(Socket socket, const ListRequestMsg& m, Endpoint from, double now) {
    ++stats_.clientsServed;
    const BuiltList& l = ListFor(m.gameType, now);
    size_t want = std::min<size_t>(m.maxPages, kMaxBurstPages);
    std::vector<Bytes> out;
    // The first host with an id at or above the cursor, so a client can continue even if the host
    // its cursor named has since gone.
    auto first = std::lower_bound(l.hosts.begin(), l.hosts.end(), m.cursor,
                                  [](const HostEntry& h, uint64_t c) { return h.guid < c; });
    auto at = static_cast<size_t>(first - l.hosts.begin());
    if (at == l.hosts.size()) {
        // Past the end (or nothing listed): one empty last page still carries the total.
        ListPageMsg end;
        end.total = static_cast<uint32_t>(l.hosts.size());
        out.push_back(Encode(ServerMessage(end)));
    } else {
        // The last page starting at or before the host. With starts 0, 20, 38 and at = 25,
        // upper_bound finds 38 at index 2, giving page 1; hosts 25 to 37 are then sent as a
        // partial page before page 2.
        size_t page =
            static_cast<size_t>(std::upper_bound(l.pageStart.begin(), l.pageStart.end(), at) -
                                l.pageStart.begin()) -
            1;
        if (l.pageStart[page] != at) {
            // The cursor falls inside a built page (the list changed since the client's last
            // page): the rest of that page, built for this answer.
            ListPageMsg part;
            size_t end = page + 1 < l.pageStart.size() ? l.pageStart[page + 1] : l.hosts.size();
            part.hosts.assign(l.hosts.begin() + static_cast<long>(at),
                              l.hosts.begin() + static_cast<long>(end));
            part.total = static_cast<uint32_t>(l.hosts.size());
            part.more = end < l.hosts.size();
            // The first host not sent, which the next request's cursor will include.
            part.next = part.more ? l.hosts[end].guid : 0;
            out.push_back(Encode(ServerMessage(part)));
            ++page;
        }
        for (; out.size() < want && page < l.pages.size(); ++page) out.push_back(l.pages[page]);
    }
    for (size_t i = 0; i < out.size(); ++i) {
        // Stamped only once all pages are gathered, since each carries the final count. These are
        // copies, so the cached pages stay unstamped; at most 16 pages keeps the casts in range.
        StampListPage(out[i], m.requestId, static_cast<uint8_t>(i),
                      static_cast<uint8_t>(out.size()));
        send_(socket, from, out[i]);
    }
    // Once per list, with its first burst: a client searching for a host is one that may
    // need the relay to reach it.
    if (m.cursor == 0) {
        char id[32];
        std::snprintf(id, sizeof id, "c%08x%04x", from.ip, from.port);
        GrantRelay(socket, from, id);
    }
}

void MasterServer::HandleIntro(Socket socket, const IntroRequestMsg& m, Endpoint from) {
    auto host = registry_->Find(m.guid);
    if (!host) {
        ++stats_.droppedUnknownHost;
        ++stats_.droppedByKind[static_cast<uint8_t>(Kind::IntroRequest)];
        return;
    }
    ++stats_.clientsServed;
    // Both sides get the same nonce, the other's public and LAN endpoints, and their own public
    // endpoint as the master sees it.
    IntroductionMsg toClient{m.guid, m.nonce, false, host->publicEndpoint, host->LanEndpoints(),
                             from};
    Reply(socket, from, toClient);
    // The host hears from the socket it registers with, the one its router lets through.
    IntroductionMsg toHost{m.guid, m.nonce, true, from, m.lan, host->publicEndpoint};
    // A host that refreshes through another master sharing the registry hears from that
    // master, since its router lets only that one through.
    if (registry_->Shared() && !host->via.empty() && host->via != instanceId_ &&
        registry_->Relay(host->via, host->publicEndpoint, Encode(ServerMessage(toHost)))) {
        // The other master sends it from its own Tick. If it could not be queued, control falls
        // through and this master sends it itself.
        return;
    }
    Reply(Socket::Main, host->publicEndpoint, toHost);
}

void MasterServer::Tick(double now) {
    tester_.Tick(now);
    // Other masters' introductions for our hosts wait in the shared store: fetched often enough
    // for punching to start together, and not on every wake-up of a busy loop.
    if (registry_->Shared() && now >= nextRelayPoll_) {
        nextRelayPoll_ = now + 0.02;
        for (const auto& [to, bytes] : registry_->TakeRelayed(instanceId_)) {
            // Only what another master could have queued: an introduction for a host.
            auto msg = DecodeServer(bytes);
            if (!msg || !std::holds_alternative<IntroductionMsg>(*msg) ||
                !std::get<IntroductionMsg>(*msg).toHost) {
                continue;
            }
            send_(Socket::Main, to, bytes);
        }
    }
    // The sweep below runs at most four times a second, however often Tick is called.
    if (now - lastSweep_ < 0.25) return;
    lastSweep_ = now;
    for (auto it = lists_.begin(); it != lists_.end();) {
        it = now - it->second.usedAt > kListForgetAfter ? lists_.erase(it) : std::next(it);
    }
    // Takes a cutoff on the registry's lastSeen times: with a timeout of 30 and now at 100, the
    // cutoff is 70. One generation bump covers the whole batch.
    auto expired = registry_->Expire(now - settings_.hostTimeout);
    if (!expired.empty()) ++generation_;
    for (const auto& h : expired) {
        log_("expired " + GuidToString(h.guid) + " " + QuoteForLog(h.gameName) + " from " +
             ToString(h.publicEndpoint));
    }
}

}  // namespace zkm
