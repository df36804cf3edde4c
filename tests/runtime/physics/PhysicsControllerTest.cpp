// Character controllers: standing on the floor, stopping at and sliding along walls, and two
// fighters blocking each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>

#include "PhysicsTestScene.h"

namespace physics_test {
namespace {

class PhysicsController : public PhysicsScene {
  protected:
    void SetUp() override { Floor(); }

    // A controller on `layer` that moves by `step` in every fixed update.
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
};

TEST_F(PhysicsController, FallingOntoTheFloorStopsOnItAndIsGrounded) {
    auto& cc = Walker("P", {0.0f, 0.5f, 0.0f}, {0.0f, -0.1f, 0.0f});
    Step();
    EXPECT_FALSE(cc.isGrounded());  // still in the air after the first 0.1 m
    EXPECT_NEAR(Pos(cc).y, 0.4f, 1e-4f);
    EXPECT_NEAR(cc.velocity().y, -0.1f / kStep, 1e-3f);
    Step(10);
    EXPECT_TRUE(cc.isGrounded());
    EXPECT_NE(cc.collisionFlags() & rt::kCollidedBelow, 0u);
    EXPECT_NEAR(Pos(cc).y, cc.skinWidth, 0.01f);
    EXPECT_GE(Pos(cc).y, 0.0f);
    EXPECT_NEAR(glm::length(cc.velocity()), 0.0f, 0.05f);
}

TEST_F(PhysicsController, WalkingOnTheFloorSlidesAlongItAndStaysGrounded) {
    auto& cc = Walker("P", {0.0f, 0.2f, 0.0f}, {0.05f, -0.2f, 0.0f});
    Step(20);
    EXPECT_TRUE(cc.isGrounded());
    // Resting on the floor within its skin; the contact normal's float noise (a few 1e-6 off
    // straight up) may leave it a micron under.
    EXPECT_NEAR(Pos(cc).y, cc.skinWidth, 0.01f + 1e-5f);
    EXPECT_NEAR(Pos(cc).x, 1.0f, 0.02f);  // all the horizontal motion survived the sliding
    EXPECT_NEAR(cc.velocity().x, 0.05f / kStep, 0.1f);
}

// Something in the walker's way at x = 2; the walker starts at 0 and walks +x.
struct Obstacle {
    const char* name;
    void (*build)(PhysicsScene& s, rt::Scene& scene);
    bool blocks;
};
void PrintTo(const Obstacle& c, std::ostream* os) { *os << c.name; }

class PhysicsObstacles : public PhysicsController,
                         public ::testing::WithParamInterface<Obstacle> {};

TEST_P(PhysicsObstacles, BlocksOrLetsThrough) {
    GetParam().build(*this, scene());
    auto& cc = Walker("P", {0.0f, 0.0f, 0.0f}, {0.1f, -0.05f, 0.0f});
    Step(40);
    if (GetParam().blocks) {
        // Stopped at the obstacle's face (x = 1.5) less its own radius and skin.
        EXPECT_NEAR(Pos(cc).x, 1.5f - cc.radius - cc.skinWidth, 0.02f);
        EXPECT_NEAR(cc.velocity().x, 0.0f, 0.05f);
        EXPECT_NE(cc.collisionFlags() & rt::kCollidedSides, 0u);
    } else {
        EXPECT_NEAR(Pos(cc).x, 4.0f, 1e-3f);
    }
    EXPECT_TRUE(cc.isGrounded());
}

void SolidWall(PhysicsScene&, rt::Scene& scene) {
    auto& g = scene.CreateObject("Wall");
    g.transform().SetPosition({2.0f, 1.0f, 0.0f});
    g.AddComponent<rt::BoxCollider>().size = {1.0f, 2.0f, 4.0f};
}
void TriggerWall(PhysicsScene& s, rt::Scene& scene) {
    SolidWall(s, scene);
    scene.Find("Wall")->GetComponent<rt::Collider>()->isTrigger = true;
}
void DisabledWall(PhysicsScene& s, rt::Scene& scene) {
    SolidWall(s, scene);
    scene.Find("Wall")->GetComponent<rt::Collider>()->SetEnabled(false);
}
void InactiveWall(PhysicsScene& s, rt::Scene& scene) {
    SolidWall(s, scene);
    scene.Find("Wall")->SetActive(false);
}
// Another fighter, capsule radius 0.5 so its surface is at x = 1.5 like the wall's.
rt::CharacterController& Opponent(rt::Scene& scene, std::string_view layer) {
    auto& g = scene.CreateObject("Opponent");
    g.transform().SetPosition({2.0f, 0.0f, 0.0f});
    g.SetLayer(rt::PhysicsWorld::LayerIndex(layer));
    auto& cc = g.AddComponent<rt::CharacterController>();
    cc.radius = 0.5f;
    return cc;
}
void OtherFighter(PhysicsScene&, rt::Scene& scene) { Opponent(scene, "Enemy"); }
void OtherFighterOnALayerSwitchedOff(PhysicsScene&, rt::Scene& scene) {
    Opponent(scene, "Enemy");
    rt::PhysicsWorld::Of(scene).SetLayerCollision(rt::PhysicsWorld::LayerIndex("Player"),
                                                  rt::PhysicsWorld::LayerIndex("Enemy"), false);
}
void OtherFighterDisabled(PhysicsScene&, rt::Scene& scene) {
    Opponent(scene, "Enemy").SetEnabled(false);
}
void SimulatedBall(PhysicsScene&, rt::Scene& scene) {
    auto& g = scene.CreateObject("Ball");
    g.transform().SetPosition({2.0f, 0.5f, 0.0f});
    g.AddComponent<rt::SphereCollider>().radius = 0.5f;
    g.AddComponent<rt::Rigidbody>().mass = 1000.0f;
}

INSTANTIATE_TEST_SUITE_P(
    , PhysicsObstacles,
    ::testing::Values(
        Obstacle{"SolidWall", SolidWall, true}, Obstacle{"TriggerWall", TriggerWall, false},
        Obstacle{"DisabledWall", DisabledWall, false},
        Obstacle{"InactiveWall", InactiveWall, false}, Obstacle{"OtherFighter", OtherFighter, true},
        Obstacle{"OtherFighterOnALayerSwitchedOff", OtherFighterOnALayerSwitchedOff, false},
        Obstacle{"OtherFighterDisabled", OtherFighterDisabled, false},
        Obstacle{"SimulatedBall", SimulatedBall, true}),
    [](const ::testing::TestParamInfo<Obstacle>& info) { return std::string(info.param.name); });

TEST_F(PhysicsController, SlidesAlongAnAngledWall) {
    // A wall across the walker's path at 45 degrees: its face is the plane x + z = 2.
    const float s = std::sqrt(0.5f);
    Box("Wall", {2.0f * s * s + 0.5f * s, 1.0f, 2.0f * s * s + 0.5f * s}, {1.0f, 2.0f, 10.0f},
        "Default", rt::EulerDegrees(0.0f, -45.0f, 0.0f));
    auto& cc = Walker("P", {0.0f, 0.0f, 0.0f}, {0.1f, -0.05f, 0.0f});
    Step(40);
    const rt::Vector3 p = Pos(cc);
    // Never through the wall: the capsule's axis stays a radius (less a hair) from the face.
    EXPECT_GE((2.0f - (p.x + p.z)) * s, cc.radius - 0.01f);
    EXPECT_LE((2.0f - (p.x + p.z)) * s, cc.radius + cc.skinWidth + 0.02f);
    // Pushed sideways along the face (toward -z) rather than stopped dead.
    EXPECT_LT(p.z, -0.5f);
    EXPECT_GT(p.x, 1.5f);
    EXPECT_GT(-cc.velocity().z, 0.5f);
}

TEST_F(PhysicsController, TwoFightersWalkingIntoEachOtherBothStop) {
    auto& a = Walker("A", {0.0f, 0.0f, 0.0f}, {0.1f, -0.05f, 0.0f});
    auto& b = Walker("B", {2.0f, 0.0f, 0.0f}, {-0.1f, -0.05f, 0.0f}, "Enemy");
    Step(5);
    EXPECT_GT(a.velocity().x, 4.0f);  // free walking: 0.1 m per 0.02 s
    Step(25);
    const float gap = Pos(b).x - Pos(a).x;
    EXPECT_GE(gap, a.radius + b.radius - 1e-3f);
    EXPECT_LE(gap, a.radius + b.radius + 2.0f * a.skinWidth + 0.02f);
    EXPECT_NEAR(a.velocity().x, 0.0f, 0.05f);
    EXPECT_NEAR(b.velocity().x, 0.0f, 0.05f);
    // Head on, neither slid off sideways.
    EXPECT_NEAR(Pos(a).z, 0.0f, 1e-3f);
    EXPECT_NEAR(Pos(b).z, 0.0f, 1e-3f);
}

// One controller moving against another, from several sides. The same move against a plain
// capsule collider of the same size and place must end in the same spot: the two kinds of
// obstacle are swept by different code.
struct Approach {
    const char* name;
    rt::Vector3 start;  // the mover's position; the obstacle stands at the origin
    rt::Vector3 step;   // per fixed step, for 20 steps
};
void PrintTo(const Approach& c, std::ostream* os) { *os << c.name; }

class PhysicsControllerPairs : public PhysicsScene, public ::testing::WithParamInterface<Approach> {
  protected:
    // Runs the approach against a controller or a capsule collider (radius 0.4, height 1.6)
    // and reports where the mover ended and whether its last move was grounded.
    rt::Vector3 Run(bool controllerObstacle, bool* grounded) {
        rt::GameObject& obstacle = scene().CreateObject("Obstacle");
        if (controllerObstacle) {
            auto& cc = obstacle.AddComponent<rt::CharacterController>();
            cc.radius = 0.4f;
            cc.height = 1.6f;
            cc.center = {0.0f, 0.8f, 0.0f};
        } else {
            auto& capsule = obstacle.AddComponent<rt::CapsuleCollider>();
            capsule.radius = 0.4f;
            capsule.height = 1.6f;
            capsule.center = {0.0f, 0.8f, 0.0f};
        }
        rt::GameObject& g = scene().CreateObject("Mover");
        g.transform().SetPosition(GetParam().start);
        auto& cc = g.AddComponent<rt::CharacterController>();
        g.AddComponent<Mover>().step = GetParam().step;
        Step(20);
        *grounded = cc.isGrounded();
        const rt::Vector3 end = g.transform().position();
        scene().Destroy(obstacle);
        scene().Destroy(g);
        Step();
        return end;
    }
};

TEST_P(PhysicsControllerPairs, ControllersBlockLikeAnyCapsule) {
    bool groundedOnController = false, groundedOnCapsule = false;
    const rt::Vector3 againstController = Run(true, &groundedOnController);
    const rt::Vector3 againstCapsule = Run(false, &groundedOnCapsule);
    EXPECT_NEAR(againstController.x, againstCapsule.x, 2e-3f);
    EXPECT_NEAR(againstController.y, againstCapsule.y, 2e-3f);
    EXPECT_NEAR(againstController.z, againstCapsule.z, 2e-3f);
    EXPECT_EQ(groundedOnController, groundedOnCapsule);
    // Never inside: the axes stay at least the two radii apart (segments: obstacle 0.4..1.2,
    // mover 0.3..1.5 above its feet).
    const rt::Vector3 p = againstController;
    const float horizontal = std::sqrt(p.x * p.x + p.z * p.z);
    const float lowA = p.y + 0.3f, highA = p.y + 1.5f;
    const float vgap = std::max({0.0f, 0.4f - highA, lowA - 1.2f});
    EXPECT_GE(std::sqrt(horizontal * horizontal + vgap * vgap), 0.7f - 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(
    , PhysicsControllerPairs,
    ::testing::Values(Approach{"HeadOn", {-2.0f, 0.0f, 0.0f}, {0.1f, 0.0f, 0.0f}},
                      Approach{"OffCentre", {-2.0f, 0.0f, 0.3f}, {0.1f, 0.0f, 0.0f}},
                      Approach{"Diagonal", {-1.5f, 0.0f, -1.5f}, {0.1f, 0.0f, 0.1f}},
                      Approach{"LandingOnTop", {0.1f, 3.0f, 0.0f}, {0.0f, -0.15f, 0.0f}},
                      Approach{"JumpingInFromAbove", {-1.5f, 2.5f, 0.0f}, {0.1f, -0.1f, 0.0f}},
                      Approach{"CrouchingUnder", {-2.0f, -2.2f, 0.0f}, {0.1f, 0.05f, 0.0f}},
                      Approach{"WalkingAway", {-0.75f, 0.0f, 0.0f}, {-0.1f, 0.0f, 0.0f}}),
    [](const ::testing::TestParamInfo<Approach>& info) { return std::string(info.param.name); });

// Moves its controller from Update, once per frame.
class FrameMover : public rt::Component {
  public:
    void Update() override { GetComponent<rt::CharacterController>()->Move({0.05f, 0.0f, 0.0f}); }
};

TEST_F(PhysicsController, VelocityIsOverTheFrameWhenMovedOutsideTheFixedPhase) {
    rt::GameObject& g = scene().CreateObject("P");
    g.transform().SetPosition({0.0f, 1.0f, 0.0f});
    auto& cc = g.AddComponent<rt::CharacterController>();
    g.AddComponent<FrameMover>();
    engine.Step(0.025f);
    EXPECT_NEAR(cc.velocity().x, 0.05f / 0.025f, 1e-3f);
}

TEST_F(PhysicsController, ADisabledControllerDoesNotMove) {
    auto& cc = Walker("P", {0.0f, 1.0f, 0.0f}, {0.1f, 0.0f, 0.0f});
    cc.SetEnabled(false);
    Step(3);
    EXPECT_EQ(Pos(cc), rt::Vector3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(cc.velocity(), rt::Vector3(0.0f));
}

TEST_F(PhysicsController, TheControllerIsAnObjectRaysAndTriggersSee) {
    auto& cc = Walker("P", {0.0f, 0.0f, 0.0f}, {0.0f, -0.05f, 0.0f});
    rt::RaycastHit hit;
    ASSERT_TRUE(world().Raycast({-3.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 10.0f,
                                rt::PhysicsWorld::kAllLayers, &hit));
    EXPECT_EQ(hit.collider, &cc);
    EXPECT_NEAR(hit.point.x, -cc.radius, 1e-3f);
    EXPECT_EQ(&cc.attachedBody(), &cc.gameObject());
}

}  // namespace
}  // namespace physics_test
