// The D3DX-style library and render context: device enumeration, contexts
// in a window, offscreen or recording only (each on its back end: GL, or the
// null one), clear, present and read-back.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/backend.h"
#include "platform/gfx/core.h"

namespace {

// Creates, counts and drives render contexts on top of a back end chosen by mode. The setters
// store process-wide settings; scale, target size, sample count and logging are read when a
// context is created, so a change there reaches only later contexts. A context, its device and its
// Direct3D and DirectDraw objects live inside one DeviceCore and share its reference count.
// Clearing, presenting and reading back go through core->backend. The device list comes from the
// back end unless a test list has been set.
ContextMode mode = CONTEXT_WINDOW;
int backBufferScale = 1;
int loggingDefault = 0;
int stateCacheDefault = 1;
int forcedFailures = 0;
int targetSizeW = 0, targetSizeH = 0;  // 0: the scale rule; -1: follow the window
int targetSamples = 1;
int windowedContexts = 0;
PresentHook presentHook = nullptr;
void* presentUser = nullptr;

// Minus one selects the real device list. Zero or more makes testDevices the whole list, so zero
// acts as a machine with no device.
int testDeviceCount = -1;
std::vector<std::string> testDevices;

std::vector<BackendDevice> enumerated;
// Mode the cached list was made for; minus one matches no mode, so the first call fills the list.
int enumeratedMode = -1;

// Fills the list once per mode: a repeat call returns at once, even if the list came back empty,
// and a mode change rebuilds it.
void enumerate() {
    if (enumeratedMode == (int)mode) return;
    enumerated.clear();
    enumeratedMode = (int)mode;
    backendFor(mode)->enumerate(mode, &enumerated);
}

// The debug switch: off by the setter or by VORTIMANCE_GFX_STATE_CACHE=0.
int stateCacheWanted() {
    const char* env = getenv("VORTIMANCE_GFX_STATE_CACHE");
    // The variable can only turn the cache off; other values, such as 1, leave the setter's choice
    // in force.
    if (env && strcmp(env, "0") == 0) return 0;
    return stateCacheDefault;
}

// The core is built first because createTarget works on it, and each failure path deletes it, so
// *out is written only on success. The caller then owns the core's one starting reference.
HRESULT createContext(ContextMode m, DWORD width, DWORD height, int software, HWND window,
                      DWORD flags, ID3DXContext** out) {
    DeviceCore* c = newDeviceCore(m, (int)width, (int)height, backBufferScale);
    if (targetSizeW > 0 && targetSizeH > 0) layoutTarget(c, targetSizeW, targetSizeH);
    c->logging = loggingDefault || m == CONTEXT_RECORDING;
    c->stateCache = stateCacheWanted();
    if (m == CONTEXT_WINDOW && !window) {
        deleteDeviceCore(c);
        return D3DXERR_INVALIDPARAMETER;
    }
    TargetRequest request{};
    request.window = m == CONTEXT_WINDOW ? window : nullptr;
    request.fullScreen = (flags & D3DX_CONTEXT_FULLSCREEN) && !windowedContexts ? 1 : 0;
    request.software = software;
    request.samples = targetSamples;
    // A negative target size means follow the window, which applies to window contexts only.
    request.followWindow = m == CONTEXT_WINDOW && targetSizeW < 0;
    const HRESULT hr = c->backend->createTarget(c, request);
    if (FAILED(hr)) {
        deleteDeviceCore(c);
        return hr;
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

int initializeFailure = 0;

void setInitializeFailure(int on) { initializeFailure = on; }

HRESULT D3DXInitialize(void) {
    if (initializeFailure) return D3DXERR_STARTUPFAILED;
    return S_OK;
}

HRESULT D3DXUninitialize(void) { return S_OK; }

DWORD D3DXGetDeviceCount(void) {
    if (testDeviceCount >= 0) return (DWORD)testDeviceCount;
    enumerate();
    return (DWORD)enumerated.size();
}

HRESULT D3DXGetDeviceDescription(DWORD index, D3DX_DEVICEDESC* desc) {
    if (!desc) return D3DXERR_NULLPOINTER;
    // This call also fills the enumerated list, so it has to come before the indexing below.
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
    // Forced failures are used up one per call: after setContextCreateFailures(2), two calls fail
    // here and the third goes on.
    if (forcedFailures > 0) {
        forcedFailures--;
        return D3DXERR_CAPSNOTSUPPORTED;
    }
    // The hardware-rasterising level (and the default) takes the display's own
    // driver: device 0. On a machine without a GPU that is Mesa's llvmpipe.
    const int levelRequest = deviceIndex == D3DX_HWLEVEL_RASTER || deviceIndex == D3DX_DEFAULT;
    if (levelRequest) deviceIndex = 0;
    // Device 0 is the driver the context gets anyway, so asking for it needs no
    // enumeration (which makes a context of its own only to read the driver's
    // name); with no display the enumeration still gives the answer.
    const int enumerateFirst =
        !levelRequest || testDeviceCount >= 0 || (mode == CONTEXT_WINDOW && !platformHasDisplay());
    if (enumerateFirst) {
        const DWORD count = D3DXGetDeviceCount();
        if (count == 0) return D3DXERR_NODIRECT3DDEVICEAVAILABLE;
        if (deviceIndex >= count) return D3DXERR_INVALIDD3DXDEVICEINDEX;
    }
    // These values are checked and logged but not handed to createContext.
    if (!validBits(colorBits, {16, 24, 32}) || !validBits(alphaBits, {0, 8}) ||
        !validBits(depthBits, {0, 16, 24, 32}) || !validBits(stencilBits, {0, 8}) ||
        !validBits(backBufferCount, {1, 2, 3}))
        return D3DXERR_CAPSNOTSUPPORTED;
    if (width == D3DX_DEFAULT) width = 640;
    if (height == D3DX_DEFAULT) height = 480;
    if (width == 0 || height == 0 || width > 4096 || height > 4096) return D3DXERR_INVALIDPARAMETER;
    // The list can be empty here, when device 0 was taken without enumerating, so the index is
    // compared with the size first. Device 0 and test devices never count as software.
    const int software = testDeviceCount < 0 && deviceIndex < enumerated.size() &&
                         enumerated[deviceIndex].software && deviceIndex > 0;
    HRESULT hr = createContext(mode, width, height, software, window, flags, context);
    if (SUCCEEDED(hr))
        logCall((*context)->core, DeviceOp::D3DXCreateContextEx,
                {deviceIndex, flags, colorBits, alphaBits, depthBits, stencilBits, backBufferCount,
                 width, height});
    return hr;
}

HRESULT D3DXCreateContext(DWORD deviceIndex, DWORD flags, HWND window, DWORD width, DWORD height,
                          ID3DXContext** context) {
    return D3DXCreateContextEx(deviceIndex, flags, window, nullptr, D3DX_DEFAULT, D3DX_DEFAULT,
                               D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, width, height,
                               D3DX_DEFAULT, context);
}

HRESULT createContextInMode(ContextMode m, DWORD width, DWORD height, ID3DXContext** context) {
    if (!context) return D3DXERR_NULLPOINTER;
    *context = nullptr;
    if (m == CONTEXT_WINDOW) return D3DXERR_INVALIDPARAMETER;  // needs a window
    if (width == 0 || height == 0 || width > 4096 || height > 4096) return D3DXERR_INVALIDPARAMETER;
    return createContext(m, width, height, 0, nullptr, 0, context);
}

ULONG ID3DXContext::AddRef() { return (ULONG)++core->refs; }

// Lowers the count shared by the context, device, Direct3D and DirectDraw objects. Creation gives
// 1, GetD3DDevice makes it 2, releasing the device returns 1, and releasing the context then
// reaches 0 and deletes all four with the core.
ULONG ID3DXContext::Release() {
    if (core->refs <= 0) return 0;
    if (--core->refs == 0) {
        deleteDeviceCore(core);
        return 0;
    }
    return (ULONG)core->refs;
}

// Adds a reference the caller has to release, although the same embedded object comes back every
// time.
IDirectDraw7* ID3DXContext::GetDD() {
    logCall(core, DeviceOp::GetDD, {});
    core->refs++;
    return &core->dd;
}

IDirect3D7* ID3DXContext::GetD3D() {
    logCall(core, DeviceOp::GetD3D, {});
    core->refs++;
    return &core->d3d;
}

IDirect3DDevice7* ID3DXContext::GetD3DDevice() {
    logCall(core, DeviceOp::GetD3DDevice, {});
    core->refs++;
    return &core->device;
}

HRESULT ID3DXContext::UpdateFrame(DWORD flags) {
    logCall(core, DeviceOp::UpdateFrame, {flags});
    // The hook runs before the back end presents, so it can still act on the finished frame.
    if (presentHook) presentHook(presentUser);
    return core->backend->present(core);
}

HRESULT ID3DXContext::Clear(DWORD flags) {
    logCall(core, DeviceOp::Clear, {flags});
    core->backend->clear(core, flags);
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

void setContextMode(ContextMode m) {
    mode = m;
    // Windows are headless in every mode but the window one. Existing contexts keep the mode they
    // were created with.
    setWindowsHeadless(m != CONTEXT_WINDOW);
}
ContextMode contextMode(void) { return mode; }

HRESULT createOffscreenContext(DWORD width, DWORD height, ID3DXContext** context) {
    if (!context) return D3DXERR_NULLPOINTER;
    *context = nullptr;
    if (width == 0 || height == 0 || width > 4096 || height > 4096) return D3DXERR_INVALIDPARAMETER;
    return createContext(CONTEXT_OFFSCREEN, width, height, 0, nullptr, 0, context);
}

// Clamps to 1..4, so 0 becomes 1 and 7 becomes 4.
void setBackBufferScale(int scale) { backBufferScale = scale < 1 ? 1 : scale > 4 ? 4 : scale; }

int contextTargetSize(ID3DXContext* context, int* width, int* height) {
    if (!context) return 0;
    if (width) *width = context->core->targetW;
    if (height) *height = context->core->targetH;
    return 1;
}

int readFrameRGB(ID3DXContext* context, unsigned char* out, int capacity) {
    if (!context || !out) return -1;
    return context->core->backend->readPixels(context->core, out, capacity);
}

void setPresentHook(PresentHook hook, void* user) {
    presentHook = hook;
    presentUser = user;
}

// Null names or a negative count bring the real list back. The names are copied into strings, and
// a null entry becomes an empty one.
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

void setStateCacheDefault(int on) { stateCacheDefault = on ? 1 : 0; }

// The pair is kept consistent: one negative side makes both -1, otherwise one zero side makes both
// 0. A request for 10000 by 6000 is stored as 8192 by 6000.
void setTargetSize(int width, int height) {
    if (width < 0 || height < 0) {
        targetSizeW = targetSizeH = -1;
    } else if (width == 0 || height == 0) {
        targetSizeW = targetSizeH = 0;
    } else {
        targetSizeW = width > 8192 ? 8192 : width;
        targetSizeH = height > 8192 ? 8192 : height;
    }
}

// Counts other than 2, 4 and 8 fall back to 1, so 3 and 16 both give a single sample.
void setTargetSamples(int samples) {
    targetSamples = samples == 2 || samples == 4 || samples == 8 ? samples : 1;
}

int contextTargetSamples(ID3DXContext* context) { return context ? context->core->samples : 0; }

int contextMaxSamples(ID3DXContext* context) {
    if (!context) return 0;
    return context->core->maxSamples > 0 ? context->core->maxSamples : 1;
}

int contextPictureRect(ID3DXContext* context, int* x, int* y, int* width, int* height) {
    if (!context) return 0;
    const DeviceCore* c = context->core;
    if (x) *x = c->viewX;
    if (y) *y = c->viewY;
    if (width) *width = c->viewW;
    if (height) *height = c->viewH;
    return 1;
}

// Returns 1 without calling the back end when the target already has that size, and 0 for a null
// context or a side outside 1..8192.
int resizeContextTarget(ID3DXContext* context, int width, int height) {
    if (!context || width < 1 || height < 1 || width > 8192 || height > 8192) return 0;
    DeviceCore* c = context->core;
    if (width == c->targetW && height == c->targetH) return 1;
    return c->backend->resizeTarget(c, width, height);
}

// A value outside the range is ignored and the previous scaling stays.
void setPresentScaling(ID3DXContext* context, int scaling) {
    if (context && scaling >= PRESENT_LINEAR && scaling <= PRESENT_INTEGER)
        context->core->presentScaling = scaling;
}

void setWindowedContexts(int on) { windowedContexts = on ? 1 : 0; }
