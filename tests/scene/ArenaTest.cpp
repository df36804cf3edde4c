// The arena as a player sees it, headless and driven through the keys and the pointer: two
// fighters closing in stop where their drawn bodies meet, and a wall standing between the
// camera and a fighter fades while it hides that fighter.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "game/controls/FollowCamera.h"
#include "runtime/input/Input.h"
#include "runtime/render/Camera.h"
#include "runtime/render/MeshRenderer.h"
#include "runtime/render/Renderer.h"
#include "support/FighterFixture.h"

namespace {

// How far the drawn fighter reaches along the flat direction `u`, from its root's position.
float DrawnFront(HeadlessGame& game, rt::GameObject& fighter, rt::Vector3 u) {
    const rt::Vector3 root = fighter.transform().position();
    float front = 0.0f;
    auto along = [&](rt::Vector3 p) { return glm::dot(p - root, u); };
    for (rt::MeshRenderer* part : game.engine().scene().FindObjectsOfType<rt::MeshRenderer>()) {
        if (!part->visible || !part->transform().IsChildOf(fighter.transform())) continue;
        const glm::mat4 m = rt::Renderer::ModelMatrix(*part);
        auto at = [&](rt::Vector3 local) { return rt::Vector3(m * glm::vec4(local, 1.0f)); };
        switch (part->shape) {
            case rt::MeshShape::Box:
            case rt::MeshShape::Plane:
                for (int i = 0; i < 8; ++i)
                    front =
                        std::max(front, along(at({(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f,
                                                  (i & 4) ? 0.5f : -0.5f})));
                break;
            case rt::MeshShape::Sphere:
                front = std::max(front, along(at({0, 0, 0})) + 0.5f * glm::length(m[0]));
                break;
            case rt::MeshShape::Capsule: {
                const float r = 0.5f * part->size.x, spine = 0.5f * part->size.y - r;
                front = std::max(front,
                                 std::max(along(at({0, spine, 0})), along(at({0, -spine, 0}))) + r);
                break;
            }
        }
    }
    return front;
}

struct Approach {
    const char* name;
    bool playerWalks;  // holds the key that walks the player towards the opponent
    bool enemyWalks;   // the opponent is sent past the player, as its chase sends it
};
void PrintTo(const Approach& c, std::ostream* os) { *os << c.name; }

class Clinch : public FighterFixture, public ::testing::WithParamInterface<Approach> {};

TEST_P(Clinch, FightersWalkingIntoEachOtherStopWhereTheirDrawnBodiesMeet) {
    const Approach& c = GetParam();
    FaceOff(2.4f);
    if (c.playerWalks) game.Next([](rt::Engine& e) { e.input().FeedKey("d", true); });
    if (c.enemyWalks) enemyObject().SendMessage("SetDestination", rt::Vector3(-4, 0, 0));
    game.Step(150);

    // Over a whole bob of the guard (the fists sink and rise), the drawn fighters neither sink
    // into each other nor stand apart with air between them.
    float closest = 1e9f, widest = -1e9f;
    for (int frame = 0; frame < 72; ++frame) {
        game.Step();
        rt::Vector3 d =
            enemyObject().transform().position() - playerObject().transform().position();
        d.y = 0.0f;
        const rt::Vector3 u = glm::normalize(d);
        const float gap = glm::length(d) - DrawnFront(game, playerObject(), u) -
                          DrawnFront(game, enemyObject(), -u);
        closest = std::min(closest, gap);
        widest = std::max(widest, gap);
    }
    EXPECT_GE(closest, -0.005f) << "what is drawn of one fighter enters the other";
    EXPECT_LE(widest, 0.08f) << "the bodies stop short of what is drawn";
    EXPECT_TRUE(c.playerWalks ? playerMove().arrived : enemyMove().arrived)
        << "the walk into the other fighter ends";
    if (c.playerWalks) game.Next([](rt::Engine& e) { e.input().FeedKey("d", false); });
    game.Step();
}

INSTANTIATE_TEST_SUITE_P(Arena, Clinch,
                         ::testing::Values(Approach{"PlayerIntoAStandingOpponent", true, false},
                                           Approach{"BothIntoEachOther", true, true},
                                           Approach{"OpponentIntoAStandingPlayer", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

class ArenaWalls : public FighterFixture {
  protected:
    void Pointer(rt::PointerEvent::Type type, rt::Vector2 at) {
        game.Next([=](rt::Engine& e) { e.input().FeedPointer(type, at); });
        game.Step();
    }
    void Hold(const char* key, int frames) {
        game.Next([key](rt::Engine& e) { e.input().FeedKey(key, true); });
        game.Step(frames);
        game.Next([key](rt::Engine& e) { e.input().FeedKey(key, false); });
        game.Step();
    }
    rt::MeshRenderer& Wall(const char* name) {
        return *game.engine().scene().Find(name)->GetComponent<rt::MeshRenderer>();
    }
    float Alpha(const char* name) { return Wall(name).DrawColor().a; }
    // On screen, the top of the near wall in front of the player is drawn above the player's
    // feet: without the fade they are hidden behind it.
    bool NearWallCoversTheFeet() {
        const rt::Camera& camera = *rt::Renderer::FindCamera(game.engine().scene());
        const rt::Vector2 viewport(static_cast<float>(game.engine().screen().width),
                                   static_cast<float>(game.engine().screen().height));
        const rt::MeshRenderer& wall = Wall("WallFront");
        const rt::Vector3 feet = playerObject().transform().position() + rt::Vector3(0, 0.05f, 0);
        const rt::Vector3 wallAt = wall.transform().position() + wall.center;
        const rt::Vector3 top(feet.x, wallAt.y + 0.5f * wall.size.y, wallAt.z + 0.5f * wall.size.z);
        rt::Vector2 feetOnScreen, topOnScreen;
        EXPECT_TRUE(rt::Renderer::WorldToScreen(camera, feet, viewport, feetOnScreen));
        EXPECT_TRUE(rt::Renderer::WorldToScreen(camera, top, viewport, topOnScreen));
        return topOnScreen.y > feetOnScreen.y;
    }
};

TEST_F(ArenaWalls, TheNearWallFadesOnlyWhileItHidesAFightersFeet) {
    // The bout's own view looks down over the low near wall: the feet show above it.
    Hold("s", 90);
    ASSERT_LT(playerObject().transform().position().z, -1.0f) << "the player is at the near wall";
    ASSERT_FALSE(NearWallCoversTheFeet());
    for (const char* wall : {"WallFront", "WallBack", "WallLeft", "WallRight"})
        EXPECT_FLOAT_EQ(Alpha(wall), 1.0f) << wall;

    // A slide down the upper screen lowers the view until the wall stands over the feet.
    Pointer(rt::PointerEvent::Type::Down, {100, 800});
    Pointer(rt::PointerEvent::Type::Move, {100, 1000});
    Pointer(rt::PointerEvent::Type::Move, {100, 900});
    Pointer(rt::PointerEvent::Type::Up, {100, 900});
    game.Step(20);
    ASSERT_TRUE(NearWallCoversTheFeet());
    EXPECT_LT(Alpha("WallFront"), 0.5f) << "the wall over the feet is see-through";
    for (const char* wall : {"WallBack", "WallLeft", "WallRight"})
        EXPECT_FLOAT_EQ(Alpha(wall), 1.0f) << wall << " hides nobody";

    // Back in the middle nobody is behind it any more.
    Hold("w", 60);
    ASSERT_FALSE(NearWallCoversTheFeet());
    EXPECT_FLOAT_EQ(Alpha("WallFront"), 1.0f);
}

}  // namespace
