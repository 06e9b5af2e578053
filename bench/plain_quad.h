// The benchmarks' unit Q drawn by plain OpenGL, apart from the device: the
// full-screen quad's picture (full_screen_quad.h) on a 640 x 480 framebuffer
// of the device's formats (RGBA8, depth 24), bilinear from the nearest mip
// level, blended half-transparent, with its vertices sent at each draw as
// any renderer must (the caller chooses whether each quad is sent on alone). A saving in the device
// then shows in frame / Q instead of shrinking Q too. Header only; needs GL 3.3 prototypes.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <vector>

struct PlainQuad {
    GLuint program = 0, vao = 0, vbo = 0, texture = 0;
    GLuint fbo = 0, colour = 0, depth = 0;
};

// The quad's program (position, colour, coordinates; the texture times the
// colour, the colour's alpha) on the current context; 0 if it did not link.
inline GLuint plainQuadProgram() {
    const char* vs =
        "#version 330 core\nlayout(location=0) in vec4 p; layout(location=1) in vec4 c;"
        "layout(location=2) in vec2 t; out vec4 vc; out vec2 vt;"
        "void main(){ gl_Position = p; vc = c; vt = t; }\n";
    const char* fs =
        "#version 330 core\nin vec4 vc; in vec2 vt; uniform sampler2D s; out vec4 o;"
        "void main(){ vec4 x = texture(s, vt); o = vec4(x.rgb * vc.rgb, vc.a); }\n";
    const GLuint program = glCreateProgram();
    const GLuint a = glCreateShader(GL_VERTEX_SHADER), b = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(a, 1, &vs, nullptr);
    glShaderSource(b, 1, &fs, nullptr);
    glCompileShader(a);
    glCompileShader(b);
    glAttachShader(program, a);
    glAttachShader(program, b);
    glLinkProgram(program);
    glDeleteShader(a);
    glDeleteShader(b);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// Makes everything on the current context; 1, or 0 if the framebuffer or the
// program could not be made.
inline int makePlainQuad(PlainQuad* q, const std::vector<DWORD>& pic) {
    q->program = plainQuadProgram();
    if (!q->program) return 0;

    std::vector<unsigned char> rgba(256 * 256 * 4);
    for (int i = 0; i < 256 * 256; i++) {
        rgba[i * 4] = (pic[i] >> 16) & 255;
        rgba[i * 4 + 1] = (pic[i] >> 8) & 255;
        rgba[i * 4 + 2] = pic[i] & 255;
        rgba[i * 4 + 3] = 255;
    }
    glGenTextures(1, &q->texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, q->texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    glGenFramebuffers(1, &q->fbo);
    glGenRenderbuffers(1, &q->colour);
    glGenRenderbuffers(1, &q->depth);
    glBindRenderbuffer(GL_RENDERBUFFER, q->colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 640, 480);
    glBindRenderbuffer(GL_RENDERBUFFER, q->depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, 640, 480);
    glBindFramebuffer(GL_FRAMEBUFFER, q->fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, q->colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, q->depth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return 0;
    glGenVertexArrays(1, &q->vao);
    glGenBuffers(1, &q->vbo);
    return 1;
}

// Binds the quad's framebuffer, program and state on the current context
// (the one it was made on); every draw after this is one Q.
inline void bindPlainQuad(const PlainQuad& q) {
    struct Vertex {
        float x, y, z, w;
        unsigned char c[4];
        float u, v;
    };
    glBindFramebuffer(GL_FRAMEBUFFER, q.fbo);
    glViewport(0, 0, 640, 480);
    glBindVertexArray(q.vao);
    glBindBuffer(GL_ARRAY_BUFFER, q.vbo);
    for (GLuint i = 0; i < 3; i++) glEnableVertexAttribArray(i);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), (void*)0);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), (void*)16);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), (void*)20);
    glUseProgram(q.program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, q.texture);
    glBindSampler(0, 0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
}

inline void drawPlainQuad(const PlainQuad& q) {
    (void)q;
    struct Vertex {
        float x, y, z, w;
        unsigned char c[4];
        float u, v;
    };
    static const Vertex quad[4] = {{-1, -1, 0, 1, {192, 192, 192, 128}, 0, 0},
                                   {1, -1, 0, 1, {192, 192, 192, 128}, 1, 0},
                                   {-1, 1, 0, 1, {192, 192, 192, 128}, 0, 1},
                                   {1, 1, 0, 1, {192, 192, 192, 128}, 1, 1}};
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}
