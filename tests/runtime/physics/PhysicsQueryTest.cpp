// The layer table and ray and line casts against named layers.
#include <gtest/gtest.h>

#include <ostream>

#include "PhysicsTestScene.h"

namespace physics_test {
namespace {

// Checks the name and index lookups for layers and the table of which layers collide, then casts
// rays and lines at small scenes filtered by layer masks. The lookup tests need no scene, and the
// parameterised casts build their masks through the same name lookup. Each cast case gets a fresh
// stack of three surfaces and runs once as a ray and once as a line, so both queries are held to
// one set of expected hits. The remaining tests place their own objects, and none of them calls
// Step before its first cast: the queries have to pick up new, moved or disabled colliders without
// one.
struct NamedLayer {
    const char* name;
    int index;
};

TEST(PhysicsLayers, NamesAndIndicesRoundTrip) {
    const NamedLayer table[] = {{"Default", 0},  {"UI", 5},         {"Ground", 8},
                                {"EnemyHit", 9}, {"PlayerHit", 10}, {"Player", 11},
                                {"Enemy", 12},   {"EnergyWind", 13}};
    for (const auto& l : table) {
        EXPECT_EQ(rt::PhysicsWorld::LayerIndex(l.name), l.index) << l.name;
        EXPECT_EQ(rt::PhysicsWorld::LayerName(l.index), l.name) << l.index;
    }
    // Lookup is exact: lower-case "ground" does not find "Ground", and an unknown or empty name
    // gives -1 rather than a usable index.
    for (const char* unknown : {"", "ground", "Water", "Ignore Raycast"}) {
        EXPECT_EQ(rt::PhysicsWorld::LayerIndex(unknown), -1) << unknown;
    }
    // Covers the gaps between named layers, the last valid index 31, and -1 and 32 just outside
    // the range; all give an empty name.
    for (int unnamed : {1, 2, 3, 4, 6, 7, 14, 31, -1, 32}) {
        EXPECT_EQ(rt::PhysicsWorld::LayerName(unnamed), "") << unnamed;
    }
    // An unknown name adds no bit, so "Nope" leaves the mask at 256 + 4096 = 4352.
    EXPECT_EQ(rt::PhysicsWorld::LayerMask({"Ground", "Enemy", "Nope"}), (1u << 8) | (1u << 12));
}

class PhysicsQueries : public PhysicsScene {};

TEST_F(PhysicsQueries, TheLayerTableIsSymmetricAndStartsAllOn) {
    auto& w = world();
    EXPECT_EQ(&w, &rt::PhysicsWorld::Of(scene()));  // one world per scene
    for (int a = 0; a < rt::PhysicsWorld::kMaxLayers; ++a) {
        for (int b = 0; b < rt::PhysicsWorld::kMaxLayers; ++b) ASSERT_TRUE(w.LayersCollide(a, b));
    }
    w.SetLayerCollision(11, 13, false);
    EXPECT_FALSE(w.LayersCollide(11, 13));
    EXPECT_FALSE(w.LayersCollide(13, 11));
    EXPECT_TRUE(w.LayersCollide(11, 12));
    EXPECT_TRUE(w.LayersCollide(13, 13));
    // Switching the pair back on with its arguments swapped shows that both orders reach the same
    // setting.
    w.SetLayerCollision(13, 11, true);
    EXPECT_TRUE(w.LayersCollide(11, 13));
    w.SetLayerCollision(40, 11, false);  // out of range: ignored
    EXPECT_TRUE(w.LayersCollide(11, 11));
}

struct Cast {
    const char* name;
    std::vector<std::string_view> layers;
    bool includeTriggers;
    const char* expected;  // object hit, or "" for none
    float distance;
};
void PrintTo(const Cast& c, std::ostream* os) { *os << c.name; }

class PhysicsCasts : public PhysicsScene, public ::testing::WithParamInterface<Cast> {
  protected:
    void SetUp() override {
        // Straight down from y = 5 the ray meets a trigger (top at 4), an enemy box (top at 3),
        // then the floor (top at 0).
        Floor();
        Box("Zone", {0.0f, 3.5f, 0.0f}, {1.0f, 1.0f, 1.0f}, "EnergyWind").isTrigger = true;
        Box("Enemy", {0.0f, 2.5f, 0.0f}, {1.0f, 1.0f, 1.0f}, "Enemy");
    }
    // Sets one bit per listed layer, so an empty list gives 0, which matches nothing. Names must
    // be known ones: an index of -1 would make the shift undefined.
    uint32_t Mask() const {
        uint32_t m = 0;
        for (auto l : GetParam().layers) m |= 1u << rt::PhysicsWorld::LayerIndex(l);
        return m;
    }
};

TEST_P(PhysicsCasts, RaycastFindsTheNearestOnTheMask) {
    const Cast& c = GetParam();
    rt::RaycastHit hit;
    // The direction has length 2 on purpose. Distances must still come out in world units: the
    // enemy's top at y = 3 is 2 away from y = 5, not 1.
    const bool any = world().Raycast({0.0f, 5.0f, 0.0f}, {0.0f, -2.0f, 0.0f}, 100.0f, Mask(), &hit,
                                     c.includeTriggers);
    // An empty expected name stands for a miss. The assertion ends the test on a mismatch, so the
    // hit is read only when there is one.
    ASSERT_EQ(any, *c.expected != '\0');
    if (!any) return;
    ASSERT_NE(hit.collider, nullptr);
    EXPECT_EQ(hit.collider->gameObject().name(), c.expected);
    EXPECT_NEAR(hit.distance, c.distance, 1e-3f);
    EXPECT_NEAR(hit.point.y, 5.0f - c.distance, 1e-3f);
    EXPECT_NEAR(hit.normal.y, 1.0f, 1e-4f);
}

TEST_P(PhysicsCasts, LinecastAgreesAndStopsAtItsEnd) {
    const Cast& c = GetParam();
    rt::RaycastHit hit;
    // The line runs to y = -1, past the floor at 0, so all three surfaces lie within its reach and
    // the mask and trigger flag alone decide the result.
    const bool any =
        world().Linecast({0.0f, 5.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, Mask(), &hit, c.includeTriggers);
    ASSERT_EQ(any, *c.expected != '\0');
    if (any) {
        EXPECT_EQ(hit.collider->gameObject().name(), c.expected);
    }
    // A line that ends above the first surface meets nothing.
    EXPECT_FALSE(world().Linecast({0.0f, 5.0f, 0.0f}, {0.0f, 4.1f, 0.0f}, Mask(), nullptr, true));
}

INSTANTIATE_TEST_SUITE_P(
    , PhysicsCasts,
    ::testing::Values(
        Cast{"Ground", {"Ground"}, false, "Floor", 5.0f},
        Cast{"GroundAndEnemy", {"Ground", "Enemy"}, false, "Enemy", 2.0f},
        Cast{"EnemyOnly", {"Enemy"}, false, "Enemy", 2.0f},
        Cast{"TriggerSkippedByDefault", {"EnergyWind", "Ground"}, false, "Floor", 5.0f},
        Cast{"TriggerWhenAsked", {"EnergyWind", "Ground"}, true, "Zone", 1.0f},
        Cast{"OtherLayersMiss", {"Player", "UI"}, true, "", 0.0f},
        Cast{"EmptyMask", {}, true, "", 0.0f}),
    [](const ::testing::TestParamInfo<Cast>& info) { return std::string(info.param.name); });

TEST_F(PhysicsQueries, RaysSeeWhereThingsAreNowAndNamesTheChildColliderHit) {
    Floor();
    rt::GameObject& g = scene().CreateObject("Dumbbell");
    g.transform().SetPosition({0.0f, 1.0f, 0.0f});
    auto& left = g.AddComponent<rt::SphereCollider>();
    left.center = {-1.0f, 0.0f, 0.0f};
    auto& right = g.AddComponent<rt::SphereCollider>();
    right.center = {1.0f, 0.0f, 0.0f};
    auto& body = g.AddComponent<rt::Rigidbody>();
    body.isKinematic = true;

    rt::RaycastHit hit;
    ASSERT_TRUE(world().Raycast({1.0f, 5.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, 10.0f,
                                rt::PhysicsWorld::kAllLayers, &hit));
    EXPECT_EQ(hit.collider, &right);
    // The sphere's centre is at y = 1 and its top at 1.5; the collider pointer tells the two
    // spheres apart, since both share one object.
    EXPECT_NEAR(hit.point.y, 1.5f, 1e-3f);
    ASSERT_TRUE(world().Raycast({-1.0f, 5.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, 10.0f,
                                rt::PhysicsWorld::kAllLayers, &hit));
    EXPECT_EQ(hit.collider, &left);

    // Moved between steps: the cast sees the new place without waiting for the physics step.
    g.transform().SetPosition({5.0f, 1.0f, 0.0f});
    // The spheres now sit at x = 4 and x = 6, which leaves the ray at x = 1 a clear way to the
    // floor.
    ASSERT_TRUE(world().Raycast({1.0f, 5.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, 10.0f,
                                rt::PhysicsWorld::kAllLayers, &hit));
    EXPECT_EQ(hit.collider->gameObject().name(), "Floor");
}

TEST_F(PhysicsQueries, DegenerateCastsHitNothing) {
    Floor();
    EXPECT_FALSE(world().Raycast({0.0f, 5.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 10.0f));
    EXPECT_FALSE(world().Raycast({0.0f, 5.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, 0.0f));
    EXPECT_FALSE(world().Linecast({0.0f, 5.0f, 0.0f}, {0.0f, 5.0f, 0.0f}));
    // An infinite length is accepted, unlike the zero direction, zero length and zero-length line
    // above.
    EXPECT_TRUE(world().Raycast({0.0f, 5.0f, 0.0f}, {0.0f, -1.0f, 0.0f},
                                std::numeric_limits<float>::infinity()));
}

TEST_F(PhysicsQueries, DisabledAndDestroyedCollidersAreNotHit) {
    auto& floor = Floor();
    floor.SetEnabled(false);
    EXPECT_FALSE(world().Raycast({0.0f, 5.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, 10.0f));
    floor.SetEnabled(true);
    EXPECT_TRUE(world().Raycast({0.0f, 5.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, 10.0f));
    scene().Destroy(floor.gameObject());
    // The collider stops being hit as soon as Destroy is called, before the object is freed.
    EXPECT_FALSE(world().Raycast({0.0f, 5.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, 10.0f));
    Step();  // freed at the end of this frame
    EXPECT_FALSE(world().Raycast({0.0f, 5.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, 10.0f));
}

TEST_F(PhysicsQueries, ScaleStretchesTheShape) {
    auto& box = Box("Slab", {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f});
    rt::GameObject& parent = scene().CreateObject("Parent");
    parent.transform().SetLocalScale({1.0f, 4.0f, 1.0f});
    // Passing false keeps the local values, so the slab takes on the parent's scale: its half
    // height of 0.5 becomes 0.5 * 4 = 2, where the ray must land.
    box.transform().SetParent(&parent.transform(), false);
    rt::RaycastHit hit;
    ASSERT_TRUE(world().Raycast({0.0f, 5.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, 10.0f,
                                rt::PhysicsWorld::kAllLayers, &hit));
    EXPECT_NEAR(hit.point.y, 2.0f, 1e-3f);
}

}  // namespace
}  // namespace physics_test
