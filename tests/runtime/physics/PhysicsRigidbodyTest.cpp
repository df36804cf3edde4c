// Simulated bodies: falling, resting, being told where to go, and the collision they report.
#include <gtest/gtest.h>

#include "PhysicsTestScene.h"

namespace physics_test {
namespace {

// Each test starts with a slab whose top is at y = 0, so a resting body's height is simply the
// distance from its origin to the bottom of its shape. The helpers return the Rigidbody, and the
// tests reach its object, transform and collider through it.
class PhysicsRigidbody : public PhysicsScene {
  protected:
    void SetUp() override { floor = &Floor(); }

    rt::Rigidbody& Capsule(rt::Vector3 pos, float radius = 0.3f, float height = 1.8f) {
        rt::GameObject& g = scene().CreateObject("Capsule");
        g.transform().SetPosition(pos);
        auto& c = g.AddComponent<rt::CapsuleCollider>();
        c.radius = radius;
        c.height = height;
        return g.AddComponent<rt::Rigidbody>();
    }
    rt::Rigidbody& Ball(rt::Vector3 pos, float radius = 0.25f) {
        rt::GameObject& g = scene().CreateObject("Ball");
        g.transform().SetPosition(pos);
        g.AddComponent<rt::SphereCollider>().radius = radius;
        return g.AddComponent<rt::Rigidbody>();
    }
    static rt::Vector3 Pos(const rt::Component& c) { return c.transform().position(); }

    rt::BoxCollider* floor = nullptr;
};

TEST_F(PhysicsRigidbody, AnUprightCapsuleFallsAndRestsOnTheFloor) {
    auto& body = Capsule({0.0f, 3.0f, 0.0f});
    body.freezeRotation = true;
    // A fixed step is 0.02 s, so ten take 0.2 s. Free fall then gives about 2 m/s and 0.2 m of
    // drop, well past both bounds.
    Step(10);
    EXPECT_LT(Pos(body).y, 3.0f - 0.1f);  // it is falling
    EXPECT_LT(body.velocity().y, -1.0f);
    // The remaining fall takes well under a second of these 2.8 s. The rest is time to settle.
    Step(140);
    EXPECT_NEAR(Pos(body).y, 0.9f, 0.03f);  // half its height above the floor's top
    EXPECT_NEAR(glm::length(body.velocity()), 0.0f, 0.05f);
    EXPECT_NEAR(Pos(body).x, 0.0f, 1e-3f);
    // Turning the up vector by the body's rotation exposes any tilt: up.y drops below 1 as soon as
    // the capsule leans.
    const rt::Vector3 up = body.transform().rotation() * rt::kUp;
    EXPECT_NEAR(up.y, 1.0f, 1e-4f);
}

TEST_F(PhysicsRigidbody, ACenterOffsetRestsTheShapeNotTheOrigin) {
    // A capsule whose shape sits 0.9 above its origin, as a character's does.
    auto& body = Capsule({0.0f, 2.0f, 0.0f});
    // Shape centre 0.9 above the origin, minus half the height of 1.8, puts the capsule's bottom
    // at the origin, so the origin should come to rest at y = 0.
    body.GetComponent<rt::CapsuleCollider>()->center = {0.0f, 0.9f, 0.0f};
    body.freezeRotation = true;
    Step(150);
    EXPECT_NEAR(Pos(body).y, 0.0f, 0.03f);
}

TEST_F(PhysicsRigidbody, ABallRollsToRestOnTheFloor) {
    auto& body = Ball({0.0f, 2.0f, 0.0f});
    Step(150);
    EXPECT_NEAR(Pos(body).y, 0.25f, 0.02f);
    EXPECT_NEAR(glm::length(body.velocity()), 0.0f, 0.05f);
}

TEST_F(PhysicsRigidbody, LandingReportsOneCollisionToBothObjects) {
    auto& body = Ball({0.0f, 1.0f, 0.0f});
    // Both logs must be attached before stepping, or the landing would go unrecorded.
    auto& ballLog = body.gameObject().AddComponent<ContactLog>();
    auto& floorLog = floor->gameObject().AddComponent<ContactLog>();
    Step(100);  // lands, settles, and lies there
    ASSERT_EQ(ballLog.Count("collide", "Floor"), 1);
    ASSERT_EQ(floorLog.Count("collide", "Ball"), 1);
    EXPECT_EQ(ballLog.Count("enter"), 0);  // solid contacts are not trigger events

    // The ASSERTs above guarantee an entry, since front() on an empty vector is undefined.
    const rt::Collision& seenByBall = ballLog.collisions.front();
    EXPECT_EQ(seenByBall.collider, floor);
    EXPECT_NEAR(seenByBall.point.y, 0.0f, 0.05f);
    EXPECT_GT(seenByBall.normal.y, 0.99f);  // from the floor toward the ball
    // Fell about 0.75 m: met the floor at about 3.8 m/s, which the ball sees coming up.
    EXPECT_NEAR(seenByBall.relativeVelocity.y, 3.8f, 0.4f);

    // The floor gets the mirror image: the collider is the ball's, and the normal and relative
    // velocity change sign.
    const rt::Collision& seenByFloor = floorLog.collisions.front();
    EXPECT_EQ(seenByFloor.collider, body.GetComponent<rt::Collider>());
    EXPECT_LT(seenByFloor.normal.y, -0.99f);
    EXPECT_NEAR(seenByFloor.relativeVelocity.y, -3.8f, 0.4f);
}

TEST_F(PhysicsRigidbody, TwoBodiesMeetingReportToEachOther) {
    auto& left = Ball({-1.0f, 2.0f, 0.0f});
    auto& right = Ball({1.0f, 2.0f, 0.0f});
    // The helper names both objects "Ball", and the log identifies contacts by name, so one is
    // renamed to tell the two apart.
    right.gameObject().SetName("Right");
    left.useGravity = right.useGravity = false;
    left.SetVelocity({2.0f, 0.0f, 0.0f});
    right.SetVelocity({-2.0f, 0.0f, 0.0f});
    auto& leftLog = left.gameObject().AddComponent<ContactLog>();
    auto& rightLog = right.gameObject().AddComponent<ContactLog>();
    // The surfaces start 2.0 - 2 * 0.25 = 1.5 m apart and close at 4 m/s, so they meet after about
    // 0.375 s, or 19 steps.
    Step(30);
    ASSERT_EQ(leftLog.Count("collide", "Right"), 1);
    ASSERT_EQ(rightLog.Count("collide", "Ball"), 1);
    // Relative velocity is the other body's minus one's own, as it was before the impact: -2 - 2 =
    // -4 for the left ball.
    EXPECT_NEAR(leftLog.collisions.front().relativeVelocity.x, -4.0f, 0.1f);
    EXPECT_NEAR(rightLog.collisions.front().relativeVelocity.x, 4.0f, 0.1f);
    EXPECT_LT(left.velocity().x, 0.5f);  // they bounced or stopped; they did not pass through
}

TEST_F(PhysicsRigidbody, WithoutGravityItKeepsTheVelocityItIsGiven) {
    auto& body = Ball({0.0f, 2.0f, 0.0f});
    body.useGravity = false;
    body.SetVelocity({1.0f, 0.0f, 0.0f});
    // 50 steps of 0.02 s at 1 m/s cover 1 m. Damping would show up both in the distance and in the
    // final speed.
    Step(50);
    EXPECT_NEAR(Pos(body).x, 1.0f, 0.01f);
    EXPECT_NEAR(Pos(body).y, 2.0f, 1e-4f);
    EXPECT_NEAR(body.velocity().x, 1.0f, 1e-4f);
    body.useGravity = true;
    Step(10);
    EXPECT_LT(body.velocity().y, -1.0f);
}

TEST_F(PhysicsRigidbody, ARestingBodySleepsAndWakesUnderNewGravity) {
    auto& body = Ball({0.0f, 0.5f, 0.0f});
    Step(150);
    ASSERT_TRUE(body.IsSleeping());  // the floor is static scenery: nothing keeps it awake
    // This replaces the whole vector, so the downward pull disappears and only a sideways one
    // remains. One second at 3 m/s² could cover 1.5 m, and the bound asks for a third of that.
    world().SetGravity({3.0f, 0.0f, 0.0f});
    // The body is woken explicitly, so the test does not establish that a gravity change alone
    // wakes a sleeper.
    body.WakeUp();
    Step(50);
    EXPECT_GT(Pos(body).x, 0.5f);
    EXPECT_FALSE(body.IsSleeping());
}

TEST_F(PhysicsRigidbody, KinematicBodiesFollowTheirTransform) {
    auto& body = Ball({0.0f, 2.0f, 0.0f});
    body.isKinematic = true;
    Step(20);
    // Exact equality is intended: a kinematic body must not pick up even a tiny drift from
    // gravity.
    EXPECT_EQ(Pos(body), rt::Vector3(0.0f, 2.0f, 0.0f));
    body.transform().SetPosition({1.0f, 2.0f, 0.0f});
    Step();
    EXPECT_EQ(Pos(body), rt::Vector3(1.0f, 2.0f, 0.0f));
    body.isKinematic = false;  // let go: now it falls
    Step(10);
    EXPECT_LT(Pos(body).y, 1.9f);
}

TEST_F(PhysicsRigidbody, MovingTheTransformTeleportsTheBody) {
    auto& body = Ball({0.0f, 2.0f, 0.0f});
    Step(100);
    ASSERT_NEAR(Pos(body).y, 0.25f, 0.02f);
    // A write to the transform of a simulated body has to reach the simulation, not be overwritten
    // by the resting pose on the next step. One step of falling costs only a few millimetres,
    // hence the 4.9 bound.
    body.transform().SetPosition({3.0f, 5.0f, 0.0f});
    Step();
    EXPECT_NEAR(Pos(body).x, 3.0f, 1e-3f);
    EXPECT_GT(Pos(body).y, 4.9f);
}

TEST_F(PhysicsRigidbody, ABodyWithoutSolidCollidersDoesNotSimulate) {
    rt::GameObject& g = scene().CreateObject("Sensor");
    g.transform().SetPosition({0.0f, 2.0f, 0.0f});
    // The only collider is a trigger, so the body has no solid shape. If it simulated, 20 steps
    // would drop it by roughly 0.8 m.
    g.AddComponent<rt::SphereCollider>().isTrigger = true;
    g.AddComponent<rt::Rigidbody>();
    Step(20);
    EXPECT_EQ(g.transform().position(), rt::Vector3(0.0f, 2.0f, 0.0f));
}

TEST_F(PhysicsRigidbody, DestroyingABodyMidFlightIsSafe) {
    auto& body = Ball({0.0f, 2.0f, 0.0f});
    auto& other = Ball({0.0f, 4.0f, 0.0f});
    // After 0.1 s the first ball is still high above the floor, so it is removed while moving. Its
    // reference must not be used after the Destroy.
    Step(5);
    scene().Destroy(body.gameObject());
    Step(100);
    // Had the first ball stayed behind in the simulation, this one could have come to rest on top
    // of it, at 0.25 + 0.5 = 0.75.
    EXPECT_NEAR(Pos(other).y, 0.25f, 0.02f);  // fell through where the first one was
}

}  // namespace
}  // namespace physics_test
