// The GL back end: desktop OpenGL 3.3 core through EGL (offscreen,
// surfaceless on Mesa) or SDL's GL context (a window). It alone owns the
// current context and makes every GL call of the device and the textures.
// State is set only where the packed state differs from the one last applied
// (unless the context's state cache is off).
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

#include "platform/gfx/backend.h"
#include "platform/gfx/core.h"
#include "platform/gfx/window_internal.h"

struct BackendTarget {
    SDL_Window* sdlWindow;
    SDL_GLContext sdlGL;
    EGLDisplay eglDisplay;
    EGLContext eglContext;
    GLuint fbo, colorRb, depthRb;
    // With samples > 1: the single-sample copy that read-back and present use.
    GLuint resolveFbo, resolveRb;
    GLuint vao, vbo;
    GLuint samplers[2];
    ProgramCache programs;
    // What was applied last: the state word, the program in use, each unit's
    // texture and sampler filters, the active unit. kUnknown: not known.
    int appliedValid;
    PackedState applied;
    GLuint program;
    GLuint boundTex[2];
    GLint samplerMin[2], samplerMag[2];
    GLint activeUnit;
    std::vector<unsigned char> staging;  // per-draw vertices and indices
};

namespace {

constexpr GLuint kUnknownName = (GLuint)-1;
constexpr GLint kUnknown = -1;
const char* const versionLine = "#version 330 core";

DeviceCore* currentCore = nullptr;  // whose context is current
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

void setWindowGLAttributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

void enumerate(ContextMode mode, std::vector<BackendDevice>* out) {
    if (mode == CONTEXT_OFFSCREEN) {
        EGLDisplay d = surfacelessDisplay();
        if (d == EGL_NO_DISPLAY) return;
        EGLContext ctx = createEGLContext(d);
        if (ctx == EGL_NO_CONTEXT) return;
        eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx);
        std::string desc = describeCurrentGL();
        eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(d, ctx);
        currentCore = nullptr;
        out->push_back({desc, isSoftwareRenderer(desc)});
        return;
    }
    if (!platformHasDisplay()) return;
    setWindowGLAttributes();
    SDL_Window* w = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!w) return;
    SDL_GLContext gl = SDL_GL_CreateContext(w);
    if (gl) {
        std::string desc = describeCurrentGL();
        SDL_GL_DeleteContext(gl);
        currentCore = nullptr;
        out->push_back({desc, isSoftwareRenderer(desc)});
        // Where the display's driver is a GPU, Mesa's software rasteriser is
        // offered as a second device.
        if (!isSoftwareRenderer(desc))
            out->push_back({"Mesa software rasterizer (llvmpipe), OpenGL 3.3 core", 1});
    }
    SDL_DestroyWindow(w);
}

// Makes core's context current with its target bound (always, with the state
// cache off).
void makeCurrent(DeviceCore* c) {
    if (currentCore == c && c->stateCache) return;
    BackendTarget* t = c->target;
    if (t->eglContext)
        eglMakeCurrent(t->eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, t->eglContext);
    else if (t->sdlGL)
        SDL_GL_MakeCurrent(t->sdlWindow, t->sdlGL);
    glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
    glViewport(c->viewX, c->viewY, c->viewW, c->viewH);
    currentCore = c;
}

void forgetApplied(BackendTarget* t) {
    t->appliedValid = 0;
    t->program = kUnknownName;
    t->boundTex[0] = t->boundTex[1] = kUnknownName;
    t->samplerMin[0] = t->samplerMin[1] = t->samplerMag[0] = t->samplerMag[1] = kUnknown;
    t->activeUnit = kUnknown;
}

void deleteBuffers(BackendTarget* t) {
    if (t->fbo) glDeleteFramebuffers(1, &t->fbo);
    if (t->colorRb) glDeleteRenderbuffers(1, &t->colorRb);
    if (t->depthRb) glDeleteRenderbuffers(1, &t->depthRb);
    if (t->resolveFbo) glDeleteFramebuffers(1, &t->resolveFbo);
    if (t->resolveRb) glDeleteRenderbuffers(1, &t->resolveRb);
    t->fbo = t->colorRb = t->depthRb = t->resolveFbo = t->resolveRb = 0;
}

// Colour and depth of the target's size (multisampled, with a resolve copy,
// when samples > 1), cleared to black and depth 1, bound; the context is
// current. 0 if the framebuffer is not complete.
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
    if (samples) {
        glGenFramebuffers(1, &t->resolveFbo);
        glGenRenderbuffers(1, &t->resolveRb);
        glBindRenderbuffer(GL_RENDERBUFFER, t->resolveRb);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, c->targetW, c->targetH);
        glBindFramebuffer(GL_FRAMEBUFFER, t->resolveFbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  t->resolveRb);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return 0;
        glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
    }
    glViewport(c->viewX, c->viewY, c->viewW, c->viewH);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return 1;
}

// The framebuffer of the finished picture (the resolved copy when
// multisampled); the context is current.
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

// The framebuffer and the draw objects, on the new context (current).
int initTarget(DeviceCore* c) {
    BackendTarget* t = c->target;
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    c->maxSamples = maxSamples > 1 ? maxSamples : 1;
    if (c->samples > c->maxSamples) c->samples = 1;
    if (!makeBuffers(c)) return 0;

    glGenVertexArrays(1, &t->vao);
    glBindVertexArray(t->vao);
    glGenBuffers(1, &t->vbo);
    glBindBuffer(GL_ARRAY_BUFFER, t->vbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, t->vbo);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(GLVertex), (void*)offsetof(GLVertex, x));
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(GLVertex),
                          (void*)offsetof(GLVertex, rgba));
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(GLVertex),
                          (void*)offsetof(GLVertex, u0));
    glGenSamplers(2, t->samplers);
    for (int s = 0; s < 2; s++) {
        glSamplerParameteri(t->samplers[s], GL_TEXTURE_WRAP_S, GL_REPEAT);
        glSamplerParameteri(t->samplers[s], GL_TEXTURE_WRAP_T, GL_REPEAT);
        glBindSampler((GLuint)s, t->samplers[s]);
    }
    glDisable(GL_DITHER);
    glFrontFace(GL_CCW);
    glCullFace(GL_BACK);
    glDepthRange(0.0, 1.0);
    forgetApplied(t);
    return 1;
}

void destroyTarget(DeviceCore* c) {
    BackendTarget* t = c->target;
    if (!t) return;
    if (t->eglContext || t->sdlGL) {
        currentCore = nullptr;
        makeCurrent(c);
        for (CachedProgram& p : t->programs.programs) glDeleteProgram(p.name);
        if (t->samplers[0]) glDeleteSamplers(2, t->samplers);
        if (t->vbo) glDeleteBuffers(1, &t->vbo);
        if (t->vao) glDeleteVertexArrays(1, &t->vao);
        deleteBuffers(t);
    }
    if (t->eglContext) {
        eglMakeCurrent(t->eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(t->eglDisplay, t->eglContext);
    }
    if (t->sdlGL) SDL_GL_DeleteContext(t->sdlGL);
    if (c->window) windowContextAttached(c->window, -1);
    currentCore = nullptr;
    delete t;
    c->target = nullptr;
    c->generation = 0;
}

// Full screen in a display mode of exactly w x h, where the display offers
// one; 1 when the window is in it.
int useDisplayMode(SDL_Window* window, int w, int h) {
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display < 0) return 0;
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(display, &desktop) != 0) return 0;
    // The desktop already at that size needs no switch of its own.
    if (desktop.w == w && desktop.h == h) return 0;
    const int count = SDL_GetNumDisplayModes(display);
    for (int i = 0; i < count; i++) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(display, i, &mode) != 0 || mode.w != w || mode.h != h) continue;
        if (SDL_SetWindowDisplayMode(window, &mode) != 0) return 0;
        if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) != 0) return 0;
        int dw = 0, dh = 0;
        SDL_GL_GetDrawableSize(window, &dw, &dh);
        if (dw == w && dh == h) return 1;
        // Not granted after all: back to the desktop's mode.
        SDL_SetWindowFullscreen(window, 0);
        return 0;
    }
    return 0;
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
        t->sdlGL = SDL_GL_CreateContext(t->sdlWindow);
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
        if (r.fullScreen && ownSize && useDisplayMode(t->sdlWindow, c->width, c->height)) {
            // The display shows the back buffer's own size: presenting copies
            // it unscaled and the monitor does the scaling.
        } else if (r.fullScreen) {
            // Cover the display first: without a window manager (a bare X server)
            // the full-screen request alone does not resize the window.
            SDL_Rect bounds;
            if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(t->sdlWindow), &bounds) == 0) {
                SDL_SetWindowPosition(t->sdlWindow, bounds.x, bounds.y);
                SDL_SetWindowSize(t->sdlWindow, bounds.w, bounds.h);
            }
            SDL_SetWindowFullscreen(t->sdlWindow, SDL_WINDOW_FULLSCREEN_DESKTOP);
        }
        SDL_GL_SetSwapInterval(1);  // present waits for the display's refresh
        if (r.followWindow) {
            int ww = 0, wh = 0;
            SDL_GL_GetDrawableSize(t->sdlWindow, &ww, &wh);
            if (ww > 0 && wh > 0) layoutTarget(c, ww, wh);
        }
    }
    c->generation = nextTargetGeneration();
    currentCore = c;
    if (!initTarget(c)) {
        destroyTarget(c);
        return D3DXERR_CAPSNOTSUPPORTED;
    }
    return S_OK;
}

GLuint compileShader(GLenum type, const std::string& text) {
    GLuint sh = glCreateShader(type);
    const char* src = text.c_str();
    glShaderSource(sh, 1, &src, nullptr);
    glCompileShader(sh);
    GLint ok = 0;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char logText[1024];
        glGetShaderInfoLog(sh, sizeof logText, nullptr, logText);
        fprintf(stderr, "gfx: shader compile failed: %s\n", logText);
    }
    return sh;
}

// Compiles the program of a stage set-up and makes it current.
CachedProgram linkProgram(const StageKey& key) {
    GLuint vs = compileShader(GL_VERTEX_SHADER, combinerVertexSource(versionLine));
    GLuint fs = compileShader(GL_FRAGMENT_SHADER, combinerFragmentSource(key, versionLine));
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    glDeleteShader(vs);
    glDeleteShader(fs);
    glUseProgram(p);
    glUniform1i(glGetUniformLocation(p, "tex0"), 0);
    glUniform1i(glGetUniformLocation(p, "tex1"), 1);
    CachedProgram out{};
    out.key = key;
    out.name = p;
    out.tfactorSlot = glGetUniformLocation(p, "tfactor");
    return out;
}

void setActiveUnit(BackendTarget* t, GLint unit, int cache) {
    if (t->activeUnit == unit && cache) return;
    glActiveTexture((GLenum)(GL_TEXTURE0 + unit));
    t->activeUnit = unit;
}

void uploadTexture(DeviceCore* c, TextureData* d) {
    if (d->uploadName && d->uploadTarget == c->generation && !d->dirty) return;
    makeCurrent(c);
    BackendTarget* t = c->target;
    // A new copy takes every level; an existing one only the levels loaded
    // since (textures are uploaded level by level as they are loaded).
    const bool whole = !d->uploadName || d->uploadTarget != c->generation;
    if (whole) {
        GLuint name = 0;
        glGenTextures(1, &name);
        d->uploadName = name;
        d->uploadTarget = c->generation;
    }
    // The upload binds on the active unit; the binding cache follows it.
    if (t->activeUnit == kUnknown) setActiveUnit(t, 0, 1);
    glBindTexture(GL_TEXTURE_2D, d->uploadName);
    t->boundTex[t->activeUnit] = d->uploadName;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const int n = (int)d->levels.size();
    std::vector<unsigned char> scratch;
    for (int i = 0; i < n; i++) {
        TextureLevel& l = d->levels[(size_t)i];
        if (!whole && !l.changed) continue;
        glTexImage2D(GL_TEXTURE_2D, i, GL_RGB8, l.width, l.height, 0, GL_RGB, GL_UNSIGNED_BYTE,
                     textureLevelRGB(d, i, &scratch));
        l.changed = 0;
    }
    if (whole) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, n - 1);
    }
    d->dirty = 0;
}

void releaseTexture(DeviceCore* c, TextureData* d) {
    makeCurrent(c);
    BackendTarget* t = c->target;
    GLuint name = d->uploadName;
    glDeleteTextures(1, &name);
    // GL unbinds a deleted texture from the units of the current context.
    for (int s = 0; s < 2; s++)
        if (t->boundTex[s] == name) t->boundTex[s] = 0;
}

GLenum blendFactor(uint32_t f) {
    switch (f) {
        case D3DBLEND_ZERO: return GL_ZERO;
        case D3DBLEND_ONE: return GL_ONE;
        case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
        case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
        case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
        case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
        case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
        case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
        case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
        case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
        default: return GL_ONE;
    }
}

GLenum depthFunc(uint32_t f) {
    switch (f) {
        case D3DCMP_NEVER: return GL_NEVER;
        case D3DCMP_LESS: return GL_LESS;
        case D3DCMP_EQUAL: return GL_EQUAL;
        case D3DCMP_GREATER: return GL_GREATER;
        case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
        case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
        case D3DCMP_ALWAYS: return GL_ALWAYS;
        default: return GL_LEQUAL;
    }
}

GLenum primitiveMode(D3DPRIMITIVETYPE t) {
    switch (t) {
        case D3DPT_POINTLIST: return GL_POINTS;
        case D3DPT_LINELIST: return GL_LINES;
        case D3DPT_LINESTRIP: return GL_LINE_STRIP;
        case D3DPT_TRIANGLELIST: return GL_TRIANGLES;
        case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
        case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
        default: return GL_TRIANGLES;
    }
}

void applySampler(BackendTarget* t, int s, uint32_t sampler, int cache) {
    const bool minLinear = sampler & PACK_SAMPLER_MIN_LINEAR;
    GLint minF;
    switch (packField(sampler, PACK_SAMPLER_MIP_SHIFT, 3)) {
        case D3DTFP_POINT:
            minF = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
            break;
        case D3DTFP_LINEAR:
            minF = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
            break;
        default: minF = minLinear ? GL_LINEAR : GL_NEAREST; break;
    }
    const GLint magF = (sampler & PACK_SAMPLER_MAG_LINEAR) ? GL_LINEAR : GL_NEAREST;
    if (minF != t->samplerMin[s] || !cache) {
        glSamplerParameteri(t->samplers[s], GL_TEXTURE_MIN_FILTER, minF);
        t->samplerMin[s] = minF;
    }
    if (magF != t->samplerMag[s] || !cache) {
        glSamplerParameteri(t->samplers[s], GL_TEXTURE_MAG_FILTER, magF);
        t->samplerMag[s] = magF;
    }
}

void applyState(DeviceCore* c, const PackedState& st) {
    makeCurrent(c);
    BackendTarget* t = c->target;
    const int cache = c->stateCache;
    const uint32_t bits = st.bits;
    // Bits that differ from what was applied (all of them when unknown).
    const uint32_t changed = cache && t->appliedValid ? bits ^ t->applied.bits : ~0u;
    const uint32_t blendMask = PACK_BLEND | (15u << PACK_SRC_SHIFT) | (15u << PACK_DST_SHIFT);
    if (changed & PACK_BLEND) (bits & PACK_BLEND) ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    if ((changed & blendMask) && (bits & PACK_BLEND))
        glBlendFunc(blendFactor(packField(bits, PACK_SRC_SHIFT, 15)),
                    blendFactor(packField(bits, PACK_DST_SHIFT, 15)));
    const uint32_t depthMask = PACK_DEPTH | (15u << PACK_ZFUNC_SHIFT);
    if (changed & PACK_DEPTH)
        (bits & PACK_DEPTH) ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    if ((changed & depthMask) && (bits & PACK_DEPTH))
        glDepthFunc(depthFunc(packField(bits, PACK_ZFUNC_SHIFT, 15)));
    if (changed & PACK_ZWRITE) glDepthMask((bits & PACK_ZWRITE) ? GL_TRUE : GL_FALSE);
    // Direct3D's viewport depth range: depth = MinZ + z * (MaxZ - MinZ), after clipping.
    if (changed & PACK_DEPTH_AT_FAR) glDepthRange((bits & PACK_DEPTH_AT_FAR) ? 1.0 : 0.0, 1.0);
    // Screen y points down in our target, so Direct3D's clockwise is GL's
    // counter-clockwise: culling CCW faces is culling GL's back faces.
    if (changed & (3u << PACK_CULL_SHIFT)) {
        const uint32_t cull = packField(bits, PACK_CULL_SHIFT, 3);
        if (cull == D3DCULL_CCW || cull == D3DCULL_CW) {
            glEnable(GL_CULL_FACE);
            glCullFace(cull == D3DCULL_CCW ? GL_BACK : GL_FRONT);
        } else {
            glDisable(GL_CULL_FACE);
        }
    }
    // The blend and depth functions are set only while their test is on; the
    // test switching on sets them again, so the word can be taken whole.
    t->applied.bits = bits;
    t->appliedValid = 1;

    CachedProgram* prog = findProgram(&t->programs, st.key);
    if (!prog) {
        t->programs.programs.push_back(linkProgram(st.key));
        prog = &t->programs.programs.back();
        t->program = prog->name;
    }
    if (prog->name != t->program || !cache) {
        glUseProgram(prog->name);
        t->program = prog->name;
    }
    // Uniforms belong to their program: each remembers its own.
    if (prog->tfactorSlot >= 0 && (!prog->tfactorSet || prog->tfactor != st.tfactor || !cache)) {
        const DWORD tf = st.tfactor;
        glUniform4f(prog->tfactorSlot, ((tf >> 16) & 255) / 255.0f, ((tf >> 8) & 255) / 255.0f,
                    (tf & 255) / 255.0f, (tf >> 24) / 255.0f);
        prog->tfactor = tf;
        prog->tfactorSet = 1;
    }

    for (int s = 0; s < 2; s++) {
        const TextureData* d = st.textures[s];
        if (!d) continue;
        if (d->uploadName != t->boundTex[s] || !cache) {
            setActiveUnit(t, s, cache);
            glBindTexture(GL_TEXTURE_2D, d->uploadName);
            t->boundTex[s] = d->uploadName;
        }
        applySampler(t, s, packField(bits, PACK_SAMPLER0_SHIFT + s * PACK_SAMPLER_BITS, 31), cache);
    }
}

void draw(DeviceCore* c, D3DPRIMITIVETYPE type, const WORD* indices, int indexCount) {
    BackendTarget* t = c->target;
    const int n = (int)c->tl.size();
    const size_t vbytes = (size_t)n * sizeof(GLVertex);
    const size_t total = vbytes + (size_t)indexCount * 2;
    if (t->staging.size() < total) t->staging.resize(total + total / 2);
    packGLVertices(c, (GLVertex*)t->staging.data());
    if (indexCount) memcpy(t->staging.data() + vbytes, indices, (size_t)indexCount * 2);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)total, t->staging.data(), GL_STREAM_DRAW);
    const GLenum mode = primitiveMode(type);
    if (indexCount)
        glDrawElements(mode, indexCount, GL_UNSIGNED_SHORT, (void*)vbytes);
    else
        glDrawArrays(mode, 0, n);
}

void clear(DeviceCore* c, DWORD flags) {
    makeCurrent(c);
    BackendTarget* t = c->target;
    GLbitfield bits = 0;
    if (flags & D3DCLEAR_TARGET) {
        const D3DCOLOR k = c->clearColor;
        glClearColor(((k >> 16) & 255) / 255.0f, ((k >> 8) & 255) / 255.0f, (k & 255) / 255.0f,
                     (k >> 24) / 255.0f);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        glClearDepth(c->clearDepth);
        // The depth mask limits clears too.
        if (!t->appliedValid || !(t->applied.bits & PACK_ZWRITE) || !c->stateCache) {
            glDepthMask(GL_TRUE);
            t->applied.bits |= PACK_ZWRITE;
        }
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (bits) glClear(bits);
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
    if (!t->sdlGL) {
        // Offscreen: nothing to show, but the frame's commands must be sent on,
        // or the rasteriser keeps every frame's buffers queued.
        makeCurrent(c);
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
    const GLuint source = finishedFramebuffer(c);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    // Black only in the bars: on a software rasteriser clearing the whole
    // window costs as much as the blit, and the picture covers the rest.
    glClearColor(0, 0, 0, 1);
    const int bars[4][4] = {
        {0, 0, ww, y0}, {0, y0 + h, ww, wh - y0 - h}, {0, y0, x0, h}, {x0 + w, y0, ww - x0 - w, h}};
    glEnable(GL_SCISSOR_TEST);
    for (const auto& b : bars) {
        if (b[2] <= 0 || b[3] <= 0) continue;
        glScissor(b[0], b[1], b[2], b[3]);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(c->viewX, c->viewY, c->viewX + c->viewW, c->viewY + c->viewH, x0, y0 + h,
                      x0 + w, y0, GL_COLOR_BUFFER_BIT, filter);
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
    c->target->applied.bits |= PACK_ZWRITE;
    return ok;
}

const Backend backend = {"gl",          enumerate,      createTarget, destroyTarget,
                         uploadTexture, releaseTexture, applyState,   draw,
                         clear,         readPixels,     present,      resizeTarget};

}  // namespace

const Backend* glBackend() { return &backend; }
