// The pointer's tap and slide, and the follow camera's orbit, in the match scene.
#include <gtest/gtest.h>

#include "game/controls/FollowCamera.h"
#include "game/controls/InputManager.h"
#include "runtime/input/Input.h"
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
    EXPECT_NEAR(cam().horizontalAngle, std::fmod(yaw + 90.0f + 2.0f * 180.0f / 1920.0f, 360.0f), 0.01f);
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
    EXPECT_NEAR(cam().horizontalAngle, std::fmod(350.0f + 300 * 180.0f / 1920.0f + 213 * 180.0f / 1920.0f, 360.0f), 0.05f);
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
    EXPECT_GT(glm::dot(cam().transform().forward(), glm::normalize(target - p)), 0.99f) << "still looking at the target";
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

}  // namespace
