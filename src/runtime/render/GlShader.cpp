/*
 * Turns a pair of GLSL bodies into a linked program that works on desktop GL and on OpenGL ES.
 * BuildShaderProgram picks the header for the context, passes both stages through Compile and
 * links the results. Each failure is logged with the driver's message and comes back as 0, and the
 * GL objects made up to that point are deleted.
 */
#include "runtime/render/GlShader.h"

#include <epoxy/gl.h>

#include <string>

#include "runtime/core/Log.h"

namespace rt {
namespace {

constexpr const char* kDesktopHeader = "#version 330 core\n";
// highp is required of ES 3.0 fragment shaders; without it the lighting's pow() and the GUI's
// pixel coordinates would be left to the driver's choice of mediump.
constexpr const char* kGlesHeader =
    "#version 300 es\nprecision highp float;\nprecision highp int;\n";

GLuint Compile(GLenum type, const char* header, const char* body, std::string_view what) {
    const GLuint shader = glCreateShader(type);
    // GLSL wants the version line ahead of any other statement, so the header is the first string.
    // The null lengths mean that both strings end at their terminating zero.
    const char* sources[2] = {header, body};
    glShaderSource(shader, 2, sources, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char info[1024] = {};
        glGetShaderInfoLog(shader, sizeof(info), nullptr, info);
        Log::Notice("the " + std::string(what) + " shader does not compile: " + info);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

const char* GlslHeader(bool gles) { return gles ? kGlesHeader : kDesktopHeader; }

uint32_t BuildShaderProgram(bool gles, const char* vertexBody, const char* fragmentBody,
                            std::string_view what) {
    const char* header = GlslHeader(gles);
    const GLuint vs = Compile(GL_VERTEX_SHADER, header, vertexBody, what);
    // Both stages compile before either is checked, so one run reports the errors of both.
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, header, fragmentBody, what);
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        return 0;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // An attached shader is only marked for deletion here; it lives until the program goes.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char info[1024] = {};
        glGetProgramInfoLog(program, sizeof(info), nullptr, info);
        Log::Notice("the " + std::string(what) + " shader does not link: " + info);
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

}  // namespace rt
