#pragma once
#include <cstdint>

struct ImDrawData;
struct ImFontAtlas;

namespace rt {

// Puts Dear ImGui's draw lists on screen with one shader and one vertex buffer. It uses only
// what GL 3.3 core and OpenGL ES 3.0 have in common (no polygon mode, no base-vertex draws,
// no primitive restart, no sampler objects), so one binary paints the GUI through either
// context; the shader differs only in its header (GlslHeader).
class ImGuiGlRenderer {
  public:
    ImGuiGlRenderer() = default;
    ImGuiGlRenderer(const ImGuiGlRenderer&) = delete;
    ImGuiGlRenderer& operator=(const ImGuiGlRenderer&) = delete;
    ~ImGuiGlRenderer();

    // Needs the current ImGui context and a current GL context. Builds the shader and the
    // buffers, and uploads the atlas as a texture whose id the atlas then carries. False
    // (with a notice) when the driver refuses the shader.
    bool Init(bool gles, ImFontAtlas& atlas);
    void Shutdown();
    bool ready() const { return program_ != 0; }

    // Draws into the bound framebuffer, `width` x `height` pixels. Leaves blending, the
    // scissor test and culling off, and no program, vertex array or texture bound.
    void Render(const ImDrawData* data, int width, int height);

  private:
    uint32_t program_ = 0, vao_ = 0, vbo_ = 0, ebo_ = 0, fontTexture_ = 0;
    int uProjection_ = -1, uTexture_ = -1;
};

}  // namespace rt
