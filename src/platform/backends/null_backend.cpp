// The back end of recording contexts: no GPU. The device still keeps its
// state, transforms and lights every draw and logs its calls; nothing is
// drawn, and there is no picture to read back.
#include "platform/backends/backend.h"

// What the device asked for, kept for the tests: the last draw's state.
struct BackendTarget {
    PackedState last;
    int draws;
};

namespace {

void enumerate(ContextMode, std::vector<BackendDevice>* out) {
    out->push_back({"Recording device (no rasteriser), call log only", 0});
}
HRESULT createTarget(DeviceCore* core, const TargetRequest&) {
    core->target = new BackendTarget{};
    return S_OK;
}
void destroyTarget(DeviceCore* core) {
    delete core->target;
    core->target = nullptr;
}
void uploadTexture(DeviceCore*, TextureData*) {}
void releaseTexture(DeviceCore*, TextureData*) {}
void applyState(DeviceCore* core, const PackedState& state) {
    core->target->last = state;
    core->target->draws++;
}
void draw(DeviceCore*, D3DPRIMITIVETYPE, const WORD*, int) {}
void clear(DeviceCore*, DWORD) {}
int readPixels(DeviceCore*, unsigned char*, int) { return -1; }
HRESULT present(DeviceCore*) { return S_OK; }
int resizeTarget(DeviceCore* core, int width, int height) {
    layoutTarget(core, width, height);
    return 1;
}

const Backend backend = {
    "null", enumerate, createTarget, destroyTarget, uploadTexture, releaseTexture, applyState,
    draw,   clear,     readPixels,   present,       resizeTarget,  nullptr,        0};

}  // namespace

const Backend* nullBackend() { return &backend; }

const PackedState* nullBackendLastState(const DeviceCore* core) {
    if (!core || core->backend != &backend || !core->target || !core->target->draws) return nullptr;
    return &core->target->last;
}

int nullBackendDrawCount(const DeviceCore* core) {
    if (!core || core->backend != &backend || !core->target) return 0;
    return core->target->draws;
}
