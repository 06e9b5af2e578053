// The D3DX-style library and render context in the browser: one device, a
// WebGL 2 context on the page's canvas. The device draws into a framebuffer
// object of the back buffer's size; presenting copies it onto the canvas
// (scaled, 4:3 kept, black around it) and waits for the page's next
// animation frame, so a tab in the background simply stops drawing.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/core.h"
#include "platform/web/web.h"

// These two record which device core GL is currently set up for. makeCurrentGL trusts the record
// and skips its rebinding, so code that binds another framebuffer must put the core's own back.
void noteCurrentGL(DeviceCore* c);
DeviceCore* currentGL();

namespace {

const char* const canvasSelector = "#canvas";

ContextMode mode = CONTEXT_WINDOW;
int backBufferScale = 1;
int loggingDefault = 0;
// Counts down by one for each D3DXCreateContextEx call that it makes fail.
int forcedFailures = 0;
int initializeFailure = 0;
PresentHook presentHook = nullptr;
void* presentUser = nullptr;
int waitForAnimationFrame = 1;
// In milliseconds, taken after the page has had its turn, so time spent away from the program is
// not counted.
double lastTurn = 0.0;

// -1 means no test list is in force; 0 is a real setting and reports a machine without devices.
int testDeviceCount = -1;
std::vector<std::string> testDevices;

// Stays 0 until creation succeeds; every windowed device core then shares this one handle.
EMSCRIPTEN_WEBGL_CONTEXT_HANDLE webgl = 0;
std::string deviceDescription;

// clang-format off
EM_ASYNC_JS(void, nextAnimationFrame, (), {
    await new Promise(function(resolve) { requestAnimationFrame(function() { resolve(); }); });
});
// clang-format on

// One WebGL 2 context for the page's life: the canvas keeps the first one.
EMSCRIPTEN_WEBGL_CONTEXT_HANDLE pageContext() {
    // Only success is remembered: after a failure the next call tries again.
    if (webgl > 0) return webgl;
    EmscriptenWebGLContextAttributes a;
    emscripten_webgl_init_context_attributes(&a);
    a.majorVersion = 2;
    a.minorVersion = 0;
    a.alpha = EM_FALSE;
    a.depth = EM_FALSE;
    a.stencil = EM_FALSE;
    // Depth lives in the device's own framebuffer object, so the canvas needs none. It must not be
    // multisampled either, because GL ES 3 refuses a blit into a multisampled framebuffer.
    a.antialias = EM_FALSE;
    // The canvas content may be lost once the page has shown it; UpdateFrame clears and copies the
    // whole picture each time it draws.
    a.preserveDrawingBuffer = EM_FALSE;
    a.powerPreference = EM_WEBGL_POWER_PREFERENCE_HIGH_PERFORMANCE;
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE h = emscripten_webgl_create_context(canvasSelector, &a);
    if (h <= 0) return 0;
    webgl = h;
    // The strings below can be queried only from a current context.
    emscripten_webgl_make_context_current(h);
    const char* r = (const char*)glGetString(GL_RENDERER);
    const char* v = (const char*)glGetString(GL_VERSION);
    deviceDescription = std::string(r ? r : "WebGL renderer") + ", " + (v ? v : "WebGL 2.0");
    return h;
}

// Returns 0 on failure and leaves whatever names it made in the core, for destroyGL to delete. The
// caller must have made the page's context current.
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
    // Set here because createContext has already noted this core as current, so makeCurrentGL
    // would not do it.
    glViewport(0, 0, c->targetW, c->targetH);
    glClearColor(0, 0, 0, 1);
    glClearDepthf(1.0f);
    // glClear leaves depth alone while the depth mask is off, and an earlier device on the same
    // context may have left it off.
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return initDeviceGL(c);
}

// A generation of 0 marks a core without GL objects, such as a recording one, and makes this a
// no-op. It is zeroed last because makeCurrentGL ignores a core whose generation is 0; clearing
// the current note makes the next device bind its own framebuffer.
void destroyGL(DeviceCore* c) {
    if (!c->generation) return;
    makeCurrentGL(c);
    releaseDeviceGL(c);
    if (c->fbo) glDeleteFramebuffers(1, &c->fbo);
    if (c->colorRb) glDeleteRenderbuffers(1, &c->colorRb);
    if (c->depthRb) glDeleteRenderbuffers(1, &c->depthRb);
    noteCurrentGL(nullptr);
    c->generation = 0;
}

// Writes out only on success; D3DXCreateContextEx has set it to null beforehand. A recording
// context skips every GL step and keeps generation 0.
HRESULT createContext(ContextMode m, DWORD width, DWORD height, HWND window, ID3DXContext** out) {
    // The page offers a canvas and nothing else: no surfaceless target.
    if (m == CONTEXT_OFFSCREEN) return D3DXERR_NODIRECT3DDEVICEAVAILABLE;
    if (m == CONTEXT_WINDOW && !window) return D3DXERR_INVALIDPARAMETER;
    DeviceCore* c = newDeviceCore(m, (int)width, (int)height, backBufferScale);
    c->logging = loggingDefault || m == CONTEXT_RECORDING;
    c->window = window;
    if (m == CONTEXT_WINDOW) {
        if (!pageContext()) {
            deleteDeviceCore(c);
            return D3DXERR_NODIRECT3DDEVICEAVAILABLE;
        }
        // The generation must be set before createTarget: if that fails, destroyGL would otherwise
        // return at once and leak the framebuffer and renderbuffers.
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

// The value is only checked, not used: createTarget makes RGBA8 colour and 24-bit depth whatever
// was asked. With {16, 24, 32}, 24 passes and 15 does not.
int validBits(DWORD v, std::initializer_list<DWORD> allowed) {
    if (v == D3DX_DEFAULT) return 1;
    for (DWORD a : allowed)
        if (v == a) return 1;
    return 0;
}

// Gives the page a turn: at the next animation frame, or (fast-forward)
// every 100 ms so that it stays responsive.
void pageTurn() {
    const double now = emscripten_get_now();
    if (waitForAnimationFrame) {
        // The C++ code is suspended here until the frame callback fires, so other page events can
        // run before it returns.
        nextAnimationFrame();
        lastTurn = emscripten_get_now();
    } else if (now - lastTurn > 100.0) {
        // With frames of 5 ms the 20th is at exactly 100 ms and does not yield; the 21st, at 105
        // ms, does.
        emscripten_sleep(0);
        lastTurn = emscripten_get_now();
    }
    // A loop that presents is not busy-waiting on the clock.
    webPresented();
}

}  // namespace

void webSetPresentPacing(int wait) { waitForAnimationFrame = wait; }

// Does nothing for a core without GL objects or one already noted as current. Otherwise it
// restores the framebuffer and viewport, the two bindings that differ between cores sharing the
// context.
void makeCurrentGL(DeviceCore* c) {
    if (currentGL() == c || !c->generation) return;
    emscripten_webgl_make_context_current(webgl);
    glBindFramebuffer(GL_FRAMEBUFFER, c->fbo);
    glViewport(0, 0, c->targetW, c->targetH);
    noteCurrentGL(c);
}

void setInitializeFailure(int on) { initializeFailure = on; }

HRESULT D3DXInitialize(void) { return initializeFailure ? (HRESULT)D3DXERR_STARTUPFAILED : S_OK; }

HRESULT D3DXUninitialize(void) { return S_OK; }

// A test list wins over the mode, and recording needs no GL. In the remaining case asking for the
// count creates the canvas context, which also fills deviceDescription.
DWORD D3DXGetDeviceCount(void) {
    if (testDeviceCount >= 0) return (DWORD)testDeviceCount;
    if (mode == CONTEXT_RECORDING) return 1;
    return pageContext() ? 1 : 0;
}

HRESULT D3DXGetDeviceDescription(DWORD index, D3DX_DEVICEDESC* desc) {
    if (!desc) return D3DXERR_NULLPOINTER;
    if (index >= D3DXGetDeviceCount()) return D3DXERR_INVALIDD3DXDEVICEINDEX;
    // Read after the count check above, which bounds the index into testDevices and has filled
    // deviceDescription in window mode.
    const std::string text = testDeviceCount >= 0        ? testDevices[index]
                             : mode == CONTEXT_RECORDING ? "Recording device (no rasteriser)"
                                                         : deviceDescription;
    std::memset(desc, 0, sizeof *desc);
    desc->deviceIndex = index;
    desc->hwLevel = 3;
    desc->ddDeviceID = index;
    // A longer name is cut to fit, still with its terminating zero.
    std::snprintf(desc->driverDesc, sizeof desc->driverDesc, "%s", text.c_str());
    desc->onPrimary = TRUE;
    return S_OK;
}

HRESULT D3DXCreateContextEx(DWORD deviceIndex, DWORD flags, HWND window, HWND, DWORD colorBits,
                            DWORD alphaBits, DWORD depthBits, DWORD stencilBits,
                            DWORD backBufferCount, DWORD width, DWORD height, DWORD,
                            ID3DXContext** context) {
    if (!context) return D3DXERR_NULLPOINTER;
    *context = nullptr;
    // A forced failure is used up before the other arguments are looked at, so even a call with
    // bad arguments counts.
    if (forcedFailures > 0) {
        forcedFailures--;
        return D3DXERR_CAPSNOTSUPPORTED;
    }
    const DWORD count = D3DXGetDeviceCount();
    if (count == 0) return D3DXERR_NODIRECT3DDEVICEAVAILABLE;
    if (deviceIndex == D3DX_HWLEVEL_RASTER || deviceIndex == D3DX_DEFAULT) deviceIndex = 0;
    if (deviceIndex >= count) return D3DXERR_INVALIDD3DXDEVICEINDEX;
    if (!validBits(colorBits, {16, 24, 32}) || !validBits(alphaBits, {0, 8}) ||
        !validBits(depthBits, {0, 16, 24, 32}) || !validBits(stencilBits, {0, 8}) ||
        !validBits(backBufferCount, {1, 2, 3}))
        return D3DXERR_CAPSNOTSUPPORTED;
    // Defaults are replaced first, so that the range check sees the size really used.
    if (width == D3DX_DEFAULT) width = 640;
    if (height == D3DX_DEFAULT) height = 480;
    if (width == 0 || height == 0 || width > 4096 || height > 4096) return D3DXERR_INVALIDPARAMETER;
    HRESULT hr = createContext(mode, width, height, window, context);
    // The log belongs to the core, so a failed creation leaves no entry.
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

// The context is part of the core, so the call that brings the count to 0 also destroys the object
// it was made on. GL objects go first, since their names are stored in the core.
ULONG ID3DXContext::Release() {
    if (core->refs <= 0) return 0;
    if (--core->refs == 0) {
        destroyGL(core);
        deleteDeviceCore(core);
        return 0;
    }
    return (ULONG)core->refs;
}

// The interface is a member of the core and shares its single reference count. Each pointer handed
// out here, or by the two getters below, keeps the whole core alive until its reference is
// released.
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
    // The hook runs before the copy and before the page's turn, while the target still holds the
    // finished frame; it is called for recording contexts too.
    if (presentHook) presentHook(presentUser);
    if (!core->generation) {
        pageTurn();
        return S_OK;
    }
    makeCurrentGL(core);
    // Skipping the drawing leaves out the copy only; the page still gets its turn below.
    if (!webDrawsSkipped()) {
        int cw = 0, ch = 0;
        emscripten_webgl_get_drawing_buffer_size(webgl, &cw, &ch);
        // Fits the width first, then the height if that is too tall. A 640x480 device on a
        // 1920x1080 canvas gives h = 1440, too tall, so h = 1080 and w = 1440, with x0 = 240 and
        // y0 = 0. The products are taken in 64 bits to avoid overflow.
        int w = cw, h = (int)((long long)cw * core->height / core->width);
        if (h > ch) {
            h = ch;
            w = (int)((long long)ch * core->width / core->height);
        }
        const int x0 = (cw - w) / 2, y0 = (ch - h) / 2;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, core->fbo);
        // Both the clear and the blit obey the scissor test, so one left on would cut the picture.
        glDisable(GL_SCISSOR_TEST);
        glViewport(0, 0, cw, ch);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // The target's rows are top first: the copy turns it over.
        glBlitFramebuffer(0, 0, core->targetW, core->targetH, x0, y0 + h, x0 + w, y0,
                          GL_COLOR_BUFFER_BIT, GL_LINEAR);
        // The core is still noted as current, so makeCurrentGL would not undo the canvas binding;
        // later drawing would land on the canvas.
        glBindFramebuffer(GL_FRAMEBUFFER, core->fbo);
        glViewport(0, 0, core->targetW, core->targetH);
        if (!waitForAnimationFrame) {
            // Unpaced frames count only once drawn: a one-pixel read waits
            // for the GPU process to finish this one.
            unsigned char pixel[4];
            glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        }
    }
    // The canvas shows what was drawn when the page gets its turn.
    pageTurn();
    return S_OK;
}

HRESULT ID3DXContext::Clear(DWORD flags) {
    logCall(core, "Clear", "%u", flags);
    if (!core->generation) return S_OK;
    makeCurrentGL(core);
    if (webDrawsSkipped()) return S_OK;
    GLbitfield bits = 0;
    if (flags & D3DCLEAR_TARGET) {
        const D3DCOLOR c = core->clearColor;
        // The colour is packed as ARGB: 0xFF336699 becomes red 0.2, green 0.4, blue 0.6 and alpha
        // 1. It is set on every clear because UpdateFrame changes GL's clear colour to black.
        glClearColor(((c >> 16) & 255) / 255.0f, ((c >> 8) & 255) / 255.0f, (c & 255) / 255.0f,
                     (c >> 24) / 255.0f);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        glClearDepthf(core->clearDepth);
        // A depth clear has no effect with depth writes off. glDepthWrite mirrors GL's mask, so it
        // has to change together with it.
        if (core->glDepthWrite != 1) {
            glDepthMask(GL_TRUE);
            core->glDepthWrite = 1;
        }
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    // Flags other than target and z-buffer add no bits; the device framebuffer has no stencil
    // attachment.
    if (bits) glClear(bits);
    return S_OK;
}

// Only stored; GL sees it at the next Clear that includes the target.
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

HRESULT createOffscreenContext(DWORD, DWORD, ID3DXContext** context) {
    if (context) *context = nullptr;
    return D3DXERR_NODIRECT3DDEVICEAVAILABLE;
}

// Clamped to 1..4, so 0 gives 1 and 9 gives 4. Contexts that already exist keep their size.
void setBackBufferScale(int scale) { backBufferScale = scale < 1 ? 1 : scale > 4 ? 4 : scale; }

// Gives the size of the framebuffer object, not of the canvas; either output pointer may be null.
int contextTargetSize(ID3DXContext* context, int* width, int* height) {
    if (!context) return 0;
    if (width) *width = context->core->targetW;
    if (height) *height = context->core->targetH;
    return 1;
}

// WebGL reads only RGBA: the alpha byte of each pixel is dropped here.
int readFrameRGB(ID3DXContext* context, unsigned char* out, int capacity) {
    // Returns the bytes written, or -1 for a null argument, a context without GL objects or too
    // small a buffer. A 640x480 target needs 921600 bytes.
    if (!context || !out || !context->core->generation) return -1;
    DeviceCore* c = context->core;
    const long long pixels = (long long)c->targetW * c->targetH;
    if (capacity < pixels * 3) return -1;
    makeCurrentGL(c);
    std::vector<unsigned char> rgba((size_t)pixels * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, c->fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The target is stored top row first, so the rows come out in that order without being turned
    // over.
    glReadPixels(0, 0, c->targetW, c->targetH, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    for (long long i = 0; i < pixels; ++i) std::memcpy(out + i * 3, &rgba[(size_t)i * 4], 3);
    return (int)(pixels * 3);
}

void setPresentHook(PresentHook hook, void* user) {
    presentHook = hook;
    presentUser = user;
}

// Copies the names, a null entry becoming an empty one. Null names or a negative count bring the
// real device back, while a count of 0 with a non-null array reports no devices.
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

// Read when a context is created, so existing ones are unaffected; recording contexts log
// regardless.
void setCallLoggingDefault(int on) { loggingDefault = on; }
