/*
 * Checks the renderer's static calculations without opening a window: projecting world points to
 * screen pixels, building model matrices and picking the active camera and light. The fixture owns
 * an engine, and the tests fill its scene with objects whose transforms and components are the
 * input. Expected positions are mostly derived from those same transforms, so the tests pin down
 * how the steps combine rather than repeating rotation arithmetic.
 */
#include <gtest/gtest.h>

#include "runtime/audio/Audio.h"
#include "runtime/net/Network.h"
#include "runtime/render/Camera.h"
#include "runtime/render/Light.h"
#include "runtime/render/MeshRenderer.h"
#include "runtime/render/Renderer.h"
#include "runtime/scene/Engine.h"
#include "runtime/storage/Config.h"
#include "runtime/storage/CredentialStore.h"
#include "runtime/storage/PreferenceStore.h"

namespace rt {
namespace {

class RendererMathTest : public ::testing::Test {
  protected:
    // Built with empty services and given no backend, as these tests only need its scene.
    Engine engine_{EngineServices{}};
    Scene& scene() { return engine_.scene(); }

    Camera& MakeCamera(Vector3 pos, Vector3 target) {
        GameObject& o = scene().CreateObject("Camera");
        // The position comes before LookAt because the viewing direction depends on where the
        // camera stands.
        o.transform().SetPosition(pos);
        o.transform().LookAt(target);
        return o.AddComponent<Camera>();
    }
};

TEST_F(RendererMathTest, CameraSeesAlongItsForwardWithItsRightOnTheRight) {
    Camera& cam = MakeCamera(Vector3(0, 0, -10), Vector3(0, 0, 0));
    const Vector2 viewport(1000, 500);
    Vector2 s;
    ASSERT_TRUE(Renderer::WorldToScreen(cam, Vector3(0, 0, 0), viewport, s));
    EXPECT_NEAR(s.x, 500.0f, 0.01f);
    EXPECT_NEAR(s.y, 250.0f, 0.01f);
    // Uses the camera's own right vector instead of a fixed axis, so the check catches a mirrored
    // projection whichever way the axes run.
    ASSERT_TRUE(Renderer::WorldToScreen(cam, cam.transform().right() * 2.0f, viewport, s));
    EXPECT_GT(s.x, 600.0f);
    ASSERT_TRUE(Renderer::WorldToScreen(cam, Vector3(0, 2, 0), viewport, s));
    EXPECT_GT(s.y, 300.0f);  // bottom-left origin: up is up
    // This point lies 10 units behind the camera. Dividing by its negative depth would land it in
    // the middle of the screen, so the call has to report failure instead.
    EXPECT_FALSE(Renderer::WorldToScreen(cam, Vector3(0, 0, -20), viewport, s));
}

TEST_F(RendererMathTest, ProjectionFollowsTheFieldOfView) {
    Camera& cam = MakeCamera(Vector3(0), Vector3(0, 0, 1));
    cam.fieldOfView = 90.0f;
    Vector2 s;
    // At 90 degrees vertically, a point as far up as it is ahead sits on the top edge.
    ASSERT_TRUE(Renderer::WorldToScreen(cam, Vector3(0, 5, 5), Vector2(800, 600), s));
    // The half angle is 45 degrees, whose tangent is 1, so 5 / 5 maps to the top: (1 + 1) / 2 *
    // 600 = 600.
    EXPECT_NEAR(s.y, 600.0f, 0.5f);
}

TEST_F(RendererMathTest, ModelMatrixAppliesPoseCentreAndShapeSize) {
    GameObject& o = scene().CreateObject("Thing");
    o.transform().SetPosition(Vector3(1, 2, 3));
    o.transform().SetRotation(EulerDegrees(0, 90, 0));
    auto& r = o.AddComponent<MeshRenderer>();
    r.center = Vector3(0, 1, 0);
    // Three different extents, so that a swapped or wrongly used axis shows up in the results.
    r.size = Vector3(2, 4, 6);

    r.shape = MeshShape::Box;
    Vector3 corner = Vector3(Renderer::ModelMatrix(r) * glm::vec4(0.5f, 0.5f, 0.5f, 1.0f));
    // Size applies first, then centre, then pose: the unit corner scales to (1, 2, 3), the centre
    // lifts it to (1, 3, 3), and the object's transform does the rest.
    const Vector3 expected = o.transform().TransformPoint(Vector3(1, 1 + 2, 3));
    EXPECT_NEAR(glm::distance(corner, expected), 0.0f, 1e-4f);

    // Capsule meshes are built at their size, so only the pose and centre apply.
    r.shape = MeshShape::Capsule;
    corner = Vector3(Renderer::ModelMatrix(r) * glm::vec4(0.0f, 1.0f, 0.0f, 1.0f));
    EXPECT_NEAR(glm::distance(corner, o.transform().TransformPoint(Vector3(0, 2, 0))), 0.0f, 1e-4f);

    // A sphere scales uniformly by its diameter.
    r.shape = MeshShape::Sphere;
    // The diameter is size.x = 2, with the other extents ignored: (0, 0.5, 0.5) becomes (0, 1, 1),
    // and the centre moves it to (0, 2, 1).
    corner = Vector3(Renderer::ModelMatrix(r) * glm::vec4(0.0f, 0.5f, 0.5f, 1.0f));
    EXPECT_NEAR(glm::distance(corner, o.transform().TransformPoint(Vector3(0, 2, 1))), 0.0f, 1e-4f);
}

TEST_F(RendererMathTest, FindsTheFirstEnabledCameraAndLight) {
    Camera& off = MakeCamera(Vector3(0), Vector3(0, 0, 1));
    off.SetEnabled(false);
    GameObject& hidden = scene().CreateObject("Hidden");
    hidden.AddComponent<Camera>();
    hidden.SetActive(false);
    // Created last on purpose: a search that ignored the disabled component or the inactive object
    // would return one of the two earlier cameras.
    Camera& on = MakeCamera(Vector3(1), Vector3(0));
    EXPECT_EQ(Renderer::FindCamera(scene()), &on);
    // A scene without a light yields null, so callers have to handle that case.
    EXPECT_EQ(Renderer::FindLight(scene()), nullptr);
    GameObject& sun = scene().CreateObject("Sun");
    Light& light = sun.AddComponent<Light>();
    EXPECT_EQ(Renderer::FindLight(scene()), &light);
}

}  // namespace
}  // namespace rt
