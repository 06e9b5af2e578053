// The D3DX-style library and render context: device enumeration, contexts
// in a window, offscreen or recording only (each on its back end: GL, or the
// null one), clear, present and read-back.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/backends/backend.h"
#include "platform/device/core.h"
#include "platform/device/host.h"
#include "platform/device/testing.h"

namespace {

// The layer's state: what the host asked for, the test switches, and the
// devices found (enumerated once per mode).
struct ContextLayer {
    // Replaced whole by useDisplayHost, which first brings the fields into range.
    DisplayHost host;
    DebugSwitches switches{};
    int stateCacheDefault = 1;
    // How many of the next D3DXCreateContextEx calls fail; each failure takes one off.
    int forcedFailures = 0;
    int initializeFailure = 0;
    int testDeviceCount = -1;  // -1: the real enumeration
    // Holds exactly testDeviceCount names while that count is 0 or more.
    std::vector<std::string> testDevices;
    std::vector<BackendDevice> enumerated;
    // The mode the enumerated list belongs to; -1 matches no mode, so the first request fills the
    // list.
    int enumeratedMode = -1;
};

// Built on first use, so code that runs before main can call it too. The object is never deleted
// and stays usable while the program exits.
ContextLayer& layer() {
    static ContextLayer* state = [] {
        auto* s = new ContextLayer;
        s->host = defaultDisplayHost();
        return s;
    }();
    return *state;
}

void enumerate() {
    ContextLayer& l = layer();
    // Only the last mode's list is kept: going to another mode and back enumerates again.
    if (l.enumeratedMode == (int)l.host.mode) return;
    l.enumerated.clear();
    // Noted before the back end is asked, so a mode that finds no devices is not searched again on
    // each call.
    l.enumeratedMode = (int)l.host.mode;
    if (const Backend* backend = backendFor(l.host.mode))
        backend->enumerate(l.host.mode, &l.enumerated);
}

// Off by the setter or by the debug switch (which the setter cannot undo).
int stateCacheWanted() {
    if (layer().switches.stateCacheOff) return 0;
    return layer().stateCacheDefault;
}

// A mode the back-end table has no entry for is a host's mistake: said, and
// refused, rather than drawn on some other back end.
int knownMode(ContextMode m) {
    if (backendFor(m)) return 1;
    fprintf(stderr, "gfx: no back end for context mode %d\n", (int)m);
    return 0;
}

// The common end of both ways to create a context. The target comes last, once the core holds its
// layout, scaling and cache settings. On failure the core is deleted and out is not written, which
// is why the callers set it to null beforehand.
HRESULT createContext(ContextMode m, DWORD width, DWORD height, int software, HWND window,
                      DWORD flags, ID3DXContext** out) {
    const DisplayHost& host = layer().host;
    if (!knownMode(m)) return D3DXERR_INVALIDPARAMETER;
    DeviceCore* c = newDeviceCore(m, (int)width, (int)height, host.backBufferScale);
    // Only a size given in full overrides the layout the core starts with; 0 and -1 leave that one
    // in place.
    if (host.targetWidth > 0 && host.targetHeight > 0)
        layoutTarget(c, host.targetWidth, host.targetHeight);
    c->presentScaling = host.presentScaling;
    c->logging = m == CONTEXT_RECORDING;
    c->stateCache = stateCacheWanted();
    // The core exists by now, so this refusal must delete it as well.
    if (m == CONTEXT_WINDOW && !window) {
        deleteDeviceCore(c);
        return D3DXERR_INVALIDPARAMETER;
    }
    TargetRequest request{};
    request.window = m == CONTEXT_WINDOW ? window : nullptr;
    // The host's stayWindowed wins over the caller's full-screen flag.
    request.fullScreen = (flags & D3DX_CONTEXT_FULLSCREEN) && !host.stayWindowed ? 1 : 0;
    request.software = software;
    request.samples = host.samples;
    // A negative target size, which useDisplayHost stores as -1, asks for a target that follows
    // the window; other modes have no window to follow.
    request.followWindow = m == CONTEXT_WINDOW && host.targetWidth < 0;
    const HRESULT hr = c->backend->createTarget(c, request);
    if (FAILED(hr)) {
        deleteDeviceCore(c);
        return hr;
    }
    *out = &c->context;
    return S_OK;
}

// D3DX_DEFAULT passes for every field. Otherwise the value must be listed: a depth of 24 passes,
// 15 does not.
int validBits(DWORD v, std::initializer_list<DWORD> allowed) {
    if (v == D3DX_DEFAULT) return 1;
    for (DWORD a : allowed)
        if (v == a) return 1;
    return 0;
}

}  // namespace

HRESULT D3DXInitialize(void) {
    if (layer().initializeFailure) return D3DXERR_STARTUPFAILED;
    return S_OK;
}

HRESULT D3DXUninitialize(void) { return S_OK; }

DWORD D3DXGetDeviceCount(void) {
    const ContextLayer& l = layer();
    // A test list of 0 names counts as an answer too, so a test can stand for a machine without
    // devices.
    if (l.testDeviceCount >= 0) return (DWORD)l.testDeviceCount;
    enumerate();
    return (DWORD)l.enumerated.size();
}

HRESULT D3DXGetDeviceDescription(DWORD index, D3DX_DEVICEDESC* desc) {
    if (!desc) return D3DXERR_NULLPOINTER;
    // This call also fills the enumerated list when no test list is set, so the index below is in
    // range.
    if (index >= D3DXGetDeviceCount()) return D3DXERR_INVALIDD3DXDEVICEINDEX;
    const ContextLayer& l = layer();
    const std::string& text =
        l.testDeviceCount >= 0 ? l.testDevices[index] : l.enumerated[index].description;
    memset(desc, 0, sizeof *desc);
    desc->deviceIndex = index;
    desc->hwLevel = 3;  // rasterising
    desc->ddDeviceID = index;
    // A longer name is cut to the field and still terminated.
    snprintf(desc->driverDesc, sizeof desc->driverDesc, "%s", text.c_str());
    desc->onPrimary = TRUE;
    return S_OK;
}

// Checks in a fixed order: forced failure, mode, device, bit depths, size. The first that fails
// decides the error code. The unnamed parameters are ignored.
HRESULT D3DXCreateContextEx(DWORD deviceIndex, DWORD flags, HWND window, HWND, DWORD colorBits,
                            DWORD alphaBits, DWORD depthBits, DWORD stencilBits,
                            DWORD backBufferCount, DWORD width, DWORD height, DWORD,
                            ID3DXContext** context) {
    if (!context) return D3DXERR_NULLPOINTER;
    *context = nullptr;
    ContextLayer& l = layer();
    // Comes before the other argument checks, so a call with bad arguments uses up a forced
    // failure too. After setContextCreateFailures(2), the third call goes through.
    if (l.forcedFailures > 0) {
        l.forcedFailures--;
        return D3DXERR_CAPSNOTSUPPORTED;
    }
    // Refuses an unknown mode before any enumeration; createContext repeats the test for callers
    // that come by createContextInMode.
    if (!knownMode(l.host.mode)) return D3DXERR_INVALIDPARAMETER;
    // The hardware-rasterising level (and the default) takes the display's own
    // driver: device 0. On a machine without a GPU that is Mesa's llvmpipe.
    const int levelRequest = deviceIndex == D3DX_HWLEVEL_RASTER || deviceIndex == D3DX_DEFAULT;
    // From here on the request is for device 0, and that is what the log entry shows.
    if (levelRequest) deviceIndex = 0;
    // Device 0 is the driver the context gets anyway, so asking for it needs no
    // enumeration (which makes a context of its own only to read the driver's
    // name); with no display the enumeration still gives the answer.
    const int enumerateFirst = !levelRequest || l.testDeviceCount >= 0 ||
                               (l.host.mode == CONTEXT_WINDOW && !platformHasDisplay());
    if (enumerateFirst) {
        const DWORD count = D3DXGetDeviceCount();
        if (count == 0) return D3DXERR_NODIRECT3DDEVICEAVAILABLE;
        if (deviceIndex >= count) return D3DXERR_INVALIDD3DXDEVICEINDEX;
    }
    if (!validBits(colorBits, {16, 24, 32}) || !validBits(alphaBits, {0, 8}) ||
        !validBits(depthBits, {0, 16, 24, 32}) || !validBits(stencilBits, {0, 8}) ||
        !validBits(backBufferCount, {1, 2, 3}))
        return D3DXERR_CAPSNOTSUPPORTED;
    // Defaults are filled in before the range check, so the log shows 640 and 480 for them.
    if (width == D3DX_DEFAULT) width = 640;
    if (height == D3DX_DEFAULT) height = 480;
    if (width == 0 || height == 0 || width > 4096 || height > 4096) return D3DXERR_INVALIDPARAMETER;
    // Device 0 is never marked as software here. The size test also covers a skipped enumeration,
    // when the list may be empty.
    const int software = l.testDeviceCount < 0 && deviceIndex < l.enumerated.size() &&
                         l.enumerated[deviceIndex].software && deviceIndex > 0;
    HRESULT hr = createContext(l.host.mode, width, height, software, window, flags, context);
    // The log belongs to the new core, so a failed creation leaves no entry.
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

// Skips the forced failures, device choice and bit depths, and logs no creation. The host's scale,
// target size and samples still apply, since createContext reads them. Sizes must be real ones
// from 1 to 4096; there is no default.
HRESULT createContextInMode(ContextMode m, DWORD width, DWORD height, ID3DXContext** context) {
    if (!context) return D3DXERR_NULLPOINTER;
    *context = nullptr;
    if (m == CONTEXT_WINDOW) return D3DXERR_INVALIDPARAMETER;  // needs a window
    if (width == 0 || height == 0 || width > 4096 || height > 4096) return D3DXERR_INVALIDPARAMETER;
    return createContext(m, width, height, 0, nullptr, 0, context);
}

// The count lies in the core, which the context shares with the objects its accessors return.
ULONG ID3DXContext::AddRef() { return (ULONG)++core->refs; }

ULONG ID3DXContext::Release() {
    if (core->refs <= 0) return 0;
    if (--core->refs == 0) {
        // The context is itself part of the core, so this object is gone after the call and
        // nothing may be read from it; hence the plain 0.
        deleteDeviceCore(core);
        return 0;
    }
    return (ULONG)core->refs;
}

IDirectDraw7* ID3DXContext::GetDD() {
    logCall(core, DeviceOp::GetDD, {});
    // The returned object is part of the core, so the reference taken is on the whole core and has
    // to be given back with a release, or the core is never deleted.
    core->refs++;
    return &core->dd;
}

IDirect3D7* ID3DXContext::GetD3D() {
    logCall(core, DeviceOp::GetD3D, {});
    // The same shared count as in GetDD.
    core->refs++;
    return &core->d3d;
}

IDirect3DDevice7* ID3DXContext::GetD3DDevice() {
    logCall(core, DeviceOp::GetD3DDevice, {});
    // Holding only the device keeps the whole core alive, even once the context's own reference is
    // released.
    core->refs++;
    return &core->device;
}

HRESULT ID3DXContext::UpdateFrame(DWORD flags) {
    logCall(core, DeviceOp::UpdateFrame, {flags});
    // Read anew each frame, so a hook set by a later useDisplayHost also reaches contexts that
    // already exist.
    const DisplayHost& host = layer().host;
    if (host.present) host.present(host.presentUser);
    // Must come before present, because these draws go into the target that is about to be shown.
    // A back end with drawsOverPresent set is left to handle the overlay itself.
    if (core->presentOverlay && !core->backend->drawsOverPresent)
        core->presentOverlay(0, core->presentOverlayUser);
    return core->backend->present(core);
}

HRESULT ID3DXContext::Clear(DWORD flags) {
    logCall(core, DeviceOp::Clear, {flags});
    core->backend->clear(core, flags);
    return S_OK;
}

HRESULT ID3DXContext::SetClearColor(D3DCOLOR color) {
    // Only stored here; the target does not change until something clears it.
    core->clearColor = color;
    return S_OK;
}

HRESULT ID3DXContext::SetClearDepth(float z) {
    core->clearDepth = z;
    return S_OK;
}

// --- The host's description --------------------------------------------------

DisplayHost defaultDisplayHost(void) {
    DisplayHost host{};
    host.mode = CONTEXT_WINDOW;
    host.backBufferScale = 1;
    host.samples = 1;
    host.presentScaling = PRESENT_LINEAR;
    return host;
}

// Works on a copy and stores it only when every check is done, so readers of the layer never see a
// half-checked description. Existing contexts keep the target, samples and scaling they were made
// with.
void useDisplayHost(const DisplayHost& asked) {
    DisplayHost host = asked;
    // Kept within 1 to 4: 0 becomes 1 and 9 becomes 4.
    host.backBufferScale = host.backBufferScale < 1   ? 1
                           : host.backBufferScale > 4 ? 4
                                                      : host.backBufferScale;
    // One negative side makes both -1, so createContext needs to test only the width.
    if (host.targetWidth < 0 || host.targetHeight < 0) {
        host.targetWidth = host.targetHeight = -1;
    } else if (host.targetWidth == 0 || host.targetHeight == 0) {
        // Half a size is no size: 1920 by 0 becomes 0 by 0.
        host.targetWidth = host.targetHeight = 0;
    } else {
        // Each side is capped on its own, so 10000 by 5000 becomes 8192 by 5000 and the shape
        // changes.
        host.targetWidth = host.targetWidth > 8192 ? 8192 : host.targetWidth;
        host.targetHeight = host.targetHeight > 8192 ? 8192 : host.targetHeight;
    }
    const int s = host.samples;
    // Other counts fall back to 1 and are not rounded: 6 gives 1 here, but 4 in
    // setContextTargetSamples.
    host.samples = s == 2 || s == 4 || s == 8 ? s : 1;
    if (host.presentScaling < PRESENT_LINEAR || host.presentScaling > PRESENT_INTEGER)
        host.presentScaling = PRESENT_LINEAR;
    if (host.windowWidth <= 0 || host.windowHeight <= 0) host.windowWidth = host.windowHeight = 0;
    layer().host = host;
}

// A reference to the live description, whose fields change with the next useDisplayHost.
const DisplayHost& displayHost(void) { return layer().host; }

// The state cache switch is read when a context is created, so set it before that.
void useGfxDebugSwitches(const DebugSwitches& switches) { layer().switches = switches; }

const DebugSwitches& gfxDebugSwitches(void) { return layer().switches; }

HRESULT createOffscreenContext(DWORD width, DWORD height, ID3DXContext** context) {
    return createContextInMode(CONTEXT_OFFSCREEN, width, height, context);
}

// Either pointer may be null when only one side is wanted. With a null context the outputs are
// left untouched.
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

int contextTargetSamples(ID3DXContext* context) { return context ? context->core->samples : 0; }

void setContextPresentOverlay(ID3DXContext* context, PresentOverlay overlay, void* user) {
    if (!context) return;
    // A null overlay removes the layer. The user pointer is kept as given, so what it points to
    // must outlive the overlay.
    context->core->presentOverlay = overlay;
    context->core->presentOverlayUser = user;
}

int contextMaxSamples(ID3DXContext* context) {
    if (!context) return 0;
    // A core that reports no maximum counts as single-sampled.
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

int resizeContextTarget(ID3DXContext* context, int width, int height) {
    if (!context || width < 1 || height < 1 || width > 8192 || height > 8192) return 0;
    DeviceCore* c = context->core;
    // The same size is a success without touching the target, so the picture survives.
    if (width == c->targetW && height == c->targetH) return 1;
    return c->backend->resizeTarget(c, width, height);
}

int setContextTargetSamples(ID3DXContext* context, int samples) {
    if (!context) return 0;
    DeviceCore* c = context->core;
    // Rounds down to a power of two, then the loop halves to what the driver offers: 6 gives 4,
    // and 8 with a maximum of 2 gives 2. A maximum of 0 ends at 1.
    int s = samples >= 8 ? 8 : samples >= 4 ? 4 : samples >= 2 ? 2 : 1;
    while (s > 1 && s > c->maxSamples) s /= 2;
    if (s == c->samples) return 1;
    const int old = c->samples;
    // resizeTarget receives only the core and a size, so the new count must be in the core before
    // the call.
    c->samples = s;
    if (c->backend->resizeTarget(c, c->targetW, c->targetH)) return 1;
    // Puts the old count back first, so that the rebuild below asks for the former target.
    c->samples = old;
    c->backend->resizeTarget(c, c->targetW, c->targetH);
    return 0;
}

// --- Test switches (testing.h) ---------------------------------------------------

void setTestDevices(const char* const* names, int count) {
    ContextLayer& l = layer();
    l.testDevices.clear();
    // Null names or a negative count return to the real enumeration.
    if (!names || count < 0) {
        l.testDeviceCount = -1;
        return;
    }
    // A null name becomes an empty one instead of being skipped, so the list stays as long as the
    // count.
    for (int i = 0; i < count; i++) l.testDevices.push_back(names[i] ? names[i] : "");
    l.testDeviceCount = count;
}

// Negative counts become 0, which also cancels failures still waiting.
void setContextCreateFailures(int n) { layer().forcedFailures = n < 0 ? 0 : n; }

void setInitializeFailure(int on) { layer().initializeFailure = on; }

// Applies to contexts created afterwards; each core takes its setting at creation.
void setStateCacheDefault(int on) { layer().stateCacheDefault = on ? 1 : 0; }
