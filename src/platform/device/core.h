// Inside the platform layer only: the records behind one render context (its
// device state, the Direct3D and DirectDraw objects, the call log), the
// texture records, and every function shared between the layer's files.
// No GL, EGL or SDL here: the device, transform and lighting and the combiner
// build without them, so another back end can reuse them unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/device/call_log.h"
#include "platform/device/controls.h"

struct Backend;
struct BackendTarget;     // the back end's own per-context record
struct BackendTexture;    // a back end's copy of one texture (its own record)
struct SavedDeviceState;  // a rehearsal's copy of the device's state (device.cpp)

struct TextureLevel {
    int width, height;
    int loaded;
    int changed;                        // loaded again since the back end's copy was made
    std::vector<unsigned char> texels;  // 3 bytes RGB (24-bit) or one 5-6-5 word
};

struct TextureData {
    D3DX_SURFACEFORMAT format;  // D3DX_SF_R8G8B8 or D3DX_SF_R5G6B5
    std::vector<TextureLevel> levels;
    int serial;  // names the texture in the call log ("tex#3")
    // The back end's copy (null: none yet), owned by the back end of the
    // target whose generation made it, and whether a level changed since.
    BackendTexture* upload;
    unsigned uploadGeneration;
    int dirty;
};

// --- Combiner (combiner.cpp) ---------------------------------------------------

// The device has two texture stages.
constexpr int deviceStageCount = 2;

// What the fragment program depends on: the active stages and their ops.
struct StageKey {
    uint8_t stages;    // 0..2 stages that run
    uint8_t op[2][6];  // colorop, colorarg1, colorarg2, alphaop, alphaarg1, alphaarg2
    bool operator==(const StageKey& o) const;
};
enum : int { KEY_COLOROP, KEY_COLORARG1, KEY_COLORARG2, KEY_ALPHAOP, KEY_ALPHAARG1, KEY_ALPHAARG2 };

// The stages that run for this stage state and these bound textures: a stage
// with COLOROP DISABLE ends the cascade, and so does one that reads a texture
// that is not bound.
StageKey stageKey(const DWORD tss[2][32], const IDirectDrawSurface7* const textures[2]);
// What the stages of a key compute, for a back end to write its program
// from: no back end reads Direct3D's operation or argument values itself.
enum class CombineSource : uint8_t { Diffuse, Current, Texture, Factor };
struct CombineArg {
    CombineSource source;
    uint8_t alphaReplicate;  // the source's alpha in every channel
    uint8_t complement;      // 1 - the value (after alphaReplicate)
};
enum class CombineOp : uint8_t {
    PassCurrent,  // the previous stage's result
    Arg1,
    Arg2,
    Multiply,   // arg1 * arg2 * scale
    Add,        // arg1 + arg2
    AddSigned,  // arg1 + arg2 - 0.5
    Subtract,   // arg1 - arg2
    Lerp,       // arg1 * a + arg2 * (1 - a), a: lerpBy's alpha
};
struct CombineChannel {
    CombineOp op;
    uint8_t scale;         // Multiply: 1, 2 or 4
    CombineSource lerpBy;  // Lerp only
    CombineArg arg1, arg2;
};
// Each stage samples its own texture (stage 0 the first coordinate pair,
// stage 1 the second) and its result is clamped to 0..1 before the next.
struct CombineStage {
    CombineChannel colour, alpha;
};
struct StageProgram {
    int stages;  // 0..2
    CombineStage stage[deviceStageCount];
};
StageProgram describeStages(const StageKey& key);

// --- Device state and the packed state word --------------------------------------

struct LightSlot {
    D3DLIGHT7 light;
    int set;
    int enabled;
};

// Everything the GPU needs besides the vertices, as one comparable record:
// the render and sampler states as Direct3D values (PACK_* fields of bits),
// the stages' program, the texture factor and the textures of the stages
// that run (null: leave the unit as it is).
struct PackedState {
    uint32_t bits;
    StageKey key;
    DWORD tfactor;
    TextureData* textures[2];
};
// Fields of PackedState::bits.
enum : uint32_t {
    PACK_BLEND = 1u << 0,      // alpha blending on
    PACK_SRC_SHIFT = 1,        // D3DBLEND_*, 4 bits
    PACK_DST_SHIFT = 5,        // D3DBLEND_*, 4 bits
    PACK_DEPTH = 1u << 9,      // depth test on
    PACK_ZFUNC_SHIFT = 10,     // D3DCMP_*, 4 bits
    PACK_ZWRITE = 1u << 14,    // depth writes on
    PACK_CULL_SHIFT = 15,      // D3DCULL_*, 2 bits
    PACK_SAMPLER0_SHIFT = 17,  // per stage 5 bits: min linear, mip filter (2), mag linear
    PACK_SAMPLER_BITS = 5,
    PACK_SAMPLER_MIN_LINEAR = 1u << 0,
    PACK_SAMPLER_MIP_SHIFT = 1,  // D3DTFP_*
    PACK_SAMPLER_MAG_LINEAR = 1u << 3,
    PACK_SAMPLER_USED = 1u << 4,   // the stage samples a texture
    PACK_DEPTH_AT_FAR = 1u << 27,  // viewport depth range (1, 1)
};
inline uint32_t packField(uint32_t bits, int shift, uint32_t mask) {
    return (bits >> shift) & mask;
}

struct DeviceCore {
    int refs;
    const Backend* backend;  // the GL one, or the null one of a recording context
    BackendTarget* target;   // the back end's per-context record (null: none)
    unsigned generation;     // names the target for textures' uploads (0: none)
    int stateCache;          // 0: the back end sets all state at every draw

    // Objects handed out.
    ID3DXContext context;
    IDirect3DDevice7 device;
    IDirect3D7 d3d;
    IDirectDraw7 dd;

    // Targets.
    int width, height;  // back buffer as the demo sees it
    int scale;          // K
    int targetW, targetH;
    // The 4:3 picture inside the target (the whole target unless a size of
    // another shape was asked for): the back buffer's space maps onto it.
    int viewX, viewY, viewW, viewH;
    int samples;         // per pixel of the target (1: none)
    int maxSamples;      // what the driver offers (0: not known)
    int presentScaling;  // PresentScaling of a window present
    HWND window;
    PresentOverlay presentOverlay;  // drawn over each presented picture (null: none)
    void* presentOverlayUser;
    D3DCOLOR clearColor;
    float clearDepth;

    // Direct3D state.
    DWORD rs[256];
    DWORD tss[2][32];
    D3DMATRIX world, view, proj;
    std::vector<LightSlot> lights;
    D3DMATERIAL7 material;
    IDirectDrawSurface7* textures[2];
    int inScene;
    float minZ, maxZ;  // the viewport's depth range

    // Per-draw scratch, kept to avoid allocations.
    std::vector<TransformedVertex> tl;

    // Call log.
    int logging;
    std::vector<DeviceCall> log;

    // While rehearsing: the state to put back afterwards (null otherwise).
    SavedDeviceState* rehearsal;
};

// --- device.cpp -------------------------------------------------------------------

DeviceCore* newDeviceCore(ContextMode mode, int width, int height, int scale);
// A target of width x height pixels with the back buffer's picture centred in
// it at the largest size of its shape that fits.
void layoutTarget(DeviceCore* core, int width, int height);
void deleteDeviceCore(DeviceCore* core);
// The state the next draw needs, from the device's records.
PackedState packState(const DeviceCore* core);
// Appends a call to the log (if logging) and returns it for its payload, or null.
DeviceCall* logCall(DeviceCore* core, DeviceOp op, std::initializer_list<DWORD> args);
unsigned nextTargetGeneration();
int textureSerialOf(IDirectDrawSurface7* texture);
// Frees a texture's upload in the context that made it, if that still lives.
void releaseTextureUpload(TextureData* data);

// --- tl.cpp -------------------------------------------------------------------------

struct FvfLayout {
    int size;
    int pos;                             // 3 (XYZ) or 4 (XYZRHW), 0 none
    int normal, diffuse, texCount, tex;  // byte offsets, -1 absent
};
FvfLayout fvfLayout(DWORD fvf);
// Transforms and lights count vertices of a format into core->tl; the count,
// or 0 for a format the device does not read.
int transformVertices(DeviceCore* core, DWORD fvf, const unsigned char* src, int count);

// --- texture.cpp --------------------------------------------------------------------

// A level's texels as width * height RGBA bytes, alpha 255, in scratch
// (grown, never shrunk; 5-6-5 expanded by bit replication): the layout the
// GL back ends store without a conversion pass.
const unsigned char* textureLevelRGBA(const TextureData* data, int level,
                                      std::vector<unsigned char>* scratch);
