/*
 * Uploads each ImGui draw list into one shared vertex buffer and one index buffer, then issues one
 * scissored draw call per command. Init must succeed first: it builds the program, the vertex
 * array and the font texture whose id the atlas hands back through the draw commands. Render does
 * nothing without a program, and it sets the blend, scissor and vertex state it relies on each
 * time. Shutdown deletes the GL objects, so the context must still be current when it or the
 * destructor runs.
 */
#include "runtime/render/ImGuiGlRenderer.h"

#include <epoxy/gl.h>
#include <imgui.h>

#include <cstddef>
#include <cstdint>

#include "runtime/render/GlShader.h"

namespace rt {
namespace {

// The locations 0, 1 and 2 are the indices PointAttributes fills and Init enables; change them
// together.
constexpr const char* kVertexBody = R"(
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform mat4 uProjection;
out vec2 vUv;
out vec4 vColor;
void main() {
    vUv = aUv;
    vColor = aColor;
    gl_Position = uProjection * vec4(aPosition, 0.0, 1.0);
}
)";

constexpr const char* kFragmentBody = R"(
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTexture;
out vec4 fragColor;
void main() {
    fragColor = vColor * texture(uTexture, vUv);
}
)";

// The vertex layout starts at `firstVertex` of the buffer: this is how a draw command's
// VtxOffset is honoured without glDrawElementsBaseVertex, which ES 3.0 lacks.
void PointAttributes(size_t firstVertex) {
    // Attribute pointers take byte offsets into the buffer bound to GL_ARRAY_BUFFER at the time of
    // the call, so vbo_ must be bound first. With 20-byte vertices, firstVertex 100 gives a base
    // of 2000 bytes.
    const size_t base = firstVertex * sizeof(ImDrawVert);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                          reinterpret_cast<const void*>(base + offsetof(ImDrawVert, pos)));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                          reinterpret_cast<const void*>(base + offsetof(ImDrawVert, uv)));
    // The colour is four packed bytes; normalising turns 0..255 into 0.0..1.0 for the shader's
    // vec4.
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert),
                          reinterpret_cast<const void*>(base + offsetof(ImDrawVert, col)));
}

}  // namespace

ImGuiGlRenderer::~ImGuiGlRenderer() { Shutdown(); }

bool ImGuiGlRenderer::Init(bool gles, ImFontAtlas& atlas) {
    // Makes a second Init start afresh instead of leaking the objects of the first.
    Shutdown();
    program_ = BuildShaderProgram(gles, kVertexBody, kFragmentBody, "GUI");
    if (!program_) return false;
    uProjection_ = glGetUniformLocation(program_, "uProjection");
    uTexture_ = glGetUniformLocation(program_, "uTexture");
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    glGenBuffers(1, &ebo_);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    // The vertex array records the enabled attributes and vbo_ as their source, so Render only has
    // to bind it again.
    PointAttributes(0);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    glGenTextures(1, &fontTexture_);
    glBindTexture(GL_TEXTURE_2D, fontTexture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    // ImGui copies this id into its draw commands, and Render casts it back to a GL texture name.
    // The cast pair in both places must match.
    atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(fontTexture_)));
    // Draw commands may start past vertex 65535 of their list (VtxOffset); Render honours it.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    ImGui::GetIO().BackendRendererName = "zandokai-gl3-gles3";
    return true;
}

void ImGuiGlRenderer::Shutdown() {
    if (fontTexture_) glDeleteTextures(1, &fontTexture_);
    if (vao_) glDeleteVertexArrays(1, &vao_);
    if (vbo_) glDeleteBuffers(1, &vbo_);
    if (ebo_) glDeleteBuffers(1, &ebo_);
    if (program_) glDeleteProgram(program_);
    // Zeroed names make a repeated Shutdown harmless and turn ready() false.
    program_ = vao_ = vbo_ = ebo_ = fontTexture_ = 0;
}

void ImGuiGlRenderer::Render(const ImDrawData* data, int width, int height) {
    if (!program_ || !data || width <= 0 || height <= 0 || data->CmdListsCount == 0) return;
    const ImVec2 origin = data->DisplayPos;
    const ImVec2 scale = data->FramebufferScale;
    glViewport(0, 0, width, height);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Colour blends by source alpha, while alpha accumulates as coverage: source alpha 0.5 over a
    // destination alpha of 0.5 leaves 0.5 + 0.5 * 0.5 = 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glEnable(GL_SCISSOR_TEST);

    // Display rectangle to clip space, y down.
    const float l = origin.x, r = origin.x + data->DisplaySize.x;
    const float t = origin.y, b = origin.y + data->DisplaySize.y;
    // Column-major, so the last four numbers are the translation. For an 800 x 600 display at
    // origin 0,0, x becomes x / 400 - 1 and y becomes 1 - y / 300: the top left lands on (-1, 1)
    // and the bottom right on (1, -1).
    const float projection[16] = {2.0f / (r - l),
                                  0.0f,
                                  0.0f,
                                  0.0f,  //
                                  0.0f,
                                  2.0f / (t - b),
                                  0.0f,
                                  0.0f,  //
                                  0.0f,
                                  0.0f,
                                  -1.0f,
                                  0.0f,  //
                                  (r + l) / (l - r),
                                  (t + b) / (b - t),
                                  0.0f,
                                  1.0f};
    glUseProgram(program_);
    glUniformMatrix4fv(uProjection_, 1, GL_FALSE, projection);
    glUniform1i(uTexture_, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
    // ImDrawIdx can be configured as 16 or 32 bits wide, so the GL type follows its size.
    constexpr GLenum kIndexType = sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;

    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        // Each list replaces the whole contents of both buffers, which is why offsets in its
        // commands count from the start of that list.
        glBufferData(GL_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(list->VtxBuffer.Size) * sizeof(ImDrawVert),
                     list->VtxBuffer.Data, GL_STREAM_DRAW);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(list->IdxBuffer.Size) * sizeof(ImDrawIdx),
                     list->IdxBuffer.Data, GL_STREAM_DRAW);
        // Tracks the vertex offset the attributes currently point at, so they are set again only
        // when a command changes it. It restarts at 0 with each list.
        unsigned int pointedAt = 0;
        PointAttributes(0);
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback) {
                // No callbacks of ImGui's own reach here (no viewports, no render-state resets).
                if (cmd.UserCallback != ImDrawCallback_ResetRenderState)
                    cmd.UserCallback(list, &cmd);
                // A callback entry carries no triangles to draw.
                continue;
            }
            // Clip rectangles come in display coordinates; this moves them to framebuffer pixels.
            // With origin 0 and scale 2, a clip from x 10 to 60 becomes 20 to 120.
            const float x0 = (cmd.ClipRect.x - origin.x) * scale.x,
                        y0 = (cmd.ClipRect.y - origin.y) * scale.y;
            const float x1 = (cmd.ClipRect.z - origin.x) * scale.x,
                        y1 = (cmd.ClipRect.w - origin.y) * scale.y;
            // An inverted clip would give glScissor a negative size, which is a GL error.
            if (x1 <= x0 || y1 <= y0 || cmd.ElemCount == 0) continue;
            // GL's scissor box counts from the bottom left.
            glScissor(static_cast<GLint>(x0), static_cast<GLint>(static_cast<float>(height) - y1),
                      static_cast<GLsizei>(x1 - x0), static_cast<GLsizei>(y1 - y0));
            if (cmd.VtxOffset != pointedAt) {
                PointAttributes(cmd.VtxOffset);
                pointedAt = cmd.VtxOffset;
            }
            glBindTexture(GL_TEXTURE_2D,
                          static_cast<GLuint>(reinterpret_cast<intptr_t>(cmd.GetTexID())));
            // With a buffer bound to GL_ELEMENT_ARRAY_BUFFER the last argument is a byte offset,
            // hence the multiplication by the index size.
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(cmd.ElemCount), kIndexType,
                           reinterpret_cast<const void*>(cmd.IdxOffset * sizeof(ImDrawIdx)));
        }
    }
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glUseProgram(0);
}

}  // namespace rt
