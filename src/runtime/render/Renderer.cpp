/*
 * Draws the lit primitives of a scene with OpenGL or OpenGL ES, and converts between world and
 * screen points with the same camera matrices. Init needs a current context and builds the shader
 * and the fixed meshes; capsule meshes are added as they are first drawn. Render picks the target,
 * DrawScene clears it and sets the frame's uniforms and state, and DrawPass runs once for opaque
 * and once for see-through primitives. With multisampling on, the result is then resolved into the
 * window, and a driver that refuses any step of this drops the renderer back to plain drawing.
 */
#include "runtime/render/Renderer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <string>

#include "runtime/core/Log.h"
#include "runtime/render/Camera.h"
#include "runtime/render/GlShader.h"
#include "runtime/render/Light.h"
#include "runtime/render/MeshRenderer.h"
#include "runtime/scene/Scene.h"

namespace rt {
namespace {

// The bodies compile as GLSL 3.30 core and as GLSL ES 3.00 behind GlslHeader.
constexpr const char* kVertexBody = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
uniform mat4 uModel;
uniform mat4 uViewProj;
uniform mat3 uNormalMatrix;
out vec3 vWorldPos;
out vec3 vNormal;
void main() {
    vec4 world = uModel * vec4(aPosition, 1.0);
    vWorldPos = world.xyz;
    vNormal = uNormalMatrix * aNormal;
    gl_Position = uViewProj * world;
}
)";

// Lighting is done in linear space on linearised albedo so that authored colours come out
// as authored where the light hits them square on. The hemisphere term keeps the unlit side
// of a fighter from going flat, and the rim separates the silhouette from the background.
constexpr const char* kFragmentBody = R"(
in vec3 vWorldPos;
in vec3 vNormal;
uniform vec4 uColor;
uniform vec3 uLightDir;
uniform vec3 uLightColor;
uniform vec3 uAmbient;
uniform vec3 uCameraPos;
out vec4 fragColor;
void main() {
    vec3 n = normalize(vNormal);
    vec3 v = normalize(uCameraPos - vWorldPos);
    vec3 albedo = pow(max(uColor.rgb, vec3(0.0)), vec3(2.2));
    float ndl = max(dot(n, uLightDir), 0.0);
    vec3 h = normalize(uLightDir + v);
    float spec = pow(max(dot(n, h), 0.0), 40.0) * 0.2 * step(0.0001, ndl);
    vec3 ambient = uAmbient * mix(0.55, 1.15, n.y * 0.5 + 0.5);
    float rim = pow(1.0 - max(dot(n, v), 0.0), 3.0) * 0.25;
    vec3 c = albedo * (ambient + uLightColor * ndl) + uLightColor * spec + rim * (uAmbient + 0.5 * uLightColor);
    fragColor = vec4(pow(clamp(c, 0.0, 1.0), vec3(1.0 / 2.2)), uColor.a);
}
)";

// Used when the scene has no active camera (the background) or no active light (the rest). The
// direction is the way the light travels; DrawScene normalises and negates it, because the shader
// wants the way towards the light.
constexpr Color kDefaultBackground{0.16f, 0.20f, 0.28f, 1.0f};
constexpr Vector3 kDefaultLightTravel{0.35f, -0.85f, 0.4f};
constexpr Vector3 kDefaultLightColor{1.0f, 0.96f, 0.9f};
constexpr Vector3 kDefaultAmbient{0.32f, 0.34f, 0.40f};

Vector3 Rgb(Color c) { return {c.r, c.g, c.b}; }

}  // namespace

// GL can hold several error flags and each glGetError call returns and clears just one, hence the
// loop.
void ClearGlErrors() {
    // Bounded: without a current context some drivers report an error forever.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// Deletes GL objects if Init succeeded, so the context must still be current at this point.
Renderer::~Renderer() { Shutdown(); }

// Can be called again, for instance with a new context type, since it first drops what it holds.
// When the shader fails to build nothing is uploaded and program_ stays 0, which leaves DrawScene
// clearing the background and no more.
bool Renderer::Init(bool gles) {
    Shutdown();
    gles_ = gles;
    program_ = BuildShaderProgram(gles, kVertexBody, kFragmentBody, "scene");
    if (!program_) return false;
    uModel_ = glGetUniformLocation(program_, "uModel");
    uViewProj_ = glGetUniformLocation(program_, "uViewProj");
    uNormalMatrix_ = glGetUniformLocation(program_, "uNormalMatrix");
    uColor_ = glGetUniformLocation(program_, "uColor");
    uLightDir_ = glGetUniformLocation(program_, "uLightDir");
    uLightColor_ = glGetUniformLocation(program_, "uLightColor");
    uAmbient_ = glGetUniformLocation(program_, "uAmbient");
    uCameraPos_ = glGetUniformLocation(program_, "uCameraPos");
    // Box, sphere and plane are unit meshes that ModelMatrix scales, so one of each is enough.
    // Capsules depend on their proportions and are uploaded by MeshFor.
    box_ = Upload(MeshData::Box());
    sphere_ = Upload(MeshData::Sphere());
    plane_ = Upload(MeshData::Plane());
    return true;
}

// A nonzero program_ is the sign that GL objects are held: meshes and the multisampled target are
// only made while it is set. Without it no GL call is made, so a second call does nothing.
void Renderer::Shutdown() {
    if (!program_) return;
    ReleaseMultisampleTarget();
    Release(box_);
    Release(sphere_);
    Release(plane_);
    for (auto& [key, mesh] : capsules_) Release(mesh);
    capsules_.clear();
    glDeleteProgram(program_);
    program_ = 0;
}

// Both 0 and 1 mean no multisampling and are stored as 0. The driver's limit is applied only after
// Init, since asking for it needs a context: 16 samples with a limit of 8 become 8. A changed
// count drops the target, and the next Render builds a new one.
void Renderer::SetSamples(int samples) {
    samples = std::max(samples, 0);
    if (samples > 1 && program_) {
        GLint most = 0;
        glGetIntegerv(GL_MAX_SAMPLES, &most);
        samples = std::min(samples, static_cast<int>(most));
    }
    if (samples <= 1) samples = 0;
    if (samples == samples_) return;
    ReleaseMultisampleTarget();
    samples_ = samples;
}

// Leaves the multisampled framebuffer bound and returns true, or leaves the window's bound and
// returns false. Needs samples_ above 0. The target is kept while the size stays the same and
// rebuilt when it changes; a failure sets samples_ to 0, so it is not tried again every frame
// until SetSamples asks for it.
bool Renderer::BindMultisampleTarget(int width, int height) {
    if (msaaFramebuffer_ && width == msaaWidth_ && height == msaaHeight_) {
        glBindFramebuffer(GL_FRAMEBUFFER, msaaFramebuffer_);
        return true;
    }
    ReleaseMultisampleTarget();
    glGenFramebuffers(1, &msaaFramebuffer_);
    glGenRenderbuffers(1, &msaaColor_);
    glGenRenderbuffers(1, &msaaDepth_);
    glBindRenderbuffer(GL_RENDERBUFFER, msaaColor_);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, msaaDepth_);
    // Colour and depth must have the same sample count, or the framebuffer is incomplete.
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_DEPTH_COMPONENT24, width,
                                     height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, msaaFramebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaaColor_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msaaDepth_);
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete && gles_) {
        // ES resolves a multisampled image only into one of the same format, and the window's
        // format is the driver's choice; a single-sampled RGBA8 image in between converts.
        glGenFramebuffers(1, &resolveFramebuffer_);
        glGenRenderbuffers(1, &resolveColor_);
        glBindRenderbuffer(GL_RENDERBUFFER, resolveColor_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, resolveFramebuffer_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  resolveColor_);
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        // The caller draws into whatever is bound here, so the resolve framebuffer must not stay
        // bound.
        glBindFramebuffer(GL_FRAMEBUFFER, msaaFramebuffer_);
    }
    if (!complete) {
        Log::Warning("the driver refuses a " + std::to_string(samples_) +
                     "x multisampled target; drawing without antialiasing");
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        ReleaseMultisampleTarget();
        samples_ = 0;
        return false;
    }
    msaaWidth_ = width;
    msaaHeight_ = height;
    return true;
}

// Copes with a half-built target, because a handle of 0 means that part was never made.
void Renderer::ReleaseMultisampleTarget() {
    if (msaaFramebuffer_) glDeleteFramebuffers(1, &msaaFramebuffer_);
    if (msaaColor_) glDeleteRenderbuffers(1, &msaaColor_);
    if (msaaDepth_) glDeleteRenderbuffers(1, &msaaDepth_);
    if (resolveFramebuffer_) glDeleteFramebuffers(1, &resolveFramebuffer_);
    if (resolveColor_) glDeleteRenderbuffers(1, &resolveColor_);
    msaaFramebuffer_ = msaaColor_ = msaaDepth_ = resolveFramebuffer_ = resolveColor_ = 0;
    msaaWidth_ = msaaHeight_ = 0;
    // A new target may have another size or sample count, so its first resolve has to be checked
    // again.
    msaaResolveChecked_ = false;
}

// The attribute slots 0 and 1 match the layout locations in kVertexBody. The caller owns the
// returned handles and gives them back through Release.
Renderer::GpuMesh Renderer::Upload(const MeshData& data) {
    GpuMesh m;
    glGenVertexArrays(1, &m.vao);
    glGenBuffers(1, &m.vbo);
    glGenBuffers(1, &m.ebo);
    glBindVertexArray(m.vao);
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
    glBufferData(GL_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(data.vertices.size() * sizeof(MeshVertex)),
                 data.vertices.data(), GL_STATIC_DRAW);
    // This binding is recorded in the vertex array, so the array must be bound first and drawing
    // later needs only the vao. The vertex buffer is recorded by the glVertexAttribPointer calls
    // instead.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(data.indices.size() * sizeof(uint32_t)),
                 data.indices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                          reinterpret_cast<const void*>(offsetof(MeshVertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                          reinterpret_cast<const void*>(offsetof(MeshVertex, normal)));
    glBindVertexArray(0);
    m.indexCount = static_cast<int>(data.indices.size());
    return m;
}

void Renderer::Release(GpuMesh& m) {
    if (m.vao) glDeleteVertexArrays(1, &m.vao);
    if (m.vbo) glDeleteBuffers(1, &m.vbo);
    if (m.ebo) glDeleteBuffers(1, &m.ebo);
    m = GpuMesh{};
}

const Renderer::GpuMesh& Renderer::MeshFor(const MeshRenderer& r) {
    switch (r.shape) {
        case MeshShape::Box:
            return box_;
        case MeshShape::Sphere:
            return sphere_;
        case MeshShape::Plane:
            return plane_;
        case MeshShape::Capsule:
            break;
    }
    const float radius = std::abs(r.size.x) * 0.5f;
    const float height = std::abs(r.size.y);
    // Whole numbers make a steady key; raw floats would give a new mesh for differences far too
    // small to see.
    const std::pair<int32_t, int32_t> key{static_cast<int32_t>(std::lround(radius * 10000.0f)),
                                          static_cast<int32_t>(std::lround(height * 10000.0f))};
    auto it = capsules_.find(key);
    if (it == capsules_.end())
        it = capsules_.emplace(key, Upload(MeshData::Capsule(radius, height))).first;
    return it->second;
}

// The first enabled camera in scene order wins, and null means there is none. OccluderFade asks
// here too, so it tests from the viewpoint that is drawn.
Camera* Renderer::FindCamera(const Scene& scene) {
    for (const auto& o : scene.objects()) {
        if (o->destroyed() || !o->activeInHierarchy()) continue;
        for (const auto& c : o->components()) {
            if (auto* cam = dynamic_cast<Camera*>(c.get()); cam && cam->enabled()) return cam;
        }
    }
    return nullptr;
}

// Only one light takes part in the shading: the first enabled one in scene order. Null makes
// DrawScene use the defaults.
Light* Renderer::FindLight(const Scene& scene) {
    for (const auto& o : scene.objects()) {
        if (o->destroyed() || !o->activeInHierarchy()) continue;
        for (const auto& c : o->components()) {
            if (auto* light = dynamic_cast<Light*>(c.get()); light && light->enabled())
                return light;
        }
    }
    return nullptr;
}

// The centre is applied before the shape's own scale, so it is not multiplied by size. A box with
// size.y 2 and center.y 1 puts its top at 0.5 * 2 + 1 = 2 in local space. OccluderFade inverts
// this matrix for its hit test.
glm::mat4 Renderer::ModelMatrix(const MeshRenderer& r) {
    glm::mat4 m = glm::translate(r.transform().localToWorld(), r.center);
    switch (r.shape) {
        case MeshShape::Box:
            return glm::scale(m, r.size);
        case MeshShape::Sphere:
            return glm::scale(m, Vector3(r.size.x));
        case MeshShape::Plane:
            // The y scale stays 1 although the mesh is flat: a zero would make the matrix
            // singular, and both the normal matrix and OccluderFade::Blocks need its inverse.
            return glm::scale(m, Vector3(r.size.x, 1.0f, r.size.z));
        case MeshShape::Capsule:
            return m;  // its mesh is built at its size
    }
    return m;
}

glm::mat4 Renderer::ViewMatrix(const Camera& camera) {
    const Transform& t = camera.transform();
    const Vector3 pos = t.position();
    const glm::mat4 lookAt = glm::lookAt(pos, pos + t.forward(), t.up());
    // lookAt puts forward x up on the screen's right, which is the camera's left() here
    // (LookRotation makes right = up x forward). Mirroring x shows the camera's right() on
    // the right, so a fighter stepping along +x moves right on screen for a camera facing +z.
    return glm::scale(glm::mat4(1.0f), Vector3(-1.0f, 1.0f, 1.0f)) * lookAt;
}

// The field of view is vertical, in degrees. The clamps keep the divisions in the matrix finite: a
// near distance of 0 becomes 0.0001, and a far distance at or before the near one is pushed just
// beyond it.
glm::mat4 Renderer::ProjectionMatrix(const Camera& camera, float aspect) {
    const float nearClip = std::max(camera.nearClip, 1e-4f);
    const float farClip = std::max(camera.farClip, nearClip * 1.001f);
    return glm::perspective(glm::radians(camera.fieldOfView), std::max(aspect, 1e-4f), nearClip,
                            farClip);
}

// Gives pixels with the origin at the bottom-left: the centre of a 1920 x 1080 view is (960, 540).
// Points off to the side still return true, with coordinates outside the viewport. On false
// screenPoint is left as it was.
bool Renderer::WorldToScreen(const Camera& camera, Vector3 world, Vector2 viewport,
                             Vector2& screenPoint) {
    const float aspect = viewport.y > 0.0f ? viewport.x / viewport.y : 1.0f;
    const glm::vec4 clip =
        ProjectionMatrix(camera, aspect) * ViewMatrix(camera) * glm::vec4(world, 1.0f);
    // For a perspective matrix w is the distance in front of the camera. Dividing by a negative
    // one would put points behind the camera back on the screen, mirrored.
    if (clip.w <= 1e-6f) return false;
    const Vector2 ndc = Vector2(clip.x, clip.y) / clip.w;
    screenPoint = (ndc * 0.5f + 0.5f) * viewport;
    return true;
}

// The reverse of WorldToScreen: the pixel is unprojected onto the near and the far plane and the
// ray joins the two. The origin therefore lies on the near plane, not at the camera, and direction
// has unit length. On false neither output is written.
bool Renderer::ScreenPointToRay(const Camera& camera, Vector2 screenPoint, Vector2 viewport,
                                Vector3& origin, Vector3& direction) {
    if (viewport.x <= 0.0f || viewport.y <= 0.0f) return false;
    const glm::mat4 inv =
        glm::inverse(ProjectionMatrix(camera, viewport.x / viewport.y) * ViewMatrix(camera));
    // From pixels to -1..1: x = 1440 in a width of 1920 gives 0.5.
    const Vector2 ndc = screenPoint / viewport * 2.0f - 1.0f;
    glm::vec4 nearPoint = inv * glm::vec4(ndc, -1.0f, 1.0f);
    glm::vec4 farPoint = inv * glm::vec4(ndc, 1.0f, 1.0f);
    if (std::abs(nearPoint.w) < 1e-9f || std::abs(farPoint.w) < 1e-9f) return false;
    const Vector3 a = Vector3(nearPoint) / nearPoint.w;
    const Vector3 b = Vector3(farPoint) / farPoint.w;
    const float len = glm::length(b - a);
    if (len < 1e-9f) return false;
    origin = a;
    direction = (b - a) / len;
    return true;
}

void Renderer::Render(Scene& scene, int viewportWidth, int viewportHeight) {
    if (viewportWidth <= 0 || viewportHeight <= 0) return;
    // Binding comes last in the condition because it changes the bound framebuffer. When it is not
    // reached, the scene goes to whichever framebuffer the caller has bound.
    const bool multisampled =
        samples_ > 0 && program_ && BindMultisampleTarget(viewportWidth, viewportHeight);
    DrawScene(scene, viewportWidth, viewportHeight);
    if (!multisampled) return;
    // Errors left by earlier calls must not be taken for a refused resolve.
    if (!msaaResolveChecked_) ClearGlErrors();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, msaaFramebuffer_);
    // The samples are merged in the first copy and the second only converts the format. Both keep
    // the size unchanged, as a multisampled blit in ES requires.
    if (resolveFramebuffer_) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFramebuffer_);
        glBlitFramebuffer(0, 0, viewportWidth, viewportHeight, 0, 0, viewportWidth, viewportHeight,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, resolveFramebuffer_);
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, viewportWidth, viewportHeight, 0, 0, viewportWidth, viewportHeight,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Only the first resolve of each target is checked; the flag is cleared again when the target
    // is released.
    if (msaaResolveChecked_) return;
    msaaResolveChecked_ = true;
    // A driver may still refuse the resolve; the scene is then drawn straight into the window.
    if (glGetError() != GL_NO_ERROR) {
        Log::Warning(
            "the multisampled scene cannot be resolved into the window; drawing without "
            "antialiasing");
        ReleaseMultisampleTarget();
        samples_ = 0;
        // The window's framebuffer is already bound, so this same frame still shows the scene.
        DrawScene(scene, viewportWidth, viewportHeight);
    }
}

void Renderer::DrawScene(Scene& scene, int viewportWidth, int viewportHeight) {
    Camera* camera = FindCamera(scene);
    const Color bg = camera ? camera->background : kDefaultBackground;
    glViewport(0, 0, viewportWidth, viewportHeight);
    // glClear obeys the depth mask, so with writing off the depths of the last frame would survive
    // and hide new geometry.
    glDepthMask(GL_TRUE);
    glClearColor(bg.r, bg.g, bg.b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!camera || !program_) return;

    const float aspect = static_cast<float>(viewportWidth) / static_cast<float>(viewportHeight);
    const glm::mat4 viewProj = ProjectionMatrix(*camera, aspect) * ViewMatrix(*camera);
    // Points from the surface to the light. The shader uses it without normalising, so it has to
    // be of unit length.
    Vector3 toLight = -glm::normalize(kDefaultLightTravel);
    Vector3 lightColor = kDefaultLightColor;
    Vector3 ambient = kDefaultAmbient;
    if (const Light* light = FindLight(scene)) {
        toLight = -light->transform().forward();
        lightColor = Rgb(light->color) * light->intensity;
        ambient = Rgb(light->ambient);
    }
    const Vector3 cameraPos = camera->transform().position();

    glUseProgram(program_);
    glUniformMatrix4fv(uViewProj_, 1, GL_FALSE, glm::value_ptr(viewProj));
    glUniform3fv(uLightDir_, 1, glm::value_ptr(toLight));
    glUniform3fv(uLightColor_, 1, glm::value_ptr(lightColor));
    glUniform3fv(uAmbient_, 1, glm::value_ptr(ambient));
    glUniform3fv(uCameraPos_, 1, glm::value_ptr(cameraPos));
    // Blending, winding, depth writes, program and vertex array are put back below, but depth
    // testing and culling are still enabled on return.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    // The mirrored view flips the on-screen winding of the counter-clockwise meshes.
    glFrontFace(GL_CW);
    glDisable(GL_BLEND);
    // Opaque primitives go first so that their depths are there to hide the see-through ones
    // behind them.
    DrawPass(scene, false);
    // See-through primitives go last, in scene order, without hiding what lies behind them.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    DrawPass(scene, true);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glFrontFace(GL_CCW);
    glBindVertexArray(0);
    glUseProgram(0);
}

// Relies on DrawScene having bound the program and set the uniforms shared by the frame; only the
// model, normal matrix and colour change per primitive.
void Renderer::DrawPass(Scene& scene, bool transparent) {
    for (const auto& o : scene.objects()) {
        if (o->destroyed() || !o->activeInHierarchy()) continue;
        for (const auto& c : o->components()) {
            auto* r = dynamic_cast<MeshRenderer*>(c.get());
            if (!r || !r->enabled() || !r->visible) continue;
            const Color color = r->DrawColor();
            // Alpha picks the pass: 1 is drawn in the opaque one, 0.3 in the see-through one, 0 in
            // neither. A primitive that OccluderFade starts to fade thus changes pass by itself.
            if (color.a <= 0.0f || (color.a < 1.0f) != transparent) continue;
            const GpuMesh& mesh = MeshFor(*r);
            const glm::mat4 model = ModelMatrix(*r);
            // Normals need the inverse transpose to stay perpendicular under uneven scale. With x
            // doubled, the edge (1, -1) becomes (2, -1) and its normal (1, 1) becomes (0.5, 1),
            // whose dot product is still 0. The shader restores the length.
            const glm::mat3 normalMatrix = glm::inverseTranspose(glm::mat3(model));
            glUniformMatrix4fv(uModel_, 1, GL_FALSE, glm::value_ptr(model));
            glUniformMatrix3fv(uNormalMatrix_, 1, GL_FALSE, glm::value_ptr(normalMatrix));
            glUniform4f(uColor_, color.r, color.g, color.b, color.a);
            glBindVertexArray(mesh.vao);
            glDrawElements(GL_TRIANGLES, mesh.indexCount, GL_UNSIGNED_INT, nullptr);
        }
    }
}

}  // namespace rt
