#pragma once
#include <cstdint>
#include <string_view>

namespace rt {

// The line(s) every shader of ours starts with. The bodies are written in the common part of
// GLSL 3.30 core and GLSL ES 3.00, so the version line and the default precision are all that
// differ between a desktop and an OpenGL ES 3 context.
const char* GlslHeader(bool gles);

// Compiles a vertex and a fragment body behind GlslHeader(gles) and links them. 0 when the
// driver refuses, with a notice naming `what` and the driver's message.
uint32_t BuildShaderProgram(bool gles, const char* vertexBody, const char* fragmentBody,
                            std::string_view what);

}  // namespace rt
