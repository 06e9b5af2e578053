// Pictures drawn by the device on the offscreen context, against values
// worked out by hand from the fixed-function rules (2 levels of tolerance).
#include <cmath>

#include "gfx_fixture.h"
#include "support/display_host.h"

namespace {

// Distance from a light 2 units in front of the lit quad to its corners: 2 squared along the
// normal plus 2 for the sideways offset makes 6. The lighting cases use it for both the
// attenuation distance and the cosine 2 / sqrt(6).
const float kSqrt6 = sqrtf(6.0f);

// Ambient takes the same colour as diffuse, so a nonzero AMBIENT state or light ambient would add
// to the result. Emissive and specular stay zero from the braces, which lets the expected values
// leave them out.
D3DMATERIAL7 material(float r, float g, float b, float a = 1.0f) {
    D3DMATERIAL7 m{};
    m.dcvDiffuse = {r, g, b, a};
    m.dcvAmbient = {r, g, b, a};
    return m;
}

// The three attenuation terms give 1 / (a0 + a1 d + a2 d squared). The diffuse colour of 0.8 has
// to appear as a factor in each expected value built on this light. Falloff 1 makes a spot light
// fade linearly between its cones and has no effect on a point light.
D3DLIGHT7 pointLight(float x, float y, float z, float range, float a0, float a1, float a2) {
    D3DLIGHT7 l{};
    l.dltType = D3DLIGHT_POINT;
    l.dcvDiffuse = {0.8f, 0.8f, 0.8f, 1};
    l.dvPosition = {x, y, z};
    l.dvRange = range;
    l.dvAttenuation0 = a0;
    l.dvAttenuation1 = a1;
    l.dvAttenuation2 = a2;
    l.dvFalloff = 1;
    return l;
}

// Every case runs on each back end of the table that draws pictures here.
class Pixels : public OffscreenDevice, public ::testing::WithParamInterface<const BackendChoice*> {
  protected:
    // The test parameter chooses the context mode, so one set of expected values serves for all
    // the back ends under test.
    ContextMode mode() override { return GetParam()->mode; }
    // Draws the lit quad with one light in slot 0 and returns its centre.
    Rgb litQuad(const D3DLIGHT7& light, const D3DMATERIAL7& m, DWORD ambient = 0) {
        standardCamera();
        dev->SetRenderState(D3DRENDERSTATE_AMBIENT, ambient);
        dev->SetLight(0, &light);
        // Slot 0 is overwritten on each call, while other slots keep what the test put in them and
        // still add their light.
        dev->LightEnable(0, TRUE);
        dev->SetMaterial(&m);
        // A test may call this several times. Clearing the depth left by the previous quad keeps
        // the new one from being tested against it; the old colour is simply drawn over.
        ctx->Clear(D3DCLEAR_ZBUFFER);
        dev->BeginScene();
        meshQuad();
        dev->EndScene();
        grab();
        // The coordinates are target pixels, so this is the centre at scale 1 only; at scale 2 the
        // centre would be (640, 480).
        return at(320, 240);
    }
};

TEST_P(Pixels, FreshTargetIsBlackAndClearOnlyTouchesDepth) {
    dev->BeginScene();
    screenQuad(0, 0, 640, 480, 0xFF336699);
    dev->EndScene();
    // The colour drawn above must survive, since the flag names the depth buffer alone.
    ctx->Clear(D3DCLEAR_ZBUFFER);
    grab();
    EXPECT_TRUE(near2(at(10, 10), {0x33, 0x66, 0x99}));
    ID3DXContext* fresh = nullptr;  // a second context starts black
    ASSERT_GE(createOffscreenContext(640, 480, &fresh), 0);
    // Reading into the fixture's own frame buffer makes at() look at the second context until the
    // next grab() overwrites it.
    ASSERT_EQ(readFrameRGB(fresh, frame.data(), (int)frame.size()), (int)frame.size());
    EXPECT_TRUE(near2(at(10, 10), {0, 0, 0}));
    fresh->Release();
    // And the first one's picture is still there.
    grab();
    EXPECT_TRUE(near2(at(10, 10), {0x33, 0x66, 0x99}));
}

TEST_P(Pixels, PretransformedQuadCoversEveryPixelOfTheTarget) {
    dev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    dev->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE);
    screenQuad(0, 0, 640, 480, 0xFF20C040);
    grab();
    // Misses are counted and checked once, so a broken fill gives one failure instead of up to
    // 307200.
    int wrong = 0;
    for (int y = 0; y < th; y++)
        for (int x = 0; x < tw; x++)
            if (!near2(at(x, y), {0x20, 0xC0, 0x40})) wrong++;
    EXPECT_EQ(wrong, 0);
}

TEST_P(Pixels, PretransformedEdgesFollowTheTopLeftRule) {
    // [10, 20) x [5, 8): the pixel centres 10..19 and 5..7 only.
    screenQuad(10, 5, 20, 8, 0xFFFFFFFF);
    grab();
    // The first and last covered pixels come first, at opposite corners. The four probes after
    // them lie one pixel beyond the left, right, top and bottom edges and must keep the black of a
    // fresh target.
    EXPECT_TRUE(near2(at(10, 5), {255, 255, 255}));
    EXPECT_TRUE(near2(at(19, 7), {255, 255, 255}));
    EXPECT_TRUE(near2(at(9, 6), {0, 0, 0}));
    EXPECT_TRUE(near2(at(20, 6), {0, 0, 0}));
    EXPECT_TRUE(near2(at(15, 4), {0, 0, 0}));
    EXPECT_TRUE(near2(at(15, 8), {0, 0, 0}));
}

TEST_P(Pixels, PointLightWithAndWithoutAttenuationAndBeyondRange) {
    // Light 2 units in front of the quad's centre: every corner at d = sqrt(6)
    // with N.L = 2/sqrt(6), so the quad is lit evenly.
    const float ndl = 2.0f / kSqrt6;
    // Three different factors, so that exchanged colour channels would show.
    const D3DMATERIAL7 m = material(1.0f, 0.5f, 0.25f);
    struct Case {
        // atten is the factor worked out by hand for d = sqrt(6). In the third case a2 times d
        // squared is 0.1 x 6 = 0.6, hence 1 / (0.5 + 0.6).
        float range, a0, a1, a2, atten;
    } cases[] = {
        {100, 1, 0, 0, 1.0f},
        {100, 0, 0.4f, 0, 1.0f / (0.4f * kSqrt6)},
        {100, 0.5f, 0, 0.1f, 1.0f / (0.5f + 0.6f)},
        {2.0f, 1, 0, 0, 0.0f},  // range below sqrt(6): nothing
    };
    for (const Case& c : cases) {
        // The sum labels a failing case with a number of its own: 100, 104, 110 and 2.
        SCOPED_TRACE(c.range + c.a1 * 10 + c.a2 * 100);
        const Rgb got = litQuad(pointLight(0, 0, -3, c.range, c.a0, c.a1, c.a2), m);
        // With AMBIENT at 0 the diffuse term is all there is. For a1 = 0.4 the square roots
        // cancel: 2 x 0.8 / (0.4 x 6) = 0.667, so red is about 170, green 85 and blue 43.
        const float k = c.atten * ndl * 0.8f;
        EXPECT_TRUE(near2(got, {level(k * 1.0f), level(k * 0.5f), level(k * 0.25f)}));
    }
}

TEST_P(Pixels, SpotLightInsideBetweenAndOutsideItsCones) {
    // From the light at (0,0,-3) pointing down -z every corner is at
    // rho = 2/sqrt(6) (35.26 degrees off the axis).
    const float rho = 2.0f / kSqrt6;
    const float deg = 3.14159265f / 180.0f;
    struct Case {
        // theta and phi are full cone angles, so their halves are compared with the 35.26 degrees
        // of the corners. A half angle of 45 puts them in the inner cone, 30 and 40 put them
        // between the cones, and an outer half angle of 30 leaves them dark. The middle case gives
        // (0.8165 - 0.7660) / (0.8660 - 0.7660), about 0.505.
        float theta, phi, spot;
    } cases[] = {
        {90 * deg, 100 * deg, 1.0f},
        {60 * deg, 80 * deg, (rho - cosf(40 * deg)) / (cosf(30 * deg) - cosf(40 * deg))},
        {40 * deg, 60 * deg, 0.0f},
    };
    const D3DMATERIAL7 m = material(1.0f, 1.0f, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spot);
        D3DLIGHT7 l = pointLight(0, 0, -3, 100, 1, 0, 0);
        l.dltType = D3DLIGHT_SPOT;
        // The cone axis runs along the quad's normal, which is why rho is also N.L in the expected
        // value below.
        l.dvDirection = {0, 0, -1};
        l.dvTheta = c.theta;
        l.dvPhi = c.phi;
        // For the middle case this is 0.505 x 0.8 x 0.8165, about 0.33 or level 84.
        const int v = level(c.spot * 0.8f * rho);
        EXPECT_TRUE(near2(litQuad(l, m), {v, v, v}));
    }
}

TEST_P(Pixels, DirectionalLightAmbientAndEmissive) {
    D3DLIGHT7 l{};
    l.dltType = D3DLIGHT_DIRECTIONAL;
    l.dcvDiffuse = {1.0f, 0.5f, 1.0f, 1};
    l.dcvAmbient = {0.2f, 0.2f, 0.2f, 1};
    // The direction is of unit length and points away from the light, so it is reversed before the
    // dot product with the normal (0, 0, 1).
    l.dvDirection = {0, -0.6f, -0.8f};  // N.L = 0.8
    D3DMATERIAL7 m{};
    m.dcvDiffuse = {0.5f, 0.5f, 0.25f, 1};
    m.dcvAmbient = {0.5f, 0.25f, 0.5f, 1};
    m.dcvEmissive = {0.1f, 0.0f, 0.05f, 0};
    const float g = 0x40 / 255.0f;  // AMBIENT 0xFF404040
    // The sum is emissive, material ambient times the global ambient, material ambient times the
    // light's ambient, then diffuse times N.L. Red comes to 0.1 + 0.125 + 0.1 + 0.4 = 0.725, or
    // level 185. Every material and light term differs in some channel, so a dropped term shows.
    const float r = 0.1f + 0.5f * g + 0.5f * 0.2f + 0.5f * 1.0f * 0.8f;
    const float gr = 0.0f + 0.25f * g + 0.25f * 0.2f + 0.5f * 0.5f * 0.8f;
    const float b = 0.05f + 0.5f * g + 0.5f * 0.2f + 0.25f * 1.0f * 0.8f;
    EXPECT_TRUE(near2(litQuad(l, m, 0xFF404040), {level(r), level(gr), level(b)}));
    // Lights face away: only emissive and ambient terms are left.
    l.dvDirection = {0, 0, 1};
    // A light's ambient part does not depend on N.L, so it stays when the diffuse part is gone:
    // 0.5 x 0.2 = 0.1 for red and blue, 0.25 x 0.2 = 0.05 for green.
    EXPECT_TRUE(near2(
        litQuad(l, m, 0xFF404040),
        {level(0.1f + 0.5f * g + 0.1f), level(0.25f * g + 0.05f), level(0.05f + 0.5f * g + 0.1f)}));
}

TEST_P(Pixels, LightSlotsStayEnabledAndColoursClampAtOne) {
    D3DLIGHT7 l{};
    l.dltType = D3DLIGHT_DIRECTIONAL;
    l.dcvDiffuse = {0.7f, 0.7f, 0.1f, 1};
    l.dvDirection = {0, 0, -1};
    // litQuad sets slot 0 and leaves this one alone, so the same light counts twice: red 0.7 + 0.7
    // = 1.4 is clamped to 1, green is 1.4 x 0.5 = 0.7 and blue 0.1 + 0.1 = 0.2. Slots 1 and 2 are
    // left unset in between.
    dev->SetLight(3, &l);
    dev->LightEnable(3, TRUE);
    // Slot 3 adds to slot 0; red saturates.
    EXPECT_TRUE(near2(litQuad(l, material(1, 0.5f, 1)), {255, level(0.7f), level(0.2f)}));
}

TEST_P(Pixels, TextureModulatedByTheLitColour) {
    IDirectDrawSurface7* t = solidTexture(0xC86432);  // 200, 100, 50
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
    dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_LINEAR);
    dev->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTFP_POINT);
    D3DLIGHT7 l{};
    l.dltType = D3DLIGHT_DIRECTIONAL;
    // A white light falling straight on the quad makes the lit colour equal to the material's
    // diffuse colour, which the default stage 0 operation multiplies with the texel: 200 x 0.5 =
    // 100, 100 x 1 = 100 and 50 x 0.8 = 40.
    l.dcvDiffuse = {1, 1, 1, 1};
    l.dvDirection = {0, 0, -1};
    const Rgb got = litQuad(l, material(0.5f, 1.0f, 0.8f));
    EXPECT_TRUE(near2(got, {level(200 / 255.0f * 0.5f), 100, level(50 / 255.0f * 0.8f)}));
    // Without a texture the stage is passed over: the lit colour alone.
    dev->SetTexture(0, nullptr);
    EXPECT_TRUE(near2(litQuad(l, material(0.5f, 1.0f, 0.8f)), {level(0.5f), 255, level(0.8f)}));
    t->Release();
}

TEST_P(Pixels, SixteenBitTexturesShowQuantisedColours) {
    // The 5-6-5 texels are expanded by bit replication, exactly: codes where
    // that differs from code / 31 (or / 63) by one level are in the table.
    struct Case {
        // Red 100 becomes the 5-bit code 12, shown as (12 << 3) | (12 >> 2) = 99. Green 150
        // becomes the 6-bit code 37, shown as (37 << 2) | (37 >> 4) = 150. Code 3 gives 24 by
        // replication, where 3 / 31 of 255 would round to 25.
        DWORD rgb;
        Rgb shown;
    } cases[] = {
        {0x6496C8, {99, 150, 198}},  // 100, 150, 200 -> 12, 37, 24
        {0x182CC6, {24, 44, 198}},   // 3, 11, 24
        {0x3AC2E6, {57, 195, 231}},  // 7, 48, 28
    };
    dev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rgb);
        IDirectDrawSurface7* t = solidTexture(c.rgb, D3DX_SF_R5G6B5);
        dev->SetTexture(0, t);
        screenQuad(0, 0, 64, 64, 0xFFFFFFFF, 0, 0, 0, 8, 8);
        grab();
        // Tolerance 0 is needed here: the usual 2 levels would hide the one-level difference
        // between replication and division.
        EXPECT_TRUE(near2(at(30, 30), c.shown, 0));
        dev->SetTexture(0, nullptr);
        t->Release();
    }
}

TEST_P(Pixels, BlendFactorAlphaMixesTheTwoStagesByTheTextureFactor) {
    IDirectDrawSurface7* a = solidTexture(0xFF0000);
    IDirectDrawSurface7* b = solidTexture(0x0000FF);
    dev->SetTexture(0, a);
    dev->SetTexture(1, b);
    // The operation weighs the stage's texture by the alpha of the texture factor and the colour
    // from stage 0 by the rest. With f = 127 / 255 that leaves about 128 of the red and 127 of the
    // blue.
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDFACTORALPHA);
    dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    dev->SetRenderState(D3DRENDERSTATE_TEXTUREFACTOR, 0x7F7F7F7F);
    screenQuad(0, 0, 64, 64, 0xFFFFFFFF);
    grab();
    const float f = 0x7F / 255.0f;
    EXPECT_TRUE(near2(at(30, 30), {level(1 - f), 0, level(f)}));
    // Stage 1 without its texture ends the cascade at stage 0.
    dev->SetTexture(1, nullptr);
    screenQuad(0, 0, 64, 64, 0xFFFFFFFF);
    grab();
    EXPECT_TRUE(near2(at(30, 30), {255, 0, 0}));
    a->Release();
    b->Release();
}

// Each stage samples the coordinate set its TEXCOORDINDEX names. The two
// sets point into different quarters of one picture (red, green, blue,
// white from the top left), so a stage on the wrong set, or on its set's
// u and v exchanged, shows another quarter's colour.
TEST_P(Pixels, EachStageSamplesTheCoordinateSetItNames) {
    // The members must follow the order the vertex format below prescribes, without gaps, because
    // the device steps through the array by the size that format implies: 16 + 4 + 16 = 36 bytes.
    struct TwoSetVertex {
        float x, y, z, rhw;
        D3DCOLOR colour;
        float u0, v0, u1, v1;
    };
    // XYZRHW vertices are already in screen space and are not lit, so the white diffuse colour
    // leaves the texels unchanged.
    const DWORD twoSets = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2;
    // The caller owns the returned texture. The check is an EXPECT because an ASSERT returns
    // without a value, which a lambda that returns a pointer cannot do.
    auto quarters = [&] {
        IDirectDrawSurface7* t = nullptr;
        DWORD w = 8, h = 8;
        D3DX_SURFACEFORMAT f = D3DX_SF_R8G8B8;
        EXPECT_EQ(D3DXCreateTexture(dev, nullptr, &w, &h, &f, nullptr, &t, nullptr), 0);
        std::vector<DWORD> pic(64);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
                pic[y * 8 + x] =
                    y < 4 ? (x < 4 ? 0xFF0000 : 0x00FF00) : (x < 4 ? 0x0000FF : 0xFFFFFF);
        // Each level is filled from the same 8 x 8 picture with point sampling, so no level holds
        // a mixture of two quarters' colours.
        for (int l = 0; l < textureLevelCount(t); l++)
            D3DXLoadTextureFromMemory(dev, t, l, pic.data(), nullptr, D3DX_SF_X8R8G8B8,
                                      D3DX_DEFAULT, nullptr, D3DX_FT_POINT);
        return t;
    };
    IDirectDrawSurface7* a = quarters();
    IDirectDrawSurface7* b = quarters();
    IDirectDrawSurface7* black = solidTexture(0x000000);
    // Black in stage 0 contributes nothing, so those cases show stage 1 by itself. In the crossed
    // case green from stage 0 and red from stage 1 add up to yellow; with both on set 1, green
    // plus green clamps at 255.
    const struct {
        const char* what;
        int stages;  // 1: stage 0 alone; 2: stage 1 adds its texture to stage 0's
        DWORD set0, set1;
        IDirectDrawSurface7* first;
        Rgb want;
    } cases[] = {
        {"stage 0 on set 0", 1, 0, 1, a, {255, 0, 0}},
        {"stage 0 on set 1", 1, 1, 0, a, {0, 255, 0}},
        {"stage 1 on set 1 over black", 2, 0, 1, black, {0, 255, 0}},
        {"stage 1 on set 0 over black", 2, 0, 0, black, {255, 0, 0}},
        {"crossed: stage 0 on set 1, stage 1 on set 0", 2, 1, 0, a, {255, 255, 0}},
        {"both on set 1", 2, 1, 1, a, {0, 255, 0}},
    };
    for (const auto& c : cases) {
        dev->SetTexture(0, c.first);
        dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, c.set0);
        // Stage state carries over from one case to the next, so stage 1 is set explicitly for the
        // one-stage cases too.
        dev->SetTexture(1, c.stages == 2 ? b : nullptr);
        dev->SetTextureStageState(1, D3DTSS_COLOROP, c.stages == 2 ? D3DTOP_ADD : D3DTOP_DISABLE);
        dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, c.set1);
        // Set 0 in the red quarter, set 1 in the green one; v runs down.
        TwoSetVertex q[4];
        const float xy[4][2] = {{0, 0}, {64, 0}, {0, 64}, {64, 64}};
        for (int i = 0; i < 4; i++)
            q[i] = TwoSetVertex{xy[i][0], xy[i][1], 0, 1, 0xFFFFFFFF, 0.3f, 0.2f, 0.8f, 0.3f};
        dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, twoSets, q, 4, 0);
        grab();
        EXPECT_TRUE(near2(at(30, 30), c.want)) << c.what;
    }
    // The stages are emptied before the textures bound to them are released.
    dev->SetTexture(0, nullptr);
    dev->SetTexture(1, nullptr);
    a->Release();
    b->Release();
    black->Release();
}

TEST_P(Pixels, AlphaAndAdditiveBlending) {
    // Without the depth test the order of drawing alone decides what is blended over what.
    dev->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE);
    screenQuad(0, 0, 640, 480, 0xFF204080);
    dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
    // The blend factors below need the vertex alpha, whereas the stage's default first alpha
    // argument is the texture.
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
    screenQuad(0, 0, 100, 100, 0x40FFFFFF);  // a = 64/255 over (32, 64, 128)
    // SRCBLEND is still SRCALPHA here, so the source is scaled by its alpha and the background is
    // kept whole.
    dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE);
    screenQuad(200, 0, 300, 100, 0x80406000);  // adds (64, 96, 0) x 128/255
    // Darken by the source colour: dst x (1 - src).
    dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ZERO);
    // With a source factor of zero the quad adds no colour of its own; it only scales the
    // background by 1 - 128/255, about half: (32, 64, 128) becomes (16, 32, 64).
    dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCCOLOR);
    screenQuad(400, 0, 500, 100, 0xFF808080);
    grab();
    const float a = 64 / 255.0f, b = 128 / 255.0f;
    // In numbers, red is 64 + 24 = 88, green 64 + 48 = 112 and blue 64 + 96 = 160.
    EXPECT_TRUE(
        near2(at(50, 50), {(int)lrintf(255 * a + 32 * (1 - a)), (int)lrintf(255 * a + 64 * (1 - a)),
                           (int)lrintf(255 * a + 128 * (1 - a))}));
    EXPECT_TRUE(near2(at(250, 50), {(int)lrintf(32 + 64 * b), (int)lrintf(64 + 96 * b), 128}));
    EXPECT_TRUE(near2(at(450, 50), {(int)lrintf(32 * (1 - b)), (int)lrintf(64 * (1 - b)),
                                    (int)lrintf(128 * (1 - b))}));
    // This pixel lies between the second and third quads and must still hold the background.
    EXPECT_TRUE(near2(at(350, 50), {32, 64, 128}));
}

TEST_P(Pixels, CullingOfCounterClockwiseFacesAndNone) {
    dev->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE);
    // Clockwise on screen (y down): kept under D3DCULL_CCW.
    D3DTLVERTEX cw[3] = {{10, 10, 0, 1, 0xFFFF0000, 0, 0, 0},
                         {90, 10, 0, 1, 0xFFFF0000, 0, 0, 0},
                         {10, 90, 0, 1, 0xFFFF0000, 0, 0, 0}};
    // Going down first and then right makes this one counter-clockwise on screen. It is drawn
    // under the default cull mode, then again with culling off, so its vertices are shown to be
    // good and the winding alone hid it.
    D3DTLVERTEX ccw[3] = {{110, 10, 0, 1, 0xFF00FF00, 0, 0, 0},
                          {110, 90, 0, 1, 0xFF00FF00, 0, 0, 0},
                          {190, 10, 0, 1, 0xFF00FF00, 0, 0, 0}};
    dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, cw, 3, 0);
    dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, ccw, 3, 0);
    grab();
    EXPECT_TRUE(near2(at(20, 20), {255, 0, 0}));
    EXPECT_TRUE(near2(at(120, 20), {0, 0, 0}));
    dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, ccw, 3, 0);
    grab();
    EXPECT_TRUE(near2(at(120, 20), {0, 255, 0}));
}

TEST_P(Pixels, DepthTestWithDepthWritesOff) {
    ctx->Clear(D3DCLEAR_ZBUFFER);
    // With writes off the test still runs, but the depth stays at the cleared 1.0, so the later
    // quad wins whatever its distance.
    dev->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, FALSE);
    screenQuad(0, 0, 100, 100, 0xFFFF0000, 0.2f);  // near, not written
    screenQuad(0, 0, 100, 100, 0xFF00FF00, 0.6f);  // far: passes against 1.0
    dev->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, TRUE);
    screenQuad(200, 0, 300, 100, 0xFFFF0000, 0.2f);  // near, written
    screenQuad(200, 0, 300, 100, 0xFF00FF00, 0.6f);  // far: fails
    screenQuad(200, 0, 250, 100, 0xFF0000FF, 0.2f);  // equal depth passes (less-or-equal)
    grab();
    EXPECT_TRUE(near2(at(50, 50), {0, 255, 0}));
    // x = 275 is to the right of the blue quad, which ends at 250, and so shows the rejected far
    // quad; x = 225 is inside it and shows the equal-depth one.
    EXPECT_TRUE(near2(at(275, 50), {255, 0, 0}));
    EXPECT_TRUE(near2(at(225, 50), {0, 0, 255}));
    // Clearing depth lets the far quad through again.
    ctx->Clear(D3DCLEAR_ZBUFFER);
    screenQuad(200, 0, 300, 100, 0xFF00FF00, 0.6f);
    grab();
    EXPECT_TRUE(near2(at(275, 50), {0, 255, 0}));
}

TEST_P(Pixels, NearestMipLevelIsSelectedByMinification) {
    IDirectDrawSurface7* t = levelColourTexture();
    dev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
    dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_LINEAR);
    dev->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTFP_POINT);
    // The level is log2 of the texels per pixel: 64 texels over 64, 32 and 16 pixels give 0, 1 and
    // 2. The point mip filter takes one whole level, so the colours stay pure.
    screenQuad(0, 0, 64, 64, 0xFFFFFFFF);     // 1:1, level 0
    screenQuad(100, 0, 132, 32, 0xFFFFFFFF);  // 1/2, level 1
    screenQuad(200, 0, 216, 16, 0xFFFFFFFF);  // 1/4, level 2
    grab();
    EXPECT_TRUE(near2(at(30, 30), {255, 0, 0}));
    EXPECT_TRUE(near2(at(115, 15), {0, 255, 0}));
    EXPECT_TRUE(near2(at(207, 7), {0, 0, 255}));
    t->Release();
}

TEST_P(Pixels, PresentHookRunsOnEveryUpdateFrame) {
    int calls = 0;
    changeDisplayHost([&](DisplayHost& h) {
        // The hook captures nothing; the counter reaches it through presentUser.
        h.present = [](void* u) { ++*(int*)u; };
        h.presentUser = &calls;
    });
    ctx->UpdateFrame(0);
    ctx->UpdateFrame(0);
    // The hook writes to a local variable, so it has to be taken off before the test returns. The
    // third UpdateFrame then shows that a removed hook is no longer called, leaving the count at
    // 2.
    changeDisplayHost([](DisplayHost& host) { host.present = nullptr; });
    ctx->UpdateFrame(0);
    EXPECT_EQ(calls, 2);
}

// A suite of its own for a target twice as large. Quads are still given in 640 x 480 screen
// coordinates, while at() takes target pixels.
class ScaledPixels : public Pixels {
  protected:
    int scale() override { return 2; }
};

TEST_P(ScaledPixels, ScaleMultipliesTheTargetAndScreenCoordinates) {
    EXPECT_EQ(tw, 1280);
    EXPECT_EQ(th, 960);
    screenQuad(10, 10, 20, 20, 0xFFFFFFFF);
    grab();
    // The quad [10, 20) becomes [20, 40) on the target, so 20 and 39 are its first and last pixels
    // and 19 and 40 are outside.
    EXPECT_TRUE(near2(at(20, 20), {255, 255, 255}));
    EXPECT_TRUE(near2(at(39, 39), {255, 255, 255}));
    EXPECT_TRUE(near2(at(19, 30), {0, 0, 0}));
    EXPECT_TRUE(near2(at(40, 30), {0, 0, 0}));
    // A quad over the whole screen still covers the whole target.
    screenQuad(0, 0, 640, 480, 0xFF0000FF);
    grab();
    EXPECT_TRUE(near2(at(0, 0), {0, 0, 255}));
    // The last pixel of the target would stay black if the scaled quad fell short by one.
    EXPECT_TRUE(near2(at(1279, 959), {0, 0, 255}));
}

}  // namespace

namespace {

// Adds nothing to the fixture; it gives the cases below a suite name of their own.
class SkyPixels : public Pixels {};

// Stripes one texel wide, ten pixels per texel across the screen: Direct3D
// samples pixel i at u = i / 640, so pixel 5 hits texel 0's centre and pixel
// 10 falls exactly between texels 0 and 1.
TEST_P(SkyPixels, UnlitStripThroughAVertexBufferSamplesAtDirect3DPixelCentres) {
    IDirectDrawSurface7* t = nullptr;
    DWORD w = 64, h = 1;
    D3DX_SURFACEFORMAT f = D3DX_SF_R8G8B8;
    ASSERT_EQ(D3DXCreateTexture(dev, nullptr, &w, &h, &f, nullptr, &t, nullptr), 0);
    std::vector<DWORD> pic(64);
    // Even texels are white and odd ones black, so the last texel, 63, is black.
    for (int i = 0; i < 64; i++) pic[i] = i % 2 ? 0x000000 : 0xFFFFFF;
    // Filling level 0 is enough: ten pixels per texel is magnification, which samples no smaller
    // level.
    ASSERT_EQ(D3DXLoadTextureFromMemory(dev, t, 0, pic.data(), nullptr, D3DX_SF_X8R8G8B8,
                                        D3DX_DEFAULT, nullptr, D3DX_FT_LINEAR),
              0);
    // The fields are the structure's own size (four 4-byte members), the memory flags, the vertex
    // format and the number of vertices.
    D3DVERTEXBUFFERDESC d{16, D3DVBCAPS_SYSTEMMEMORY, D3DFVF_LVERTEX, 192};
    IDirect3DVertexBuffer7* sky = nullptr;
    ASSERT_EQ(d3d->CreateVertexBuffer(&d, &sky, 0), 0);
    void* p = nullptr;
    ASSERT_EQ(sky->Lock(DDLOCK_DISCARDCONTENTS, &p, nullptr), 0);
    // Starting past the beginning shows that the start vertex is honoured; a draw from vertex 0
    // would read vertices that were not written here.
    D3DLVERTEX* v = (D3DLVERTEX*)p + 4;  // drawn from start vertex 4
    v[0] = {-1, 1, 0.5f, 0, 0xFFFFFFFF, 0, 0, 0};
    v[1] = {1, 1, 0.5f, 0, 0xFFFFFFFF, 0, 1, 0};
    v[2] = {-1, -1, 0.5f, 0, 0xFFFFFFFF, 0, 0, 1};
    v[3] = {1, -1, 0.5f, 0, 0xFFFFFFFF, 0, 1, 1};
    sky->Unlock();
    // With identity for all three matrices the positions are clip coordinates already: -1 to 1
    // fills the viewport and z = 0.5 lies within the depth range.
    D3DXMATRIX id;
    D3DXMatrixIdentity(&id);
    dev->SetTransform(D3DTRANSFORMSTATE_WORLD, &id);
    dev->SetTransform(D3DTRANSFORMSTATE_VIEW, &id);
    dev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &id);
    dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_FALSE);
    dev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
    dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_LINEAR);
    dev->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTFP_POINT);
    dev->SetTexture(0, t);
    dev->DrawPrimitiveVB(D3DPT_TRIANGLESTRIP, sky, 4, 4, 0);
    dev->SetTexture(0, nullptr);
    grab();
    EXPECT_TRUE(near2(at(5, 100), {255, 255, 255}));
    EXPECT_TRUE(near2(at(15, 100), {0, 0, 0}));
    // Pixel 10 is at 10 / 640 x 64 = 1.0 texels, halfway between a white and a black centre.
    // Sampling half a pixel further on would give 1.05 texels and about 115, well outside the
    // tolerance.
    EXPECT_TRUE(near2(at(10, 100), {128, 128, 128}));
    // At u = 0 the filter mixes texel 0, white, with texel 63, black. Clamping at the edge would
    // give 255 instead.
    EXPECT_TRUE(near2(at(0, 100), {128, 128, 128}));  // wraps onto the last texel
    sky->Release();
    t->Release();
}

TEST_P(SkyPixels, TexturesWithoutAlphaReadAsOpaqueUnderTheDefaultAlphaStage) {
    IDirectDrawSurface7* t = solidTexture(0x00FF00);
    dev->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE);
    // The red ground is drawn before blending is turned on and the texture is bound, so it is
    // plain red.
    screenQuad(0, 0, 64, 64, 0xFFFF0000);
    dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev->SetTexture(0, t);
    // Vertex alpha 0x20, but stage 0 takes alpha from the texture: 1.0.
    screenQuad(0, 0, 64, 64, 0x20FFFFFF);
    grab();
    // Had the vertex alpha been used, 32/255 of green over red would show about (223, 32, 0).
    EXPECT_TRUE(near2(at(30, 30), {0, 255, 0}));
    t->Release();
}

}  // namespace

namespace {

// googletest uses the returned text in the test's name, so it must be unique within the suite and
// made of letters, digits and underscores.
std::string labelOf(const ::testing::TestParamInfo<const BackendChoice*>& i) {
    return backendLabel(i.param);
}
// Instantiation is per suite: deriving from Pixels does not bring its parameters along, so each
// derived fixture needs a line of its own for its cases to run.
INSTANTIATE_TEST_SUITE_P(Backends, Pixels, ::testing::ValuesIn(backendsHere(1)), labelOf);
INSTANTIATE_TEST_SUITE_P(Backends, ScaledPixels, ::testing::ValuesIn(backendsHere(1)), labelOf);
INSTANTIATE_TEST_SUITE_P(Backends, SkyPixels, ::testing::ValuesIn(backendsHere(1)), labelOf);

}  // namespace
