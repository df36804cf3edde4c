// The pointer's tap and slide, and the follow camera's orbit, in the match scene.
#include <gtest/gtest.h>

#include "app/CameraSurvey.h"
#include "game/controls/FightCentre.h"
#include "game/controls/FollowCamera.h"
#include "game/controls/InputManager.h"
#include "game/lobby/DialogManager.h"
#include "runtime/input/Input.h"
#include "runtime/render/Camera.h"
#include "support/HeadlessGame.h"

namespace {

class Camera : public ::testing::Test {
  protected:
    void SetUp() override { game.Step(); }
    FollowCamera& cam() { return *FollowCamera::GetI(); }
    InputManager& pointer() { return *game.engine().scene().FindObjectOfType<InputManager>(); }
    void Pointer(rt::PointerEvent::Type type, rt::Vector2 at) {
        game.Next([=](rt::Engine& e) { e.input().FeedPointer(type, at); });
        game.Step();
    }
    HeadlessGame game{"Game"};
};

TEST_F(Camera, OrbitsAtPitchTenYawZeroDistanceFive) {
    cam().distance = 5.0f;
    cam().horizontalAngle = 0.0f;
    cam().verticalAngle = 10.0f;
    game.Step();
    const rt::Vector3 target = cam().lookTarget->position() + cam().offset;
    const rt::Vector3 d = cam().transform().position() - target;
    EXPECT_NEAR(d.y, 0.868f, 1e-3f);
    EXPECT_NEAR(d.z, -4.924f, 1e-3f);
    EXPECT_NEAR(d.x, 0.0f, 1e-4f);
    EXPECT_GT(glm::dot(cam().transform().forward(), glm::normalize(-d)), 0.9999f);
}

TEST_F(Camera, ASlideStartsOnlyHighOnTheScreenAndTurnsTheYaw) {
    const float yaw = cam().horizontalAngle;
    Pointer(rt::PointerEvent::Type::Down, {100, 700});  // below 0.7 of 1080
    Pointer(rt::PointerEvent::Type::Move, {700, 700});
    EXPECT_FALSE(pointer().Moved());
    Pointer(rt::PointerEvent::Type::Up, {700, 700});
    EXPECT_FLOAT_EQ(cam().horizontalAngle, yaw);

    Pointer(rt::PointerEvent::Type::Down, {100, 800});
    Pointer(rt::PointerEvent::Type::Move, {291, 800});  // 191 px: not yet a slide
    EXPECT_FALSE(pointer().Moved());
    Pointer(rt::PointerEvent::Type::Move, {293, 800});  // 193 px from the press: sliding
    EXPECT_TRUE(pointer().Moved());
    Pointer(rt::PointerEvent::Type::Move, {1253, 800});  // 960 px more: a quarter turn
    EXPECT_NEAR(cam().horizontalAngle, std::fmod(yaw + 90.0f + 2.0f * 180.0f / 1920.0f, 360.0f),
                0.01f);
    Pointer(rt::PointerEvent::Type::Up, {1253, 800});
    EXPECT_FALSE(pointer().Clicked()) << "a slide's release is no tap";
}

TEST_F(Camera, ATapIsAClickOnItsReleaseFrame) {
    Pointer(rt::PointerEvent::Type::Down, {960, 300});
    EXPECT_FALSE(pointer().Clicked());
    game.Next([](rt::Engine& e) { e.input().FeedPointer(rt::PointerEvent::Type::Up, {962, 301}); });
    game.Step();
    // Clicked reads this frame's release; the next frame it is gone.
    EXPECT_TRUE(game.engine().input().GetMouseButtonUp());
    EXPECT_FALSE(pointer().Moved());
}

TEST_F(Camera, PitchStopsAtSixtyEitherWayAndYawWraps) {
    cam().horizontalAngle = 350.0f;
    Pointer(rt::PointerEvent::Type::Down, {0, 1000});
    Pointer(rt::PointerEvent::Type::Move, {300, 1000});
    Pointer(rt::PointerEvent::Type::Move, {300 + 213, 1000});  // +20 degrees
    EXPECT_NEAR(cam().horizontalAngle,
                std::fmod(350.0f + 300 * 180.0f / 1920.0f + 213 * 180.0f / 1920.0f, 360.0f), 0.05f);
    Pointer(rt::PointerEvent::Type::Move, {513, -20000});
    EXPECT_FLOAT_EQ(cam().verticalAngle, 60.0f);
    Pointer(rt::PointerEvent::Type::Move, {513, 40000});
    EXPECT_FLOAT_EQ(cam().verticalAngle, -60.0f);
}

TEST_F(Camera, TheGroundPullsTheCameraIn) {
    cam().verticalAngle = -40.0f;  // below the floor
    cam().distance = 5.0f;
    game.Step();
    const rt::Vector3 p = cam().transform().position();
    EXPECT_NEAR(p.y, 0.0f, 0.02f) << "on the ground hit point";
    const rt::Vector3 target = cam().lookTarget->position() + cam().offset;
    EXPECT_GT(glm::dot(cam().transform().forward(), glm::normalize(target - p)), 0.99f)
        << "still looking at the target";
}

TEST_F(Camera, ViewInitResetsTheView) {
    cam().distance = 9.0f;
    cam().verticalAngle = -5.0f;
    game.rule().ViewInit();
    EXPECT_FLOAT_EQ(cam().distance, 6.0f);
    EXPECT_FLOAT_EQ(cam().horizontalAngle, 0.0f);
    EXPECT_FLOAT_EQ(cam().rotAngle, 180.0f);
    EXPECT_FLOAT_EQ(cam().verticalAngle, 30.0f);
}

// The look target follows the fight: wherever the two fighters stand in the box, however
// far apart, and from a turned camera too, it settles between them and both heads end up
// inside the 16:9 picture.
TEST_F(Camera, TheLookTargetSettlesBetweenTheFightersAndFramesBothHeads) {
    struct Case {
        rt::Vector3 player, enemy;
        float yaw;
    };
    const Case cases[] = {
        {{-1.0f, 0, 0}, {1.0f, 0, 0}, 0.0f},         {{-4.9f, 0, -1.5f}, {4.9f, 0, -1.5f}, 0.0f},
        {{3.0f, 0, 1.5f}, {4.9f, 0, -1.5f}, 0.0f},   {{-4.9f, 0, 1.5f}, {-3.5f, 0, 1.4f}, 0.0f},
        {{-4.9f, 0, -1.5f}, {4.9f, 0, 1.5f}, 90.0f}, {{-4.0f, 0, 0}, {4.0f, 0, 0}, 200.0f},
    };
    GameRuleCtrl& rule = game.rule();
    for (const Case& c : cases) {
        cam().horizontalAngle = c.yaw;
        for (int f = 0; f < 90; ++f) {
            rule.CoPlayer->transform().SetPosition(c.player);
            rule.CoEnemy->transform().SetPosition(c.enemy);
            game.Step();
        }
        const rt::Vector3 target = cam().lookTarget->position();
        const rt::Vector3 mid = (c.player + c.enemy) * 0.5f;
        EXPECT_NEAR(target.y, 1.0f, 1e-4f);
        // Along the camera's side axis the target sits on the midpoint; it may only lead
        // towards the camera.
        const float yaw = glm::radians(c.yaw);
        const rt::Vector3 across(std::cos(yaw), 0.0f, -std::sin(yaw));
        const rt::Vector3 ahead(std::sin(yaw), 0.0f, std::cos(yaw));
        EXPECT_NEAR(glm::dot(target - mid, across), 0.0f, 0.02f) << c.yaw;
        EXPECT_LE(glm::dot(target - mid, ahead), 0.02f) << c.yaw;
        const rt::Camera& lens = *cam().GetComponent<rt::Camera>();
        for (rt::GameObject* fighter : {rule.CoPlayer.get(), rule.CoEnemy.get()}) {
            const rt::Vector3 head = fighter->transform().FindDeep("Bip001 Head")->position();
            EXPECT_GT(ViewMargin(lens, head, {1920, 1080}), 0.02f)
                << "yaw " << c.yaw << " head at " << head.x << "," << head.y << "," << head.z;
        }
    }
}

// A short slice of the camera survey: seeded matches of the bot against the computer, the
// result banner pressed through the pointer, both heads sampled every half second.
TEST(CameraSurvey, BothHeadsStayInViewThroughSeededBouts) {
    for (uint64_t seed : {1u, 2u, 3u}) {
        const CameraSurveyResult r = SurveyCamera(seed, 2);
        DialogManager::Instance().ResetForTesting();
        EXPECT_GE(r.bouts, 1) << seed;
        ASSERT_GT(r.samples, 60) << seed;
        EXPECT_GE(static_cast<double>(r.bothInView), 0.99 * static_cast<double>(r.samples))
            << "seed " << seed << ": " << r.bothInView << "/" << r.samples << ", worst "
            << r.worstAt;
    }
}

}  // namespace
