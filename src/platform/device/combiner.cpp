// The two-stage texture combiner: which stages run for a stage state, and
// what each of them computes, in terms no back end needs Direct3D to read
// (each back end writes and caches its own programs from that).
#include <cstring>

#include "platform/device/core.h"

namespace {

// Which arguments an operation reads: bit 0 arg1, bit 1 arg2.
int combinerOpArgs(DWORD op) {
    // The default covers the products, sums and blends, which read both arguments.
    switch (op) {
        case D3DTOP_DISABLE: return 0;
        case D3DTOP_SELECTARG1: return 1;
        case D3DTOP_SELECTARG2: return 2;
        default: return 3;
    }
}

// The mask strips the modifier bits first, so a complemented texture argument still maps to
// Texture; argOf keeps the modifiers.
CombineSource sourceOf(DWORD arg) {
    switch (arg & D3DTA_SELECTMASK) {
        case D3DTA_CURRENT: return CombineSource::Current;
        case D3DTA_TEXTURE: return CombineSource::Texture;
        case D3DTA_TFACTOR: return CombineSource::Factor;
        default: return CombineSource::Diffuse;  // DIFFUSE, and what the device lacks
    }
}

CombineArg argOf(DWORD arg) {
    return CombineArg{sourceOf(arg), (uint8_t)((arg & D3DTA_ALPHAREPLICATE) ? 1 : 0),
                      (uint8_t)((arg & D3DTA_COMPLEMENT) ? 1 : 0)};
}

// Translates one channel, colour or alpha. Both arguments are filled in whatever the operation,
// and lerpBy is set only for the blends, where it names the source that weighs the two arguments.
CombineChannel channelOf(DWORD op, DWORD arg1, DWORD arg2) {
    CombineChannel c{};
    c.scale = 1;
    c.arg1 = argOf(arg1);
    c.arg2 = argOf(arg2);
    switch (op) {
        case D3DTOP_DISABLE: c.op = CombineOp::PassCurrent; break;
        case D3DTOP_SELECTARG1: c.op = CombineOp::Arg1; break;
        case D3DTOP_SELECTARG2: c.op = CombineOp::Arg2; break;
        case D3DTOP_MODULATE: c.op = CombineOp::Multiply; break;
        case D3DTOP_MODULATE2X:
            c.op = CombineOp::Multiply;
            c.scale = 2;
            break;
        case D3DTOP_MODULATE4X:
            c.op = CombineOp::Multiply;
            c.scale = 4;
            break;
        case D3DTOP_ADD: c.op = CombineOp::Add; break;
        case D3DTOP_ADDSIGNED: c.op = CombineOp::AddSigned; break;
        case D3DTOP_SUBTRACT: c.op = CombineOp::Subtract; break;
        case D3DTOP_BLENDDIFFUSEALPHA:
            c.op = CombineOp::Lerp;
            c.lerpBy = CombineSource::Diffuse;
            break;
        case D3DTOP_BLENDTEXTUREALPHA:
            c.op = CombineOp::Lerp;
            c.lerpBy = CombineSource::Texture;
            break;
        case D3DTOP_BLENDFACTORALPHA:
            c.op = CombineOp::Lerp;
            c.lerpBy = CombineSource::Factor;
            break;
        case D3DTOP_BLENDCURRENTALPHA:
            c.op = CombineOp::Lerp;
            c.lerpBy = CombineSource::Current;
            break;
        default: c.op = CombineOp::Arg1; break;  // operations the device lacks
    }
    return c;
}

bool readsTexture(const DWORD* t) {
    // An argument its operation does not read must not count: SELECTARG1 gives mask 1, so a
    // texture left in COLORARG2 is ignored.
    const int ca = combinerOpArgs(t[D3DTSS_COLOROP]), aa = combinerOpArgs(t[D3DTSS_ALPHAOP]);
    auto isTexture = [](DWORD arg) { return (arg & D3DTA_SELECTMASK) == D3DTA_TEXTURE; };
    // The last test is needed because BLENDTEXTUREALPHA uses the texture as its weight even when
    // neither argument names it.
    return ((ca & 1) && isTexture(t[D3DTSS_COLORARG1])) ||
           ((ca & 2) && isTexture(t[D3DTSS_COLORARG2])) ||
           ((aa & 1) && isTexture(t[D3DTSS_ALPHAARG1])) ||
           ((aa & 2) && isTexture(t[D3DTSS_ALPHAARG2])) ||
           t[D3DTSS_COLOROP] == D3DTOP_BLENDTEXTUREALPHA;
}

}  // namespace

// Comparing all the bytes works because stageKey zeroes the key first, so stages that do not run
// are equal in every key.
bool StageKey::operator==(const StageKey& o) const {
    return stages == o.stages && memcmp(op, o.op, sizeof op) == 0;
}

StageKey stageKey(const DWORD tss[2][32], const IDirectDrawSurface7* const textures[2]) {
    StageKey k{};
    for (int s = 0; s < 2; s++) {
        const DWORD* t = tss[s];
        // The first disabled stage ends the chain, so stage 1 never runs without stage 0, whatever
        // its states say.
        if (t[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
        // A stage that would read a missing texture ends the chain too. With stage 0 modulating
        // texture and diffuse and no texture set, the key has 0 stages.
        if (readsTexture(t) && !textures[s]) break;
        // One byte is enough for the arguments, as the complement and alpha-replicate bits lie
        // within the low eight.
        k.op[s][KEY_COLOROP] = (uint8_t)t[D3DTSS_COLOROP];
        k.op[s][KEY_COLORARG1] = (uint8_t)t[D3DTSS_COLORARG1];
        k.op[s][KEY_COLORARG2] = (uint8_t)t[D3DTSS_COLORARG2];
        k.op[s][KEY_ALPHAOP] = (uint8_t)t[D3DTSS_ALPHAOP];
        k.op[s][KEY_ALPHAARG1] = (uint8_t)t[D3DTSS_ALPHAARG1];
        k.op[s][KEY_ALPHAARG2] = (uint8_t)t[D3DTSS_ALPHAARG2];
        k.stages = (uint8_t)(s + 1);
    }
    return k;
}

// Works from the key alone, so equal keys give equal programs and a back end can cache by key.
StageProgram describeStages(const StageKey& k) {
    StageProgram p{};
    p.stages = k.stages;
    // The second bound keeps a key with too large a count from running past the stage array.
    for (int st = 0; st < k.stages && st < deviceStageCount; st++) {
        const uint8_t* o = k.op[st];
        p.stage[st].colour = channelOf(o[KEY_COLOROP], o[KEY_COLORARG1], o[KEY_COLORARG2]);
        p.stage[st].alpha = channelOf(o[KEY_ALPHAOP], o[KEY_ALPHAARG1], o[KEY_ALPHAARG2]);
    }
    return p;
}
