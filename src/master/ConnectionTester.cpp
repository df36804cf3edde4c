/*
 * Finds out how well a host can be reached from outside, by sending it probes and noting which
 * answers come back. Request opens a test for a sender address and nonce, the three answer methods
 * mark what arrived, and Settle turns the marks into a result through DecideTest once enough is
 * known or time is up. Sending the same request again is how a host reads its result. `tests_` and
 * the per-address counts in `perIp_` must change together, which Request and Forget see to.
 */
#include "master/ConnectionTester.h"

#include <algorithm>

namespace zkm {

// The order of the cases matters, since the first match wins: failures, then a private sender,
// then a reachable game port, then hosts without address translation, and only then the kinds of
// router.
TestResult DecideTest(const TestObservation& o) {
    if (o.probesFailed || o.gamePort == 0) return TestResult::Error;
    // The master's own addresses hear the host, an address it does not normally talk to does
    // not: UDP is let out to the master alone, which no kind of router explains. Punching
    // cannot work from such a network whatever its router does.
    if (o.outsideAsked && o.mappingSeen && !o.outsideSeen) return TestResult::Error;
    // The host is behind a translator when the address its request came from is not among the
    // addresses it listed itself. The mapping is stable when both messages arrive from one port:
    // 40000 and 40000 is stable, 40000 and 40001 is not.
    bool translated = std::find(o.ownIps.begin(), o.ownIps.end(), o.seen.ip) == o.ownIps.end();
    bool stableMapping = o.mappingSeen && o.mappingPort == o.seen.port;
    if (IsPrivateIp(o.seen.ip)) {
        // The master itself sits on a private network with the host: whether the internet
        // can reach the host is unknowable; say whether punching between peers can work.
        bool anyProbe = o.secondPort || o.secondAddress || o.gamePortReached;
        return stableMapping && anyProbe ? TestResult::PrivateWithPunchThrough
                                         : TestResult::PrivateNoPunchThrough;
    }
    if (o.gamePortReached && o.haveSecondAddress) return TestResult::PublicReachable;
    if (!translated) {
        // No router in between. A request from the game port itself means the server runs
        // and something in front of it drops strangers; from another port, no server runs.
        return o.seen.port == o.gamePort ? TestResult::PublicPortBlocked
                                         : TestResult::PublicNoServer;
    }
    if (!stableMapping) {
        return o.mappingSeen ? TestResult::LimitedSymmetric : TestResult::LimitedPortRestricted;
    }
    // The stronger evidence is tested first: an answer to another address outranks an answer to
    // another port.
    if (o.secondAddress) return TestResult::PunchThroughFullCone;
    if (o.secondPort) return TestResult::PunchThroughAddressRestricted;
    return TestResult::LimitedPortRestricted;
}

TestResult ConnectionTester::Request(const TestRequestMsg& m, Endpoint from, double now) {
    uint64_t key = Key(from.ip, m.nonce);
    auto it = tests_.find(key);
    // A repeat sends no new probes and only reports the state. `outsideAsked` can be switched on
    // by a repeat but never off.
    if (it != tests_.end()) {
        it->second.obs.outsideAsked = it->second.obs.outsideAsked || m.checksOutside;
        Settle(it->second, now);
        return it->second.result;
    }
    // Room is made before the new test is counted, so that neither limit is exceeded by one.
    MakeRoom(from.ip);
    Test t;
    t.started = now;
    t.order = nextOrder_++;
    t.obs.seen = from;
    t.obs.gamePort = m.gamePort;
    t.obs.haveSecondAddress = haveSecondAddress_;
    t.obs.outsideAsked = m.checksOutside;
    for (const auto& e : m.lan) t.obs.ownIps.push_back(e.ip);
    bool sent = probe_(ProbeFrom::SecondPort, from, {m.nonce, ProbeKind::SecondPort});
    // The call stands before `&& sent` on purpose: with the operands swapped, one failed send
    // would keep the later probes from being sent.
    sent = probe_(ProbeFrom::SecondAddress, from, {m.nonce, ProbeKind::SecondAddress}) && sent;
    if (m.gamePort != 0) {
        sent = probe_(ProbeFrom::SecondAddress, {from.ip, m.gamePort},
                      {m.nonce, ProbeKind::GamePort}) &&
               sent;
    }
    t.obs.probesFailed = !sent;
    ++perIp_[from.ip];
    auto& placed = tests_.emplace(key, std::move(t)).first->second;
    // Settling at once lets a failed send be answered with Error in this very reply.
    Settle(placed, now);
    return placed.result;
}

// Counts that reach zero are erased, so each address in `perIp_` still has a test for MakeRoom to
// find.
void ConnectionTester::Forget(Table::iterator it) {
    auto c = perIp_.find(IpOf(it->first));
    if (c != perIp_.end() && --c->second == 0) perIp_.erase(c);
    tests_.erase(it);
}

// An address at its own limit loses its oldest test. Otherwise nothing happens until the table is
// full, and then the address with the most tests pays: with A holding 5 and B holding 1, a
// newcomer pushes out A's oldest.
void ConnectionTester::MakeRoom(uint32_t ip) {
    auto held = perIp_.find(ip);
    uint32_t victim = ip;
    if (held == perIp_.end() || held->second < kMaxTestsPerIp) {
        if (tests_.size() < kMaxTests) return;
        uint16_t most = 0;
        for (const auto& [addr, count] : perIp_) {
            if (count > most) {
                most = count;
                victim = addr;
            }
        }
    }
    auto oldest = tests_.end();
    // Age is judged by `order`, which differs for each test, whereas two tests may share a start
    // time.
    for (auto it = tests_.begin(); it != tests_.end(); ++it) {
        if (IpOf(it->first) == victim &&
            (oldest == tests_.end() || it->second.order < oldest->second.order)) {
            oldest = it;
        }
    }
    if (oldest != tests_.end()) Forget(oldest);
}

// The key contains the sender's address, so an answer from elsewhere finds no test. False means
// unknown or already decided; a result does not change afterwards.
bool ConnectionTester::ProbeAcked(const ProbeAckMsg& m, Endpoint from) {
    auto it = tests_.find(Key(from.ip, m.nonce));
    if (it == tests_.end() || it->second.decided) return false;
    TestObservation& o = it->second.obs;
    switch (m.probe) {
        case ProbeKind::SecondPort:
            o.secondPort = true;
            break;
        case ProbeKind::SecondAddress:
            o.secondAddress = true;
            break;
        case ProbeKind::GamePort:
            o.gamePortReached = true;
            break;
    }
    return true;
}

bool ConnectionTester::MappingCheck(const MappingCheckMsg& m, Endpoint from) {
    auto it = tests_.find(Key(from.ip, m.nonce));
    if (it == tests_.end() || it->second.decided) return false;
    it->second.obs.mappingSeen = true;
    // The port is kept as the master sees it, for DecideTest to compare with the request's port.
    it->second.obs.mappingPort = from.port;
    return true;
}

bool ConnectionTester::OutsideCheck(const MappingCheckMsg& m, Endpoint from) {
    auto it = tests_.find(Key(from.ip, m.nonce));
    if (it == tests_.end() || it->second.decided) return false;
    it->second.obs.outsideSeen = true;
    return true;
}

void ConnectionTester::Settle(Test& t, double now) {
    if (t.decided) return;
    const TestObservation& o = t.obs;
    // A game port of 0 and an outside check nobody asked for are not waited for. If anything else
    // is missing the test runs its full window, because silence is evidence too: started at 10
    // with a window of 5, it settles at the first call from 15 on.
    bool everything = o.mappingSeen && o.secondPort && o.secondAddress &&
                      (o.gamePortReached || o.gamePort == 0) && (o.outsideSeen || !o.outsideAsked);
    if (o.probesFailed || everything || now - t.started >= window_) {
        t.result = DecideTest(o);
        t.decided = true;
    }
}

void ConnectionTester::Tick(double now) {
    for (auto it = tests_.begin(); it != tests_.end();) {
        Settle(it->second, now);
        // Forget erases the entry, so the next position is taken beforehand.
        auto next = std::next(it);
        if (now - it->second.started > kForgetAfter) Forget(it);
        it = next;
    }
}

}  // namespace zkm
