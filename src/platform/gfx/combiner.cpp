// The two-stage texture combiner: which stages run for a stage state, one
// specialised fragment program per stage set-up (GLSL text only: the back
// end compiles it), and the cache of programs by their stage set-up.
#include <cstring>

#include "platform/gfx/core.h"

namespace {

// Which arguments an operation reads: bit 0 arg1, bit 1 arg2.
int combinerOpArgs(DWORD op) {
    switch (op) {
        case D3DTOP_DISABLE: return 0;
        case D3DTOP_SELECTARG1: return 1;
        case D3DTOP_SELECTARG2: return 2;
        // Blend operations also land here. The alpha they blend by is not an argument, so it isn't
        // reported.
        default: return 3;
    }
}

// Builds the GLSL for one argument. Replication is applied before the complement and the swizzle
// comes last, so a complemented texture colour becomes "(vec4(1.0) - t).rgb".
std::string argExpr(DWORD arg, int alpha) {
    std::string base;
    switch (arg & D3DTA_SELECTMASK) {
        case D3DTA_DIFFUSE: base = "diffuse"; break;
        case D3DTA_CURRENT: base = "cur"; break;
        case D3DTA_TEXTURE: base = "t"; break;
        case D3DTA_TFACTOR: base = "tfactor"; break;
        default: base = "diffuse"; break;
    }
    if (arg & D3DTA_ALPHAREPLICATE) base = "vec4(" + base + ".a)";
    if (arg & D3DTA_COMPLEMENT) base = "(vec4(1.0) - " + base + ")";
    return base + (alpha ? ".a" : ".rgb");
}

// Arguments are pasted in without parentheses. That works because argExpr yields a single swizzled
// term, with any subtraction already bracketed.
std::string opExpr(DWORD op, const std::string& a1, const std::string& a2, int alpha) {
    switch (op) {
        // A disabled alpha operation passes the previous alpha through while the stage's colour
        // operation still runs.
        case D3DTOP_DISABLE: return alpha ? "cur.a" : "cur.rgb";
        case D3DTOP_SELECTARG1: return a1;
        case D3DTOP_SELECTARG2: return a2;
        case D3DTOP_MODULATE: return a1 + " * " + a2;
        case D3DTOP_MODULATE2X: return "2.0 * " + a1 + " * " + a2;
        case D3DTOP_MODULATE4X: return "4.0 * " + a1 + " * " + a2;
        case D3DTOP_ADD: return a1 + " + " + a2;
        case D3DTOP_ADDSIGNED: return a1 + " + " + a2 + " - 0.5";
        case D3DTOP_SUBTRACT: return a1 + " - " + a2;
        // GLSL's mix weights its second operand by the factor, so arg2 goes first: the result is
        // arg1 * f + arg2 * (1 - f).
        case D3DTOP_BLENDDIFFUSEALPHA: return "mix(" + a2 + ", " + a1 + ", diffuse.a)";
        case D3DTOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", t.a)";
        case D3DTOP_BLENDFACTORALPHA: return "mix(" + a2 + ", " + a1 + ", tfactor.a)";
        case D3DTOP_BLENDCURRENTALPHA: return "mix(" + a2 + ", " + a1 + ", cur.a)";
        // An operation not listed behaves like SELECTARG1.
        default: return a1;
    }
}

// An argument counts when its operation reads it: SELECTARG2 with a texture in arg1 does not need
// one. The last test is there because that blend reads t.a whatever its arguments are.
bool readsTexture(const DWORD* t) {
    const int ca = combinerOpArgs(t[D3DTSS_COLOROP]), aa = combinerOpArgs(t[D3DTSS_ALPHAOP]);
    auto isTexture = [](DWORD arg) { return (arg & D3DTA_SELECTMASK) == D3DTA_TEXTURE; };
    return ((ca & 1) && isTexture(t[D3DTSS_COLORARG1])) ||
           ((ca & 2) && isTexture(t[D3DTSS_COLORARG2])) ||
           ((aa & 1) && isTexture(t[D3DTSS_ALPHAARG1])) ||
           ((aa & 2) && isTexture(t[D3DTSS_ALPHAARG2])) ||
           t[D3DTSS_COLOROP] == D3DTOP_BLENDTEXTUREALPHA;
}

}  // namespace

// Compares the bytes of stages that don't run too, so equal set-ups match because stageKey leaves
// those at zero.
bool StageKey::operator==(const StageKey& o) const {
    return stages == o.stages && memcmp(op, o.op, sizeof op) == 0;
}

// The chain ends at the first stage that is disabled, or that reads a texture when none is bound;
// later stages are then ignored. If stage 0 modulates texture with diffuse and has no texture, the
// key has zero stages and the program outputs the vertex colour.
StageKey stageKey(const DWORD tss[2][32], const IDirectDrawSurface7* const textures[2]) {
    StageKey k{};
    for (int s = 0; s < 2; s++) {
        const DWORD* t = tss[s];
        if (t[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
        if (readsTexture(t) && !textures[s]) break;
        k.op[s][KEY_COLOROP] = (uint8_t)t[D3DTSS_COLOROP];
        k.op[s][KEY_COLORARG1] = (uint8_t)t[D3DTSS_COLORARG1];
        k.op[s][KEY_COLORARG2] = (uint8_t)t[D3DTSS_COLORARG2];
        k.op[s][KEY_ALPHAOP] = (uint8_t)t[D3DTSS_ALPHAOP];
        k.op[s][KEY_ALPHAARG1] = (uint8_t)t[D3DTSS_ALPHAARG1];
        k.op[s][KEY_ALPHAARG2] = (uint8_t)t[D3DTSS_ALPHAARG2];
        // Set after the stage is filled in, so stages counts an unbroken run from stage 0.
        k.stages = (uint8_t)(s + 1);
    }
    return k;
}

// Positions arrive in clip space and pass through unchanged. One vec4 carries both coordinate
// pairs: xy for stage 0, zw for stage 1. The version line goes first because GLSL requires it
// ahead of other code.
std::string combinerVertexSource(const char* versionLine) {
    return std::string(versionLine) +
           "\n"
           "layout(location = 0) in vec4 aPos;\n"
           "layout(location = 1) in vec4 aColor;\n"
           "layout(location = 2) in vec4 aTex;\n"
           "out vec4 vColor;\n"
           "out vec4 vTex;\n"
           "void main() { gl_Position = aPos; vColor = aColor; vTex = aTex; }\n";
}

// Unrolls the key's stages into straight-line code. Since cur starts as the vertex colour, an
// argument of CURRENT in stage 0 means diffuse.
std::string combinerFragmentSource(const StageKey& k, const char* versionLine) {
    std::string s = std::string(versionLine) +
                    "\n"
                    "in vec4 vColor;\n"
                    "in vec4 vTex;\n"
                    "uniform sampler2D tex0;\n"
                    "uniform sampler2D tex1;\n"
                    "uniform vec4 tfactor;\n"
                    "out vec4 fragColor;\n"
                    "void main() {\n"
                    "  vec4 diffuse = vColor;\n"
                    "  vec4 cur = diffuse;\n"
                    "  vec4 t = vec4(1.0);\n";
    for (int st = 0; st < k.stages; st++) {
        const uint8_t* o = k.op[st];
        // t is replaced for each stage, so a texture argument refers to that stage's own texture.
        s += st == 0 ? "  t = texture(tex0, vTex.xy);\n" : "  t = texture(tex1, vTex.zw);\n";
        // Colour and alpha go into one assignment, so both read cur as the previous stage left it;
        // writing them separately would let alpha see the new colour.
        const std::string c =
            opExpr(o[KEY_COLOROP], argExpr(o[KEY_COLORARG1], 0), argExpr(o[KEY_COLORARG2], 0), 0);
        const std::string a =
            opExpr(o[KEY_ALPHAOP], argExpr(o[KEY_ALPHAARG1], 1), argExpr(o[KEY_ALPHAARG2], 1), 1);
        // Each stage's result is clamped before the next stage reads it.
        s.append("  cur = clamp(vec4(").append(c).append(", ").append(a).append("), 0.0, 1.0);\n");
    }
    s += "  fragColor = cur;\n}\n";
    return s;
}

// Linear search by stage set-up. The result points at the cache's own entry, and null tells the
// caller that no program has this key yet.
CachedProgram* findProgram(ProgramCache* cache, const StageKey& key) {
    for (CachedProgram& p : cache->programs)
        if (p.key == key) return &p;
    return nullptr;
}
