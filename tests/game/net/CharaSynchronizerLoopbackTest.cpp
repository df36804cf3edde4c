// Two devices on loopback, each a bare engine with a real peer session and the real fighter
// template. The host's fighter is created over the network; the client's copy of it is told
// apart by name and colour on both screens, takes the owner's gauges at once and follows its
// walk about 0.1 s behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "game/fighter/CharacterMove.h"
#include "game/fighter/CharacterStatus.h"
#include "game/net/CharaSynchronizer.h"
#include "game/scenes/FighterTemplate.h"
#include "runtime/net/NetTestPeer.h"
#include "runtime/render/SkinnedBody.h"

namespace {

struct Sample {
    double time;
    float x;
};

// The x the owner had at network time `t`, from its record.
float OwnerXAt(const std::vector<Sample>& owner, double t) {
    auto it = std::lower_bound(owner.begin(), owner.end(), t,
                               [](const Sample& s, double v) { return s.time < v; });
    if (it == owner.begin()) return owner.front().x;
    if (it == owner.end()) return owner.back().x;
    const Sample& b = *it;
    const Sample& a = *(it - 1);
    const double f = b.time > a.time ? (t - a.time) / (b.time - a.time) : 0.0;
    return a.x + static_cast<float>(f) * (b.x - a.x);
}

rt::Color BodyColour(rt::GameObject& fighter) {
    auto* body = fighter.transform().GetChild(1)->gameObject().GetComponent<rt::SkinnedBody>();
    return body && body->material() ? body->material()->color : rt::Color{};
}

bool SameColour(rt::Color a, rt::Color b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

TEST(CharaSynchronizerLoopback, TheMirrorTakesGaugesAtOnceAndFollowsTheWalkATenthBehind) {
    nettest::TestPeer host, client;
    for (nettest::TestPeer* p : {&host, &client}) {
        fightertemplate::Register(*p->engine);
        fightertemplate::ConfigureLayers(p->scene());
        p->net->DeclareNetworkTemplate("OnPlayer", 1);
    }
    nettest::ConnectPair(host, client);
    ASSERT_TRUE(
        nettest::Pump({&host, &client}, [&] { return client.net->clock().samples() >= 4; }));

    rt::GameObject* mine =
        host.net->Instantiate(host.scene(), "OnPlayer", {-1, 0, 0}, rt::LookRotation({1, 0, 0}), 0);
    ASSERT_NE(mine, nullptr);
    ASSERT_TRUE(
        nettest::Pump({&host, &client}, [&] { return client.Objects("OnEnemy").size() == 1; }));
    rt::GameObject* copy = client.Objects("OnEnemy").front();

    // Each screen tells its own fighter from the other's.
    EXPECT_EQ(mine->name(), "OnPlayer");
    EXPECT_TRUE(SameColour(BodyColour(*mine), fightertemplate::kOwnColor));
    EXPECT_TRUE(SameColour(BodyColour(*copy), fightertemplate::kOtherColor));
    EXPECT_TRUE(host.Objects("OnEnemy").empty());
    auto* mirror = copy->GetComponent<CharaSynchronizer>();
    ASSERT_NE(mirror, nullptr);
    auto* view = copy->GetComponent<rt::NetworkView>();
    ASSERT_EQ(view->observed, mirror);
    EXPECT_FALSE(view->isMine);

    // The owner walks along x at a steady 1 unit a second, placed by hand on its own clock.
    mine->GetComponent<CharacterMove>()->SetEnabled(false);
    constexpr float kSpeed = 1.0f;
    const double start = host.net->NetworkTime();
    std::vector<Sample> owner, shown;
    auto* ownStatus = mine->GetComponent<CharacterStatus>();
    auto* copyStatus = copy->GetComponent<CharacterStatus>();
    bool gaugesSet = false;
    double gaugesAt = 0.0, gaugesSeen = 0.0;
    int seenMantal = 0, seenMove = 0;
    nettest::Pump(
        {&host, &client},
        [&] {
            const double hostNow = host.net->NetworkTime();
            const float x = -1.0f + kSpeed * static_cast<float>(hostNow - start);
            mine->transform().SetPosition({x, 0, 0});
            owner.push_back({hostNow, x});
            shown.push_back({client.net->NetworkTime(), copy->transform().position().x});
            if (!gaugesSet && hostNow - start > 0.6) {
                // Flags would start a fall or an attack, which halts the replay: the unit
                // tests cover them.
                ownStatus->HP = 37;
                ownStatus->Mantal = 21;
                ownStatus->Move = 9;
                gaugesSet = true;
                gaugesAt = hostNow;
            }
            if (gaugesSet && gaugesSeen == 0.0 && copyStatus->HP == 37) {
                gaugesSeen = client.net->NetworkTime();
                seenMantal = copyStatus->Mantal;
                seenMove = copyStatus->Move;
            }
            return hostNow - start > 1.5;
        },
        5.0);

    // Gauges follow with the next state, not 0.1 s later.
    ASSERT_GT(gaugesSeen, 0.0);
    EXPECT_LT(gaugesSeen - gaugesAt, 0.09);
    // The owner's refill (+1 a second) may tick between the write and the send.
    EXPECT_TRUE(seenMantal == 21 || seenMantal == 22) << seenMantal;
    EXPECT_TRUE(seenMove == 9 || seenMove == 10) << seenMove;

    // From 0.3 s on, the copy shows where the owner stood 0.1 s earlier on the shared clock.
    std::vector<double> delays, misses;
    for (const Sample& s : shown) {
        if (s.time - start < 0.3) continue;
        delays.push_back((OwnerXAt(owner, s.time) - s.x) / kSpeed);
        misses.push_back(std::abs(OwnerXAt(owner, s.time - 0.1) - s.x));
    }
    ASSERT_GT(delays.size(), 20u);
    std::sort(delays.begin(), delays.end());
    std::sort(misses.begin(), misses.end());
    EXPECT_NEAR(delays[delays.size() / 2], 0.1, 0.02);
    EXPECT_LT(misses[misses.size() / 2], 0.02);
    EXPECT_LT(misses[misses.size() * 9 / 10], 0.05);

    // The receiver's own measure agrees: about a tenth of a second of walk.
    const MirrorPositionError::Stats err = mirror->MirrorError();
    EXPECT_GT(err.count, 10);
    EXPECT_NEAR(err.mean, 0.1 * kSpeed, 0.03);
    // The owner measures nothing: it mirrors no one.
    EXPECT_EQ(mine->GetComponent<CharaSynchronizer>()->MirrorError().count, 0);
    EXPECT_EQ(mine->GetComponent<CharaSynchronizer>()->snapshotCount, 0);
}

}  // namespace
