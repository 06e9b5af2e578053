// The D3DX-style library and render context: device enumeration, contexts
// in a window (SDL2 + OpenGL), offscreen (EGL surfaceless on Mesa) or
// recording only, clear, present and read-back.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/core.h"
#include "platform/gfx/window_internal.h"

#include <EGL/eglext.h>

void noteCurrentGL(DeviceCore* c);
DeviceCore* currentGL();

namespace {

struct DeviceInfo {
    std::string description;
    int software;
};

ContextMode mode = CONTEXT_WINDOW;
int backBufferScale = 1;
int loggingDefault = 0;
int forcedFailures = 0;
PresentHook presentHook = nullptr;
void* presentUser = nullptr;
int initialised = 0;

int testDeviceCount = -1;
std::vector<std::string> testDevices;

std::vector<DeviceInfo> enumerated;
int enumeratedMode = -1;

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

void enumerate() {
    if (enumeratedMode == (int)mode) return;
    enumerated.clear();
    enumeratedMode = (int)mode;
    if (mode == CONTEXT_RECORDING) {
        enumerated.push_back({"Recording device (no rasteriser), call log only", 0});
    } else if (mode == CONTEXT_OFFSCREEN) {
        EGLDisplay d = surfacelessDisplay();
        if (d == EGL_NO_DISPLAY) return;
        EGLContext ctx = createEGLContext(d);
        if (ctx == EGL_NO_CONTEXT) return;
        EGLContext previous = eglGetCurrentContext();
        eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx);
        std::string desc = describeCurrentGL();
        eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(d, ctx);
        (void)previous;
        noteCurrentGL(nullptr);
        enumerated.push_back({desc, isSoftwareRenderer(desc)});
    } else {
        if (!platformHasDisplay()) return;
        setWindowGLAttributes();
        SDL_Window* w = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!w) return;
        SDL_GLContext gl = SDL_GL_CreateContext(w);
        if (gl) {
            std::string desc = describeCurrentGL();
            SDL_GL_DeleteContext(gl);
            noteCurrentGL(nullptr);
            enumerated.push_back({desc, isSoftwareRenderer(desc)});
            // Where the display's driver is a GPU, Mesa's software rasteriser is
            // offered as a second device.
            if (!isSoftwareRenderer(desc))
                enumerated.push_back({"Mesa software rasterizer (llvmpipe), OpenGL 3.3 core", 1});
        }
        SDL_DestroyWindow(w);
    }
}

int createTarget(DeviceCore* c) {
    glGenFramebuffers(1, &c->fbo);
    glGenRenderbuffers(1, &c->colorRb);
    glGenRenderbuffers(1, &c->depthRb);
    glBindRenderbuffer(GL_RENDERBUFFER, c->colorRb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, c->targetW, c->targetH);
    glBindRenderbuffer(GL_RENDERBUFFER, c->depthRb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, c->targetW, c->targetH);
    glBindFramebuffer(GL_FRAMEBUFFER, c->fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, c->colorRb);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, c->depthRb);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return 0;
    glViewport(0, 0, c->targetW, c->targetH);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return initDeviceGL(c);
}

void destroyGL(DeviceCore* c) {
    if (!c->generation) return;
    makeCurrentGL(c);
    releaseDeviceGL(c);
    if (c->fbo) glDeleteFramebuffers(1, &c->fbo);
    if (c->colorRb) glDeleteRenderbuffers(1, &c->colorRb);
    if (c->depthRb) glDeleteRenderbuffers(1, &c->depthRb);
    if (c->eglContext) {
        eglMakeCurrent(c->eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(c->eglDisplay, c->eglContext);
    }
    if (c->sdlGL) SDL_GL_DeleteContext(c->sdlGL);
    if (c->window) windowContextAttached(c->window, -1);
    noteCurrentGL(nullptr);
    c->generation = 0;
}

HRESULT createContext(ContextMode m, DWORD width, DWORD height, int software, HWND window,
                      DWORD flags, ID3DXContext** out) {
    DeviceCore* c = newDeviceCore(m, (int)width, (int)height, backBufferScale);
    c->logging = loggingDefault || m == CONTEXT_RECORDING;
    if (m == CONTEXT_OFFSCREEN) {
        c->eglDisplay = surfacelessDisplay();
        if (c->eglDisplay == EGL_NO_DISPLAY) {
            deleteDeviceCore(c);
            return D3DXERR_NODIRECT3DDEVICEAVAILABLE;
        }
        c->eglContext = createEGLContext(c->eglDisplay);
        if (c->eglContext == EGL_NO_CONTEXT ||
            !eglMakeCurrent(c->eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, c->eglContext)) {
            if (c->eglContext != EGL_NO_CONTEXT) eglDestroyContext(c->eglDisplay, c->eglContext);
            deleteDeviceCore(c);
            return D3DXERR_NODIRECT3DDEVICEAVAILABLE;
        }
    } else if (m == CONTEXT_WINDOW) {
        c->sdlWindow = sdlWindowOf(window);
        if (!c->sdlWindow) {
            deleteDeviceCore(c);
            return D3DXERR_INVALIDPARAMETER;
        }
        setWindowGLAttributes();
        // Mesa reads this when it picks the driver for a new context.
        const char* old = getenv("LIBGL_ALWAYS_SOFTWARE");
        std::string saved = old ? old : "";
        if (software) setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        c->sdlGL = SDL_GL_CreateContext(c->sdlWindow);
        if (software)
            old ? setenv("LIBGL_ALWAYS_SOFTWARE", saved.c_str(), 1)
                : unsetenv("LIBGL_ALWAYS_SOFTWARE");
        if (!c->sdlGL) {
            deleteDeviceCore(c);
            return D3DXERR_NODIRECT3DDEVICEAVAILABLE;
        }
        c->window = window;
        windowContextAttached(window, 1);
        if (flags & D3DX_CONTEXT_FULLSCREEN) {
            // Cover the display first: without a window manager (a bare X server)
            // the full-screen request alone does not resize the window.
            SDL_Rect bounds;
            if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(c->sdlWindow), &bounds) == 0) {
                SDL_SetWindowPosition(c->sdlWindow, bounds.x, bounds.y);
                SDL_SetWindowSize(c->sdlWindow, bounds.w, bounds.h);
            }
            SDL_SetWindowFullscreen(c->sdlWindow, SDL_WINDOW_FULLSCREEN_DESKTOP);
        }
        SDL_GL_SetSwapInterval(1);  // present waits for the display's refresh
    }
    if (m != CONTEXT_RECORDING) {
        c->generation = nextGLGeneration();
        noteCurrentGL(c);
        if (!createTarget(c)) {
            destroyGL(c);
            deleteDeviceCore(c);
            return D3DXERR_CAPSNOTSUPPORTED;
        }
    }
    *out = &c->context;
    return S_OK;
}

int validBits(DWORD v, std::initializer_list<DWORD> allowed) {
    if (v == D3DX_DEFAULT) return 1;
    for (DWORD a : allowed)
        if (v == a) return 1;
    return 0;
}

}  // namespace

void makeCurrentGL(DeviceCore* c) {
    if (currentGL() == c || !c->generation) return;
    if (c->eglContext)
        eglMakeCurrent(c->eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, c->eglContext);
    else if (c->sdlGL)
        SDL_GL_MakeCurrent(c->sdlWindow, c->sdlGL);
    glBindFramebuffer(GL_FRAMEBUFFER, c->fbo);
    glViewport(0, 0, c->targetW, c->targetH);
    noteCurrentGL(c);
}

int initializeFailure = 0;

void setInitializeFailure(int on) { initializeFailure = on; }

HRESULT D3DXInitialize(void) {
    if (initializeFailure) return D3DXERR_STARTUPFAILED;
    initialised = 1;
    return S_OK;
}

HRESULT D3DXUninitialize(void) {
    initialised = 0;
    return S_OK;
}

DWORD D3DXGetDeviceCount(void) {
    if (testDeviceCount >= 0) return (DWORD)testDeviceCount;
    enumerate();
    return (DWORD)enumerated.size();
}

HRESULT D3DXGetDeviceDescription(DWORD index, D3DX_DEVICEDESC* desc) {
    if (!desc) return D3DXERR_NULLPOINTER;
    if (index >= D3DXGetDeviceCount()) return D3DXERR_INVALIDD3DXDEVICEINDEX;
    const std::string& text =
        testDeviceCount >= 0 ? testDevices[index] : enumerated[index].description;
    memset(desc, 0, sizeof *desc);
    desc->deviceIndex = index;
    desc->hwLevel = 3;  // rasterising
    desc->ddDeviceID = index;
    snprintf(desc->driverDesc, sizeof desc->driverDesc, "%s", text.c_str());
    desc->onPrimary = TRUE;
    return S_OK;
}

HRESULT D3DXCreateContextEx(DWORD deviceIndex, DWORD flags, HWND window, HWND, DWORD colorBits,
                            DWORD alphaBits, DWORD depthBits, DWORD stencilBits,
                            DWORD backBufferCount, DWORD width, DWORD height, DWORD,
                            ID3DXContext** context) {
    if (!context) return D3DXERR_NULLPOINTER;
    *context = nullptr;
    if (forcedFailures > 0) {
        forcedFailures--;
        return D3DXERR_CAPSNOTSUPPORTED;
    }
    const DWORD count = D3DXGetDeviceCount();
    if (count == 0) return D3DXERR_NODIRECT3DDEVICEAVAILABLE;
    // The hardware-rasterising level (and the default) takes the display's own
    // driver: device 0. On a machine without a GPU that is Mesa's llvmpipe.
    if (deviceIndex == D3DX_HWLEVEL_RASTER || deviceIndex == D3DX_DEFAULT) deviceIndex = 0;
    if (deviceIndex >= count) return D3DXERR_INVALIDD3DXDEVICEINDEX;
    if (!validBits(colorBits, {16, 24, 32}) || !validBits(alphaBits, {0, 8}) ||
        !validBits(depthBits, {0, 16, 24, 32}) || !validBits(stencilBits, {0, 8}) ||
        !validBits(backBufferCount, {1, 2, 3}))
        return D3DXERR_CAPSNOTSUPPORTED;
    if (width == D3DX_DEFAULT) width = 640;
    if (height == D3DX_DEFAULT) height = 480;
    if (width == 0 || height == 0 || width > 4096 || height > 4096) return D3DXERR_INVALIDPARAMETER;
    const int software = testDeviceCount < 0 && deviceIndex < enumerated.size() &&
                         enumerated[deviceIndex].software && deviceIndex > 0;
    HRESULT hr = createContext(mode, width, height, software, window, flags, context);
    if (SUCCEEDED(hr) && (*context)->core->logging)
        logCall((*context)->core, "D3DXCreateContextEx", "%d, 0x%X, %d, %d, %d, %d, %d, %u, %u",
                (int)deviceIndex, flags, (int)colorBits, (int)alphaBits, (int)depthBits,
                (int)stencilBits, (int)backBufferCount, width, height);
    return hr;
}

HRESULT D3DXCreateContext(DWORD deviceIndex, DWORD flags, HWND window, DWORD width, DWORD height,
                          ID3DXContext** context) {
    return D3DXCreateContextEx(deviceIndex, flags, window, nullptr, D3DX_DEFAULT, D3DX_DEFAULT,
                               D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, width, height,
                               D3DX_DEFAULT, context);
}

ULONG ID3DXContext::AddRef() { return (ULONG)++core->refs; }

ULONG ID3DXContext::Release() {
    if (core->refs <= 0) return 0;
    if (--core->refs == 0) {
        destroyGL(core);
        deleteDeviceCore(core);
        return 0;
    }
    return (ULONG)core->refs;
}

IDirectDraw7* ID3DXContext::GetDD() {
    logCall(core, "GetDD", "%s", "");
    core->refs++;
    return &core->dd;
}

IDirect3D7* ID3DXContext::GetD3D() {
    logCall(core, "GetD3D", "%s", "");
    core->refs++;
    return &core->d3d;
}

IDirect3DDevice7* ID3DXContext::GetD3DDevice() {
    logCall(core, "GetD3DDevice", "%s", "");
    core->refs++;
    return &core->device;
}

HRESULT ID3DXContext::UpdateFrame(DWORD flags) {
    logCall(core, "UpdateFrame", "%u", flags);
    if (presentHook) presentHook(presentUser);
    if (!core->generation) return S_OK;
    if (!core->sdlGL) {
        // Offscreen: nothing to show, but the frame's commands must be sent on,
        // or the rasteriser keeps every frame's buffers queued.
        makeCurrentGL(core);
        glFlush();
        return S_OK;
    }
    if (!sdlWindowOf(core->window)) return DDERR_GENERIC;
    makeCurrentGL(core);
    // Scaled to fit with the 4:3 shape kept; the target's rows are top first,
    // so the blit turns it over.
    int ww = 0, wh = 0;
    SDL_GL_GetDrawableSize(core->sdlWindow, &ww, &wh);
    int w = ww, h = (int)((long long)ww * core->height / core->width);
    if (h > wh) {
        h = wh;
        w = (int)((long long)wh * core->width / core->height);
    }
    const int x0 = (ww - w) / 2, y0 = (wh - h) / 2;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, core->fbo);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBlitFramebuffer(0, 0, core->targetW, core->targetH, x0, y0 + h, x0 + w, y0,
                      GL_COLOR_BUFFER_BIT, GL_LINEAR);
    SDL_GL_SwapWindow(core->sdlWindow);
    glBindFramebuffer(GL_FRAMEBUFFER, core->fbo);
    return S_OK;
}

HRESULT ID3DXContext::Clear(DWORD flags) {
    logCall(core, "Clear", "%u", flags);
    if (!core->generation) return S_OK;
    makeCurrentGL(core);
    GLbitfield bits = 0;
    if (flags & D3DCLEAR_TARGET) {
        const D3DCOLOR c = core->clearColor;
        glClearColor(((c >> 16) & 255) / 255.0f, ((c >> 8) & 255) / 255.0f, (c & 255) / 255.0f,
                     (c >> 24) / 255.0f);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        glClearDepth(core->clearDepth);
        if (core->glDepthWrite != 1) {
            glDepthMask(GL_TRUE);
            core->glDepthWrite = 1;
        }
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (bits) glClear(bits);
    return S_OK;
}

HRESULT ID3DXContext::SetClearColor(D3DCOLOR color) {
    core->clearColor = color;
    return S_OK;
}

HRESULT ID3DXContext::SetClearDepth(float z) {
    core->clearDepth = z;
    return S_OK;
}

// --- Test and capture support ----------------------------------------------------

void setContextMode(ContextMode m) { mode = m; }
ContextMode contextMode(void) { return mode; }

HRESULT createOffscreenContext(DWORD width, DWORD height, ID3DXContext** context) {
    if (!context) return D3DXERR_NULLPOINTER;
    *context = nullptr;
    if (width == 0 || height == 0 || width > 4096 || height > 4096) return D3DXERR_INVALIDPARAMETER;
    return createContext(CONTEXT_OFFSCREEN, width, height, 0, nullptr, 0, context);
}

void setBackBufferScale(int scale) { backBufferScale = scale < 1 ? 1 : scale > 4 ? 4 : scale; }

int contextTargetSize(ID3DXContext* context, int* width, int* height) {
    if (!context) return 0;
    if (width) *width = context->core->targetW;
    if (height) *height = context->core->targetH;
    return 1;
}

int readFrameRGB(ID3DXContext* context, unsigned char* out, int capacity) {
    if (!context || !out || !context->core->generation) return -1;
    DeviceCore* c = context->core;
    const long long bytes = (long long)c->targetW * c->targetH * 3;
    if (capacity < bytes) return -1;
    makeCurrentGL(c);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, c->fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, c->targetW, c->targetH, GL_RGB, GL_UNSIGNED_BYTE, out);
    return (int)bytes;
}

void setPresentHook(PresentHook hook, void* user) {
    presentHook = hook;
    presentUser = user;
}

void setTestDevices(const char* const* names, int count) {
    testDevices.clear();
    if (!names || count < 0) {
        testDeviceCount = -1;
        return;
    }
    for (int i = 0; i < count; i++) testDevices.push_back(names[i] ? names[i] : "");
    testDeviceCount = count;
}

void setContextCreateFailures(int n) { forcedFailures = n < 0 ? 0 : n; }

void setCallLoggingDefault(int on) { loggingDefault = on; }
