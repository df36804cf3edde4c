/*
 * Keeps one slot per kind of request and sends each slot's message at once, then again from Update
 * until an answer closes the slot or its attempts run out. Received datagrams enter through
 * HandleDatagram and reach OnServerMessage, which closes slots, stores tokens, collects list pages
 * and starts punches. Update drives everything timed, including registration refreshes and punch
 * rounds, and the time it was last given, now_, dates whatever is sent between two calls. Tokens
 * are kept per destination and written into a message as it is sent, so a challenge only has to
 * store the new token and send the slot again.
 */
#include "runtime/net/MasterClient.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <random>
#include <type_traits>

namespace rt {

namespace {

// Zero is drawn again because introNonce_ and testNonce_ hold zero until a first request, so a
// real nonce always differs from that idle value.
uint32_t RandomNonce() {
    static std::random_device rd;
    uint32_t n = 0;
    while (n == 0) n = rd();
    return n;
}

}  // namespace

// Returns an empty list when the interfaces cannot be read. Addresses are turned to host byte
// order, so the top byte of a loopback address is 127.
std::vector<zkm::Endpoint> LocalEndpoints(uint16_t port) {
    std::vector<zkm::Endpoint> out, loopback;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // An interface without an address has a null ifa_addr, so that is tested before the family
        // is read.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        uint32_t ip = ntohl(reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
        ((ip >> 24) == 127 ? loopback : out).push_back({ip, port});
    }
    freeifaddrs(list);
    // Loopback goes last so that the cut below drops it before any address other machines could
    // use.
    out.insert(out.end(), loopback.begin(), loopback.end());
    if (out.size() > zkm::kMaxLanEndpoints) out.resize(zkm::kMaxLanEndpoints);
    return out;
}

MasterClient::MasterClient(DatagramPort& port, Settings settings, uint64_t guid)
    : port_(port), settings_(std::move(settings)), guid_(guid) {
    // The lambda holds this, so the port must outlive the client, and the destructor takes the
    // receiver off again.
    port_.SetReceiver([this](zkm::Endpoint from, std::span<const uint8_t> bytes) {
        return HandleDatagram(from, bytes);
    });
}

MasterClient::~MasterClient() { port_.SetReceiver(nullptr); }

// Returns a reference because the challenge handler assigns through it. An address that is neither
// the outside tester nor the facilitator falls to the master's token.
zkm::Token& MasterClient::TokenFor(zkm::Endpoint to) {
    // A testOutside_ with a zero ip means the tester has named no outside address yet, so it must
    // not match.
    if (to == testOutside_ && to.ip != 0) return outsideToken_;
    return to == settings_.facilitator ? facilitatorToken_ : masterToken_;
}

// Matches address and port exactly. Probes and punches are handled before this test, because they
// rightly come from other endpoints.
bool MasterClient::FromMaster(zkm::Endpoint from) const {
    return from == settings_.master || from == settings_.facilitator ||
           (from == testOutside_ && from.ip != 0);
}

// This check has no slot and so no timer of its own. It is repeated by each undetermined test
// result that names an outside address, and by a challenge from there.
void MasterClient::SendOutsideCheck() {
    port_.Send(
        testOutside_,
        zkm::Encode(zkm::ClientMessage(zkm::MappingCheckMsg{TokenFor(testOutside_), testNonce_})));
}

// Overwrites whatever the slot was asking before and sends at once. The message is taken by value,
// so a caller may pass the slot's own message, as SetRelayedEndpoint does.
void MasterClient::Start(Pending& p, zkm::ClientMessage msg, zkm::Endpoint to, int maxAttempts,
                         double interval) {
    p.active = true;
    p.msg = std::move(msg);
    p.to = to;
    p.attempts = 0;
    p.maxAttempts = maxAttempts;
    p.interval = interval;
    Send(p);
}

// Every send counts as an attempt, the first one and those after a challenge included. With 10
// attempts at 0.5 seconds, sends fall at 0, 0.5 and so on to 4.5, and Update gives up at 5.0.
void MasterClient::Send(Pending& p) {
    const zkm::Token& token = TokenFor(p.to);
    // The token is written at each send, not once in Start, so a repeat carries the one from the
    // latest challenge.
    std::visit([&token](auto& m) { m.token = token; }, p.msg);
    zkm::Bytes bytes = zkm::Encode(p.msg);
    port_.Send(p.to, bytes);
    ++p.attempts;
    p.nextSend = now_ + p.interval;
}

// Maps the kind named in a challenge to the slot that must be sent again. Null means the kind is
// not tracked, and Resend ignores it.
MasterClient::Pending* MasterClient::SlotFor(zkm::Kind kind) {
    switch (kind) {
        case zkm::Kind::Register:
            return &register_;
        case zkm::Kind::Unregister:
            return &unregister_;
        case zkm::Kind::ListRequest:
            return &list_;
        case zkm::Kind::IntroRequest:
            return &intro_;
        case zkm::Kind::TestRequest:
            return &test_;
        case zkm::Kind::MappingCheck:
            return &mapping_;
        default:
            return nullptr;
    }
}

void MasterClient::Resend(zkm::Kind kind) {
    Pending* p = SlotFor(kind);
    // A challenge for a request already answered or dropped finds its slot inactive and must not
    // revive it.
    if (p && p->active) Send(*p);
}

void MasterClient::RegisterHost(std::string_view gameType, std::string_view gameName,
                                std::string_view comment, uint16_t players) {
    zkm::RegisterMsg m;
    m.guid = guid_;
    m.players = players;
    m.gameType = gameType;
    m.gameName = gameName;
    m.comment = comment;
    m.lan = settings_.lan;
    m.relayed = relayed_;
    // Stops a pending unregister, whose repeats could otherwise reach the master after this
    // registration and undo it.
    unregister_.active = false;
    refreshing_ = true;
    Start(register_, m, settings_.master, settings_.maxAttempts, settings_.resendInterval);
}

// The new value is kept even when no registration is running, and the next RegisterHost picks it
// up.
void MasterClient::SetRelayedEndpoint(std::optional<zkm::Endpoint> relayed) {
    if (relayed == relayed_) return;
    relayed_ = relayed;
    auto* m = std::get_if<zkm::RegisterMsg>(&register_.msg);
    // The slot keeps its last RegisterMsg after UnregisterHost, so refreshing_ is what tells
    // whether a registration is still wanted.
    if (!m || !refreshing_) return;
    m->relayed = relayed_;
    Start(register_, *m, settings_.master, settings_.maxAttempts, settings_.resendInterval);
}

// Clearing refreshing_ stops Update from registering again, and closing the slot makes a late
// register acknowledgement count for nothing.
void MasterClient::UnregisterHost() {
    refreshing_ = false;
    registered_ = false;
    register_.active = false;
    Start(unregister_, zkm::UnregisterMsg{{}, guid_}, settings_.master, settings_.maxAttempts,
          settings_.resendInterval);
}

void MasterClient::RequestHostList(std::string_view gameType) {
    hostList_.clear();
    hostListReady_ = false;
    listGameType_ = gameType;
    AskListFrom(0);
}

// Each burst gets a new request id, so late pages of an earlier burst or list are told apart and
// dropped. The hosts already gathered stay.
void MasterClient::AskListFrom(uint64_t cursor) {
    pages_.clear();
    pagesTaken_ = 0;
    listCursor_ = cursor;
    ++listRequestId_;
    Start(list_,
          zkm::ListRequestMsg{{}, listRequestId_, listGameType_, cursor, settings_.listBurstPages},
          settings_.master, settings_.maxAttempts, settings_.resendInterval);
}

void MasterClient::TakeListPages() {
    // Pages are taken in order up to the first gap. With pages 0, 1 and 3 held, 0 and 1 are taken;
    // when 2 comes, 2 and 3 follow. A page is thus added to the list once, even if it arrives
    // twice.
    while (pagesTaken_ < pages_.size() && pages_[pagesTaken_]) {
        const zkm::ListPageMsg& p = *pages_[pagesTaken_++];
        hostList_.insert(hostList_.end(), p.hosts.begin(), p.hosts.end());
        if (!p.more) {
            hostListReady_ = true;
            list_.active = false;
            return;
        }
        // Moves with every page taken, so that a lost page makes the next request start right
        // after the last one kept.
        listCursor_ = p.next;
    }
    // A whole burst taken is progress: the next one starts with a fresh count of attempts.
    if (pagesTaken_ == pages_.size()) AskListFrom(listCursor_);
}

void MasterClient::RequestIntroduction(uint64_t hostGuid) {
    // The nonce stays the same over all repeats of this request, and an introduction with another
    // nonce is ignored on the joining side.
    introNonce_ = RandomNonce();
    Start(intro_, zkm::IntroRequestMsg{{}, hostGuid, introNonce_, settings_.lan},
          settings_.facilitator, settings_.maxAttempts, settings_.resendInterval);
}

void MasterClient::RequestConnectionTest(uint16_t gamePort) {
    testNonce_ = RandomNonce();
    testResult_ = zkm::TestResult::Undetermined;
    // The outside address and its token belong to one test only, so both are cleared before the
    // new test can be answered.
    testOutside_ = {};
    outsideToken_ = {};
    Start(test_, zkm::TestRequestMsg{{}, testNonce_, gamePort, settings_.lan}, settings_.master,
          settings_.testAttempts, settings_.testPollInterval);
    // The same socket's mapping as seen from a second port of the master tells it whether
    // the router keeps one mapping for all destinations.
    Start(mapping_, zkm::MappingCheckMsg{{}, testNonce_}, settings_.facilitator,
          settings_.testAttempts, settings_.testPollInterval);
}

// The clock must not run backwards, since every deadline is now plus an interval. Slots are served
// before the refresh check, so a registration that has just run out waits for its retry.
void MasterClient::Update(double now) {
    now_ = now;
    for (Pending* p : {&register_, &unregister_, &list_, &intro_, &test_, &mapping_}) {
        if (!p->active || now < p->nextSend) continue;
        // With no page taken, the same request goes out under its old id and pages held past the
        // gap still count. Once some are taken, the cursor has moved and a new id is needed.
        if (p == &list_ && pagesTaken_ > 0) {
            // A page of the burst was lost: ask again from the first one missing.
            pages_.clear();
            pagesTaken_ = 0;
            auto& ask = std::get<zkm::ListRequestMsg>(list_.msg);
            ask.requestId = ++listRequestId_;
            ask.cursor = listCursor_;
        }
        // Tested when a further send is due, so the last attempt still gets a full interval to be
        // answered.
        if (p->attempts >= p->maxAttempts) {
            p->active = false;
            if (p == &register_ && refreshing_) {
                registered_ = false;
                unanswered_ = true;
                // With the default settings an unreachable master gets 10 sends over 5 seconds, a
                // pause of 1 second, then 10 more.
                nextRefresh_ = now + settings_.retryInterval;
            }
            // Undetermined answers do not reset the count: 25 attempts at 0.2 seconds end the test
            // after about 5 seconds, or sooner when challenges cause extra sends.
            if (p == &test_ && testResult_ == zkm::TestResult::Undetermined) {
                testResult_ = zkm::TestResult::Error;
                mapping_.active = false;
            }
            continue;
        }
        Send(*p);
    }
    // A registration refreshes while the master answers, and is tried afresh while it does not.
    if (refreshing_ && now >= nextRefresh_ && !register_.active) {
        // The slot still holds the last message, destination and limits, so only the count is
        // reset. The acknowledgement or the give-up sets nextRefresh_ anew.
        register_.active = true;
        register_.attempts = 0;
        Send(register_);
        nextRefresh_ = now + settings_.refreshInterval;
    }
    for (PunchSession& s : punches_) {
        if (s.done || now < s.nextSend) continue;
        // One round goes to every candidate, so 30 attempts at 0.1 seconds mean 30 punches to each
        // and a failure after about 3 seconds.
        if (s.attempts >= settings_.punchAttempts) {
            FinishPunch(s, false, {});
            continue;
        }
        // Wrapped as a ServerMessage because the peer reads it with DecodeServer, like the
        // master's own messages.
        zkm::Bytes b = zkm::Encode(zkm::ServerMessage(zkm::PunchMsg{s.nonce, s.asHost}));
        const bool opening = s.attempts < settings_.openingPunches;
        for (size_t i = 0; i < s.candidates.size(); ++i) {
            // Behind different routers lanCount is 0, so in the opening rounds the peer's LAN
            // endpoints get the short time-to-live too.
            if (opening && i >= s.lanCount) {
                port_.SendWithTtl(s.candidates[i], b, settings_.openingTtl);
            } else {
                port_.Send(s.candidates[i], b);
            }
        }
        ++s.attempts;
        s.nextSend = now + settings_.punchInterval;
    }
}

bool MasterClient::HandleDatagram(zkm::Endpoint from, std::span<const uint8_t> bytes) {
    // False leaves the datagram to the transport, which shares the socket.
    if (!zkm::PeekKind(bytes)) return false;
    // Everything carrying our magic is ours, well-formed or not: the transport never sees it.
    if (auto msg = zkm::DecodeServer(bytes)) OnServerMessage(from, *msg);
    return true;
}

void MasterClient::OnServerMessage(zkm::Endpoint from, const zkm::ServerMessage& msg) {
    std::visit(
        [&](const auto& m) {
            using T = std::decay_t<decltype(m)>;
            // Accepted by its nonce and not by its sender. Once the test has a result, probes are
            // no longer answered.
            if constexpr (std::is_same_v<T, zkm::ProbeMsg>) {
                // Probes come from the tester's other port and address; the answer goes back
                // through the master's own port.
                if (m.nonce != testNonce_ || testResult_ != zkm::TestResult::Undetermined) return;
                zkm::ProbeAckMsg ack{masterToken_, m.nonce, m.probe};
                port_.Send(settings_.master, zkm::Encode(zkm::ClientMessage(ack)));
            } else if constexpr (std::is_same_v<T, zkm::PunchMsg>) {
                // The loop does not stop at a match, since a device that is both host and client
                // of one meeting has two sessions with the same nonce.
                for (PunchSession& s : punches_) {
                    if (s.nonce != m.nonce) continue;
                    // Answered even when the session is done, because the peer may have missed the
                    // first acknowledgement. It goes to the address the punch came from, which a
                    // router may have made different from every candidate.
                    port_.Send(from, zkm::Encode(zkm::ServerMessage(zkm::PunchAckMsg{m.nonce})));
                    if (!s.done) FinishPunch(s, true, from);
                }
            } else if constexpr (std::is_same_v<T, zkm::PunchAckMsg>) {
                for (PunchSession& s : punches_) {
                    if (s.nonce == m.nonce && !s.done) FinishPunch(s, true, from);
                }
            } else {
                if (!FromMaster(from)) return;
                if constexpr (std::is_same_v<T, zkm::ChallengeMsg>) {
                    // The token is stored under the sender before anything is sent again, or the
                    // repeat would carry the old one.
                    TokenFor(from) = m.token;
                    if (from == testOutside_) {
                        if (test_.active) SendOutsideCheck();
                        return;
                    }
                    Resend(m.answering);
                } else if constexpr (std::is_same_v<T, zkm::RegisterAckMsg>) {
                    // An acknowledgement that comes after UnregisterHost, or a second time, finds
                    // the slot inactive and changes nothing.
                    if (m.guid != guid_ || !register_.active) return;
                    register_.active = false;
                    registerStatus_ = m.status;
                    // A status other than Ok leaves the host unregistered, yet refreshing_ stays
                    // set, so the master is asked again after refreshInterval.
                    registered_ = m.status == zkm::RegisterStatus::Ok;
                    unanswered_ = false;
                    nextRefresh_ = now_ + settings_.refreshInterval;
                } else if constexpr (std::is_same_v<T, zkm::UnregisterAckMsg>) {
                    if (m.guid == guid_) unregister_.active = false;
                } else if constexpr (std::is_same_v<T, zkm::ListPageMsg>) {
                    if (m.requestId != listRequestId_ || hostListReady_) return;
                    // A repeated request may be answered from a list that changed meanwhile.
                    if (pages_.size() != m.pageCount && pagesTaken_ == 0) pages_.clear();
                    if (pages_.empty()) pages_.resize(m.pageCount);
                    // Once pages are taken, a burst of another size cannot be mixed in. The page
                    // is dropped, and Update asks again from listCursor_.
                    if (pages_.size() != m.pageCount) return;
                    pages_[m.page] = m;
                    TakeListPages();
                } else if constexpr (std::is_same_v<T, zkm::IntroductionMsg>) {
                    // The joining side is matched by its nonce. The host asked for nothing, so it
                    // is matched by its guid.
                    if (!m.toHost) {
                        if (m.nonce != introNonce_) return;
                        intro_.active = false;
                    } else if (m.guid != guid_) {
                        return;
                    }
                    // Called for repeated introductions as well, while StartPunch drops those, so
                    // the callback must bear being called twice for one meeting.
                    if (onIntroduction) onIntroduction(m);
                    StartPunch(m);
                } else if constexpr (std::is_same_v<T, zkm::RelayGrantMsg>) {
                    turn_ = ToTurnCredentials(m.credentials);
                } else if constexpr (std::is_same_v<T, zkm::TestResultMsg>) {
                    if (m.nonce != testNonce_ || !test_.active) return;
                    if (m.outside.ip != 0 && m.result == zkm::TestResult::Undetermined) {
                        // The tester names an address a network open only to the master does
                        // not reach: the check goes there too, and the repeats say so.
                        auto& ask = std::get<zkm::TestRequestMsg>(test_.msg);
                        // Done once per test. The changed request is sent now instead of at the
                        // next poll, and that send counts as an attempt.
                        if (!ask.checksOutside) {
                            ask.checksOutside = true;
                            testOutside_ = m.outside;
                            // The same mapping carries the same token; a new one is challenged.
                            outsideToken_ = masterToken_;
                            Send(test_);
                        }
                        SendOutsideCheck();
                    }
                    testResult_ = m.result;
                    if (m.result != zkm::TestResult::Undetermined) {
                        test_.active = false;
                        mapping_.active = false;
                    }
                }
            }
        },
        msg);
}

// Builds the candidate list in punching order and sends the first round at once. It adds to
// punches_, so it must not be called from inside a loop over it.
void MasterClient::StartPunch(const zkm::IntroductionMsg& m) {
    for (const PunchSession& s : punches_) {
        if (s.nonce == m.nonce && s.asHost == m.toHost) return;  // a re-sent introduction
    }
    PunchSession s;
    s.nonce = m.nonce;
    s.hostGuid = m.guid;
    s.asHost = m.toHost;
    // Behind one public address the routers' own mappings are no use: meet on the LAN.
    bool sameRouter = m.peerPublic.ip == m.yourPublic.ip;
    // With one shared router, LAN endpoints A and B and public endpoint P give A, B, P and a
    // lanCount of 2. Otherwise the order is P, A, B and lanCount is 0.
    if (sameRouter) s.candidates = m.peerLan;
    s.lanCount = s.candidates.size();
    s.candidates.push_back(m.peerPublic);
    if (!sameRouter) {
        s.lanCount = 0;
        s.candidates.insert(s.candidates.end(), m.peerLan.begin(), m.peerLan.end());
    }
    // A public peer's own address is among its LAN endpoints too: punch each endpoint once.
    std::vector<zkm::Endpoint> unique;
    size_t lanKept = 0;
    for (size_t i = 0; i < s.candidates.size(); ++i) {
        if (std::find(unique.begin(), unique.end(), s.candidates[i]) != unique.end()) continue;
        unique.push_back(s.candidates[i]);
        // Keeps lanCount true after duplicates go. On a shared router A, B, B becomes A, B and the
        // count stays 2, because the dropped B stood past the LAN part.
        if (i < s.lanCount) ++lanKept;
    }
    s.candidates = std::move(unique);
    s.lanCount = lanKept;
    s.nextSend = now_;
    // Only a handful of meetings matter at once; drop finished ones first.
    if (punches_.size() >= 8) {
        auto done =
            std::find_if(punches_.begin(), punches_.end(), [](const auto& p) { return p.done; });
        // With none finished, the oldest session is dropped, and onPunch is not called for it.
        punches_.erase(done != punches_.end() ? done : punches_.begin());
    }
    punches_.push_back(std::move(s));
    // The session is due at now_, so this sends its first round without waiting for the next
    // frame.
    Update(now_);
}

// Marks the session done before the callback, so it reports once. Callers are looping over
// punches_, so onPunch must not start a session or destroy this client.
void MasterClient::FinishPunch(PunchSession& s, bool ok, zkm::Endpoint peer) {
    s.done = true;
    PunchResult r;
    r.nonce = s.nonce;
    r.hostGuid = s.hostGuid;
    r.ok = ok;
    r.asHost = s.asHost;
    r.peer = peer;
    // Only the first lanCount candidates are searched, so between different routers viaLan is
    // false even when a LAN endpoint answered.
    r.viaLan =
        ok && std::find(s.candidates.begin(), s.candidates.begin() + static_cast<long>(s.lanCount),
                        peer) != s.candidates.begin() + static_cast<long>(s.lanCount);
    if (onPunch) onPunch(r);
}

}  // namespace rt
