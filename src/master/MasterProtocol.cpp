/*
 * Turns the messages between hosts, clients and master into datagrams and back. Each datagram
 * starts with the magic and a kind byte, followed by big-endian fields that Writer appends and
 * Reader takes in the same order. Reader remembers the first failure, so the decoders read
 * straight through and let Finish decide at the end whether the message counts. Encoders and
 * decoders must therefore change together, field by field. Host lists take a further step:
 * PageHostList splits them into pages that fit a datagram, and StampListPage fills in the
 * per-request fields after encoding.
 */
#include "master/MasterProtocol.h"

#include <charconv>
#include <cstring>
#include <type_traits>

namespace zkm {

std::string IpToString(uint32_t ip) {
    return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xff) + "." +
           std::to_string((ip >> 8) & 0xff) + "." + std::to_string(ip & 0xff);
}

std::string ToString(Endpoint e) { return IpToString(e.ip) + ":" + std::to_string(e.port); }

std::optional<uint32_t> ParseIp(std::string_view dotted) {
    uint32_t ip = 0;
    for (int part = 0; part < 4; ++part) {
        size_t dot = dotted.find('.');
        // The last part takes all that remains, so a fifth part ends up in it and from_chars stops
        // at its dot, short of the end.
        std::string_view piece = part < 3 ? dotted.substr(0, dot) : dotted;
        if ((part < 3 && dot == std::string_view::npos) || piece.empty() || piece.size() > 3) {
            return std::nullopt;
        }
        unsigned value = 0;
        auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        if (ec != std::errc() || end != piece.data() + piece.size() || value > 255) {
            return std::nullopt;
        }
        ip = (ip << 8) | value;
        if (part < 3) dotted.remove_prefix(dot + 1);
    }
    return ip;
}

bool IsPrivateIp(uint32_t ip) {
    auto in = [ip](uint32_t net, int bits) { return (ip >> (32 - bits)) == (net >> (32 - bits)); };
    return in(0x7f000000, 8) || in(0x0a000000, 8) || in(0xac100000, 12) || in(0xc0a80000, 16) ||
           in(0xa9fe0000, 16) || in(0x64400000, 10);
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new one. The last return answers for a value outside the enumeration.
std::string_view TestResultName(TestResult r) {
    switch (r) {
        case TestResult::Error:
            return "Error";
        case TestResult::Undetermined:
            return "Undetermined";
        case TestResult::PrivateNoPunchThrough:
            return "PrivateIPNoNATPunchthrough";
        case TestResult::PrivateWithPunchThrough:
            return "PrivateIPHasNATPunchThrough";
        case TestResult::PublicReachable:
            return "PublicIPIsConnectable";
        case TestResult::PublicPortBlocked:
            return "PublicIPPortBlocked";
        case TestResult::PublicNoServer:
            return "PublicIPNoServerStarted";
        case TestResult::LimitedPortRestricted:
            return "LimitedNATPunchthroughPortRestricted";
        case TestResult::LimitedSymmetric:
            return "LimitedNATPunchthroughSymmetric";
        case TestResult::PunchThroughFullCone:
            return "NATpunchthroughFullCone";
        case TestResult::PunchThroughAddressRestricted:
            return "NATpunchthroughAddressRestrictedCone";
    }
    return "Unknown";
}

// Decodes every character to its code point, because correct lead and continuation bits alone do
// not make valid UTF-8. The empty string is valid.
bool IsValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<uint8_t>(s[i]);
        size_t len = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xe0) == 0xc0) {
            len = 2;
            cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            len = 3;
            cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k) {
            auto cc = static_cast<uint8_t>(s[i + k]);
            if ((cc & 0xc0) != 0x80) return false;
            // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes (3 << 6) |
            // 0x29, which is 0xE9. The bytes C0 80 would give 0, which the check below refuses as
            // over-long.
            cp = (cp << 6) | (cc & 0x3f);
        }
        // Over-long forms, surrogates and values past the last code point are not UTF-8.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff) {
            return false;
        }
        i += len;
    }
    return true;
}

namespace {

// Builds one datagram, beginning with the magic and the kind. It does not check the total size
// against kMaxDatagram, which the decoders enforce; PageHostList takes care of that for host
// lists.
class Writer {
  public:
    explicit Writer(Kind kind) {
        out_.assign(kMagic.begin(), kMagic.end());
        out_.push_back(static_cast<uint8_t>(kind));
    }
    void U8(uint8_t v) { out_.push_back(v); }
    void U16(uint16_t v) {
        out_.push_back(static_cast<uint8_t>(v >> 8));
        out_.push_back(static_cast<uint8_t>(v));
    }
    void U32(uint32_t v) {
        U16(static_cast<uint16_t>(v >> 16));
        U16(static_cast<uint16_t>(v));
    }
    void U64(uint64_t v) {
        U32(static_cast<uint32_t>(v >> 32));
        U32(static_cast<uint32_t>(v));
    }
    void Tok(const Token& t) { out_.insert(out_.end(), t.begin(), t.end()); }
    // Strings longer than the cap are cut at a character boundary so a sender can never
    // produce a datagram the other side refuses.
    void Str(std::string_view s, size_t cap) {
        if (s.size() > cap) {
            // s[n] is the first byte dropped. If it is a continuation byte, the cut falls inside a
            // character, so n moves back to that character's lead byte. With a cap of 4, "abc"
            // followed by the two-byte C3 A9 is cut to "abc".
            size_t n = cap;
            while (n > 0 && (static_cast<uint8_t>(s[n]) & 0xc0) == 0x80) --n;
            s = s.substr(0, n);
        }
        // The length travels in one byte, so no cap passed to this method may exceed 255.
        U8(static_cast<uint8_t>(s.size()));
        out_.insert(out_.end(), s.begin(), s.end());
    }
    void Ep(Endpoint e) {
        U32(e.ip);
        U16(e.port);
    }
    void Eps(const std::vector<Endpoint>& eps) {
        // Endpoints past the limit are dropped from the end, since Reader::Eps refuses a larger
        // count.
        size_t n = eps.size() < kMaxLanEndpoints ? eps.size() : kMaxLanEndpoints;
        U8(static_cast<uint8_t>(n));
        for (size_t i = 0; i < n; ++i) Ep(eps[i]);
    }
    Bytes Take() { return std::move(out_); }

  private:
    Bytes out_;
};

// Reads fields in order and never past the end. After the first failure each number reads as 0 and
// each string or token comes back empty or zeroed, so callers need no check after every field,
// only AtEnd or Finish before they use the result.
class Reader {
  public:
    explicit Reader(std::span<const uint8_t> b) : b_(b) {}
    bool ok() const { return ok_; }
    bool AtEnd() const { return ok_ && pos_ == b_.size(); }
    uint8_t U8() {
        if (!Need(1)) return 0;
        return b_[pos_++];
    }
    uint16_t U16() {
        if (!Need(2)) return 0;
        auto v = static_cast<uint16_t>((b_[pos_] << 8) | b_[pos_ + 1]);
        pos_ += 2;
        return v;
    }
    uint32_t U32() {
        // The high half is read in a statement of its own because C++ does not fix the order in
        // which the two sides of | are evaluated; two reads in one expression could swap the
        // halves.
        uint32_t hi = U16();
        return (hi << 16) | U16();
    }
    uint64_t U64() {
        uint64_t hi = U32();
        return (hi << 32) | U32();
    }
    Token Tok() {
        Token t{};
        if (!Need(kTokenSize)) return t;
        std::memcpy(t.data(), b_.data() + pos_, kTokenSize);
        pos_ += kTokenSize;
        return t;
    }
    std::string Str(size_t cap) {
        size_t n = U8();
        // A length above the cap is refused rather than cut, as Writer never sends one.
        if (n > cap || !Need(n)) {
            ok_ = false;
            return {};
        }
        std::string s(reinterpret_cast<const char*>(b_.data() + pos_), n);
        pos_ += n;
        if (!IsValidUtf8(s)) ok_ = false;
        return s;
    }
    Endpoint Ep() {
        Endpoint e;
        e.ip = U32();
        e.port = U16();
        return e;
    }
    std::vector<Endpoint> Eps() {
        size_t n = U8();
        if (n > kMaxLanEndpoints) {
            ok_ = false;
            return {};
        }
        std::vector<Endpoint> eps;
        // Stops at the first failure, so a count larger than the data does not fill the list with
        // zero endpoints.
        for (size_t i = 0; i < n && ok_; ++i) eps.push_back(Ep());
        return eps;
    }
    void Fail() { ok_ = false; }

  private:
    // The ok_ test comes first and pos_ never passes the end, which keeps the unsigned subtraction
    // from wrapping round.
    bool Need(size_t n) {
        if (!ok_ || b_.size() - pos_ < n) {
            ok_ = false;
            return false;
        }
        return true;
    }
    std::span<const uint8_t> b_;
    // Starts behind the magic and the kind byte. A Reader must only be made for bytes that passed
    // HasMagic: with fewer than 5, the subtraction in Need would wrap and let reads run past the
    // end.
    size_t pos_ = 5;
    bool ok_ = true;
};

// Asks for five bytes, not just the magic, so that callers may read the kind at index 4.
bool HasMagic(std::span<const uint8_t> b) {
    return b.size() >= 5 && std::memcmp(b.data(), kMagic.data(), kMagic.size()) == 0;
}

// Out-of-range values are still cast and returned, but the failure recorded in the reader makes
// Finish throw the message away.
ProbeKind ReadProbe(Reader& r) {
    uint8_t v = r.U8();
    if (v < 1 || v > 3) r.Fail();
    return static_cast<ProbeKind>(v);
}

// Only 0 and 1 pass, so each value has a single encoding.
bool ReadBool(Reader& r) {
    uint8_t v = r.U8();
    if (v > 1) r.Fail();
    return v == 1;
}

// The one place where a decoded message is accepted. It demands that no read failed and that no
// byte is left over, so a datagram with extra data at its end is refused as a whole.
template <class T>
std::optional<T> Finish(Reader& r, T& msg) {
    if (!r.AtEnd()) return std::nullopt;
    return std::optional<T>(std::move(msg));
}

}  // namespace

Bytes Encode(const ClientMessage& msg) {
    return std::visit(
        [](const auto& m) -> Bytes {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, RegisterMsg>) {
                Writer w(Kind::Register);
                w.Tok(m.token);
                w.U64(m.guid);
                w.U16(m.players);
                w.Str(m.gameType, kMaxGameType);
                w.Str(m.gameName, kMaxGameName);
                w.Str(m.comment, kMaxComment);
                w.Eps(m.lan);
                // An optional tail without a flag: the decoder recognises it by the bytes left
                // after the LAN endpoints. An all-zero endpoint is left out because DecodeClient
                // refuses it.
                if (m.relayed && *m.relayed != Endpoint{}) w.Ep(*m.relayed);
                return w.Take();
            } else if constexpr (std::is_same_v<T, UnregisterMsg>) {
                Writer w(Kind::Unregister);
                w.Tok(m.token);
                w.U64(m.guid);
                return w.Take();
            } else if constexpr (std::is_same_v<T, ListRequestMsg>) {
                Writer w(Kind::ListRequest);
                w.Tok(m.token);
                w.U32(m.requestId);
                w.Str(m.gameType, kMaxGameType);
                w.U64(m.cursor);
                w.U8(m.maxPages);
                return w.Take();
            } else if constexpr (std::is_same_v<T, IntroRequestMsg>) {
                Writer w(Kind::IntroRequest);
                w.Tok(m.token);
                w.U64(m.guid);
                w.U32(m.nonce);
                w.Eps(m.lan);
                return w.Take();
            } else if constexpr (std::is_same_v<T, TestRequestMsg>) {
                Writer w(Kind::TestRequest);
                w.Tok(m.token);
                w.U32(m.nonce);
                w.U16(m.gamePort);
                w.Eps(m.lan);
                w.U8(m.checksOutside ? 1 : 0);
                return w.Take();
            } else if constexpr (std::is_same_v<T, ProbeAckMsg>) {
                Writer w(Kind::ProbeAck);
                w.Tok(m.token);
                w.U32(m.nonce);
                w.U8(static_cast<uint8_t>(m.probe));
                return w.Take();
            } else {
                // This last branch takes whatever type has no branch above. A new message type
                // with a token and a nonce would compile and go out as a mapping check, so give it
                // its own branch.
                Writer w(Kind::MappingCheck);
                w.Tok(m.token);
                w.U32(m.nonce);
                return w.Take();
            }
        },
        msg);
}

namespace {

// The relayed endpoint is not written here; it goes into the section after the last host.
// HostEntrySize has to follow any change in this layout.
void WriteHostEntry(Writer& w, const HostEntry& h) {
    w.U64(h.guid);
    w.U16(h.players);
    w.Str(h.gameName, kMaxGameName);
    w.Str(h.comment, kMaxComment);
}

// Adds guid, player count and two strings with a length byte each: a 10-byte name and a 20-byte
// comment make 8 + 2 + 1 + 10 + 1 + 20 = 42. Writer may cut a long string a little shorter than
// its cap to keep characters whole, so this is an upper bound.
size_t HostEntrySize(const HostEntry& h) {
    return 8 + 2 + 1 + std::min(h.gameName.size(), kMaxGameName) + 1 +
           std::min(h.comment.size(), kMaxComment);
}

// A page whose hosts include one with a relayed endpoint ends with a marker byte 1 and one
// endpoint per host, in the hosts' order (0.0.0.0:0 for a host without). Pages without such
// a host end where the hosts do, as they always did.
constexpr size_t kRelaySectionPerHost = 6;
// An all-zero endpoint counts as none, because that value marks a host without a relay inside the
// section.
bool AnyRelayed(const std::vector<HostEntry>& hosts) {
    for (const auto& h : hosts)
        if (h.relayed && *h.relayed != Endpoint{}) return true;
    return false;
}

// In order: magic and kind, request id, page, page count, total, more, next and the number of
// hosts, 25 bytes together. It must match what Encode writes before the first host.
constexpr size_t kListPageHeader = 5 + 4 + 1 + 1 + 4 + 1 + 8 + 1;

}  // namespace

Bytes Encode(const ServerMessage& msg) {
    return std::visit(
        [](const auto& m) -> Bytes {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, ChallengeMsg>) {
                Writer w(Kind::Challenge);
                w.Tok(m.token);
                w.U8(static_cast<uint8_t>(m.answering));
                return w.Take();
            } else if constexpr (std::is_same_v<T, RegisterAckMsg>) {
                Writer w(Kind::RegisterAck);
                w.U64(m.guid);
                w.U8(static_cast<uint8_t>(m.status));
                return w.Take();
            } else if constexpr (std::is_same_v<T, ListPageMsg>) {
                Writer w(Kind::ListPage);
                w.U32(m.requestId);
                w.U8(m.page);
                w.U8(m.pageCount);
                w.U32(m.total);
                w.U8(m.more ? 1 : 0);
                w.U64(m.next);
                // One byte holds the count, so a page may carry at most 255 hosts; PageHostList
                // keeps to that.
                w.U8(static_cast<uint8_t>(m.hosts.size()));
                for (const auto& h : m.hosts) WriteHostEntry(w, h);
                if (AnyRelayed(m.hosts)) {
                    w.U8(1);
                    for (const auto& h : m.hosts) w.Ep(h.relayed.value_or(Endpoint{}));
                }
                return w.Take();
            } else if constexpr (std::is_same_v<T, IntroductionMsg>) {
                Writer w(Kind::Introduction);
                w.U64(m.guid);
                w.U32(m.nonce);
                w.U8(m.toHost ? 1 : 0);
                w.Ep(m.peerPublic);
                w.Eps(m.peerLan);
                w.Ep(m.yourPublic);
                return w.Take();
            } else if constexpr (std::is_same_v<T, TestResultMsg>) {
                Writer w(Kind::TestResult);
                w.U32(m.nonce);
                w.U8(static_cast<uint8_t>(m.result));
                w.Ep(m.outside);
                return w.Take();
            } else if constexpr (std::is_same_v<T, ProbeMsg>) {
                Writer w(Kind::Probe);
                w.U32(m.nonce);
                w.U8(static_cast<uint8_t>(m.probe));
                return w.Take();
            } else if constexpr (std::is_same_v<T, UnregisterAckMsg>) {
                Writer w(Kind::UnregisterAck);
                w.U64(m.guid);
                return w.Take();
            } else if constexpr (std::is_same_v<T, RelayGrantMsg>) {
                Writer w(Kind::RelayGrant);
                w.Ep(m.credentials.server);
                w.U64(m.credentials.expires);
                w.Str(m.credentials.username, kMaxRelayField);
                w.Str(m.credentials.password, kMaxRelayField);
                return w.Take();
            } else if constexpr (std::is_same_v<T, PunchMsg>) {
                Writer w(Kind::Punch);
                w.U32(m.nonce);
                w.U8(m.fromHost ? 1 : 0);
                return w.Take();
            } else {
                // Like the last branch for client messages, this one catches any type not named
                // above and writes only its nonce.
                Writer w(Kind::PunchAck);
                w.U32(m.nonce);
                return w.Take();
            }
        },
        msg);
}

// Looks at the header alone, so it also answers for datagrams that fail to decode. The value may
// be any byte, not just a known kind.
std::optional<uint8_t> PeekKind(std::span<const uint8_t> bytes) {
    if (!HasMagic(bytes)) return std::nullopt;
    return bytes[4];
}

// Returns nothing for a wrong magic, an oversized datagram, a kind that clients do not send, or
// any field out of range. The token is only copied out, not verified.
std::optional<ClientMessage> DecodeClient(std::span<const uint8_t> bytes) {
    if (!HasMagic(bytes) || bytes.size() > kMaxDatagram) return std::nullopt;
    Reader r(bytes);
    auto wrap = [](auto opt) -> std::optional<ClientMessage> {
        if (!opt) return std::nullopt;
        return ClientMessage(std::move(*opt));
    };
    switch (static_cast<Kind>(bytes[4])) {
        case Kind::Register: {
            RegisterMsg m;
            m.token = r.Tok();
            m.guid = r.U64();
            m.players = r.U16();
            m.gameType = r.Str(kMaxGameType);
            m.gameName = r.Str(kMaxGameName);
            m.comment = r.Str(kMaxComment);
            m.lan = r.Eps();
            // AtEnd is also false after a failed read, so ok() is needed to tell leftover bytes
            // from a broken message. If the tail is shorter than a full endpoint, the read fails
            // and the registration is refused.
            if (!r.AtEnd() && r.ok()) {
                m.relayed = r.Ep();
                if (*m.relayed == Endpoint{}) r.Fail();
            }
            return wrap(Finish(r, m));
        }
        case Kind::Unregister: {
            UnregisterMsg m;
            m.token = r.Tok();
            m.guid = r.U64();
            return wrap(Finish(r, m));
        }
        case Kind::ListRequest: {
            ListRequestMsg m;
            m.token = r.Tok();
            m.requestId = r.U32();
            m.gameType = r.Str(kMaxGameType);
            m.cursor = r.U64();
            m.maxPages = r.U8();
            // A request for no pages at all is refused here, so later code can count on at least
            // one.
            if (m.maxPages == 0) r.Fail();
            return wrap(Finish(r, m));
        }
        case Kind::IntroRequest: {
            IntroRequestMsg m;
            m.token = r.Tok();
            m.guid = r.U64();
            m.nonce = r.U32();
            m.lan = r.Eps();
            return wrap(Finish(r, m));
        }
        case Kind::TestRequest: {
            TestRequestMsg m;
            m.token = r.Tok();
            m.nonce = r.U32();
            m.gamePort = r.U16();
            m.lan = r.Eps();
            m.checksOutside = ReadBool(r);
            return wrap(Finish(r, m));
        }
        case Kind::ProbeAck: {
            ProbeAckMsg m;
            m.token = r.Tok();
            m.nonce = r.U32();
            m.probe = ReadProbe(r);
            return wrap(Finish(r, m));
        }
        case Kind::MappingCheck: {
            MappingCheckMsg m;
            m.token = r.Tok();
            m.nonce = r.U32();
            return wrap(Finish(r, m));
        }
        default:
            return std::nullopt;
    }
}

// The counterpart of DecodeClient for what the master or a peer sends, with the same rule that one
// bad field voids the whole message.
std::optional<ServerMessage> DecodeServer(std::span<const uint8_t> bytes) {
    if (!HasMagic(bytes) || bytes.size() > kMaxDatagram) return std::nullopt;
    Reader r(bytes);
    auto wrap = [](auto opt) -> std::optional<ServerMessage> {
        if (!opt) return std::nullopt;
        return ServerMessage(std::move(*opt));
    };
    switch (static_cast<Kind>(bytes[4])) {
        case Kind::Challenge: {
            ChallengeMsg m;
            m.token = r.Tok();
            uint8_t k = r.U8();
            // Only the client kinds 1 to 7 can be answered with a challenge.
            if (k < 1 || k > 7) r.Fail();
            m.answering = static_cast<Kind>(k);
            return wrap(Finish(r, m));
        }
        case Kind::RegisterAck: {
            RegisterAckMsg m;
            m.guid = r.U64();
            uint8_t s = r.U8();
            if (s > 3) r.Fail();
            m.status = static_cast<RegisterStatus>(s);
            return wrap(Finish(r, m));
        }
        case Kind::ListPage: {
            ListPageMsg m;
            m.requestId = r.U32();
            m.page = r.U8();
            m.pageCount = r.U8();
            m.total = r.U32();
            m.more = ReadBool(r);
            m.next = r.U64();
            size_t n = r.U8();
            // Page numbers start at 0, so page 2 of 2 is refused and so is a page count of 0. A
            // cursor is allowed only when more hosts follow.
            if (m.page >= m.pageCount || (!m.more && m.next != 0)) r.Fail();
            for (size_t i = 0; i < n && r.ok(); ++i) {
                HostEntry h;
                h.guid = r.U64();
                h.players = r.U16();
                h.gameName = r.Str(kMaxGameName);
                h.comment = r.Str(kMaxComment);
                m.hosts.push_back(std::move(h));
            }
            if (!r.AtEnd() && r.ok()) {
                if (r.U8() != 1) r.Fail();
                bool any = false;
                for (auto& h : m.hosts) {
                    if (!r.ok()) break;
                    Endpoint e = r.Ep();
                    // A host without a relay keeps its empty optional, so users of the list never
                    // see the all-zero placeholder.
                    if (e == Endpoint{}) continue;
                    h.relayed = e;
                    any = true;
                }
                // The section is there exactly when a host has a relayed endpoint.
                if (!any) r.Fail();
            }
            return wrap(Finish(r, m));
        }
        case Kind::Introduction: {
            IntroductionMsg m;
            m.guid = r.U64();
            m.nonce = r.U32();
            m.toHost = ReadBool(r);
            m.peerPublic = r.Ep();
            m.peerLan = r.Eps();
            m.yourPublic = r.Ep();
            return wrap(Finish(r, m));
        }
        case Kind::TestResult: {
            TestResultMsg m;
            m.nonce = r.U32();
            uint8_t v = r.U8();
            if (v >= kTestResultCount) r.Fail();
            m.result = static_cast<TestResult>(v);
            m.outside = r.Ep();
            return wrap(Finish(r, m));
        }
        case Kind::Probe: {
            ProbeMsg m;
            m.nonce = r.U32();
            m.probe = ReadProbe(r);
            return wrap(Finish(r, m));
        }
        case Kind::UnregisterAck: {
            UnregisterAckMsg m;
            m.guid = r.U64();
            return wrap(Finish(r, m));
        }
        case Kind::RelayGrant: {
            RelayGrantMsg m;
            m.credentials.server = r.Ep();
            m.credentials.expires = r.U64();
            m.credentials.username = r.Str(kMaxRelayField);
            m.credentials.password = r.Str(kMaxRelayField);
            return wrap(Finish(r, m));
        }
        case Kind::Punch: {
            PunchMsg m;
            m.nonce = r.U32();
            m.fromHost = ReadBool(r);
            return wrap(Finish(r, m));
        }
        case Kind::PunchAck: {
            PunchAckMsg m;
            m.nonce = r.U32();
            return wrap(Finish(r, m));
        }
        default:
            return std::nullopt;
    }
}

// Fills pages in the order given and starts a new one when the next host would push the encoded
// page over kMaxDatagram. An empty list still gives one page, so a request can be answered with a
// total of 0. The page number and page count are not set here; StampListPage writes them into the
// encoded bytes.
std::vector<ListPageMsg> PageHostList(const std::vector<HostEntry>& sortedHosts) {
    constexpr size_t kMaxPerPage = 255;
    std::vector<ListPageMsg> pages(1);
    size_t used = kListPageHeader;
    bool relayed = false;  // whether this page carries the relay section
    for (const auto& h : sortedHosts) {
        size_t sz = HostEntrySize(h);
        bool relayedWith = relayed || h.relayed.has_value();
        // The section covers each host on the page, so its size is worked out anew for every host
        // instead of being added to used. When the first relayed host joins a page that already
        // holds 10, it costs 1 + 6 * 11 = 67 bytes at once, on top of its own entry.
        size_t section =
            relayedWith ? 1 + kRelaySectionPerHost * (pages.back().hosts.size() + 1) : 0;
        if (used + sz + section > kMaxDatagram || pages.back().hosts.size() == kMaxPerPage) {
            pages.back().more = true;
            // The cursor names the first host that did not fit, not the last one sent.
            pages.back().next = h.guid;
            pages.emplace_back();
            used = kListPageHeader;
            // The new page starts without a section unless this very host needs one. The host is
            // added without another size check, so the header, one entry of full length and 7
            // bytes of section must fit in kMaxDatagram.
            relayedWith = h.relayed.has_value();
        }
        pages.back().hosts.push_back(h);
        used += sz;
        relayed = relayedWith;
    }
    // Every page carries the total of the whole list passed in, known to be complete only here,
    // after the pages are built.
    for (auto& p : pages) p.total = static_cast<uint32_t>(sortedHosts.size());
    return pages;
}

// Overwrites three fields of an encoded page in place, so the same bytes can answer another
// request without being encoded again. The offsets follow the layout behind kListPageHeader: the
// id at 5 to 8, the page at 9, the count at 10. Anything shorter than a header is left alone. The
// index must be below the count, or DecodeServer refuses the page.
void StampListPage(Bytes& page, uint32_t requestId, uint8_t index, uint8_t count) {
    if (page.size() < kListPageHeader) return;
    // Writes the id high byte first, as Writer::U32 does: the shifts run 24, 16, 8, 0, so
    // 0x01020304 is stored as 01 02 03 04.
    for (int i = 0; i < 4; ++i) page[5 + i] = static_cast<uint8_t>(requestId >> (24 - 8 * i));
    page[9] = index;
    page[10] = count;
}

}  // namespace zkm
