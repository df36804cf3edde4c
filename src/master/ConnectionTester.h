#pragma once
// Tells a host what kind of address and router it sits behind, from what the master sees:
//  - the endpoint its test request arrives from, against the host's own addresses;
//  - whether the master's mapping check (sent by the host to the facilitator port) arrives
//    from the same public port (a router that keeps one mapping for every destination) or
//    from another (a symmetric router);
//  - which of three probes come back: one from a second port of the master's address, one
//    from the master's second address, and one unsolicited from the second address to the
//    host's game port.
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "master/MasterProtocol.h"

namespace zkm {

struct TestObservation {
    Endpoint seen;  // where the test request came from
    uint16_t gamePort = 0;
    std::vector<uint32_t> ownIps;  // the host's own addresses, as it reported them
    bool mappingSeen = false;
    uint16_t mappingPort = 0;  // the public port the mapping check came from
    bool secondPort = false, secondAddress = false, gamePortReached = false;
    bool probesFailed = false;  // the master could not send its probes
    bool haveSecondAddress = true;
    bool outsideAsked = false;  // the host said it sends a check to the outside endpoint too
    bool outsideSeen = false;
};

// The verdict from one test's observations.
TestResult DecideTest(const TestObservation& o);

class ConnectionTester {
  public:
    enum class ProbeFrom { SecondPort, SecondAddress };
    // Sends one probe; false when the socket refused it.
    using ProbeFn = std::function<bool(ProbeFrom, Endpoint, const ProbeMsg&)>;

    ConnectionTester(double window, bool haveSecondAddress, ProbeFn probe)
        : window_(window), haveSecondAddress_(haveSecondAddress), probe_(std::move(probe)) {}

    // A verified test request. Starts the test on the first request with a nonce and sends
    // the probes; every request returns the current result.
    TestResult Request(const TestRequestMsg& m, Endpoint from, double now);
    // False when no running test matches.
    bool ProbeAcked(const ProbeAckMsg& m, Endpoint from);
    bool MappingCheck(const MappingCheckMsg& m, Endpoint from);
    // A mapping check that reached the outside endpoint.
    bool OutsideCheck(const MappingCheckMsg& m, Endpoint from);
    // Settles tests whose window has passed and forgets old ones.
    void Tick(double now);
    size_t Running() const { return tests_.size(); }

  private:
    struct Test {
        TestObservation obs;
        double started = 0;
        uint64_t order = 0;  // tests started before have smaller numbers
        bool decided = false;
        TestResult result = TestResult::Undetermined;
    };
    using Table = std::unordered_map<uint64_t, Test>;
    static uint64_t Key(uint32_t ip, uint32_t nonce) { return (uint64_t{ip} << 32) | nonce; }
    static uint32_t IpOf(uint64_t key) { return static_cast<uint32_t>(key >> 32); }
    void Settle(Test& t, double now);
    // Makes room for a test from `ip`: its own oldest test goes when it holds its share,
    // otherwise, in a full table, the oldest test of the address holding the most.
    void MakeRoom(uint32_t ip);
    void Forget(Table::iterator it);

  public:
    static constexpr size_t kMaxTests = 1024;
    static constexpr size_t kMaxTestsPerIp = 8;

  private:
    static constexpr double kForgetAfter = 30.0;
    double window_;
    bool haveSecondAddress_;
    ProbeFn probe_;
    Table tests_;
    uint64_t nextOrder_ = 0;
    std::unordered_map<uint32_t, uint16_t> perIp_;
};

}  // namespace zkm
