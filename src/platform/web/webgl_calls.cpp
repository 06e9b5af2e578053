// What the device's desktop GL 3.3 calls become on WebGL 2 (OpenGL ES 3.0):
// - programs are GLSL ES 3.00: the version line changes, precision is given;
// - one buffer may not be both ARRAY_BUFFER and ELEMENT_ARRAY_BUFFER, so the
//   indices the device appends to its vertices go to a buffer of their own;
// - glDepthRange takes floats;
// - while draws are skipped (fast-forward to a held frame) nothing rasterises.
#include <GLES3/gl3.h>

#include <cstring>
#include <string>

#include "platform/web/web.h"

namespace {

GLuint indexBuffer = 0;
// The data of the last vertex upload: the device's indices follow its
// vertices in the same upload.
const unsigned char* lastVertexData = nullptr;
GLsizeiptr lastVertexBytes = 0;
int drawsSkipped = 0;

const char desktopVersion[] = "#version 330 core\n";
const char esHeader[] = "#version 300 es\nprecision highp float;\nprecision highp sampler2D;\n";

}  // namespace

void webSetDrawsSkipped(int on) { drawsSkipped = on; }
int webDrawsSkipped(void) { return drawsSkipped; }

extern "C" {

void webglShaderSource(GLuint shader, GLsizei count, const GLchar* const* strings,
                       const GLint* lengths) {
    std::string text;
    for (GLsizei i = 0; i < count; ++i)
        text.append(strings[i],
                    lengths && lengths[i] >= 0 ? (size_t)lengths[i] : std::strlen(strings[i]));
    if (text.compare(0, sizeof desktopVersion - 1, desktopVersion) == 0)
        text.replace(0, sizeof desktopVersion - 1, esHeader);
    const GLchar* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
}

void webglBindBuffer(GLenum target, GLuint buffer) {
    if (target == GL_ELEMENT_ARRAY_BUFFER && buffer != 0) {
        if (!indexBuffer || !glIsBuffer(indexBuffer)) glGenBuffers(1, &indexBuffer);
        buffer = indexBuffer;
    }
    glBindBuffer(target, buffer);
}

void webglBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
    if (target == GL_ARRAY_BUFFER) {
        lastVertexData = static_cast<const unsigned char*>(data);
        lastVertexBytes = size;
    }
    if (drawsSkipped && target == GL_ARRAY_BUFFER) return;
    glBufferData(target, size, data, usage);
}

void webglDrawElements(GLenum mode, GLsizei count, GLenum type, const void* offset) {
    if (drawsSkipped) return;
    const size_t at = (size_t)offset;
    const size_t bytes = (size_t)count * (type == GL_UNSIGNED_INT     ? 4
                                          : type == GL_UNSIGNED_SHORT ? 2
                                                                      : 1);
    if (!lastVertexData || at + bytes > (size_t)lastVertexBytes) return;
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)bytes, lastVertexData + at, GL_STREAM_DRAW);
    glDrawElements(mode, count, type, nullptr);
}

void webglDrawArrays(GLenum mode, GLint first, GLsizei count) {
    if (drawsSkipped) return;
    glDrawArrays(mode, first, count);
}

void webglDepthRange(double nearValue, double farValue) {
    glDepthRangef((GLfloat)nearValue, (GLfloat)farValue);
}

}  // extern "C"
