// The back end of recording contexts: no GPU. The device still keeps its
// state, transforms and lights every draw and logs its calls; nothing is
// drawn, and there is no picture to read back.
#include "platform/gfx/backend.h"

namespace {

void enumerate(ContextMode, std::vector<BackendDevice>* out) {
    out->push_back({"Recording device (no rasteriser), call log only", 0});
}
HRESULT createTarget(DeviceCore*, const TargetRequest&) { return S_OK; }
void destroyTarget(DeviceCore*) {}
void uploadTexture(DeviceCore*, TextureData*) {}
void releaseTexture(DeviceCore*, TextureData*) {}
void applyState(DeviceCore*, const PackedState&) {}
void draw(DeviceCore*, D3DPRIMITIVETYPE, const WORD*, int) {}
void clear(DeviceCore*, DWORD) {}
int readPixels(DeviceCore*, unsigned char*, int) { return -1; }
HRESULT present(DeviceCore*) { return S_OK; }
int resizeTarget(DeviceCore* core, int width, int height) {
    layoutTarget(core, width, height);
    return 1;
}

const Backend backend = {"null",         enumerate,    createTarget, destroyTarget, uploadTexture,
                         releaseTexture, applyState,   draw,         clear,         readPixels,
                         present,        resizeTarget, nullptr};

}  // namespace

const Backend* nullBackend() { return &backend; }
