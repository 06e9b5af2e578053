// The WebGL 2 back end: the browser build's implementation of the device's
// back-end interface (backends/backend.h), in place of the desktop GL one. One
// WebGL 2 context on the page's canvas serves every render context; each
// draws into a framebuffer object of its target size (multisampled, with a
// resolved copy, when asked for samples), and presenting copies that onto
// the canvas (scaled, 4:3 kept, black around it) and waits for the page's
// next animation frame, so that a tab in the background draws nothing. A
// target that follows the window takes the canvas's drawing-buffer size, and
// takes it again whenever the page resizes the canvas.
//
// The state diffing, uploads and programs are the desktop back end's
// (backends/gl_family.cpp). What differs from desktop GL 3.3 stays here or goes in
// as traits: programs are GLSL ES 3.00; the indices need a buffer of their
// own (WebGL forbids one buffer as both vertex and index data); read-back is
// RGBA only; depth values are floats.
#include <GLES3/gl3.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/backends/backend.h"
#include "platform/device/core.h"
#include "platform/backends/gl_family.h"
#include "platform/web/web.h"
#include "platform/window/web_window.h"

struct BackendTarget {
    GLuint fbo, colorRb, depthRb;
    // With samples > 1: the single-sample copy that read-back and present use.
    GLuint resolveFbo, resolveRb;
    int followCanvas;  // the target's size is the canvas's drawing buffer
    // The canvas's size when last followed: a host may draw at less (a
    // player holding its frame rate) until the canvas changes again.
    int canvasW, canvasH;
    GLuint vao, vertexBuffer, indexBuffer;
    GLFamilyState gl;                // samplers, programs, what was applied last
    std::vector<GLVertex> vertices;  // per-draw scratch
};

namespace {

void clearDepth(float depth) { glClearDepthf(depth); }
void depthRange(float nearZ, float farZ) { glDepthRangef(nearZ, farZ); }
void report(const char* text) {
    emscripten_log(EM_LOG_ERROR, "gfx: shader compile failed: %s", text);
}
const GLFamilyTraits traits = {
    "#version 300 es\nprecision highp float;\nprecision highp sampler2D;", clearDepth, depthRange,
    report};
// Without animation frames (fast-forward to a held frame) the page still gets
// a turn this often.
constexpr double unpacedTurnMs = 100.0;

EMSCRIPTEN_WEBGL_CONTEXT_HANDLE pageGL = 0;
std::string pageDescription;
DeviceCore* currentCore = nullptr;  // whose framebuffer is bound
int waitForAnimationFrame = 1;
int drawsSkipped = 0;
double lastTurn = 0.0;

// clang-format off
EM_ASYNC_JS(void, nextAnimationFrame, (), {
    await new Promise(function(resolve) { requestAnimationFrame(function() { resolve(); }); });
});
// clang-format on

// The window layer's canvas surface, current, and its description.
int openPageGL() {
    if (pageGL > 0) return 1;
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE h = webCanvasSurface();
    if (h <= 0) return 0;
    pageGL = h;
    emscripten_webgl_make_context_current(h);
    const char* renderer = (const char*)glGetString(GL_RENDERER);
    const char* version = (const char*)glGetString(GL_VERSION);
    pageDescription = std::string(renderer ? renderer : "WebGL renderer") + ", " +
                      (version ? version : "WebGL 2");
    return 1;
}

void makeCurrent(DeviceCore* c) {
    if (currentCore == c && c->stateCache) return;
    glBindFramebuffer(GL_FRAMEBUFFER, c->target->fbo);
    glViewport(c->viewX, c->viewY, c->viewW, c->viewH);
    currentCore = c;
}

void enumerate(ContextMode mode, std::vector<BackendDevice>* out) {
    // The page has its canvas and nothing else: no surfaceless contexts.
    if (mode != CONTEXT_WINDOW || !openPageGL()) return;
    out->push_back({pageDescription, 0});
}

void deleteBuffers(BackendTarget* t) {
    const GLuint fbos[2] = {t->fbo, t->resolveFbo};
    glDeleteFramebuffers(2, fbos);
    const GLuint renderbuffers[3] = {t->colorRb, t->depthRb, t->resolveRb};
    glDeleteRenderbuffers(3, renderbuffers);
    t->fbo = t->colorRb = t->depthRb = t->resolveFbo = t->resolveRb = 0;
}

// Colour (RGBA8) and depth (24 bits) of the target's size, multisampled with
// a resolve copy when samples > 1, cleared to black and depth 1, bound; 0 if
// a framebuffer is not complete.
int makeBuffers(DeviceCore* c) {
    BackendTarget* t = c->target;
    const int samples = c->samples > 1 ? c->samples : 0;
    glGenFramebuffers(1, &t->fbo);
    glGenRenderbuffers(1, &t->colorRb);
    glGenRenderbuffers(1, &t->depthRb);
    const GLenum formats[2] = {GL_RGBA8, GL_DEPTH_COMPONENT24};
    const GLuint buffers[2] = {t->colorRb, t->depthRb};
    for (int i = 0; i < 2; i++) {
        glBindRenderbuffer(GL_RENDERBUFFER, buffers[i]);
        if (samples)
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, formats[i], c->targetW,
                                             c->targetH);
        else
            glRenderbufferStorage(GL_RENDERBUFFER, formats[i], c->targetW, c->targetH);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t->colorRb);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t->depthRb);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return 0;
    if (samples &&
        !glFamilyMakeResolveTarget(c->targetW, c->targetH, t->fbo, &t->resolveFbo, &t->resolveRb))
        return 0;
    currentCore = c;
    glViewport(c->viewX, c->viewY, c->viewW, c->viewH);
    glClearColor(0, 0, 0, 1);
    glClearDepthf(1.0f);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return 1;
}

// The framebuffer of the finished picture (the resolved copy when
// multisampled; WebGL resolves only at the same size, so this comes before
// any scaling); the target's framebuffer is bound after.
GLuint finishedFramebuffer(DeviceCore* c) {
    BackendTarget* t = c->target;
    if (!t->resolveFbo) return t->fbo;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, t->fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t->resolveFbo);
    glBlitFramebuffer(0, 0, c->targetW, c->targetH, 0, 0, c->targetW, c->targetH,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
    return t->resolveFbo;
}

void destroyTarget(DeviceCore* c) {
    BackendTarget* t = c->target;
    if (!t) return;
    glFamilyDeleteObjects(&t->gl);
    const GLuint buffers[2] = {t->vertexBuffer, t->indexBuffer};
    glDeleteBuffers(2, buffers);
    glDeleteVertexArrays(1, &t->vao);
    deleteBuffers(t);
    if (currentCore == c) currentCore = nullptr;
    delete t;
    c->target = nullptr;
    c->generation = 0;
}

int canvasSize(int* w, int* h) {
    *w = *h = 0;
    emscripten_webgl_get_drawing_buffer_size(pageGL, w, h);
    if (*w < 1 || *h < 1) return 0;
    if (*w > 8192) *w = 8192;
    if (*h > 8192) *h = 8192;
    return 1;
}

HRESULT createTarget(DeviceCore* c, const TargetRequest& r) {
    if (!r.window) return D3DXERR_NODIRECT3DDEVICEAVAILABLE;
    if (!openPageGL()) return D3DXERR_NODIRECT3DDEVICEAVAILABLE;
    BackendTarget* t = new BackendTarget{};
    c->target = t;
    c->window = r.window;
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    c->maxSamples = maxSamples > 1 ? maxSamples : 1;
    // Asked for more than the browser offers: the most it offers.
    c->samples = r.samples > 1 ? r.samples : 1;
    while (c->samples > c->maxSamples) c->samples /= 2;
    if (c->samples < 2) c->samples = 1;
    t->followCanvas = r.followWindow;
    int cw = 0, ch = 0;
    if (t->followCanvas && canvasSize(&cw, &ch)) {
        layoutTarget(c, cw, ch);
        t->canvasW = cw;
        t->canvasH = ch;
    }
    if (!makeBuffers(c)) {
        destroyTarget(c);
        return D3DXERR_CAPSNOTSUPPORTED;
    }

    glGenVertexArrays(1, &t->vao);
    glGenBuffers(1, &t->vertexBuffer);
    glGenBuffers(1, &t->indexBuffer);
    glFamilyInitObjects(&t->gl, traits, t->vao, t->vertexBuffer, t->indexBuffer);
    c->generation = nextTargetGeneration();
    return S_OK;
}

void uploadTexture(DeviceCore* c, TextureData* d) {
    if (glFamilyTextureCurrent(d, c->generation)) return;
    if (d->upload && d->uploadGeneration != c->generation) releaseTextureUpload(d);
    makeCurrent(c);
    glFamilyUploadTexture(&c->target->gl, d, c->generation);
}

void releaseTexture(DeviceCore* c, TextureData* d) { glFamilyReleaseTexture(&c->target->gl, d); }

void applyState(DeviceCore* c, const PackedState& st) {
    makeCurrent(c);
    glFamilyApplyState(&c->target->gl, traits, st, c->stateCache);
}

void draw(DeviceCore* c, D3DPRIMITIVETYPE type, const WORD* indices, int indexCount) {
    if (drawsSkipped) return;
    BackendTarget* t = c->target;
    const size_t n = c->tl.size();
    if (t->vertices.size() < n) t->vertices.resize(n + n / 2);
    packGLVertices(c, t->vertices.data());
    if (glFamilyOutsideView(type, t->vertices.data(), (int)n)) return;
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(n * sizeof(GLVertex)), t->vertices.data(),
                 GL_STREAM_DRAW);
    if (indexCount) {
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)indexCount * 2, indices, GL_STREAM_DRAW);
        glDrawElements(glFamilyPrimitive(type), indexCount, GL_UNSIGNED_SHORT, nullptr);
    } else {
        glDrawArrays(glFamilyPrimitive(type), 0, (GLsizei)n);
    }
}

void clear(DeviceCore* c, DWORD flags) {
    if (drawsSkipped) return;
    makeCurrent(c);
    glFamilyClear(&c->target->gl, traits, c, flags);
}

// WebGL reads RGBA only: the alpha byte of each pixel is dropped.
int readPixels(DeviceCore* c, unsigned char* out, int capacity) {
    const long long pixels = (long long)c->targetW * c->targetH;
    if (capacity < pixels * 3) return -1;
    makeCurrent(c);
    std::vector<unsigned char> rgba((size_t)pixels * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, finishedFramebuffer(c));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, c->targetW, c->targetH, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindFramebuffer(GL_FRAMEBUFFER, c->target->fbo);
    for (long long i = 0; i < pixels; i++) std::memcpy(out + i * 3, &rgba[(size_t)i * 4], 3);
    return (int)(pixels * 3);
}

// Gives the page its turn: at the next animation frame, or (unpaced) every
// 100 ms so that it stays responsive.
void pageTurn() {
    if (waitForAnimationFrame) {
        nextAnimationFrame();
        lastTurn = emscripten_get_now();
    } else if (emscripten_get_now() - lastTurn > unpacedTurnMs) {
        emscripten_sleep(0);
        lastTurn = emscripten_get_now();
    }
    webPresented();
}

int resizeTarget(DeviceCore* c, int width, int height) {
    makeCurrent(c);
    deleteBuffers(c->target);
    layoutTarget(c, width, height);
    const int ok = makeBuffers(c);
    // The clear left depth writes on.
    c->target->gl.applied.bits |= PACK_ZWRITE;
    return ok;
}

HRESULT present(DeviceCore* c) {
    BackendTarget* t = c->target;
    if (!drawsSkipped) {
        makeCurrent(c);
        int cw = 0, ch = 0;
        emscripten_webgl_get_drawing_buffer_size(pageGL, &cw, &ch);
        int w = cw, h = (int)((long long)cw * c->height / c->width);
        if (h > ch) {
            h = ch;
            w = (int)((long long)ch * c->width / c->height);
        }
        // A copy at the picture's own size samples nothing in between.
        const GLenum filter = w == c->viewW && h == c->viewH ? GL_NEAREST : GL_LINEAR;
        const int x0 = (cw - w) / 2, y0 = (ch - h) / 2;
        const GLuint source = finishedFramebuffer(c);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
        glViewport(0, 0, cw, ch);
        // Black bars only where the picture leaves some: a clear of the whole
        // canvas costs a software rasteriser as much as a copy.
        if (w != cw || h != ch) {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        // The target's rows are top first: the copy turns it over.
        glBlitFramebuffer(c->viewX, c->viewY, c->viewX + c->viewW, c->viewY + c->viewH, x0, y0 + h,
                          x0 + w, y0, GL_COLOR_BUFFER_BIT, filter);
        glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
        glViewport(c->viewX, c->viewY, c->viewW, c->viewH);
        currentCore = c;
        if (!waitForAnimationFrame) {
            // Unpaced frames count once drawn: a one-pixel read waits for it.
            unsigned char pixel[4];
            glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
            glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
            glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
        }
    }
    // The canvas shows the copy when the page gets its turn.
    pageTurn();
    // The page resized the canvas meanwhile (window, rotation, full screen):
    // the next picture is drawn at its new size.
    int cw = 0, ch = 0;
    if (t->followCanvas && canvasSize(&cw, &ch) && (cw != t->canvasW || ch != t->canvasH)) {
        t->canvasW = cw;
        t->canvasH = ch;
        if (cw != c->targetW || ch != c->targetH) resizeTarget(c, cw, ch);
    }
    return S_OK;
}

const Backend backend = {
    "webgl2", enumerate, createTarget, destroyTarget, uploadTexture, releaseTexture, applyState,
    draw,     clear,     readPixels,   present,       resizeTarget,  nullptr,        0};

}  // namespace

void webSetPresentPacing(int wait) { waitForAnimationFrame = wait; }
void webSetDrawsSkipped(int on) { drawsSkipped = on; }

const Backend* webGLBackend() { return &backend; }
