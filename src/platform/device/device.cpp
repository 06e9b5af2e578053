// The Direct3D-7-style device: fixed-function state in plain records and the
// device's methods, each recording itself into the call log (its reading and
// its text are in call_log.cpp). Transform and lighting are in tl.cpp,
// the combiner in combiner.cpp; everything the GPU does goes through the
// context's back end (backend.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/backends/backend.h"
#include "platform/device/core.h"

namespace {

// Counts up across the whole process, not per context. It is incremented before use, so the first
// buffer is 1, and the 0 that the draw methods log for a null buffer matches no real one.
int vertexBufferSerial = 0;
// The vector is allocated once and not destroyed, so it can still be used while other static
// objects are torn down at exit. newDeviceCore adds to it and deleteDeviceCore removes.
std::vector<DeviceCore*>& liveCores = *new std::vector<DeviceCore*>;

// Covers only the render and stage states. Transforms, lights, material and textures are left to
// the callers, newDeviceCore and resetDeviceState. States not named here stay 0, which leaves
// alpha blending off.
void defaultStates(DeviceCore* c) {
    memset(c->rs, 0, sizeof c->rs);
    c->rs[D3DRENDERSTATE_ZENABLE] = D3DZB_TRUE;
    c->rs[D3DRENDERSTATE_ZWRITEENABLE] = TRUE;
    c->rs[D3DRENDERSTATE_SRCBLEND] = D3DBLEND_ONE;
    c->rs[D3DRENDERSTATE_DESTBLEND] = D3DBLEND_ZERO;
    c->rs[D3DRENDERSTATE_CULLMODE] = D3DCULL_CCW;
    c->rs[D3DRENDERSTATE_ZFUNC] = D3DCMP_LESSEQUAL;
    c->rs[D3DRENDERSTATE_TEXTUREFACTOR] = 0xFFFFFFFF;
    c->rs[D3DRENDERSTATE_CLIPPING] = TRUE;
    c->rs[D3DRENDERSTATE_LIGHTING] = TRUE;
    for (int s = 0; s < 2; s++) {
        memset(c->tss[s], 0, sizeof c->tss[s]);
        // Only stage 0 starts active, multiplying its texture with the incoming colour. With no
        // texture bound it does not run either, since stageKey ends the cascade at a stage that
        // reads an unbound texture.
        c->tss[s][D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        c->tss[s][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        c->tss[s][D3DTSS_COLORARG2] = D3DTA_CURRENT;
        c->tss[s][D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        c->tss[s][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        c->tss[s][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        c->tss[s][D3DTSS_TEXCOORDINDEX] = (DWORD)s;
        c->tss[s][D3DTSS_ADDRESS] = D3DTADDRESS_WRAP;
        c->tss[s][D3DTSS_MAGFILTER] = D3DTFG_POINT;
        c->tss[s][D3DTSS_MINFILTER] = D3DTFN_POINT;
        c->tss[s][D3DTSS_MIPFILTER] = D3DTFP_NONE;
    }
}

// Validates a draw's vertex range, transforms and lights it and hands it to
// the back end with the state it needs.
HRESULT drawTransformed(DeviceCore* c, D3DPRIMITIVETYPE type, DWORD fvf, const unsigned char* src,
                        DWORD count, const WORD* indices, DWORD indexCount) {
    // Callers have already checked the vertex range and the format; only the primitive type is
    // still open here. The transformed vertices land in c->tl, which is why the draw call below is
    // given no vertex pointer. A draw that yields no vertices counts as a success and does not
    // reach the back end.
    if (type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN) return D3DERR_INVALIDCALL;
    transformVertices(c, fvf, src, (int)count);
    if (c->tl.empty()) return D3D_OK;
    const PackedState state = packState(c);
    // Uploads come before applyState, so textures loaded or changed on the CPU have been handed
    // over by the time the state that names them is applied. A null entry is a stage that does not
    // run or samples nothing.
    for (int s = 0; s < 2; s++)
        if (state.textures[s]) c->backend->uploadTexture(c, state.textures[s]);
    c->backend->applyState(c, state);
    c->backend->draw(c, type, indices, (int)indexCount);
    return D3D_OK;
}

// A state value for its field of the packed word; values that do not fit
// become 0, which every back end reads as the value's default.
uint32_t fitField(DWORD value, uint32_t max) { return value <= max ? value : 0; }

// Copies the vertices as the caller passed them, before transform and lighting, so the log stays
// valid when the buffer is rewritten later. The draw methods call this after their checks; a
// rejected draw therefore keeps its logged arguments but has no vertex data.
void logDraw(DeviceCall* call, DWORD fvf, const unsigned char* v, size_t bytes, const WORD* idx,
             DWORD indexCount) {
    if (!call) return;
    call->fvf = fvf;
    call->vertices.assign(v, v + bytes);
    if (idx) call->indices.assign(idx, idx + indexCount);
}

}  // namespace

DWORD fvfVertexSize(DWORD fvf) { return (DWORD)fvfLayout(fvf).size; }

// The first value is 1, which keeps 0 free to mean "no target".
unsigned nextTargetGeneration() {
    static unsigned g = 0;
    return ++g;
}

// The braces zero the record, so whatever is not set below starts as 0 or null: no back-end
// target, generation 0, logging off, no textures. The caller gets the one reference. A 640 x 480
// back buffer at scale 2 gives a 1280 x 960 target that the picture fills completely.
DeviceCore* newDeviceCore(ContextMode mode, int width, int height, int scale) {
    DeviceCore* c = new DeviceCore{};
    c->refs = 1;
    c->backend = backendFor(mode);
    c->stateCache = 1;
    // The four objects are members of the record and point back into it, so a DeviceCore must not
    // be copied or moved. They also share its one reference count.
    c->context.core = c;
    c->device.core = c;
    c->d3d.core = c;
    c->dd.core = c;
    c->width = width;
    c->height = height;
    c->scale = scale;
    c->targetW = width * scale;
    c->targetH = height * scale;
    c->viewX = c->viewY = 0;
    c->viewW = c->targetW;
    c->viewH = c->targetH;
    c->samples = 1;
    c->clearDepth = 1.0f;
    c->minZ = 0.0f;
    c->maxZ = 1.0f;
    defaultStates(c);
    D3DXMatrixIdentity(&c->world);
    D3DXMatrixIdentity(&c->view);
    D3DXMatrixIdentity(&c->proj);
    // Registered so that releaseTextureUpload can find the context that made a texture's copy.
    liveCores.push_back(c);
    return c;
}

// Tries the full width first and falls back to the full height. For a 640 x 480 back buffer in
// 1920 x 1080, the full width would need 1440 rows, so h becomes 1080, w 1440 and viewX 240. In
// 600 x 800 the first try fits: h is 450 and viewY 175. The back buffer size must not be zero,
// because both divisions use it.
void layoutTarget(DeviceCore* c, int width, int height) {
    c->targetW = width;
    c->targetH = height;
    int w = width, h = (int)((long long)width * c->height / c->width);
    if (h > height) {
        h = height;
        w = (int)((long long)height * c->width / c->height);
    }
    // Integer division can reach 0: a 1 x 1 target with a 640 x 480 back buffer gives h = 480 /
    // 640 = 0. The picture keeps at least one pixel each way.
    c->viewW = w < 1 ? 1 : w;
    c->viewH = h < 1 ? 1 : h;
    c->viewX = (width - c->viewW) / 2;
    c->viewY = (height - c->viewH) / 2;
}

// Writes the records directly, so nothing appears in the call log. The scene flag, depth range,
// clear values and target keep their current values.
void resetDeviceState(IDirect3DDevice7* device) {
    if (!device) return;
    DeviceCore* c = device->core;
    defaultStates(c);
    D3DXMatrixIdentity(&c->world);
    D3DXMatrixIdentity(&c->view);
    D3DXMatrixIdentity(&c->proj);
    c->lights.clear();
    c->material = D3DMATERIAL7{};
    for (int s = 0; s < 2; s++)
        if (c->textures[s]) {
            // The device holds a reference to each bound texture, so unbinding has to give it
            // back.
            c->textures[s]->Release();
            c->textures[s] = nullptr;
        }
}

// The device's state as the demo set it, kept while a rehearsal draws.
struct SavedDeviceState {
    DWORD rs[256];
    DWORD tss[2][32];
    D3DMATRIX world, view, proj;
    std::vector<LightSlot> lights;
    D3DMATERIAL7 material;
    IDirectDrawSurface7* textures[2];  // a reference each
    // beginDeviceRehearsal copies this flag but does not clear it, so a rehearsal started inside
    // an open scene still gets D3DERR_INVALIDCALL from BeginScene.
    int inScene;
    float minZ, maxZ;
    D3DCOLOR clearColor;
    float clearDepth;
    // The setting from before the rehearsal switched logging off. The log's entries are not
    // copied.
    int logging;
};

namespace {

// Every state a rehearsal puts back, between the device and its copy (the
// two records name these members alike); texture references are the
// caller's.
template <typename To, typename From>
void copyRehearsedState(To* to, const From& from) {
    // Used in both directions, so a state added to the device needs a member in SavedDeviceState
    // and a line here; otherwise a rehearsal's change to it would stay behind. The sizes are right
    // because rs and tss are arrays in both records, not pointers.
    std::memcpy(to->rs, from.rs, sizeof to->rs);
    std::memcpy(to->tss, from.tss, sizeof to->tss);
    to->world = from.world;
    to->view = from.view;
    to->proj = from.proj;
    // Copies the whole vector, so lights set or added during the rehearsal do not reach the saved
    // list.
    to->lights = from.lights;
    to->material = from.material;
    to->inScene = from.inScene;
    to->minZ = from.minZ;
    to->maxZ = from.maxZ;
    to->clearColor = from.clearColor;
    to->clearDepth = from.clearDepth;
    to->logging = from.logging;
}

}  // namespace

int beginDeviceRehearsal(IDirect3DDevice7* device) {
    if (!device) return 0;
    DeviceCore* c = device->core;
    // Rehearsals do not nest: a second begin returns 0 and leaves the first one's saved state
    // alone. A context without a target, or whose back end has no rehearse function, also has
    // nothing to prepare.
    if (c->rehearsal || !c->target || !c->backend->rehearse) return 0;
    // Asked before anything is saved, so a refusal leaves no copy to undo.
    if (!c->backend->rehearse(c, 1)) return 0;
    auto* saved = new SavedDeviceState{};
    copyRehearsedState(saved, *c);
    for (int s = 0; s < 2; s++) {
        saved->textures[s] = c->textures[s];
        // The extra reference keeps the texture alive if the rehearsal binds another one in its
        // place. A texture with 2 references has 3 during the rehearsal and 2 again after the end.
        if (saved->textures[s]) saved->textures[s]->AddRef();
    }
    // What is only rehearsed is not a call of the demo's.
    c->logging = 0;
    // A non-null pointer is also the mark that a rehearsal is running, which the end function and
    // deleteDeviceCore test.
    c->rehearsal = saved;
    return 1;
}

void endDeviceRehearsal(IDirect3DDevice7* device) {
    if (!device || !device->core->rehearsal) return;
    DeviceCore* c = device->core;
    SavedDeviceState* saved = c->rehearsal;
    // Leaves the scratch target first; the state is then put back straight into the records, so no
    // restoring call shows up in the log once logging is on again.
    c->backend->rehearse(c, 0);
    copyRehearsedState(c, *saved);
    for (int s = 0; s < 2; s++) {
        // Drops the device's reference to whatever the rehearsal left bound, which may be the same
        // texture as before. The saved copy's reference still holds that one.
        if (c->textures[s]) c->textures[s]->Release();
        c->textures[s] = saved->textures[s];  // the saved reference moves back
    }
    c->rehearsal = nullptr;
    delete saved;
}

void deleteDeviceCore(DeviceCore* c) {
    // A running rehearsal has to end first: ending it calls the back end, which still needs its
    // target, and it hands back the saved texture references.
    if (c->rehearsal) endDeviceRehearsal(&c->device);
    if (c->target) c->backend->destroyTarget(c);
    for (int s = 0; s < 2; s++)
        if (c->textures[s]) c->textures[s]->Release();
    // Taken off the list before the delete, so releaseTextureUpload cannot walk over a freed
    // record.
    for (size_t i = 0; i < liveCores.size(); i++)
        if (liveCores[i] == c) {
            liveCores.erase(liveCores.begin() + (long)i);
            break;
        }
    delete c;
}

// Matches by generation rather than by pointer, since a new context could reuse an old one's
// address. When no live target matches, nothing is done, because the copy went with the target
// that owned it.
void releaseTextureUpload(TextureData* d) {
    if (!d->upload) return;
    // The target that made the copy frees it (a target's end frees its own).
    for (DeviceCore* c : liveCores)
        if (c->target && c->generation == d->uploadGeneration) {
            c->backend->releaseTexture(c, d);
            break;
        }
}

// Builds the record from zero, so unused fields compare equal between draws. The default states
// with no texture bound give bits 0x1D224: source ONE (2 << 1), destination ZERO (1 << 5), depth
// test (1 << 9), LESSEQUAL (4 << 10), depth writes (1 << 14) and cull CCW (3 << 15).
PackedState packState(const DeviceCore* c) {
    PackedState p{};
    const DWORD* rs = c->rs;
    uint32_t b = 0;
    if (rs[D3DRENDERSTATE_ALPHABLENDENABLE]) b |= PACK_BLEND;
    b |= fitField(rs[D3DRENDERSTATE_SRCBLEND], 15) << PACK_SRC_SHIFT;
    b |= fitField(rs[D3DRENDERSTATE_DESTBLEND], 15) << PACK_DST_SHIFT;
    if (rs[D3DRENDERSTATE_ZENABLE]) b |= PACK_DEPTH;
    b |= fitField(rs[D3DRENDERSTATE_ZFUNC], 15) << PACK_ZFUNC_SHIFT;
    if (rs[D3DRENDERSTATE_ZWRITEENABLE]) b |= PACK_ZWRITE;
    b |= fitField(rs[D3DRENDERSTATE_CULLMODE], 3) << PACK_CULL_SHIFT;
    // An exact comparison is enough, because SetViewport accepts only 0 and 1 for the near value.
    if (c->minZ == 1.0f) b |= PACK_DEPTH_AT_FAR;
    p.key = stageKey(c->tss, c->textures);
    for (int s = 0; s < p.key.stages && s < deviceStageCount; s++) {
        // A running stage may read no texture at all, for example only diffuse and factor. Its
        // sampler bits and texture then stay zero.
        if (!c->textures[s]) continue;
        const DWORD* st = c->tss[s];
        uint32_t sampler = PACK_SAMPLER_USED;
        // Any value other than POINT counts as linear, here and for the magnification filter.
        if (st[D3DTSS_MINFILTER] != D3DTFN_POINT) sampler |= PACK_SAMPLER_MIN_LINEAR;
        sampler |= fitField(st[D3DTSS_MIPFILTER], 3) << PACK_SAMPLER_MIP_SHIFT;
        if (st[D3DTSS_MAGFILTER] != D3DTFG_POINT) sampler |= PACK_SAMPLER_MAG_LINEAR;
        // Stage 0 takes bits 17 to 21 and stage 1 bits 22 to 26, just below PACK_DEPTH_AT_FAR at
        // bit 27. Linear filtering throughout gives 1 + (3 << 1) + 8 + 16 = 31, the full five
        // bits.
        b |= sampler << (PACK_SAMPLER0_SHIFT + s * PACK_SAMPLER_BITS);
        p.textures[s] = c->textures[s]->data;
    }
    p.bits = b;
    p.tfactor = rs[D3DRENDERSTATE_TEXTUREFACTOR];
    return p;
}

// The returned pointer is good only until the next logCall, since the vector may move its entries
// when it grows. Callers therefore fill in the payload before anything else is logged.
DeviceCall* logCall(DeviceCore* core, DeviceOp op, std::initializer_list<DWORD> args) {
    if (!core->logging) return nullptr;
    core->log.emplace_back();
    DeviceCall& call = core->log.back();
    call.op = op;
    // Arguments beyond the record's fixed array are dropped rather than written past its end.
    for (DWORD a : args)
        if (call.argCount < (int)(sizeof call.args / sizeof call.args[0]))
            call.args[call.argCount++] = a;
    return &call;
}

// --- IDirect3DDevice7 -------------------------------------------------------

ULONG IDirect3DDevice7::AddRef() { return (ULONG)++core->refs; }

// Logged first, because the core may not outlive the release. The device has no count of its own
// and passes the release on to the context, as the Direct3D and DirectDraw objects do.
ULONG IDirect3DDevice7::Release() {
    logCall(core, DeviceOp::Release, {RELEASED_DEVICE});
    return core->context.Release();
}

// The call is logged before it is checked, so refused calls appear in the log too. The flag only
// pairs BeginScene with EndScene; the draw methods do not test it.
HRESULT IDirect3DDevice7::BeginScene() {
    logCall(core, DeviceOp::BeginScene, {});
    if (core->inScene) return D3DERR_INVALIDCALL;
    core->inScene = 1;
    return D3D_OK;
}

HRESULT IDirect3DDevice7::EndScene() {
    logCall(core, DeviceOp::EndScene, {});
    if (!core->inScene) return D3DERR_INVALIDCALL;
    core->inScene = 0;
    return D3D_OK;
}

HRESULT IDirect3DDevice7::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    logCall(core, DeviceOp::SetRenderState, {(DWORD)state, value});
    // Only the index is checked, as it addresses a 256-entry array. The value is stored as given
    // and interpreted when packState builds the next draw's state.
    if (state < 0 || state >= 256) return DDERR_INVALIDPARAMS;
    core->rs[state] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice7::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    if (state < 0 || state >= 256 || !value) return DDERR_INVALIDPARAMS;
    *value = core->rs[state];
    return D3D_OK;
}

HRESULT IDirect3DDevice7::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                               DWORD value) {
    logCall(core, DeviceOp::SetTextureStageState, {stage, (DWORD)type, value});
    if (stage >= 2 || type < 0 || type >= 32) return DDERR_INVALIDPARAMS;
    core->tss[stage][type] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice7::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                               DWORD* value) {
    if (stage >= 2 || type < 0 || type >= 32 || !value) return DDERR_INVALIDPARAMS;
    *value = core->tss[stage][type];
    return D3D_OK;
}

// Returns null for an unknown type, which SetTransform and GetTransform turn into
// DDERR_INVALIDPARAMS.
static D3DMATRIX* transformSlot(DeviceCore* c, D3DTRANSFORMSTATETYPE type) {
    switch (type) {
        case D3DTRANSFORMSTATE_WORLD: return &c->world;
        case D3DTRANSFORMSTATE_VIEW: return &c->view;
        case D3DTRANSFORMSTATE_PROJECTION: return &c->proj;
        default: return nullptr;
    }
}

HRESULT IDirect3DDevice7::SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* m) {
    // A call without a matrix has no payload to record and is not logged. One with a matrix but an
    // unknown type is logged and then refused.
    if (m)
        if (DeviceCall* call = logCall(core, DeviceOp::SetTransform, {(DWORD)type}))
            call->matrix = *m;
    D3DMATRIX* slot = transformSlot(core, type);
    if (!slot || !m) return DDERR_INVALIDPARAMS;
    *slot = *m;
    return D3D_OK;
}

HRESULT IDirect3DDevice7::GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* m) {
    // Logged although it changes nothing, unlike the getters for render states, stage states,
    // lights, viewport, material and textures.
    logCall(core, DeviceOp::GetTransform, {(DWORD)type});
    D3DMATRIX* slot = transformSlot(core, type);
    if (!slot || !m) return DDERR_INVALIDPARAMS;
    *m = *slot;
    return D3D_OK;
}

HRESULT IDirect3DDevice7::SetLight(DWORD index, const D3DLIGHT7* l) {
    if (l)
        if (DeviceCall* call = logCall(core, DeviceOp::SetLight, {index})) call->light = *l;
    if (!l || index >= 4096) return DDERR_INVALIDPARAMS;
    if (l->dltType < D3DLIGHT_POINT || l->dltType > D3DLIGHT_DIRECTIONAL)
        return DDERR_INVALIDPARAMS;
    // Setting light 5 on an empty list makes six slots, with 0 to 4 unset and disabled. The 4096
    // limit above bounds this growth. An existing slot keeps its enabled flag when its light is
    // replaced.
    if (core->lights.size() <= index) core->lights.resize(index + 1, LightSlot{});
    core->lights[index].light = *l;
    core->lights[index].set = 1;
    return D3D_OK;
}

HRESULT IDirect3DDevice7::GetLight(DWORD index, D3DLIGHT7* l) {
    // A slot that exists only because a higher index was used counts as missing.
    if (!l || index >= core->lights.size() || !core->lights[index].set) return DDERR_INVALIDPARAMS;
    *l = core->lights[index].light;
    return D3D_OK;
}

HRESULT IDirect3DDevice7::LightEnable(DWORD index, BOOL enable) {
    logCall(core, DeviceOp::LightEnable, {index, enable ? 1u : 0u});
    if (index >= 4096) return DDERR_INVALIDPARAMS;
    // Enabling a slot never set gives it the default light (white directional
    // down +z), as Direct3D does.
    if (core->lights.size() <= index) core->lights.resize(index + 1, LightSlot{});
    LightSlot& s = core->lights[index];
    // This runs on disabling too: LightEnable(3, FALSE) on an empty list makes four slots and
    // fills slot 3, after which GetLight(3) succeeds.
    if (!s.set) {
        s.light = D3DLIGHT7{};
        s.light.dltType = D3DLIGHT_DIRECTIONAL;
        s.light.dcvDiffuse = {1, 1, 1, 0};
        s.light.dvDirection = {0, 0, 1};
        s.set = 1;
    }
    s.enabled = enable ? 1 : 0;
    return D3D_OK;
}

HRESULT IDirect3DDevice7::SetViewport(const D3DVIEWPORT7* v) {
    if (!v) return DDERR_INVALIDPARAMS;
    if (DeviceCall* call =
            logCall(core, DeviceOp::SetViewport, {v->dwX, v->dwY, v->dwWidth, v->dwHeight})) {
        // The logged arguments are integers, so the depth range travels in the first two floats of
        // the matrix payload.
        call->matrix.m[0][0] = v->dvMinZ;
        call->matrix.m[0][1] = v->dvMaxZ;
    }
    // Compared with the back buffer, not the target: at 640 x 480 and scale 2 the caller must
    // still ask for 640 x 480.
    const bool whole = v->dwX == 0 && v->dwY == 0 && v->dwWidth == (DWORD)core->width &&
                       v->dwHeight == (DWORD)core->height;
    const bool range = v->dvMaxZ == 1.0f && (v->dvMinZ == 0.0f || v->dvMinZ == 1.0f);
    if (!whole || !range) return DDERR_INVALIDPARAMS;
    core->minZ = v->dvMinZ;
    core->maxZ = v->dvMaxZ;
    return D3D_OK;
}

HRESULT IDirect3DDevice7::GetViewport(D3DVIEWPORT7* v) {
    if (!v) return DDERR_INVALIDPARAMS;
    *v = D3DVIEWPORT7{0, 0, (DWORD)core->width, (DWORD)core->height, core->minZ, core->maxZ};
    return D3D_OK;
}

HRESULT IDirect3DDevice7::SetMaterial(const D3DMATERIAL7* m) {
    if (m)
        if (DeviceCall* call = logCall(core, DeviceOp::SetMaterial, {})) call->material = *m;
    if (!m) return DDERR_INVALIDPARAMS;
    core->material = *m;
    return D3D_OK;
}

HRESULT IDirect3DDevice7::GetMaterial(D3DMATERIAL7* m) {
    if (!m) return DDERR_INVALIDPARAMS;
    *m = core->material;
    return D3D_OK;
}

HRESULT IDirect3DDevice7::SetTexture(DWORD stage, IDirectDrawSurface7* texture) {
    logCall(core, DeviceOp::SetTexture, {stage, (DWORD)textureSerialOf(texture)});
    if (stage >= 2) return DDERR_INVALIDPARAMS;
    // The new reference is taken before the old one is dropped. Binding the texture that is
    // already bound would otherwise free it if the device held the last reference. A null texture
    // just empties the stage.
    if (texture) texture->AddRef();
    if (core->textures[stage]) core->textures[stage]->Release();
    core->textures[stage] = texture;
    return D3D_OK;
}

HRESULT IDirect3DDevice7::GetTexture(DWORD stage, IDirectDrawSurface7** texture) {
    if (stage >= 2 || !texture) return DDERR_INVALIDPARAMS;
    *texture = core->textures[stage];
    // The caller owns this reference and must release it. An empty stage returns null with D3D_OK.
    if (*texture) (*texture)->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DDevice7::DrawIndexedPrimitiveVB(D3DPRIMITIVETYPE type, IDirect3DVertexBuffer7* vb,
                                                 DWORD start, DWORD numVertices, WORD* indices,
                                                 DWORD indexCount, DWORD flags) {
    DeviceCall* call =
        logCall(core, DeviceOp::DrawIndexedPrimitiveVB,
                {(DWORD)type, vb ? (DWORD)vb->serial : 0, start, numVertices, indexCount, flags});
    if (!vb || !indices || vb->locked) return D3DERR_INVALIDCALL;
    const DWORD size = fvfVertexSize(vb->desc.dwFVF);
    // Added in 64 bits, since a start of 0xFFFFFFFF plus 2 would wrap to 1 in 32 bits and pass the
    // test.
    if (!size || (uint64_t)start + numVertices > vb->desc.dwNumVertices) return D3DERR_INVALIDCALL;
    // Indices count from the start vertex: with start 100 and 4 vertices, 0 to 3 are valid and
    // mean buffer vertices 100 to 103. One index out of range refuses the whole draw before
    // anything is transformed.
    for (DWORD i = 0; i < indexCount; i++)
        if (indices[i] >= numVertices) return D3DERR_INVALIDCALL;
    const unsigned char* src = vb->memory + (size_t)start * size;
    // Only the vertices this draw names are logged, not the whole buffer, so the logged indices
    // fit them unchanged.
    logDraw(call, vb->desc.dwFVF, src, (size_t)numVertices * size, indices, indexCount);
    return drawTransformed(core, type, vb->desc.dwFVF, src, numVertices, indices, indexCount);
}

HRESULT IDirect3DDevice7::DrawPrimitiveVB(D3DPRIMITIVETYPE type, IDirect3DVertexBuffer7* vb,
                                          DWORD start, DWORD numVertices, DWORD flags) {
    DeviceCall* call =
        logCall(core, DeviceOp::DrawPrimitiveVB,
                {(DWORD)type, vb ? (DWORD)vb->serial : 0, start, numVertices, flags});
    // A locked buffer may still be half written, so it cannot be drawn until Unlock.
    if (!vb || vb->locked) return D3DERR_INVALIDCALL;
    const DWORD size = fvfVertexSize(vb->desc.dwFVF);
    if (!size || (uint64_t)start + numVertices > vb->desc.dwNumVertices) return D3DERR_INVALIDCALL;
    const unsigned char* src = vb->memory + (size_t)start * size;
    logDraw(call, vb->desc.dwFVF, src, (size_t)numVertices * size, nullptr, 0);
    return drawTransformed(core, type, vb->desc.dwFVF, src, numVertices, nullptr, 0);
}

HRESULT IDirect3DDevice7::DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, LPVOID vertices,
                                        DWORD count, DWORD flags) {
    DeviceCall* call = logCall(core, DeviceOp::DrawPrimitive, {(DWORD)type, fvf, count, flags});
    const DWORD size = fvfVertexSize(fvf);
    // The same upper limit as for a vertex buffer. It also keeps the count well inside the int
    // that drawTransformed converts it to.
    if (!vertices || !size || count > 65536) return D3DERR_INVALIDCALL;
    logDraw(call, fvf, (const unsigned char*)vertices, (size_t)count * size, nullptr, 0);
    return drawTransformed(core, type, fvf, (const unsigned char*)vertices, count, nullptr, 0);
}

// --- Vertex buffers and the Direct3D object ----------------------------------

ULONG IDirect3DVertexBuffer7::AddRef() { return ++refs; }

// Uses nothing of the core, so a buffer can be released after its context is gone. The 0 is
// returned as a constant because refs no longer exists after the delete.
ULONG IDirect3DVertexBuffer7::Release() {
    if (refs == 0) return 0;
    if (--refs == 0) {
        delete[] memory;
        delete this;
        return 0;
    }
    return refs;
}

HRESULT IDirect3DVertexBuffer7::Lock(DWORD flags, LPVOID* data, LPDWORD size) {
    logCall(core, DeviceOp::Lock, {(DWORD)serial, flags});
    if (!data) return DDERR_INVALIDPARAMS;
    // Locks do not nest. The second caller gets a null pointer and the first lock stays in force.
    if (locked) {
        *data = nullptr;
        return DDERR_SURFACEBUSY;
    }
    locked = 1;
    *data = memory;
    // For 1000 mesh vertices of 40 bytes this reports 40000. The flags are only logged, so
    // DDLOCK_DISCARDCONTENTS leaves the old contents in place.
    if (size) *size = fvfVertexSize(desc.dwFVF) * desc.dwNumVertices;
    return DD_OK;
}

// Nothing is copied here, since draws read the buffer's memory directly; Unlock only allows them
// again.
HRESULT IDirect3DVertexBuffer7::Unlock() {
    logCall(core, DeviceOp::Unlock, {(DWORD)serial});
    if (!locked) return DDERR_GENERIC;
    locked = 0;
    return DD_OK;
}

HRESULT IDirect3DVertexBuffer7::GetVertexBufferDesc(D3DVERTEXBUFFERDESC* d) {
    if (!d) return DDERR_INVALIDPARAMS;
    *d = desc;
    return D3D_OK;
}

ULONG IDirect3D7::AddRef() { return (ULONG)++core->refs; }

ULONG IDirect3D7::Release() {
    logCall(core, DeviceOp::Release, {RELEASED_D3D});
    return core->context.Release();
}

HRESULT IDirect3D7::CreateVertexBuffer(const D3DVERTEXBUFFERDESC* desc,
                                       IDirect3DVertexBuffer7** buffer, DWORD flags) {
    if (desc)
        logCall(core, DeviceOp::CreateVertexBuffer,
                {desc->dwSize, desc->dwCaps, desc->dwFVF, desc->dwNumVertices, flags});
    if (!buffer) return DDERR_INVALIDPARAMS;
    *buffer = nullptr;
    // The output was set to null above, so a refused description leaves the caller with null
    // instead of a stale pointer.
    if (!desc || desc->dwSize != sizeof(D3DVERTEXBUFFERDESC)) return DDERR_INVALIDPARAMS;
    const DWORD size = fvfVertexSize(desc->dwFVF);
    // Indices are 16-bit words, so 65536 vertices is the most they can address, from 0 to 65535.
    if (!size || desc->dwNumVertices == 0 || desc->dwNumVertices > 65536)
        return DDERR_INVALIDPARAMS;
    IDirect3DVertexBuffer7* vb = new IDirect3DVertexBuffer7{};
    // Borrowed: the buffer adds no reference to the context, so Lock and Unlock, which log through
    // it, need the context to be alive.
    vb->core = core;
    vb->desc = *desc;
    // The trailing parentheses zero the memory, so a draw before the first Lock reads zeros rather
    // than undefined bytes.
    vb->memory = new unsigned char[(size_t)size * desc->dwNumVertices]();
    vb->serial = ++vertexBufferSerial;
    vb->refs = 1;
    *buffer = vb;
    return D3D_OK;
}

ULONG IDirectDraw7::AddRef() { return (ULONG)++core->refs; }

ULONG IDirectDraw7::Release() {
    logCall(core, DeviceOp::Release, {RELEASED_DD});
    return core->context.Release();
}
