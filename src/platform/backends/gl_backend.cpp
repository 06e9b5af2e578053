// The GL back end: desktop OpenGL 3.3 core through EGL (offscreen,
// surfaceless on Mesa) or SDL's GL context (a window). It alone owns the
// current context, its framebuffers and buffers, read-back and present; the
// state diffing, uploads and programs it shares with the WebGL 2 back end
// (gl_family.cpp), passing its dialect's version line and depth calls.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/backends/backend.h"
#include "platform/device/core.h"
#include "platform/backends/gl_family.h"
#include "platform/device/testing.h"
#include "platform/window/window_internal.h"

struct BackendTarget {
    SDL_Window* sdlWindow;
    SDL_GLContext sdlGL;
    EGLDisplay eglDisplay;
    EGLContext eglContext;
    GLuint fbo, colorRb, depthRb;
    // With samples > 1: the single-sample copy that read-back and present use.
    GLuint resolveFbo, resolveRb;
    // A multisampled picture resolved and turned over straight into the
    // window in one blit: 1 works, -1 the driver refused it, 0 not tried.
    int directResolve;
    // While rehearsing: the scratch target draws go to instead (0: none).
    GLuint rehearsalFbo, rehearsalRb[2];
    // While the present overlay draws over the picture in the window's own
    // buffer: that buffer's picture rectangle (x, y, w, h; GL's rows).
    int overWindow;
    int windowRect[4];
    // glClipControl where the driver has it: the window's rows run bottom
    // up, and an upper-left origin draws into them the way up the target is.
    PFNGLCLIPCONTROLPROC clipControl;
    // The window's layout the bars were last cleared for (window size and
    // picture rectangle), and how many presents in a row cleared them.
    int barsLayout[6];
    int barsCleared;
    // One buffer carries a draw's vertices and its indices.
    GLuint vao, vbo;
    // A software rasteriser fills a draw's triangles only once they are sent
    // on. Sent during the frame, its threads could fill while later draws are
    // transformed and binned, but each send ends one of its scenes, whose
    // every tile is then visited again: on the show any send before the
    // present costs more than the overlap gains (NOTES.md has the figures),
    // so by default the frame goes whole at its present, as to a GPU.
    int software;
    int pendingTriangles;                // drawn since the last send
    GLFamilyState gl;                    // samplers, programs, what was applied last
    std::vector<unsigned char> staging;  // per-draw vertices and indices
};

namespace {

void clearDepth(float depth) { glClearDepth(depth); }
void depthRange(float nearZ, float farZ) { glDepthRange(nearZ, farZ); }
void report(const char* text) { fprintf(stderr, "gfx: shader compile failed: %s\n", text); }
const GLFamilyTraits traits = {"#version 330 core", clearDepth, depthRange, report};

DeviceCore* currentCore = nullptr;  // whose context is current

// A thread may not hold an EGL context and a window system's one at once, so
// the kind held is let go before the other is made current (an offscreen and
// a window context in one process).
enum HeldKind { CURRENT_NONE, CURRENT_EGL, CURRENT_WINDOW };
HeldKind heldKind = CURRENT_NONE;
SDL_Window* heldWindow = nullptr;

void letGoOf(HeldKind kind) {
    if (heldKind != kind) return;
    if (kind == CURRENT_EGL)
        eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    else if (kind == CURRENT_WINDOW)
        SDL_GL_MakeCurrent(heldWindow, nullptr);
    heldKind = CURRENT_NONE;
}
EGLDisplay eglDisplay = EGL_NO_DISPLAY;

EGLDisplay surfacelessDisplay() {
    if (eglDisplay != EGL_NO_DISPLAY) return eglDisplay;
    auto getPlatformDisplay =
        (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    if (!getPlatformDisplay) return EGL_NO_DISPLAY;
    EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d == EGL_NO_DISPLAY) return d;
    EGLint major, minor;
    if (!eglInitialize(d, &major, &minor)) return EGL_NO_DISPLAY;
    eglDisplay = d;
    return d;
}

EGLContext createEGLContext(EGLDisplay d) {
    if (!eglBindAPI(EGL_OPENGL_API)) return EGL_NO_CONTEXT;
    const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION,
                            3,
                            EGL_CONTEXT_MINOR_VERSION,
                            3,
                            EGL_CONTEXT_OPENGL_PROFILE_MASK,
                            EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                            EGL_NONE};
    EGLContext ctx = eglCreateContext(d, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attrs);
    if (ctx != EGL_NO_CONTEXT) return ctx;
    const EGLint cfgAttrs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                               EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig cfg;
    EGLint n = 0;
    if (!eglChooseConfig(d, cfgAttrs, &cfg, 1, &n) || n < 1) return EGL_NO_CONTEXT;
    return eglCreateContext(d, cfg, EGL_NO_CONTEXT, attrs);
}

// "llvmpipe (LLVM 15.0.6, 256 bits), OpenGL 4.5 Mesa 22.3.6"
std::string describeCurrentGL() {
    const char* r = (const char*)glGetString(GL_RENDERER);
    const char* v = (const char*)glGetString(GL_VERSION);
    std::string version = v ? v : "";
    const std::string core = "(Core Profile) ";
    size_t at = version.find(core);
    if (at != std::string::npos) version.erase(at, core.size());
    return std::string(r ? r : "OpenGL renderer") + ", OpenGL " + version;
}

int isSoftwareRenderer(const std::string& d) {
    return d.find("llvmpipe") != std::string::npos || d.find("softpipe") != std::string::npos ||
           d.find("Software Rasterizer") != std::string::npos;
}

void enumerate(ContextMode mode, std::vector<BackendDevice>* out) {
    if (mode == CONTEXT_OFFSCREEN) {
        EGLDisplay d = surfacelessDisplay();
        if (d == EGL_NO_DISPLAY) return;
        EGLContext ctx = createEGLContext(d);
        if (ctx == EGL_NO_CONTEXT) return;
        letGoOf(CURRENT_WINDOW);
        eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx);
        std::string desc = describeCurrentGL();
        eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        heldKind = CURRENT_NONE;
        eglDestroyContext(d, ctx);
        currentCore = nullptr;
        out->push_back({desc, isSoftwareRenderer(desc)});
        return;
    }
    SDL_Window* w = openProbeSurface();
    if (!w) return;
    letGoOf(CURRENT_EGL);
    SDL_GLContext gl = SDL_GL_CreateContext(w);
    if (gl) {
        std::string desc = describeCurrentGL();
        SDL_GL_DeleteContext(gl);
        heldKind = CURRENT_NONE;
        currentCore = nullptr;
        out->push_back({desc, isSoftwareRenderer(desc)});
        // Where the display's driver is a GPU, Mesa's software rasteriser is
        // offered as a second device.
        if (!isSoftwareRenderer(desc))
            out->push_back({"Mesa software rasterizer (llvmpipe), OpenGL 3.3 core", 1});
    }
    closeProbeSurface(w);
}

// Makes core's context current with its target bound (always, with the state
// cache off).
void makeCurrent(DeviceCore* c) {
    if (currentCore == c && c->stateCache) return;
    BackendTarget* t = c->target;
    if (t->eglContext) {
        letGoOf(CURRENT_WINDOW);
        eglMakeCurrent(t->eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, t->eglContext);
        heldKind = CURRENT_EGL;
    } else if (t->sdlGL) {
        letGoOf(CURRENT_EGL);
        SDL_GL_MakeCurrent(t->sdlWindow, t->sdlGL);
        heldKind = CURRENT_WINDOW;
        heldWindow = t->sdlWindow;
    }
    if (t->overWindow) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(t->windowRect[0], t->windowRect[1], t->windowRect[2], t->windowRect[3]);
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, t->rehearsalFbo ? t->rehearsalFbo : t->fbo);
        glViewport(c->viewX, c->viewY, c->viewW, c->viewH);
    }
    currentCore = c;
}

// glClipControl, where the current context offers it (ARB_clip_control).
PFNGLCLIPCONTROLPROC findClipControl() {
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; i++) {
        const char* name = (const char*)glGetStringi(GL_EXTENSIONS, (GLuint)i);
        if (name && strcmp(name, "GL_ARB_clip_control") == 0)
            return (PFNGLCLIPCONTROLPROC)SDL_GL_GetProcAddress("glClipControl");
    }
    return nullptr;
}

void deleteBuffers(BackendTarget* t) {
    if (t->fbo) glDeleteFramebuffers(1, &t->fbo);
    if (t->colorRb) glDeleteRenderbuffers(1, &t->colorRb);
    if (t->depthRb) glDeleteRenderbuffers(1, &t->depthRb);
    if (t->resolveFbo) glDeleteFramebuffers(1, &t->resolveFbo);
    if (t->resolveRb) glDeleteRenderbuffers(1, &t->resolveRb);
    t->fbo = t->colorRb = t->depthRb = t->resolveFbo = t->resolveRb = 0;
}

// A framebuffer of colour (RGBA8) and depth (24 bits) of width x height,
// multisampled when samples > 1, bound; 0 if it is not complete.
int makeFramebuffer(int samples, int width, int height, GLuint* fbo, GLuint* colour,
                    GLuint* depth) {
    glGenFramebuffers(1, fbo);
    glGenRenderbuffers(1, colour);
    glGenRenderbuffers(1, depth);
    const GLenum formats[2] = {GL_RGBA8, GL_DEPTH_COMPONENT24};
    const GLuint buffers[2] = {*colour, *depth};
    for (int i = 0; i < 2; i++) {
        glBindRenderbuffer(GL_RENDERBUFFER, buffers[i]);
        if (samples > 1)
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, formats[i], width, height);
        else
            glRenderbufferStorage(GL_RENDERBUFFER, formats[i], width, height);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, *colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, *depth);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// Colour and depth of the target's size (multisampled, with a resolve copy,
// when samples > 1), cleared to black and depth 1, bound; the context is
// current. 0 if the framebuffer is not complete.
int makeBuffers(DeviceCore* c) {
    BackendTarget* t = c->target;
    const int samples = c->samples > 1 ? c->samples : 0;
    if (!makeFramebuffer(samples, c->targetW, c->targetH, &t->fbo, &t->colorRb, &t->depthRb))
        return 0;
    if (samples &&
        !glFamilyMakeResolveTarget(c->targetW, c->targetH, t->fbo, &t->resolveFbo, &t->resolveRb))
        return 0;
    glViewport(c->viewX, c->viewY, c->viewW, c->viewH);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return 1;
}

// The framebuffer of the finished picture (the resolved copy when
// multisampled); the context is current. pictureOnly: only the picture's
// rectangle is resolved (the bars are black in both, and a resolve costs
// every pixel it covers).
GLuint finishedFramebuffer(DeviceCore* c, int pictureOnly = 0) {
    BackendTarget* t = c->target;
    if (!t->resolveFbo) return t->fbo;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, t->fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t->resolveFbo);
    int x0 = 0, y0 = 0, x1 = c->targetW, y1 = c->targetH;
    if (pictureOnly) {
        x0 = c->viewX;
        y0 = c->viewY;
        x1 = c->viewX + c->viewW;
        y1 = c->viewY + c->viewH;
    }
    glBlitFramebuffer(x0, y0, x1, y1, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
    return t->resolveFbo;
}

// The framebuffer and the draw objects, on the new context (current).
int initTarget(DeviceCore* c) {
    BackendTarget* t = c->target;
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    c->maxSamples = maxSamples > 1 ? maxSamples : 1;
    // Asked for more than the driver offers: the most it offers.
    while (c->samples > c->maxSamples) c->samples /= 2;
    if (c->samples < 2) c->samples = 1;
    if (!makeBuffers(c)) return 0;

    glGenVertexArrays(1, &t->vao);
    glGenBuffers(1, &t->vbo);
    glFamilyInitObjects(&t->gl, traits, t->vao, t->vbo, t->vbo);
    glFamilyShareVertexProgram(&t->gl, traits);
    return 1;
}

void destroyTarget(DeviceCore* c) {
    BackendTarget* t = c->target;
    if (!t) return;
    if (t->eglContext || t->sdlGL) {
        currentCore = nullptr;
        makeCurrent(c);
        glFamilyDeleteObjects(&t->gl);
        if (t->vbo) glDeleteBuffers(1, &t->vbo);
        if (t->vao) glDeleteVertexArrays(1, &t->vao);
        deleteBuffers(t);
    }
    if (t->eglContext) {
        eglMakeCurrent(t->eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(t->eglDisplay, t->eglContext);
    }
    if (t->sdlGL) SDL_GL_DeleteContext(t->sdlGL);
    if (t->eglContext || t->sdlGL) heldKind = CURRENT_NONE;
    if (c->window) windowContextAttached(c->window, -1);
    currentCore = nullptr;
    delete t;
    c->target = nullptr;
    c->generation = 0;
}

HRESULT createTarget(DeviceCore* c, const TargetRequest& r) {
    BackendTarget* t = new BackendTarget{};
    c->target = t;
    c->samples = r.samples > 1 ? r.samples : 1;
    if (!r.window) {
        t->eglDisplay = surfacelessDisplay();
        if (t->eglDisplay == EGL_NO_DISPLAY) {
            destroyTarget(c);
            return D3DXERR_NODIRECT3DDEVICEAVAILABLE;
        }
        t->eglContext = createEGLContext(t->eglDisplay);
        if (t->eglContext == EGL_NO_CONTEXT) {
            t->eglContext = nullptr;
            destroyTarget(c);
            return D3DXERR_NODIRECT3DDEVICEAVAILABLE;
        }
        letGoOf(CURRENT_WINDOW);
        heldKind = CURRENT_EGL;
        if (!eglMakeCurrent(t->eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, t->eglContext)) {
            eglDestroyContext(t->eglDisplay, t->eglContext);
            t->eglContext = nullptr;
            destroyTarget(c);
            return D3DXERR_NODIRECT3DDEVICEAVAILABLE;
        }
    } else {
        t->sdlWindow = sdlWindowOf(r.window);
        if (!t->sdlWindow) {
            destroyTarget(c);
            return D3DXERR_INVALIDPARAMETER;
        }
        setWindowGLAttributes();
        // Mesa reads this when it picks the driver for a new context.
        const char* old = getenv("LIBGL_ALWAYS_SOFTWARE");
        std::string saved = old ? old : "";
        if (r.software) setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        letGoOf(CURRENT_EGL);
        t->sdlGL = SDL_GL_CreateContext(t->sdlWindow);
        heldKind = t->sdlGL ? CURRENT_WINDOW : CURRENT_NONE;
        heldWindow = t->sdlWindow;
        if (r.software)
            old ? setenv("LIBGL_ALWAYS_SOFTWARE", saved.c_str(), 1)
                : unsetenv("LIBGL_ALWAYS_SOFTWARE");
        if (!t->sdlGL) {
            destroyTarget(c);
            return D3DXERR_NODIRECT3DDEVICEAVAILABLE;
        }
        c->window = r.window;
        windowContextAttached(r.window, 1);
        // A picture of the back buffer's own size (not one that follows the
        // window) may have a display mode of that size.
        const int ownSize = !r.followWindow && c->targetW == c->width && c->targetH == c->height;
        if (r.fullScreen) enterFullScreen(r.window, c->width, c->height, ownSize);
        SDL_GL_SetSwapInterval(1);  // present waits for the display's refresh
        t->clipControl = findClipControl();
        int ww = 0, wh = 0;
        if (r.followWindow && windowDrawableSize(r.window, &ww, &wh)) layoutTarget(c, ww, wh);
    }
    c->generation = nextTargetGeneration();
    currentCore = c;
    t->software = isSoftwareRenderer(describeCurrentGL());
    if (!initTarget(c)) {
        destroyTarget(c);
        return D3DXERR_CAPSNOTSUPPORTED;
    }
    return S_OK;
}

void uploadTexture(DeviceCore* c, TextureData* d) {
    if (glFamilyTextureCurrent(d, c->generation)) return;
    if (d->upload && d->uploadGeneration != c->generation) releaseTextureUpload(d);
    makeCurrent(c);
    glFamilyUploadTexture(&c->target->gl, d, c->generation);
}

void releaseTexture(DeviceCore* c, TextureData* d) {
    makeCurrent(c);
    glFamilyReleaseTexture(&c->target->gl, d);
}

void applyState(DeviceCore* c, const PackedState& st) {
    makeCurrent(c);
    glFamilyApplyState(&c->target->gl, traits, st, c->stateCache);
}

void draw(DeviceCore* c, D3DPRIMITIVETYPE type, const WORD* indices, int indexCount) {
    BackendTarget* t = c->target;
    const int n = (int)c->tl.size();
    const size_t vbytes = (size_t)n * sizeof(GLVertex);
    const size_t total = vbytes + (size_t)indexCount * 2;
    if (t->staging.size() < total) t->staging.resize(total + total / 2);
    packGLVertices(c, (GLVertex*)t->staging.data());
    if (glFamilyOutsideView(type, (const GLVertex*)t->staging.data(), n)) return;
    if (indexCount) memcpy(t->staging.data() + vbytes, indices, (size_t)indexCount * 2);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)total, t->staging.data(), GL_STREAM_DRAW);
    const GLenum mode = glFamilyPrimitive(type);
    if (indexCount)
        glDrawElements(mode, indexCount, GL_UNSIGNED_SHORT, (void*)vbytes);
    else
        glDrawArrays(mode, 0, n);
    if (!t->software) return;
    t->pendingTriangles += glFamilyTriangleCount(type, indexCount ? indexCount : n);
    const int batch = drawBatchTriangles();
    if (batch > 0 && t->pendingTriangles >= batch) {
        glFlush();
        t->pendingTriangles = 0;
    }
}

void clear(DeviceCore* c, DWORD flags) {
    makeCurrent(c);
    glFamilyClear(&c->target->gl, traits, c, flags);
}

int readPixels(DeviceCore* c, unsigned char* out, int capacity) {
    const long long bytes = (long long)c->targetW * c->targetH * 3;
    if (capacity < bytes) return -1;
    makeCurrent(c);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, finishedFramebuffer(c));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, c->targetW, c->targetH, GL_RGB, GL_UNSIGNED_BYTE, out);
    glBindFramebuffer(GL_FRAMEBUFFER, c->target->fbo);
    return (int)bytes;
}

HRESULT present(DeviceCore* c) {
    BackendTarget* t = c->target;
    t->pendingTriangles = 0;  // the present sends the rest
    if (!t->sdlGL) {
        // Offscreen: nothing to show, but the frame's commands must be sent on,
        // or the rasteriser keeps every frame's buffers queued.
        makeCurrent(c);
        if (c->presentOverlay) c->presentOverlay(0, c->presentOverlayUser);
        glFlush();
        return S_OK;
    }
    if (!sdlWindowOf(c->window)) return DDERR_GENERIC;
    makeCurrent(c);
    // The picture scaled to fit with the 4:3 shape kept; the target's rows
    // are top first, so the blit turns it over.
    int ww = 0, wh = 0;
    SDL_GL_GetDrawableSize(t->sdlWindow, &ww, &wh);
    int w = ww, h = (int)((long long)ww * c->height / c->width);
    if (h > wh) {
        h = wh;
        w = (int)((long long)wh * c->width / c->height);
    }
    GLenum filter = c->presentScaling == PRESENT_NEAREST ? GL_NEAREST : GL_LINEAR;
    if (c->presentScaling == PRESENT_INTEGER) {
        const int kx = ww / c->viewW, ky = wh / c->viewH;
        const int k = kx < ky ? kx : ky;
        if (k >= 1) {
            w = c->viewW * k;
            h = c->viewH * k;
            filter = GL_NEAREST;
        }
    }
    // A copy at the picture's own size samples nothing in between.
    if (w == c->viewW && h == c->viewH) filter = GL_NEAREST;
    const int x0 = (ww - w) / 2, y0 = (wh - h) / 2;
    // At the picture's own size a multisampled picture can be resolved while
    // it is turned over, into the window itself: one pass over its pixels
    // instead of two.
    const int ownSize = w == c->viewW && h == c->viewH;
    // Over the picture in the window where it is shown at its own size (one
    // sample a pixel, whatever the target has); otherwise into the target.
    const int overWindow = c->presentOverlay && ownSize && t->clipControl;
    if (c->presentOverlay && !overWindow) c->presentOverlay(0, c->presentOverlayUser);
    const int direct = t->resolveFbo && ownSize && t->directResolve >= 0;
    const GLuint source = direct ? t->fbo : finishedFramebuffer(c, 1);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    // Black only in the bars: on a software rasteriser clearing the whole
    // window costs as much as the blit, and the picture covers the rest.
    // There the window's buffer also keeps what was drawn into it from one
    // present to the next, and nothing draws into the bars, so they are
    // cleared only while a new layout may not have them yet (a few presents,
    // for a buffer that takes turns with others): even a scissored clear of
    // the bars is a noticeable share of a large window's frame (NOTES.md).
    const int layout[6] = {ww, wh, x0, y0, w, h};
    if (memcmp(layout, t->barsLayout, sizeof layout) != 0) {
        memcpy(t->barsLayout, layout, sizeof layout);
        t->barsCleared = 0;
    }
    if (!t->software || t->barsCleared < 3) {
        ++t->barsCleared;
        glClearColor(0, 0, 0, 1);
        const int bars[4][4] = {{0, 0, ww, y0},
                                {0, y0 + h, ww, wh - y0 - h},
                                {0, y0, x0, h},
                                {x0 + w, y0, ww - x0 - w, h}};
        glEnable(GL_SCISSOR_TEST);
        for (const auto& b : bars) {
            if (b[2] <= 0 || b[3] <= 0) continue;
            glScissor(b[0], b[1], b[2], b[3]);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glDisable(GL_SCISSOR_TEST);
    }
    if (direct && !t->directResolve) glGetError();  // what came before is not this blit's
    glBlitFramebuffer(c->viewX, c->viewY, c->viewX + c->viewW, c->viewY + c->viewH, x0, y0 + h,
                      x0 + w, y0, GL_COLOR_BUFFER_BIT, filter);
    if (direct && !t->directResolve) {
        // Drivers may refuse a resolve that mirrors; then resolve, then copy.
        t->directResolve = glGetError() == GL_NO_ERROR ? 1 : -1;
        if (t->directResolve < 0) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, finishedFramebuffer(c, 1));
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            glBlitFramebuffer(c->viewX, c->viewY, c->viewX + c->viewW, c->viewY + c->viewH, x0,
                              y0 + h, x0 + w, y0, GL_COLOR_BUFFER_BIT, filter);
        }
    }
    if (overWindow) {
        t->overWindow = 1;
        const int rect[4] = {x0, y0, w, h};
        memcpy(t->windowRect, rect, sizeof rect);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(x0, y0, w, h);
        t->clipControl(GL_UPPER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
        c->presentOverlay(1, c->presentOverlayUser);
        t->clipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
        t->overWindow = 0;
        glViewport(c->viewX, c->viewY, c->viewW, c->viewH);
    }
    SDL_GL_SwapWindow(t->sdlWindow);
    glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
    return S_OK;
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

// The driver compiles its variants of a program for the framebuffer's
// formats and samples, not its size, so a few pixels of the same formats
// take the whole frame's preparation and almost none of its filling.
constexpr int rehearsalSide = 128;

int rehearse(DeviceCore* c, int on) {
    BackendTarget* t = c->target;
    makeCurrent(c);
    if (!on) {
        if (!t->rehearsalFbo) return 1;
        glDeleteFramebuffers(1, &t->rehearsalFbo);
        glDeleteRenderbuffers(2, t->rehearsalRb);
        t->rehearsalFbo = t->rehearsalRb[0] = t->rehearsalRb[1] = 0;
        glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
        return 1;
    }
    if (t->rehearsalFbo) return 1;
    if (makeFramebuffer(c->samples, rehearsalSide, rehearsalSide, &t->rehearsalFbo,
                        &t->rehearsalRb[0], &t->rehearsalRb[1]))
        return 1;
    rehearse(c, 0);
    return 0;
}

const Backend backend = {
    "gl", enumerate, createTarget, destroyTarget, uploadTexture, releaseTexture, applyState,
    draw, clear,     readPixels,   present,       resizeTarget,  rehearse,       1};

}  // namespace

const Backend* desktopGLBackend() { return &backend; }
