// Pixel cases for the places where remembered GPU state could go stale or a
// rule of the pipeline could slip unseen: programs and their texture factor,
// uploads and unit bindings, Clear and the depth mask, zero attenuation, the
// half-pixel shift on each axis, and every combiner operation of the device
// against a hand calculation. Each runs with the state cache on and off.
#include <cmath>
#include <functional>
#include <string>
#include <tuple>

#include "gfx_fixture.h"

namespace {

struct Colour {
    float r, g, b;
};

int toLevel(float v) { return level(v); }

Rgb levels(Colour c) { return {toLevel(c.r), toLevel(c.g), toLevel(c.b)}; }

// A back end of the table and the state cache on (1) or off (0).
using BackendAndCache = std::tuple<const BackendChoice*, int>;

std::string labelOf(const ::testing::TestParamInfo<BackendAndCache>& i) {
    return backendLabel(std::get<0>(i.param)) + (std::get<1>(i.param) ? "_CacheOn" : "_CacheOff");
}

// The fixture on the back end and with the cache as the test parameter says.
class CachedState : public OffscreenDevice, public ::testing::WithParamInterface<BackendAndCache> {
  protected:
    void SetUp() override {
        setStateCacheDefault(std::get<1>(GetParam()));
        OffscreenDevice::SetUp();
        dev->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE);
    }
    void TearDown() override {
        OffscreenDevice::TearDown();
        setStateCacheDefault(1);
    }
    ContextMode mode() override { return std::get<0>(GetParam())->mode; }
    int pixels() const { return std::get<0>(GetParam())->pixels; }
    void stage(DWORD s, DWORD op, DWORD arg1, DWORD arg2) {
        dev->SetTextureStageState(s, D3DTSS_COLOROP, op);
        dev->SetTextureStageState(s, D3DTSS_COLORARG1, arg1);
        dev->SetTextureStageState(s, D3DTSS_COLORARG2, arg2);
    }
};

// The pixel cases: on the back ends that draw pictures.
INSTANTIATE_TEST_SUITE_P(Backends, CachedState,
                         ::testing::Combine(::testing::ValuesIn(backendsHere(1)),
                                            ::testing::Values(1, 0)),
                         labelOf);

// Two stage set-ups that both read the texture factor are two programs; the
// uniform is each program's own, so the second program must get the factor
// too, and the first must be used again, with the factor that changed while
// the second was in use.
TEST_P(CachedState, EveryProgramGetsTheTextureFactor) {
    struct Draw {
        DWORD op;  // stage 0: SELECTARG1 (tfactor) or MODULATE (tfactor x diffuse)
        DWORD tfactor;
        DWORD x0;
    };
    const struct Case {
        const char* name;
        std::vector<Draw> draws;
    } cases[] = {
        {"A then B with one factor",
         {{D3DTOP_SELECTARG1, 0xFF4080C0, 0}, {D3DTOP_MODULATE, 0xFF4080C0, 100}}},
        {"A, B with a new factor, A again",
         {{D3DTOP_SELECTARG1, 0xFF4080C0, 0},
          {D3DTOP_MODULATE, 0xFF20A060, 100},
          {D3DTOP_SELECTARG1, 0xFF20A060, 200}}},
        {"B first, then A",
         {{D3DTOP_MODULATE, 0xFF806040, 0}, {D3DTOP_SELECTARG1, 0xFF806040, 100}}},
    };
    // No texture is bound: the stage must not read one, alpha included.
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Draw& d : c.draws) {
            stage(0, d.op, D3DTA_TFACTOR, D3DTA_DIFFUSE);
            dev->SetRenderState(D3DRENDERSTATE_TEXTUREFACTOR, d.tfactor);
            screenQuad((float)d.x0, 0, (float)d.x0 + 100, 100, 0xFF808080);
        }
        grab();
        for (const Draw& d : c.draws) {
            // MODULATE halves the factor (the vertex colour is 128/255 grey).
            const float k = d.op == D3DTOP_MODULATE ? 128 / 255.0f : 1.0f;
            const Rgb want{level(((d.tfactor >> 16) & 255) * k / 255),
                           level(((d.tfactor >> 8) & 255) * k / 255),
                           level((d.tfactor & 255) * k / 255)};
            EXPECT_TRUE(near2(at((int)d.x0 + 50, 50), want)) << "draw at x " << d.x0;
        }
    }
}

// An upload binds the new texture on whichever unit is active: after a
// two-stage draw that is unit 1, whose texture the next draw still wants.
TEST_P(CachedState, UploadOnUnitOneThenATwoStageDraw) {
    IDirectDrawSurface7* a = solidTexture(0x40C0FF);
    IDirectDrawSurface7* b = solidTexture(0xFF8000);
    stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    stage(1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
    dev->SetTexture(0, a);
    dev->SetTexture(1, b);
    screenQuad(0, 0, 100, 100, 0xFFFFFFFF);
    // A texture never drawn before on stage 0; stage 1 keeps b.
    IDirectDrawSurface7* c = solidTexture(0x808080);
    dev->SetTexture(0, c);
    screenQuad(100, 0, 200, 100, 0xFFFFFFFF);
    // And a texture whose level changed since it was uploaded.
    std::vector<DWORD> white(64, 0xFFFFFF);
    for (int l = 0; l < textureLevelCount(a); l++)
        D3DXLoadTextureFromMemory(dev, a, (DWORD)l, white.data(), nullptr, D3DX_SF_X8R8G8B8,
                                  D3DX_DEFAULT, nullptr, D3DX_FT_LINEAR);
    dev->SetTexture(0, a);
    screenQuad(200, 0, 300, 100, 0xFFFFFFFF);
    grab();
    EXPECT_TRUE(near2(at(50, 50), {0x40, 0x60, 0}));
    EXPECT_TRUE(near2(at(150, 50), {0x80, 0x40, 0}));
    EXPECT_TRUE(near2(at(250, 50), {0xFF, 0x80, 0}));
    dev->SetTexture(0, nullptr);
    dev->SetTexture(1, nullptr);
    a->Release();
    b->Release();
    c->Release();
}

// One texture drawn in a second context, then in the first again, and
// released after the second is gone: each context samples its own copy of
// the picture (the copy another context made is not this one's), and the
// copies are freed by the context that holds them.
TEST_P(CachedState, OneTextureInTwoContexts) {
    IDirectDrawSurface7* t = solidTexture(0x3366CC);
    ID3DXContext* other = nullptr;
    ASSERT_GE(createContextInMode(mode(), 640, 480, &other), 0);
    IDirect3DDevice7* otherDev = other->GetD3DDevice();
    otherDev->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE);
    D3DTLVERTEX q[4] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0, 0},
                        {64, 0, 0, 1, 0xFFFFFFFF, 0, 1, 0},
                        {0, 64, 0, 1, 0xFFFFFFFF, 0, 0, 1},
                        {64, 64, 0, 1, 0xFFFFFFFF, 0, 1, 1}};
    dev->SetTexture(0, t);
    otherDev->SetTexture(0, t);
    dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, q, 4, 0);
    otherDev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, q, 4, 0);
    for (D3DTLVERTEX& v : q) v.sx += 100;
    dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, q, 4, 0);
    grab();
    EXPECT_TRUE(near2(at(32, 32), {0x33, 0x66, 0xCC}));
    EXPECT_TRUE(near2(at(132, 32), {0x33, 0x66, 0xCC}));
    ASSERT_EQ(readFrameRGB(other, frame.data(), (int)frame.size()), (int)frame.size());
    EXPECT_TRUE(near2(at(32, 32), {0x33, 0x66, 0xCC}));
    otherDev->SetTexture(0, nullptr);
    otherDev->Release();
    other->Release();
    dev->SetTexture(0, nullptr);
    t->Release();
}

// Clear(ZBUFFER) clears depth even when the last draw had depth writes off.
TEST_P(CachedState, ClearAfterADrawWithDepthWritesOff) {
    dev->SetRenderState(D3DRENDERSTATE_ZENABLE, TRUE);
    ctx->Clear(D3DCLEAR_ZBUFFER);
    screenQuad(0, 0, 100, 100, 0xFFFF0000, 0.2f);  // depth 0.2 written
    dev->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, FALSE);
    screenQuad(200, 0, 300, 100, 0xFF0000FF, 0.9f);
    ctx->Clear(D3DCLEAR_ZBUFFER);
    dev->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, TRUE);
    screenQuad(0, 0, 100, 100, 0xFF00FF00, 0.5f);  // passes only against 1.0
    grab();
    EXPECT_TRUE(near2(at(50, 50), {0, 255, 0}));
}

// A draw held on the far plane (viewport depth (1, 1)) with depth writes off,
// for every depth function: the depth it leaves must be what it found. Where
// its test passes only against a stored 1 the back end may write (1 over 1);
// for the other functions a write would put 1 over the green quad's 0.3 and
// let the red quad at 0.6 through.
TEST_P(CachedState, FarPlaneDrawWithoutDepthWritesLeavesTheDepth) {
    const struct Case {
        DWORD func;
        bool farPassesOverNear;  // 1.0 against the stored 0.3
    } cases[] = {
        {D3DCMP_NEVER, false},       {D3DCMP_LESS, false},   {D3DCMP_EQUAL, false},
        {D3DCMP_LESSEQUAL, false},   {D3DCMP_GREATER, true}, {D3DCMP_NOTEQUAL, true},
        {D3DCMP_GREATEREQUAL, true}, {D3DCMP_ALWAYS, true},
    };
    D3DVIEWPORT7 whole{};
    dev->GetViewport(&whole);
    D3DVIEWPORT7 far = whole;
    far.dvMinZ = far.dvMaxZ = 1.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth function " << c.func);
        ctx->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
        dev->SetRenderState(D3DRENDERSTATE_ZENABLE, TRUE);
        dev->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, TRUE);
        dev->SetRenderState(D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL);
        screenQuad(0, 0, 100, 100, 0xFF00FF00, 0.3f);
        dev->SetViewport(&far);
        dev->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, FALSE);
        dev->SetRenderState(D3DRENDERSTATE_ZFUNC, c.func);
        screenQuad(0, 0, 200, 100, 0xFFFFFFFF, 0.5f);
        dev->SetViewport(&whole);
        dev->SetRenderState(D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL);
        screenQuad(0, 0, 200, 100, 0xFFFF0000, 0.6f);
        grab();
        EXPECT_TRUE(
            near2(at(50, 50), c.farPassesOverNear ? Rgb{255, 255, 255} : Rgb{0, 255, 0}, 0));
        EXPECT_TRUE(near2(at(150, 50), Rgb{255, 0, 0}, 0));
    }
}

// The back buffer's 24 bits have no alpha, so blending reads its alpha as 1,
// whatever alpha the draws before computed (here 0.25, blending off).
TEST_P(CachedState, DestinationAlphaReadsOne) {
    const struct Case {
        const char* name;
        DWORD src, dst;
    } cases[] = {
        {"DESTALPHA", D3DBLEND_ZERO, D3DBLEND_DESTALPHA},
        {"INVDESTALPHA", D3DBLEND_INVDESTALPHA, D3DBLEND_ONE},
    };
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);
        screenQuad(0, 0, 64, 64, 0x40804020);
        dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
        dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, c.src);
        dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, c.dst);
        screenQuad(0, 0, 64, 64, 0xFFFFFFFF);
        grab();
        EXPECT_TRUE(near2(at(32, 32), Rgb{128, 64, 32}, 0));
    }
    dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);
}

// With blending off a one-stage draw's alpha is seen nowhere, but a first
// stage's alpha still reaches a second stage's colour (as CURRENT's alpha).
TEST_P(CachedState, FirstStageAlphaReachesTheSecondStageWithBlendingOff) {
    const Colour t{0x66 / 255.0f, 0x99 / 255.0f, 0x33 / 255.0f};
    const Colour f{0x33 / 255.0f, 0x66 / 255.0f, 0xCC / 255.0f};
    const float da = 0x99 / 255.0f;
    auto mix = [](Colour a, Colour b, float w) {
        return Colour{a.r * w + b.r * (1 - w), a.g * w + b.g * (1 - w), a.b * w + b.b * (1 - w)};
    };
    const struct Case {
        const char* name;
        DWORD alphaArg;
        Colour want;
    } cases[] = {
        {"the texture's alpha, 1", D3DTA_TEXTURE, f},
        {"the diffuse alpha", D3DTA_DIFFUSE, mix(f, t, da)},
    };
    IDirectDrawSurface7* tex = solidTexture(0x669933);
    dev->SetTexture(0, tex);
    dev->SetRenderState(D3DRENDERSTATE_TEXTUREFACTOR, 0xFF3366CC);
    stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    stage(1, D3DTOP_BLENDCURRENTALPHA, D3DTA_TFACTOR, D3DTA_CURRENT);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, c.alphaArg);
        screenQuad(0, 0, 64, 64, 0x998040C0);
        grab();
        EXPECT_TRUE(near2(at(32, 32), levels(c.want), 1));
    }
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    dev->SetTexture(0, nullptr);
    tex->Release();
}

// A point light whose attenuation factors are all zero counts as very bright
// (clamped to 1) instead of giving NaN, also where it adds nothing (N.L = 0
// and no ambient), which must leave the emissive colour.
TEST_P(CachedState, ZeroAttenuationIsBrightNotNaN) {
    dev->SetRenderState(D3DRENDERSTATE_ZENABLE, TRUE);
    standardCamera();
    D3DMATERIAL7 m{};
    m.dcvDiffuse = {0.5f, 0.25f, 1.0f, 1};
    m.dcvEmissive = {0.25f, 0.5f, 0.125f, 1};
    dev->SetMaterial(&m);
    const struct Case {
        const char* name;
        float z;  // light position on the axis; the quad is at z = -5, facing +z
        Colour want;
    } cases[] = {
        {"in front", -3.0f, {1, 1, 1}},
        {"in the quad's plane: N.L is 0", -5.0f, {0.25f, 0.5f, 0.125f}},
        {"behind", -8.0f, {0.25f, 0.5f, 0.125f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3DLIGHT7 l{};
        l.dltType = D3DLIGHT_POINT;
        l.dcvDiffuse = {1, 1, 1, 1};
        l.dvPosition = {0, 0, c.z};
        l.dvRange = 100;
        l.dvFalloff = 1;
        dev->SetLight(0, &l);
        dev->LightEnable(0, TRUE);
        ctx->Clear(D3DCLEAR_ZBUFFER);
        meshQuad();
        grab();
        EXPECT_TRUE(near2(at(320, 240), levels(c.want)));
    }
}

// Direct3D samples pixels at integer centres, GL at half-integers: an edge a
// quarter past a pixel boundary shows whether each axis is shifted.
TEST_P(CachedState, HalfPixelShiftOnEachAxis) {
    const struct Case {
        const char* name;
        float x0, y0, x1, y1;
        int insideX, insideY, outsideX, outsideY;  // first covered, first not covered
    } cases[] = {
        // Centres 11..20 lie in [10.25, 20.25): 10 is outside, 20 inside.
        {"x", 10.25f, 40, 20.25f, 50, 20, 45, 10, 45},
        {"x, right edge", 10.25f, 40, 20.25f, 50, 11, 45, 21, 45},
        {"y", 40, 10.25f, 50, 20.25f, 45, 20, 45, 10},
        {"y, bottom edge", 40, 10.25f, 50, 20.25f, 45, 11, 45, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
        screenQuad(0, 0, 640, 480, 0xFF000000);
        screenQuad(c.x0, c.y0, c.x1, c.y1, 0xFFFFFFFF);
        grab();
        EXPECT_TRUE(near2(at(c.insideX, c.insideY), {255, 255, 255}));
        EXPECT_TRUE(near2(at(c.outsideX, c.outsideY), {0, 0, 0}));
    }
}

// Each draw samples with its own stage's filters, changed between draws.
TEST_P(CachedState, FiltersFollowEachDraw) {
    // Levels of distinct colours (64 x 64 red, 32 x 32 green, 16 x 16 blue, ...),
    // and a 2 x 2 texture of a black and a white column.
    IDirectDrawSurface7* mips = levelColourTexture();
    DWORD w = 2, h = 2;
    D3DX_SURFACEFORMAT f = D3DX_SF_R8G8B8;
    IDirectDrawSurface7* columns = nullptr;
    ASSERT_EQ(D3DXCreateTexture(dev, nullptr, &w, &h, &f, nullptr, &columns, nullptr), 0);
    DWORD pic[4] = {0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF};
    D3DXLoadTextureFromMemory(dev, columns, 0, pic, nullptr, D3DX_SF_X8R8G8B8, D3DX_DEFAULT,
                              nullptr, D3DX_FT_POINT);
    const struct Case {
        const char* name;
        DWORD min, mip, mag;
        IDirectDrawSurface7* texture;
        float size;  // of the quad, from its left at x0
        int x, y;    // pixel looked at, relative to the quad
        Rgb want;
    } cases[] = {
        // A quarter-size quad: level 2 with the nearest level, level 0 without mips.
        {"no mips", D3DTFN_LINEAR, D3DTFP_NONE, D3DTFG_LINEAR, mips, 16, 8, 8, {255, 0, 0}},
        {"nearest level", D3DTFN_LINEAR, D3DTFP_POINT, D3DTFG_LINEAR, mips, 16, 8, 8, {0, 0, 255}},
        {"no mips again", D3DTFN_LINEAR, D3DTFP_NONE, D3DTFG_LINEAR, mips, 16, 8, 8, {255, 0, 0}},
        // Magnified 32 times: a quarter of the way from the black column's
        // centre to the white one's.
        {"point", D3DTFN_LINEAR, D3DTFP_POINT, D3DTFG_POINT, columns, 64, 24, 32, {0, 0, 0}},
        {"linear", D3DTFN_LINEAR, D3DTFP_POINT, D3DTFG_LINEAR, columns, 64, 24, 32, {64, 64, 64}},
        {"point again", D3DTFN_LINEAR, D3DTFP_POINT, D3DTFG_POINT, columns, 64, 24, 32, {0, 0, 0}},
    };
    float x0 = 0;
    for (const Case& c : cases) {
        dev->SetTexture(0, c.texture);
        dev->SetTextureStageState(0, D3DTSS_MINFILTER, c.min);
        dev->SetTextureStageState(0, D3DTSS_MIPFILTER, c.mip);
        dev->SetTextureStageState(0, D3DTSS_MAGFILTER, c.mag);
        screenQuad(x0, 0, x0 + c.size, c.size, 0xFFFFFFFF);
        x0 += 100;
    }
    grab();
    x0 = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(near2(at((int)x0 + c.x, c.y), c.want, 3));
        x0 += 100;
    }
    dev->SetTexture(0, nullptr);
    mips->Release();
    columns->Release();
}

// Every colour operation of the device on known inputs: texture t, the
// vertex colour d (alpha da), the texture factor f (alpha fa).
TEST_P(CachedState, EveryCombinerOperationAgainstAHandCalculation) {
    const Colour t{0x66 / 255.0f, 0x99 / 255.0f, 0x33 / 255.0f};  // 0.4, 0.6, 0.2
    const Colour d{0x80 / 255.0f, 0x40 / 255.0f, 0xC0 / 255.0f};
    const float da = 0x99 / 255.0f;
    const Colour f{0x33 / 255.0f, 0x66 / 255.0f, 0xCC / 255.0f};
    const float fa = 0x4D / 255.0f;
    const D3DCOLOR diffuse = 0x998040C0, factor = 0x4D3366CC;
    using Fn = std::function<float(float, float)>;
    auto each = [](Colour a, Colour b, const Fn& fn) {
        auto c = [](float v) { return v < 0 ? 0.0f : v > 1 ? 1.0f : v; };
        return Colour{c(fn(a.r, b.r)), c(fn(a.g, b.g)), c(fn(a.b, b.b))};
    };
    auto inverse = [](Colour c) { return Colour{1 - c.r, 1 - c.g, 1 - c.b}; };
    const struct Case {
        const char* name;
        DWORD op, arg1, arg2;
        Colour want;
    } cases[] = {
        {"SELECTARG1", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, t},
        {"SELECTARG2", D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, d},
        {"MODULATE", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
         each(t, d, [](float a, float b) { return a * b; })},
        {"MODULATE2X", D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE,
         each(t, d, [](float a, float b) { return 2 * a * b; })},
        {"MODULATE4X", D3DTOP_MODULATE4X, D3DTA_TEXTURE, D3DTA_DIFFUSE,
         each(t, d, [](float a, float b) { return 4 * a * b; })},
        {"ADD", D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_TFACTOR,
         each(t, f, [](float a, float b) { return a + b; })},
        {"ADDSIGNED", D3DTOP_ADDSIGNED, D3DTA_TEXTURE, D3DTA_DIFFUSE,
         each(t, d, [](float a, float b) { return a + b - 0.5f; })},
        {"SUBTRACT", D3DTOP_SUBTRACT, D3DTA_DIFFUSE, D3DTA_TFACTOR,
         each(d, f, [](float a, float b) { return a - b; })},
        {"BLENDDIFFUSEALPHA", D3DTOP_BLENDDIFFUSEALPHA, D3DTA_TEXTURE, D3DTA_TFACTOR,
         each(t, f, [&](float a, float b) { return a * da + b * (1 - da); })},
        // The 24-bit texture has no alpha: its alpha is 1, arg1 wins.
        {"BLENDTEXTUREALPHA", D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_DIFFUSE, t},
        {"BLENDFACTORALPHA", D3DTOP_BLENDFACTORALPHA, D3DTA_TEXTURE, D3DTA_DIFFUSE,
         each(t, d, [&](float a, float b) { return a * fa + b * (1 - fa); })},
        // At stage 0 the current colour is the diffuse one.
        {"BLENDCURRENTALPHA", D3DTOP_BLENDCURRENTALPHA, D3DTA_TFACTOR, D3DTA_TEXTURE,
         each(f, t, [&](float a, float b) { return a * da + b * (1 - da); })},
        {"CURRENT at stage 0 is the diffuse colour", D3DTOP_SELECTARG1, D3DTA_CURRENT,
         D3DTA_TEXTURE, d},
        {"COMPLEMENT", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE | D3DTA_COMPLEMENT,
         each(t, inverse(d), [](float a, float b) { return a * b; })},
        {"ALPHAREPLICATE", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE | D3DTA_ALPHAREPLICATE,
         each(t, Colour{da, da, da}, [](float a, float b) { return a * b; })},
        {"ALPHAREPLICATE then COMPLEMENT", D3DTOP_SELECTARG1,
         D3DTA_TFACTOR | D3DTA_ALPHAREPLICATE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE,
         Colour{1 - fa, 1 - fa, 1 - fa}},
    };
    IDirectDrawSurface7* tex = solidTexture(0x669933);
    dev->SetTexture(0, tex);
    dev->SetRenderState(D3DRENDERSTATE_TEXTUREFACTOR, factor);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stage(0, c.op, c.arg1, c.arg2);
        screenQuad(0, 0, 64, 64, diffuse);
        grab();
        EXPECT_TRUE(near2(at(32, 32), levels(c.want), 1));
    }
    dev->SetTexture(0, nullptr);
    tex->Release();
}

// The second stage reads the first one's result as CURRENT; DISABLE there
// ends the cascade; each stage's result is clamped before the next reads it.
TEST_P(CachedState, SecondStageOperations) {
    IDirectDrawSurface7* t0 = solidTexture(0x669933);  // 0.4, 0.6, 0.2
    IDirectDrawSurface7* t1 = solidTexture(0x3366CC);  // 0.2, 0.4, 0.8
    const struct Case {
        const char* name;
        DWORD op0, op1, arg1of1, arg2of1;
        Colour want;
    } cases[] = {
        {"DISABLE ends the cascade",
         D3DTOP_MODULATE2X,
         D3DTOP_DISABLE,
         D3DTA_TEXTURE,
         D3DTA_CURRENT,
         {0.8f, 1.0f, 0.4f}},
        {"ADD", D3DTOP_SELECTARG1, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_CURRENT, {0.6f, 1.0f, 1.0f}},
        {"SUBTRACT after a clamped first stage",
         D3DTOP_MODULATE4X,
         D3DTOP_SUBTRACT,
         D3DTA_CURRENT,
         D3DTA_TEXTURE,
         {0.8f, 0.6f, 0.0f}},
        {"MODULATE of both textures",
         D3DTOP_SELECTARG1,
         D3DTOP_MODULATE,
         D3DTA_TEXTURE,
         D3DTA_CURRENT,
         {0.08f, 0.24f, 0.16f}},
        {"SELECTARG2 keeps the first stage",
         D3DTOP_SELECTARG1,
         D3DTOP_SELECTARG2,
         D3DTA_TEXTURE,
         D3DTA_CURRENT,
         {0.4f, 0.6f, 0.2f}},
    };
    dev->SetTexture(0, t0);
    dev->SetTexture(1, t1);
    dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stage 0: op0 of the texture and the white vertex colour.
        stage(0, c.op0, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        stage(1, c.op1, c.arg1of1, c.arg2of1);
        dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        screenQuad(0, 0, 64, 64, 0xFFFFFFFF);
        grab();
        EXPECT_TRUE(near2(at(32, 32), levels(c.want), 1));
    }
    dev->SetTexture(0, nullptr);
    dev->SetTexture(1, nullptr);
    t0->Release();
    t1->Release();
}

// The alpha operations, seen through blending (source alpha over black).
TEST_P(CachedState, AlphaOperationsThroughBlending) {
    const float da = 0x99 / 255.0f, fa = 0x4D / 255.0f;
    const struct Case {
        const char* name;
        DWORD op, arg1, arg2;
        float alpha;
    } cases[] = {
        {"SELECTARG1 diffuse", D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_TFACTOR, da},
        {"SELECTARG2 factor", D3DTOP_SELECTARG2, D3DTA_DIFFUSE, D3DTA_TFACTOR, fa},
        {"MODULATE", D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TFACTOR, da * fa},
        {"MODULATE2X", D3DTOP_MODULATE2X, D3DTA_DIFFUSE, D3DTA_TFACTOR, 2 * da * fa},
        {"ADD", D3DTOP_ADD, D3DTA_DIFFUSE, D3DTA_TFACTOR, da + fa},
        {"SUBTRACT", D3DTOP_SUBTRACT, D3DTA_DIFFUSE, D3DTA_TFACTOR, da - fa},
        {"COMPLEMENT", D3DTOP_SELECTARG1, D3DTA_DIFFUSE | D3DTA_COMPLEMENT, D3DTA_TFACTOR, 1 - da},
        {"texture without alpha reads 1", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_TFACTOR, 1.0f},
    };
    IDirectDrawSurface7* tex = solidTexture(0xFFFFFF);
    dev->SetTexture(0, tex);
    dev->SetRenderState(D3DRENDERSTATE_TEXTUREFACTOR, 0x4D3366CC);
    stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);  // white
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);
        screenQuad(0, 0, 64, 64, 0xFF000000);
        dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
        dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
        dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, c.op);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, c.arg1);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, c.arg2);
        screenQuad(0, 0, 64, 64, 0x99FFFFFF);
        grab();
        const int a = level(c.alpha);
        EXPECT_TRUE(near2(at(32, 32), {a, a, a}, 1));
    }
    dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);
    dev->SetTexture(0, nullptr);
    tex->Release();
}

}  // namespace

namespace {

// Cases where only part of a piece of state changes between draws, so a
// cache that compares or stores the wrong part keeps a stale value. Each
// step is drawn as a 64 x 64 quad of its own (100 pixels apart) and checked
// by its picture where the back end draws one, else by the state the device
// asked the back end to apply for it.
class StateSteps : public CachedState {
  protected:
    struct Step {
        const char* name;
        std::function<void(IDirect3DDevice7*)> set;
        D3DCOLOR colour;
        Rgb want;                                    // at (24, 32) in the quad
        std::function<bool(const PackedState&)> ok;  // what the draw asked for
    };
    void run(const std::vector<Step>& steps) {
        std::vector<PackedState> askedFor;
        float x0 = 0;
        for (const Step& s : steps) {
            s.set(dev);
            screenQuad(x0, 0, x0 + 64, 64, s.colour);
            if (!pixels()) {
                ASSERT_NE(asked(), nullptr) << s.name;
                askedFor.push_back(*asked());
            }
            x0 += 100;
        }
        if (pixels()) grab();
        for (size_t i = 0; i < steps.size(); i++) {
            SCOPED_TRACE(steps[i].name);
            if (pixels())
                EXPECT_TRUE(near2(at((int)i * 100 + 24, 32), steps[i].want, 2));
            else
                EXPECT_TRUE(steps[i].ok(askedFor[i]));
        }
    }
};

// The state-word cases: on every back end here, with pixels or without.
INSTANTIATE_TEST_SUITE_P(Backends, StateSteps,
                         ::testing::Combine(::testing::ValuesIn(backendsHere(0)),
                                            ::testing::Values(1, 0)),
                         labelOf);

uint32_t srcOf(const PackedState& p) { return packField(p.bits, PACK_SRC_SHIFT, 15); }
uint32_t dstOf(const PackedState& p) { return packField(p.bits, PACK_DST_SHIFT, 15); }
uint32_t samplerOf(const PackedState& p, int stage) {
    return packField(p.bits, PACK_SAMPLER0_SHIFT + stage * PACK_SAMPLER_BITS, 31);
}

// Blending switched off, its function changed (and drawn with) while off,
// then switched on again: the new function must be the one in force, though
// the only change at that draw is blending itself.
TEST_P(StateSteps, BlendOffFunctionChangedThenOnAgain) {
    screenQuad(0, 0, 640, 480, 0xFF204080);  // (32, 64, 128) under every step
    auto blend = [](DWORD on, DWORD src, DWORD dst) {
        return [=](IDirect3DDevice7* d) {
            d->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, on);
            if (src) d->SetRenderState(D3DRENDERSTATE_SRCBLEND, src);
            if (dst) d->SetRenderState(D3DRENDERSTATE_DESTBLEND, dst);
        };
    };
    run({
        {"on, one plus one",
         blend(TRUE, D3DBLEND_ONE, D3DBLEND_ONE),
         0xFF404040,
         {96, 128, 192},
         [](const PackedState& p) {
             return (p.bits & PACK_BLEND) && srcOf(p) == D3DBLEND_ONE && dstOf(p) == D3DBLEND_ONE;
         }},
        {"off, function changed while off",
         blend(FALSE, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR),
         0xFFC8C8C8,
         {200, 200, 200},
         [](const PackedState& p) {
             return !(p.bits & PACK_BLEND) && srcOf(p) == D3DBLEND_ZERO &&
                    dstOf(p) == D3DBLEND_SRCCOLOR;
         }},
        // destination x source: (32, 64, 128) x 128 / 255
        {"on again, only blending changed",
         blend(TRUE, 0, 0),
         0xFF808080,
         {16, 32, 64},
         [](const PackedState& p) {
             return (p.bits & PACK_BLEND) && srcOf(p) == D3DBLEND_ZERO &&
                    dstOf(p) == D3DBLEND_SRCCOLOR;
         }},
    });
}

// Two stages with filters of their own; then only stage 0's change. A cache
// that keeps stage 1's filters where stage 0's belong sees no change.
TEST_P(StateSteps, OnlyStageZerosFiltersChange) {
    // 2 x 2 of a black and a white column, magnified 32 times: (24, 32) lies
    // a quarter of the way from the black column's centre to the white one's.
    DWORD w = 2, h = 2;
    D3DX_SURFACEFORMAT f = D3DX_SF_R8G8B8;
    IDirectDrawSurface7* columns = nullptr;
    ASSERT_EQ(D3DXCreateTexture(dev, nullptr, &w, &h, &f, nullptr, &columns, nullptr), 0);
    DWORD pic[4] = {0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF};
    D3DXLoadTextureFromMemory(dev, columns, 0, pic, nullptr, D3DX_SF_X8R8G8B8, D3DX_DEFAULT,
                              nullptr, D3DX_FT_POINT);
    IDirectDrawSurface7* white = solidTexture(0xFFFFFF);
    dev->SetTexture(0, columns);
    dev->SetTexture(1, white);
    stage(1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
    dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    for (DWORD s = 0; s < 2; s++) {
        dev->SetTextureStageState(s, D3DTSS_MINFILTER, D3DTFN_LINEAR);
        dev->SetTextureStageState(s, D3DTSS_MIPFILTER, D3DTFP_POINT);
    }
    auto filters = [](DWORD mag0, DWORD mag1) {
        return [=](IDirect3DDevice7* d) {
            d->SetTextureStageState(0, D3DTSS_MAGFILTER, mag0);
            if (mag1) d->SetTextureStageState(1, D3DTSS_MAGFILTER, mag1);
        };
    };
    auto mags = [](bool linear0, bool linear1) {
        return [=](const PackedState& p) {
            const uint32_t s0 = samplerOf(p, 0), s1 = samplerOf(p, 1);
            return p.key.stages == 2 && (s0 & PACK_SAMPLER_USED) && (s1 & PACK_SAMPLER_USED) &&
                   !!(s0 & PACK_SAMPLER_MAG_LINEAR) == linear0 &&
                   !!(s1 & PACK_SAMPLER_MAG_LINEAR) == linear1;
        };
    };
    run({
        {"stage 0 point, stage 1 linear",
         filters(D3DTFG_POINT, D3DTFG_LINEAR),
         0xFFFFFFFF,
         {0, 0, 0},
         mags(false, true)},
        {"only stage 0 to linear",
         filters(D3DTFG_LINEAR, 0),
         0xFFFFFFFF,
         {64, 64, 64},
         mags(true, true)},
        {"only stage 0 back to point",
         filters(D3DTFG_POINT, 0),
         0xFFFFFFFF,
         {0, 0, 0},
         mags(false, true)},
    });
    dev->SetTexture(0, nullptr);
    dev->SetTexture(1, nullptr);
    columns->Release();
    white->Release();
}

}  // namespace
