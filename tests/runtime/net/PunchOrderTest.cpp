// What a device sends when the facilitator introduces it to a peer, datagram by datagram, on a
// port that records instead of sending: which endpoints are punched, how often, and with which
// time-to-live. The routers' side of it (that the short first punches open this device's own
// router and die before the peer's) is in tests/master/MasterNatTest.cpp.
#include <gtest/gtest.h>

#include <vector>

#include "master/MasterProtocol.h"
#include "runtime/net/MasterClient.h"

namespace {

using zkm::Endpoint;

struct RecordingPort final : rt::DatagramPort {
    struct Sent {
        Endpoint to;
        int ttl;  // 0: the socket's own
        bool punch;
    };
    std::vector<Sent> sent;
    Receiver receiver;
    uint32_t introNonce = 0;  // of the last introduction this device asked for

    bool Send(Endpoint to, std::span<const uint8_t> bytes) override { return Record(to, bytes, 0); }
    bool SendWithTtl(Endpoint to, std::span<const uint8_t> bytes, int ttl) override {
        return Record(to, bytes, ttl);
    }
    void SetReceiver(Receiver r) override { receiver = std::move(r); }
    uint16_t LocalPort() const override { return 26004; }

    bool Record(Endpoint to, std::span<const uint8_t> bytes, int ttl) {
        if (auto ask = zkm::DecodeClient(bytes)) {
            if (auto* intro = std::get_if<zkm::IntroRequestMsg>(&*ask)) introNonce = intro->nonce;
        }
        const auto m = zkm::DecodeServer(bytes);
        sent.push_back({to, ttl, m && std::holds_alternative<zkm::PunchMsg>(*m)});
        return true;
    }
    // The punches, in the order they went.
    std::vector<Sent> Punches() const {
        std::vector<Sent> out;
        for (const Sent& s : sent) {
            if (s.punch) out.push_back(s);
        }
        return out;
    }
};

constexpr Endpoint kMaster{0xcb007101, 23466};
constexpr Endpoint kFacilitator{0xcb007101, 50005};

struct Introduced {
    RecordingPort port;
    rt::MasterClient client;
    double now = 0;
    explicit Introduced(zkm::IntroductionMsg m)
        : client(
              port,
              [] {
                  rt::MasterClient::Settings s;
                  s.master = kMaster;
                  s.facilitator = kFacilitator;
                  s.lan = {{0x0a010002, 26004}};
                  return s;
              }(),
              m.toHost ? m.guid : 0x99) {
        client.Update(now);
        // A client takes only the introduction it asked for.
        if (!m.toHost) {
            client.RequestIntroduction(m.guid);
            m.nonce = port.introNonce;
        }
        const zkm::Bytes bytes = zkm::Encode(zkm::ServerMessage(m));
        client.HandleDatagram(kFacilitator, bytes);
    }
    // Runs the punching to its end (no answer ever comes).
    void RunOut() {
        for (int i = 0; i < 100; ++i) client.Update(now += 0.1);
    }
};

// The first rounds to a peer's public endpoints are short-lived, the rest are not, and a
// LAN meeting behind one router is never held back; every endpoint is punched once a round.
TEST(PunchOrder, FirstRoundsOpenOnlyTheOwnRouterAndEachEndpointIsPunchedOnceARound) {
    const Endpoint peerPublic{0xcb00710e, 26004};  // 203.0.113.14
    const Endpoint peerLan{0x0a040002, 26004};     // 10.4.0.2
    struct Case {
        const char* what;
        zkm::IntroductionMsg intro;
        std::vector<Endpoint> candidates;  // one round, in order
        std::vector<bool> opening;         // which of them go short-lived in the first rounds
    };
    const std::vector<Case> cases = {
        {"a host behind another router",
         {0x42, 7, true, peerPublic, {peerLan}, {0xcb00710b, 26004}},
         {peerPublic, peerLan},
         {true, true}},
        {"a public peer, whose address is its LAN endpoint too",
         {0x42, 7, false, peerPublic, {peerPublic}, {0xcb00710b, 26004}},
         {peerPublic},
         {true}},
        {"two devices behind one router",
         {0x42, 7, false, peerPublic, {peerLan}, {0xcb00710e, 40000}},
         {peerLan, peerPublic},
         {false, true}},
    };
    const rt::MasterClient::Settings defaults;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Introduced d(c.intro);
        d.RunOut();
        const auto punches = d.port.Punches();
        const size_t round = c.candidates.size();
        ASSERT_EQ(punches.size(), round * static_cast<size_t>(defaults.punchAttempts));
        for (size_t i = 0; i < punches.size(); ++i) {
            const size_t r = i / round, k = i % round;
            EXPECT_EQ(punches[i].to, c.candidates[k]) << "punch " << i;
            const bool shortLived =
                c.opening[k] && r < static_cast<size_t>(defaults.openingPunches);
            EXPECT_EQ(punches[i].ttl, shortLived ? defaults.openingTtl : 0) << "punch " << i;
        }
    }
}

}  // namespace
