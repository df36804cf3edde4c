#pragma once
#include <cstdint>
#include <map>
#include <utility>

#include "runtime/core/MathTypes.h"
#include "runtime/render/MeshData.h"

namespace rt {

class Scene;
class Camera;
class Light;
class MeshRenderer;

// Forgets the errors earlier GL calls left, so that the next glGetError speaks of what follows.
void ClearGlErrors();

// The forward renderer of the 3D scene: one lit shader, the built-in primitives, one
// directional light. Needs a current GL 3.3 core or GLES 3.0 context from Init on.
class Renderer {
  public:
    Renderer() = default;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;
    ~Renderer();

    // Compiles the shader and uploads the unit meshes. False (logged) when GL refuses.
    bool Init(bool gles);
    void Shutdown();
    bool ready() const { return program_ != 0; }

    // Samples per pixel the scene is drawn with (0 or 1: straight into the window). With more,
    // the scene goes to an off-screen multisampled target that is resolved into the window's
    // framebuffer, so what is drawn after it (the UI) lands on a single-sampled image. The
    // count is capped at what the driver offers; a target the driver refuses turns it off.
    void SetSamples(int samples);
    int samples() const { return samples_; }

    // Draws every visible MeshRenderer through the first enabled Camera, into a viewport of
    // that many pixels, and leaves the window's framebuffer bound. Without a camera the frame
    // is only cleared.
    void Render(Scene& scene, int viewportWidth, int viewportHeight);

    static Camera* FindCamera(const Scene& scene);
    static Light* FindLight(const Scene& scene);
    // The object-to-world matrix a renderer's primitive is drawn with: the object's pose, the
    // primitive's centre, and the scale that turns the stored mesh into the renderer's size.
    static glm::mat4 ModelMatrix(const MeshRenderer& renderer);
    static glm::mat4 ViewMatrix(const Camera& camera);
    static glm::mat4 ProjectionMatrix(const Camera& camera, float aspect);
    // Where a world point lands on a viewport of that size, in pixels with the origin bottom
    // left (the UI's coordinates). False when the point is behind the camera.
    // The ray from the camera through a screen point (pixels, origin bottom-left).
    static bool ScreenPointToRay(const Camera& camera, Vector2 screenPoint, Vector2 viewport,
                                 Vector3& origin, Vector3& direction);
    static bool WorldToScreen(const Camera& camera, Vector3 world, Vector2 viewport,
                              Vector2& screenPoint);

    // Number of capsule meshes built so far (one per distinct radius and height).
    size_t capsuleMeshCount() const { return capsules_.size(); }

  private:
    struct GpuMesh {
        uint32_t vao = 0, vbo = 0, ebo = 0;
        int indexCount = 0;
    };

    static GpuMesh Upload(const MeshData& data);
    static void Release(GpuMesh& mesh);
    const GpuMesh& MeshFor(const MeshRenderer& renderer);
    void DrawScene(Scene& scene, int viewportWidth, int viewportHeight);
    void DrawPass(Scene& scene, bool transparent);
    bool BindMultisampleTarget(int width, int height);
    void ReleaseMultisampleTarget();

    uint32_t program_ = 0;
    int uModel_ = -1, uViewProj_ = -1, uNormalMatrix_ = -1, uColor_ = -1, uLightDir_ = -1,
        uLightColor_ = -1, uAmbient_ = -1, uCameraPos_ = -1;
    GpuMesh box_, sphere_, plane_;
    int samples_ = 0;
    bool gles_ = false;
    uint32_t msaaFramebuffer_ = 0, msaaColor_ = 0, msaaDepth_ = 0;
    // ES only: the single-sampled image the multisampled one is resolved into on its way to
    // the window.
    uint32_t resolveFramebuffer_ = 0, resolveColor_ = 0;
    int msaaWidth_ = 0, msaaHeight_ = 0;
    bool msaaResolveChecked_ = false;
    // Keyed by radius and height in tenths of a millimetre.
    std::map<std::pair<int32_t, int32_t>, GpuMesh> capsules_;
};

}  // namespace rt
