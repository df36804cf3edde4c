// Tweens move and turn objects by a set amount over time, a frame's share at a time, in the
// object's own axes, after an optional delay, and stop with their object.
#include <gtest/gtest.h>

#include "runtime/animation/AnimationSystem.h"
#include "runtime/animation/Tween.h"
#include "runtime/scene/Engine.h"

namespace {

void ExpectNear(rt::Vector3 a, rt::Vector3 b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

class TweenTest : public ::testing::Test {
  protected:
    TweenTest() : engine(rt::EngineServices{}) {
        object = &engine.scene().CreateObject("mover");
        object->transform().SetPosition({1.0f, 0.0f, 2.0f});
        // Facing +x: its own forward is world +x and its own right is world -z.
        object->transform().SetRotation(glm::angleAxis(glm::radians(90.0f), rt::kUp));
    }
    void Run(int frames, float dt = 0.125f) {
        for (int i = 0; i < frames; ++i) engine.Step(dt);
    }
    rt::Vector3 Moved() const {
        return object->transform().position() - rt::Vector3(1.0f, 0.0f, 2.0f);
    }

    rt::Engine engine;
    rt::GameObject* object = nullptr;
};

TEST_F(TweenTest, MovesByTheOffsetInItsOwnAxesOverTheTime) {
    rt::Tween::MoveBy(*object, {0.5f, 0.0f, 2.0f}, 1.0f);  // half a unit right, two forward
    Run(4);
    ExpectNear(Moved(), {1.0f, 0.0f, -0.25f});
    Run(4);
    ExpectNear(Moved(), {2.0f, 0.0f, -0.5f});
    Run(4);
    ExpectNear(Moved(), {2.0f, 0.0f, -0.5f});
    EXPECT_EQ(rt::AnimationSystem::Of(engine.scene()).tweenCount(), 0u);
}

TEST_F(TweenTest, HonoursTheDelay) {
    rt::Tween::MoveBy(*object, {0.0f, 1.0f, 0.0f}, 0.5f, 0.25f);
    Run(2);
    ExpectNear(Moved(), {0.0f, 0.0f, 0.0f});
    Run(2);
    ExpectNear(Moved(), {0.0f, 0.5f, 0.0f});
    Run(4);
    ExpectNear(Moved(), {0.0f, 1.0f, 0.0f});
}

TEST_F(TweenTest, KeepsTheAxesItStartedWithAndAddsToOtherMotion) {
    rt::Tween::MoveBy(*object, {0.0f, 0.0f, 1.0f}, 1.0f);
    Run(1);
    object->transform().SetRotation(rt::IdentityRotation());  // turning does not bend the path
    for (int i = 0; i < 7; ++i) {
        object->transform().Translate({0.0f, -0.1f, 0.0f});  // something else pulls it down
        engine.Step(0.125f);
    }
    ExpectNear(Moved(), {1.0f, -0.7f, 0.0f});
}

TEST_F(TweenTest, RotatesByEulerDegreesAboutItsOwnAxes) {
    rt::Tween::RotateBy(*object, {0.0f, -90.0f, 0.0f}, 0.5f);
    Run(2);
    ExpectNear(object->transform().forward(), {std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)});
    Run(4);
    ExpectNear(object->transform().forward(), {0.0f, 0.0f, 1.0f});
    rt::Tween::RotateBy(*object, {-90.0f, 0.0f, 0.0f}, 0.25f,
                        0.125f);  // pitch up about its own right
    Run(3);
    ExpectNear(object->transform().forward(), {0.0f, 1.0f, 0.0f});
}

TEST_F(TweenTest, StopsWhenItsObjectIsDestroyedOrStopped) {
    rt::GameObject& other = engine.scene().CreateObject("other");
    rt::Tween::MoveBy(*object, {0.0f, 0.0f, 1.0f}, 1.0f);
    rt::Tween::MoveBy(other, {0.0f, 0.0f, 1.0f}, 1.0f);
    rt::Tween::RotateBy(other, {0.0f, 90.0f, 0.0f}, 1.0f);
    Run(1);
    auto& system = rt::AnimationSystem::Of(engine.scene());
    EXPECT_EQ(system.tweenCount(), 3u);
    engine.scene().Destroy(other);
    Run(1);
    EXPECT_EQ(system.tweenCount(), 1u);
    rt::Tween::Stop(*object);
    const rt::Vector3 at = Moved();
    Run(2);
    EXPECT_EQ(system.tweenCount(), 0u);
    ExpectNear(Moved(), at);
}

TEST_F(TweenTest, WaitsWhileItsObjectIsInactive) {
    rt::Tween::MoveBy(*object, {0.0f, 1.0f, 0.0f}, 0.5f);
    Run(2);
    object->SetActive(false);
    Run(4);
    object->SetActive(true);
    ExpectNear(Moved(), {0.0f, 0.5f, 0.0f});
    Run(2);
    ExpectNear(Moved(), {0.0f, 1.0f, 0.0f});
}

}  // namespace
