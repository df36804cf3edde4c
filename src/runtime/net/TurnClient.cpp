/*
 * Runs a relay allocation as a state machine with no thread or timer of its own: time moves only
 * when Start, OnServerBytes or Tick passes it in, and Permit, SendTo and Close work with the last
 * now_ stored. SendRequest puts each request in pending_, where it stays until HandleResponse
 * matches an answer or Tick finds it expired. OnSuccess, OnError or OnTimeout then changes state_
 * or the flags of the peer concerned. Nothing here locks, so calls on one client must not overlap.
 */
#include "runtime/net/TurnClient.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace rt {

using turn::Class;
using turn::Method;

namespace {

// How many 401 and 438 answers one request may take before we give up on it: one challenge,
// and a few stale nonces in a row.
constexpr int kMaxAuthRetries = 4;

// Makes the server's error fit to show a player: at most 64 bytes of its text are kept and control
// characters become '?'. Code 486 with the text "Full\n" gives "486 Full?"; with no text it gives
// just "486".
std::string Reason(const std::optional<turn::ErrorCode>& e) {
    if (!e) return "an error without a code";
    std::string text = std::to_string(e->code);
    std::string reason;
    for (char c : e->reason.substr(0, 64))
        reason.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c);
    if (!reason.empty()) text += " " + reason;
    return text;
}

// Decodes our own request as it was sent, so the answer reflects that request and not key_, which
// may have been set since.
bool HasIntegrity(std::span<const uint8_t> request) {
    auto m = turn::Decode(request);
    return m && m->integrityAt != 0;
}

}  // namespace

TurnClient::TurnClient(TurnCredentials credentials, TurnTransport transport, ToServer toServer,
                       FromPeer fromPeer)
    : TurnClient(std::move(credentials), transport, std::move(toServer), std::move(fromPeer),
                 Timing{}) {}

// Sends nothing. The client stays Idle until Start, though peers may already be given to Permit;
// they are kept until the allocation is ready.
TurnClient::TurnClient(TurnCredentials credentials, TurnTransport transport, ToServer toServer,
                       FromPeer fromPeer, Timing timing)
    : credentials_(std::move(credentials)),
      transport_(transport),
      toServer_(std::move(toServer)),
      fromPeer_(std::move(fromPeer)),
      timing_(timing) {}

TurnClient::~TurnClient() = default;

// Works once per client: any state but Idle, Closed included, only updates the clock. No key
// exists yet, so this first request goes out unsigned.
void TurnClient::Start(double now) {
    now_ = now;
    if (state_ != State::Idle) return;
    state_ = State::Allocating;
    SendRequest(Method::Allocate, {}, 0, timing_.lifetime);
}

void TurnClient::UpdateCredentials(const TurnCredentials& credentials) {
    credentials_.username = credentials.username;
    credentials_.password = credentials.password;
    credentials_.expiresAt = credentials.expiresAt;
    // The key depends on the realm, which comes from the server's challenge. Before that there is
    // nothing to derive, and OnError will build the key from the credentials stored here.
    if (!realm_.empty()) {
        auto key = turn::LongTermKey(credentials_.username, realm_, credentials_.password);
        key_.assign(key.begin(), key.end());
    }
}

void TurnClient::SendRequest(Method method, zkm::Endpoint peer, uint16_t channel, uint32_t lifetime,
                             int authRetries) {
    Transaction t;
    // The id is what ties an answer to its request. If the random source fails, a counter fills
    // the first bytes and the rest stay zero, which still differs from one request to the next.
    if (RAND_bytes(t.id.data(), static_cast<int>(t.id.size())) != 1) {
        // Unique is what matters here; unpredictable is only a bonus.
        ++transactionCounter_;
        std::memcpy(t.id.data(), &transactionCounter_, sizeof transactionCounter_);
    }
    t.method = method;
    t.peer = peer;
    t.channel = channel;
    t.lifetime = lifetime;
    t.authRetries = authRetries;
    t.interval = timing_.firstResend;
    // Read by Tick only over TCP; over UDP the resend schedule decides when a request has expired.
    t.deadline = now_ + timing_.tcpTimeout;
    t.bytes = BuildRequest(t);
    // Stored before it is sent, so the entry that Transmit updates with the send count and next
    // resend time is the one Tick will look at.
    pending_.push_back(std::move(t));
    Transmit(pending_.back());
}

std::vector<uint8_t> TurnClient::BuildRequest(const Transaction& t) const {
    turn::Builder b(t.method, Class::Request, t.id);
    switch (t.method) {
        case Method::Allocate:
            b.AddRequestedTransport();
            b.AddU32(turn::attr::Lifetime, t.lifetime);
            break;
        case Method::Refresh:
            b.AddU32(turn::attr::Lifetime, t.lifetime);
            break;
        case Method::CreatePermission:
            b.AddAddress(turn::attr::XorPeerAddress, t.peer);
            break;
        case Method::ChannelBind:
            b.AddChannel(t.channel);
            b.AddAddress(turn::attr::XorPeerAddress, t.peer);
            break;
        default:
            break;
    }
    // Without a key the request leaves here unsigned, which is what draws the server's challenge.
    // Once there is a key, the user name, realm and nonce go in before Finish signs the message.
    if (key_.empty()) return b.Finish({}, true);
    b.AddString(turn::attr::Username, credentials_.username);
    b.AddString(turn::attr::Realm, realm_);
    b.AddString(turn::attr::Nonce, nonce_);
    return b.Finish(key_, true);
}

void TurnClient::Emit(std::span<const uint8_t> bytes) {
    if (toServer_) toServer_(bytes);
}

// Resends the same bytes under the same id, so an answer to any copy settles the request. With the
// default timing and prompt ticks, sends fall at 0, 0.25, 0.75, 1.75, 2.75 and 3.75 s, and Tick
// gives up at 4.75 s.
void TurnClient::Transmit(Transaction& t) {
    Emit(t.bytes);
    ++t.sends;
    t.nextSend = now_ + t.interval;
    t.interval = std::min(t.interval * 2, timing_.maxResend);
}

void TurnClient::OnServerBytes(std::span<const uint8_t> bytes, double now) {
    now_ = now;
    if (state_ == State::Idle || state_ == State::Closed) return;
    if (transport_ == TurnTransport::Udp) {
        HandleFrame(bytes);
        return;
    }
    // A chunk may end in the middle of a frame or hold several, so bytes collect in stream_ until
    // a frame is whole. Over UDP each datagram is already one frame.
    stream_.Append(bytes);
    // Each pass takes one whole frame off the stream, which is bounded by what was appended.
    while (auto frame = stream_.Next()) HandleFrame(*frame);
    // A frame handled just above may have failed the client already; its reason is then kept.
    if (stream_.broken() && state_ != State::Failed) Fail("the relay's stream was garbled");
}

void TurnClient::HandleFrame(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;
    // The top two bits tell the two formats apart: channel numbers start at 0x4000, so their first
    // byte has 01 there, while a STUN message has 00.
    if ((bytes[0] & 0xC0) == 0x40) {
        auto cd = turn::DecodeChannelData(bytes);
        if (!cd || state_ != State::Ready) return;
        for (const auto& p : peers_)
            if (p.channel == cd->channel && p.bound) {
                // The callback is the last use of p. It may call Permit, which can grow peers_ and
                // leave references into it dangling.
                if (fromPeer_) fromPeer_(p.endpoint, cd->data);
                return;
            }
        return;
    }
    auto m = turn::Decode(bytes);
    if (!m) return;
    if (m->cls == Class::Indication) {
        if (m->method != Method::Data || state_ != State::Ready) return;
        auto peer = m->Address(turn::attr::XorPeerAddress);
        auto data = m->Find(turn::attr::Data);
        // Data from a peer that was not given to Permit is dropped. This is the path for peers
        // whose traffic does not come over a channel.
        if (peer && data && FindPeer(*peer) && fromPeer_) fromPeer_(*peer, *data);
        return;
    }
    if (m->cls == Class::Success || m->cls == Class::Error) HandleResponse(*m, bytes);
}

void TurnClient::HandleResponse(const turn::Message& m, std::span<const uint8_t> raw) {
    auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Transaction& t) {
        return t.id == m.id && t.method == m.method;
    });
    // An unknown id is a late or repeated answer, since the first one accepted removed the entry.
    // An answer rejected by the checks below leaves the entry in place, so a valid one can still
    // arrive.
    if (it == pending_.end()) return;
    // A success to a signed request must be signed with the same key, or anyone who saw the
    // request could answer it. Challenges (401, 438) come unsigned by their nature.
    if (m.cls == Class::Success && !key_.empty() && !turn::CheckIntegrity(m, raw, key_)) return;
    if (m.fingerprintAt != 0 && !turn::CheckFingerprint(m, raw)) return;
    // Moved out and erased before it is acted on, because the handlers may add to pending_ or
    // clear it, and either would invalidate the iterator.
    Transaction t = std::move(*it);
    pending_.erase(it);
    if (m.cls == Class::Success)
        OnSuccess(t, m);
    else
        OnError(t, m);
}

void TurnClient::OnSuccess(const Transaction& t, const turn::Message& m) {
    switch (t.method) {
        case Method::Allocate: {
            if (state_ != State::Allocating) return;
            relayed_ = m.Address(turn::attr::XorRelayedAddress);
            mapped_ = m.Address(turn::attr::XorMappedAddress);
            if (!relayed_) {
                Fail("the relay gave no IPv4 address");
                return;
            }
            grantedLifetime_ = m.U32(turn::attr::Lifetime).value_or(t.lifetime);
            // Refreshes at half the granted lifetime, within 1 s and refreshEvery. By default 600
            // s granted gives 300 s, 120 s gives 60 s, and 0 gives 1 s, so a tiny grant does not
            // cause a refresh on every tick.
            refreshAt_ = now_ + std::clamp(grantedLifetime_ / 2.0, 1.0, timing_.refreshEvery);
            state_ = State::Ready;
            // Peers given to Permit before the allocation existed get their requests now.
            for (auto& p : peers_) PermitNow(p);
            return;
        }
        case Method::Refresh:
            if (state_ != State::Ready) return;
            grantedLifetime_ = m.U32(turn::attr::Lifetime).value_or(t.lifetime);
            refreshAt_ = now_ + std::clamp(grantedLifetime_ / 2.0, 1.0, timing_.refreshEvery);
            return;
        case Method::CreatePermission:
            if (Peer* p = FindPeer(t.peer)) {
                p->permitted = true;
                p->permitPending = false;
                p->permitRenewAt = now_ + timing_.permissionRenew;
            }
            return;
        case Method::ChannelBind:
            // Only the flags and the channel's renewal time change; the permission keeps its own
            // renewal schedule.
            if (Peer* p = FindPeer(t.peer); p && p->channel == t.channel) {
                p->bound = true;
                p->permitted = true;  // a binding installs the permission too
                p->bindPending = false;
                p->bindRenewAt = now_ + timing_.channelRenew;
            }
            return;
        default:
            return;
    }
}

void TurnClient::OnError(const Transaction& t, const turn::Message& m) {
    auto error = m.Error();
    // An error without a readable code counts as 0, which matches no special case below and ends
    // as a general refusal.
    uint16_t code = error ? error->code : 0;
    // A 401 to an unsigned request is the server's challenge: it names the realm and a nonce,
    // and the request goes again signed. A 438 says our nonce went stale: the request goes
    // again with the new one. A 401 to a signed request means the key is wrong.
    bool signedRequest = HasIntegrity(t.bytes);
    auto nonce = m.String(turn::attr::Nonce);
    auto realm = m.String(turn::attr::Realm);
    // Signing needs a nonce and a realm, but a stale-nonce answer may leave out the realm if an
    // earlier one named it. The retry is a new transaction with its own id and full timeout, and
    // carries the count on so that a server which keeps refusing ends in the switch below. The
    // peer's pending flags stay set meanwhile, so Tick does not ask a second time.
    if (((code == 401 && !signedRequest) || code == 438) && nonce && (realm || !realm_.empty()) &&
        t.authRetries < kMaxAuthRetries) {
        if (realm) realm_ = *realm;
        nonce_ = *nonce;
        auto key = turn::LongTermKey(credentials_.username, realm_, credentials_.password);
        key_.assign(key.begin(), key.end());
        SendRequest(t.method, t.peer, t.channel, t.lifetime, t.authRetries + 1);
        return;
    }
    switch (t.method) {
        case Method::Allocate:
            if (state_ != State::Allocating) return;
            if (code == 401)
                Fail("the relay refused our credentials");
            else if (code == 486)
                Fail("the relay holds too many allocations for us");
            else if (code == 508)
                Fail("the relay is full");
            else
                Fail("the relay refused the allocation (" + Reason(error) + ")");
            return;
        case Method::Refresh:
            if (state_ == State::Ready)
                Fail(code == 401 ? "the relay refused our credentials"
                                 : "the relay dropped our allocation (" + Reason(error) + ")");
            return;
        case Method::CreatePermission:
        case Method::ChannelBind:
            // One peer the relay will not take does not spoil the allocation for the others.
            if (Peer* p = FindPeer(t.peer)) {
                // Only the pending flag is cleared. The renewal time was already moved ahead when
                // the request was made, so the next try waits for it instead of following on the
                // next tick.
                if (t.method == Method::CreatePermission) p->permitPending = false;
                if (t.method == Method::ChannelBind) p->bindPending = false;
            }
            return;
        default:
            return;
    }
}

// An unanswered Allocate or Refresh fails the whole client, while a lost permission or channel
// request affects one peer, which is tried again at its renewal time.
void TurnClient::OnTimeout(const Transaction& t) {
    switch (t.method) {
        case Method::Allocate:
            if (state_ == State::Allocating) Fail("the relay did not answer");
            return;
        case Method::Refresh:
            if (state_ == State::Ready) Fail("the relay stopped answering");
            return;
        default:
            if (Peer* p = FindPeer(t.peer)) {
                if (t.method == Method::CreatePermission) p->permitPending = false;
                if (t.method == Method::ChannelBind) p->bindPending = false;
            }
            return;
    }
}

void TurnClient::Tick(double now) {
    now_ = now;
    if (state_ == State::Idle || state_ == State::Closed || state_ == State::Failed) return;
    // Requests past their last chance are taken out before anything reacts to them, since a
    // reaction may start new requests.
    std::vector<Transaction> expired;
    for (auto it = pending_.begin(); it != pending_.end();) {
        bool dead = transport_ == TurnTransport::Tcp
                        ? now_ >= it->deadline
                        : (now_ >= it->nextSend && it->sends >= timing_.maxSends);
        if (dead) {
            expired.push_back(std::move(*it));
            it = pending_.erase(it);
            continue;
        }
        if (transport_ == TurnTransport::Udp && now_ >= it->nextSend) Transmit(*it);
        ++it;
    }
    for (const auto& t : expired) {
        OnTimeout(t);
        // Fail has already emptied pending_, and the remaining expired requests no longer matter.
        if (state_ == State::Failed) return;
    }
    if (state_ != State::Ready) return;
    auto pending = [&](Method m) {
        return std::any_of(pending_.begin(), pending_.end(),
                           [&](const Transaction& t) { return t.method == m; });
    };
    // refreshAt_ moves only when a refresh succeeds, so the check for one in flight is what stops
    // a new Refresh on every tick.
    if (now_ >= refreshAt_ && !pending(Method::Refresh))
        SendRequest(Method::Refresh, {}, 0, timing_.lifetime);
    for (auto& p : peers_) {
        if (!p.permitPending && now_ >= p.permitRenewAt) {
            // The flag and the next renewal time are set before sending, so an unanswered request
            // is not repeated here. A success sets the time again, counted from the answer.
            p.permitPending = true;
            p.permitRenewAt = now_ + timing_.permissionRenew;
            SendRequest(Method::CreatePermission, p.endpoint, 0, 0);
        }
        if (!p.bindPending && now_ >= p.bindRenewAt) {
            p.bindPending = true;
            p.bindRenewAt = now_ + timing_.channelRenew;
            SendRequest(Method::ChannelBind, p.endpoint, p.channel, 0);
        }
    }
}

// Asks for both at once. Until the channel is confirmed, SendTo uses Send indications.
void TurnClient::PermitNow(Peer& p) {
    p.permitPending = true;
    p.bindPending = true;
    p.permitRenewAt = now_ + timing_.permissionRenew;
    p.bindRenewAt = now_ + timing_.channelRenew;
    SendRequest(Method::CreatePermission, p.endpoint, 0, 0);
    SendRequest(Method::ChannelBind, p.endpoint, p.channel, 0);
}

void TurnClient::Permit(zkm::Endpoint peer) {
    if (state_ == State::Failed || state_ == State::Closed) return;
    if (FindPeer(peer)) return;
    // Channel numbers are given out in order and not reused: 0x4000, then 0x4001, and so on. Once
    // they run out the peer is not added, and SendTo returns false for it.
    if (nextChannel_ > turn::kLastChannel) return;
    Peer p;
    p.endpoint = peer;
    p.channel = nextChannel_++;
    peers_.push_back(p);
    if (state_ == State::Ready) PermitNow(peers_.back());
}

bool TurnClient::Permitted(zkm::Endpoint peer) const {
    const Peer* p = FindPeer(peer);
    return p && p->permitted;
}

// True means the bytes were handed to the transport, not that they arrived. A known peer is
// enough; the permission need not be confirmed yet.
bool TurnClient::SendTo(zkm::Endpoint peer, std::span<const uint8_t> bytes) {
    if (state_ != State::Ready) return false;
    const Peer* p = FindPeer(peer);
    if (!p) return false;
    bool tcp = transport_ == TurnTransport::Tcp;
    if (p->bound) {
        if (bytes.size() > turn::kMaxChannelData) return false;
        Emit(turn::EncodeChannelData(p->channel, bytes, tcp));
        return true;
    }
    // The 64 bytes leave room for the message header and the attributes around the payload.
    if (bytes.size() + 64 > turn::kMaxMessage) return false;
    turn::TransactionId id{};
    RAND_bytes(id.data(), static_cast<int>(id.size()));
    turn::Builder b(Method::Send, Class::Indication, id);
    b.AddAddress(turn::attr::XorPeerAddress, peer);
    b.Add(turn::attr::Data, bytes);
    // Indications get no answer, so this one is not put in pending_ and is not resent.
    Emit(b.Finish());
    return true;
}

void TurnClient::Close() {
    if (state_ == State::Ready) {
        pending_.clear();
        // Sent once: pending_ is cleared right after, so it is neither resent nor awaited. If it
        // is lost, the server drops the allocation when its lifetime runs out.
        SendRequest(Method::Refresh, {}, 0, 0);
    }
    pending_.clear();
    state_ = State::Closed;
}

// Final for this client, since Start acts only from Idle. Emptying pending_ also means that late
// answers match nothing.
void TurnClient::Fail(std::string why) {
    state_ = State::Failed;
    failure_ = std::move(why);
    pending_.clear();
}

// The pointer is good only until peers_ grows, so callers use it at once and do not keep it.
TurnClient::Peer* TurnClient::FindPeer(zkm::Endpoint e) {
    for (auto& p : peers_)
        if (p.endpoint == e) return &p;
    return nullptr;
}

const TurnClient::Peer* TurnClient::FindPeer(zkm::Endpoint e) const {
    for (const auto& p : peers_)
        if (p.endpoint == e) return &p;
    return nullptr;
}

}  // namespace rt
