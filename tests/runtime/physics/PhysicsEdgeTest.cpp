// Physics at its edges: bodies on one spot, standing on slopes, overlaps that start or end
// without anything moving, and values that are not numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

#include "PhysicsTestScene.h"
#include "runtime/core/Log.h"

namespace physics_test {
namespace {

class PhysicsEdges : public PhysicsScene {
  protected:
    rt::CharacterController& Walker(const std::string& name, rt::Vector3 pos, rt::Vector3 step,
                                    std::string_view layer = "Player") {
        rt::GameObject& g = scene().CreateObject(name);
        g.transform().SetPosition(pos);
        g.SetLayer(Layer(layer));
        auto& cc = g.AddComponent<rt::CharacterController>();
        g.AddComponent<Mover>().step = step;
        return cc;
    }
    static rt::Vector3 Pos(const rt::Component& c) { return c.transform().position(); }
    static float Horizontal(rt::Vector3 v) { return std::hypot(v.x, v.z); }
};

// --- two bodies on one spot ------------------------------------------------------------------

struct OneSpot {
    const char* name;
    rt::Vector3 stepA, stepB;  // per fixed step; a small drop keeps both on the floor
};
void PrintTo(const OneSpot& c, std::ostream* os) { *os << c.name; }

class PhysicsOneSpot : public PhysicsEdges, public ::testing::WithParamInterface<OneSpot> {};

// Capsules sharing a centre have no direction that leads out; none may count as leading in.
TEST_P(PhysicsOneSpot, TwoControllersOnOneSpotWalkApart) {
    Floor();
    auto& a = Walker("A", {1.0f, 0.0f, 1.0f}, GetParam().stepA);
    auto& b = Walker("B", {1.0f, 0.0f, 1.0f}, GetParam().stepB, "Enemy");
    Step(30);
    const rt::Vector3 start(1.0f, 0.0f, 1.0f);
    EXPECT_GT(Horizontal(Pos(a) - start), 0.5f) << "A is stuck";
    EXPECT_GE(Horizontal(Pos(a) - Pos(b)), a.radius + b.radius - 1e-3f) << "still inside";
    if (Horizontal(GetParam().stepB) > 0.0f) {
        EXPECT_GT(Horizontal(Pos(b) - start), 0.5f) << "B is stuck";
    }
}

INSTANTIATE_TEST_SUITE_P(
    , PhysicsOneSpot,
    ::testing::Values(OneSpot{"Opposite", {0.05f, -0.05f, 0.0f}, {-0.05f, -0.05f, 0.0f}},
                      OneSpot{"SameWay", {0.05f, -0.05f, 0.0f}, {0.05f, -0.05f, 0.0f}},
                      OneSpot{"Crosswise", {0.05f, -0.05f, 0.0f}, {0.0f, -0.05f, 0.05f}},
                      OneSpot{"OneStandsStill", {0.0f, -0.05f, -0.05f}, {0.0f, -0.05f, 0.0f}}),
    [](const ::testing::TestParamInfo<OneSpot>& info) { return std::string(info.param.name); });

// --- slopes ----------------------------------------------------------------------------------

struct Slope {
    const char* name;
    float degrees;
    rt::Vector3 step;   // per fixed step: the locomotion's snap plus a walk, if any
    float driftAtMost;  // horizontal distance after one second, at most
    float driftAtLeast;
};
void PrintTo(const Slope& c, std::ostream* os) { *os << c.name; }

class PhysicsSlopes : public PhysicsEdges, public ::testing::WithParamInterface<Slope> {
  protected:
    // A wide slab whose top is the plane y = x tan(angle) through the origin, rising toward +x.
    void BuildSlope(float degrees) {
        const float r = glm::radians(degrees);
        const rt::Vector3 normal(-std::sin(r), std::cos(r), 0.0f);
        Box("Slope", -0.5f * normal, {40.0f, 1.0f, 40.0f}, "Ground",
            rt::EulerDegrees(0.0f, 0.0f, degrees));
    }
};

TEST_P(PhysicsSlopes, StandsOnWalkableGroundAndSlidesOffSteepGround) {
    const Slope& c = GetParam();
    BuildSlope(c.degrees);
    const float x = 2.0f;
    const float r = glm::radians(c.degrees);
    // Where the capsule's round bottom (radius 0.3, its centre 0.3 above the feet) touches
    // the plane; start a little above that.
    const float resting = x * std::tan(r) + 0.3f * (1.0f / std::cos(r) - 1.0f);
    auto& cc = Walker("P", {x, resting + 0.05f, 0.0f}, {0.0f, -0.05f, 0.0f});
    Step(10);  // lands
    ASSERT_TRUE(cc.isGrounded() || c.driftAtLeast > 0.0f);
    cc.GetComponent<Mover>()->step = c.step;
    const rt::Vector3 before = Pos(cc);
    Step(50);  // one second
    const float drift = Horizontal(Pos(cc) - before);
    EXPECT_LE(drift, c.driftAtMost);
    EXPECT_GE(drift, c.driftAtLeast);
    if (c.driftAtLeast == 0.0f) {
        EXPECT_TRUE(cc.isGrounded());
        EXPECT_LT(glm::length(cc.velocity()), 0.01f) << "at rest";
    }
}

INSTANTIATE_TEST_SUITE_P(
    , PhysicsSlopes,
    ::testing::Values(
        // A fighter at rest presses down by the full ground snap every step. On the flat the
        // contact normal is a few 1e-6 off straight up; that must not walk it either.
        Slope{"StandsOnTheFlat", 0.0f, {0.0f, -1.0f, 0.0f}, 1e-5f, 0.0f},
        Slope{"StandsOnFiveDegrees", 5.0f, {0.0f, -1.0f, 0.0f}, 1e-3f, 0.0f},
        Slope{"StandsOnTenDegrees", 10.0f, {0.0f, -1.0f, 0.0f}, 1e-3f, 0.0f},
        Slope{"StandsOnFortyDegrees", 40.0f, {0.0f, -1.0f, 0.0f}, 1e-3f, 0.0f},
        // 0.1 m a step for 50 steps: up the slope it keeps nearly all of it.
        Slope{"WalksUpTenDegrees", 10.0f, {0.1f, -1.0f, 0.0f}, 5.0f, 4.6f},
        Slope{"WalksDownTenDegrees", 10.0f, {-0.1f, -1.0f, 0.0f}, 5.0f, 4.6f},
        Slope{"SlidesOffSeventyDegrees", 70.0f, {0.0f, -1.0f, 0.0f}, 100.0f, 1.0f}),
    [](const ::testing::TestParamInfo<Slope>& info) { return std::string(info.param.name); });

// --- overlaps that start or end without motion -------------------------------------------------

// Neither volume moves and neither belongs to a body: both are sleeping scenery to Bullet.
class PhysicsStillOverlaps : public PhysicsEdges {
  protected:
    // A trigger box at the origin and a solid box at x = 1 (their faces meet at x = 0.5 +- the
    // sizes below).
    void SetUp() override {
        trigger = &Box("Trigger", {0.0f, 5.0f, 0.0f}, {0.8f, 1.0f, 1.0f});
        trigger->isTrigger = true;
        log = &trigger->gameObject().AddComponent<ContactLog>();
        solid = &Box("Solid", {1.0f, 5.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, "UI");
        Step(3);
    }
    int Enters() const { return log->Count("enter", "Solid"); }
    int Stays() const { return log->Count("stay", "Solid"); }
    int Exits() const { return log->Count("exit", "Solid"); }

    rt::BoxCollider* trigger = nullptr;
    rt::BoxCollider* solid = nullptr;
    ContactLog* log = nullptr;
};

TEST_F(PhysicsStillOverlaps, GrowingIntoAStillVolumeEntersAndShrinkingEndsOnlyWhenApart) {
    ASSERT_TRUE(log->events.empty());
    trigger->size = {1.6f, 1.0f, 1.0f};  // reaches x = 0.8, into the solid's 0.5
    Step();
    EXPECT_EQ(Enters(), 1);
    trigger->size = {1.2f, 1.0f, 1.0f};  // smaller, still in
    Step(2);
    EXPECT_EQ(Exits(), 0) << "a shrunken volume that still overlaps";
    EXPECT_EQ(Stays(), 2);
    trigger->size = {0.8f, 1.0f, 1.0f};
    Step();
    EXPECT_EQ(Exits(), 1);
    Step(2);
    EXPECT_EQ(Enters() + Exits(), 2);
    EXPECT_EQ(Stays(), 2);
}

TEST_F(PhysicsStillOverlaps, ALayerChangeStartsAndEndsTheOverlap) {
    trigger->size = {1.6f, 1.0f, 1.0f};
    world().SetLayerCollision(Layer("Default"), Layer("UI"), false);
    Step(2);
    ASSERT_EQ(Enters(), 0);
    solid->gameObject().SetLayer(Layer("Default"));
    Step();
    EXPECT_EQ(Enters(), 1);
    solid->gameObject().SetLayer(Layer("UI"));
    Step();
    EXPECT_EQ(Exits(), 1);
}

TEST_F(PhysicsStillOverlaps, ALayerTableChangeStartsAndEndsTheOverlap) {
    world().SetLayerCollision(Layer("Default"), Layer("UI"), false);
    trigger->size = {1.6f, 1.0f, 1.0f};
    Step(2);
    ASSERT_EQ(Enters(), 0);
    world().SetLayerCollision(Layer("Default"), Layer("UI"), true);
    Step();
    EXPECT_EQ(Enters(), 1);
    Step();
    EXPECT_EQ(Stays(), 1);
    world().SetLayerCollision(Layer("UI"), Layer("Default"), false);
    Step();
    EXPECT_EQ(Exits(), 1);
}

TEST_F(PhysicsStillOverlaps, TurningATriggerOnStartsTheOverlap) {
    // Two still solids overlap and report nothing; one becomes a trigger.
    trigger->isTrigger = false;
    trigger->size = {1.6f, 1.0f, 1.0f};
    Step(2);
    ASSERT_TRUE(log->events.empty());
    trigger->isTrigger = true;
    Step();
    EXPECT_EQ(Enters(), 1);
    trigger->isTrigger = false;
    Step();
    EXPECT_EQ(Exits(), 1);
}

// A simulated box that has come to rest on the floor and fallen asleep, beside a still trigger.
TEST_F(PhysicsStillOverlaps, ASleepingBodyIsFoundByALayerOrSizeChange) {
    Floor();
    rt::GameObject& crate = scene().CreateObject("Crate");
    crate.transform().SetPosition({3.0f, 0.5f, 0.0f});
    crate.SetLayer(Layer("UI"));
    crate.AddComponent<rt::BoxCollider>();
    auto& body = crate.AddComponent<rt::Rigidbody>();
    auto& zone = Box("Zone", {3.0f, 0.5f, 1.2f}, {1.0f, 1.0f, 1.0f});
    zone.isTrigger = true;
    auto& zoneLog = zone.gameObject().AddComponent<ContactLog>();
    world().SetLayerCollision(Layer("Default"), Layer("UI"), false);
    for (int i = 0; i < 400 && !body.IsSleeping(); ++i) Step();
    ASSERT_TRUE(body.IsSleeping());

    zone.size = {1.0f, 1.0f, 1.6f};  // reaches z = 0.4, into the crate's 0.5
    Step(2);
    ASSERT_EQ(zoneLog.Count("enter", "Crate"), 0) << "layers switched off";
    crate.SetLayer(Layer("Default"));
    Step();
    EXPECT_EQ(zoneLog.Count("enter", "Crate"), 1);
    crate.SetLayer(Layer("UI"));
    Step();
    EXPECT_EQ(zoneLog.Count("exit", "Crate"), 1);

    // Asleep again, then its own collider grows into the zone's layer-free neighbour.
    for (int i = 0; i < 400 && !body.IsSleeping(); ++i) Step();
    ASSERT_TRUE(body.IsSleeping());
    auto& pad = Box("Pad", {3.0f, 0.5f, -1.3f}, {1.0f, 1.0f, 1.0f}, "UI");
    pad.isTrigger = true;
    auto& padLog = pad.gameObject().AddComponent<ContactLog>();
    Step(2);
    for (int i = 0; i < 400 && !body.IsSleeping(); ++i) Step();
    ASSERT_TRUE(body.IsSleeping());
    ASSERT_EQ(padLog.Count("enter", "Crate"), 0);
    crate.GetComponent<rt::BoxCollider>()->size = {1.0f, 1.0f, 1.8f};  // reaches z = -0.9
    Step();
    EXPECT_EQ(padLog.Count("enter", "Crate"), 1);
}

// --- values that are not numbers ------------------------------------------------------------

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct BadValue {
    const char* name;
    void (*apply)(rt::GameObject& walker, rt::GameObject& ball);
    const char* logStart;  // the refusal's log line begins so
};
void PrintTo(const BadValue& c, std::ostream* os) { *os << c.name; }

class PhysicsBadValues : public PhysicsEdges, public ::testing::WithParamInterface<BadValue> {
  protected:
    void SetUp() override { rt::Log::StartCapture(); }
    void TearDown() override { rt::Log::StopCapture(); }
};

TEST_P(PhysicsBadValues, AreRefusedAtTheEdgeWithALogLineAndNothingSticks) {
    Floor();
    auto& cc = Walker("Walker", {0.0f, 0.0f, 0.0f}, {0.0f, -0.05f, 0.0f});
    rt::GameObject& ball = scene().CreateObject("Ball");
    ball.transform().SetPosition({3.0f, 0.5f, 0.0f});
    ball.AddComponent<rt::SphereCollider>().radius = 0.5f;
    auto& body = ball.AddComponent<rt::Rigidbody>();
    Step(5);
    const rt::Vector3 walkerAt = Pos(cc);

    GetParam().apply(cc.gameObject(), ball);
    Step(20);
    for (const rt::GameObject* g : {&cc.gameObject(), &ball}) {
        EXPECT_TRUE(rt::IsFinite(g->transform().position())) << g->name();
        EXPECT_TRUE(rt::IsFinite(g->transform().localPosition())) << g->name();
    }
    EXPECT_TRUE(rt::IsFinite(body.velocity()));
    EXPECT_NEAR(glm::distance(Pos(cc), walkerAt), 0.0f, 1e-3f) << "the walker stayed put";
    EXPECT_NEAR(ball.transform().position().y, 0.5f, 0.01f) << "the ball rests on the floor";
    int refusals = 0;
    for (const auto& line : rt::Log::Captured()) {
        refusals += line.rfind(GetParam().logStart, 0) == 0 ? 1 : 0;
    }
    EXPECT_GE(refusals, 1);

    // A good move afterwards still works.
    cc.Move({0.5f, 0.0f, 0.0f});
    EXPECT_NEAR(Pos(cc).x, walkerAt.x + 0.5f, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(
    , PhysicsBadValues,
    ::testing::Values(
        BadValue{"NaNMove",
                 [](rt::GameObject& w, rt::GameObject&) {
                     w.GetComponent<rt::CharacterController>()->Move({kNaN, 0.0f, 0.0f});
                 },
                 "CharacterController.Move refused"},
        BadValue{"InfiniteMoveEveryStep",
                 [](rt::GameObject& w, rt::GameObject&) {
                     w.GetComponent<Mover>()->step = {0.0f, -kInf, 0.0f};
                 },
                 "CharacterController.Move refused"},
        BadValue{"NaNPosition",
                 [](rt::GameObject& w, rt::GameObject&) {
                     w.transform().SetPosition({0.0f, kNaN, 0.0f});
                 },
                 "Transform.SetPosition refused"},
        BadValue{"InfiniteLocalPosition",
                 [](rt::GameObject&, rt::GameObject& b) {
                     b.transform().SetLocalPosition({kInf, 0.0f, 0.0f});
                 },
                 "Transform.SetLocalPosition refused"},
        BadValue{"NaNVelocity",
                 [](rt::GameObject&, rt::GameObject& b) {
                     b.GetComponent<rt::Rigidbody>()->SetVelocity({kNaN, 0.0f, 0.0f});
                 },
                 "Rigidbody.SetVelocity refused"},
        BadValue{"InfiniteForce",
                 [](rt::GameObject&, rt::GameObject& b) {
                     b.GetComponent<rt::Rigidbody>()->AddForce({0.0f, kInf, 0.0f},
                                                               rt::ForceMode::Impulse);
                 },
                 "Rigidbody.AddForce refused"},
        BadValue{"NaNAngularVelocity",
                 [](rt::GameObject&, rt::GameObject& b) {
                     b.GetComponent<rt::Rigidbody>()->SetAngularVelocity({kNaN, kNaN, kNaN});
                 },
                 "Rigidbody.SetAngularVelocity refused"}),
    [](const ::testing::TestParamInfo<BadValue>& info) { return std::string(info.param.name); });

TEST_F(PhysicsEdges, APositionUnderAParentScaledToZeroIsRefused) {
    rt::GameObject& parent = scene().CreateObject("Flat");
    parent.transform().SetLocalScale({0.0f, 1.0f, 1.0f});
    rt::GameObject& child = scene().CreateObject("Child", &parent.transform());
    child.transform().SetLocalPosition({0.25f, 0.0f, 0.0f});
    child.transform().SetPosition({1.0f, 2.0f, 3.0f});  // no local x gives world x = 1
    EXPECT_EQ(child.transform().localPosition(), rt::Vector3(0.25f, 0.0f, 0.0f));
}

}  // namespace
}  // namespace physics_test
