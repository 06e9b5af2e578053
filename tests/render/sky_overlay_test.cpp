// The sky cube and the logo overlay, call by call.
#include <bit>

#include <gtest/gtest.h>

#include "fixture.h"
#include "support/display_host.h"

namespace {

// Draws the sky cube and the logo overlay on a recording device and compares the logged calls with
// expected vertices, render states and texture bindings. The fixture opens the context and then
// gives the display host a clock that returns virtualNow, so a test picks the tick at which
// drawOverlay works out its level. A test clears the call log just before the draw under test,
// which keeps its own set-up calls out of the comparison. States are compared as pairs of state
// number and value, in the order they were set.
DWORD virtualNow = 0;
DWORD virtualClock(void*) { return virtualNow; }

class SkyOverlayTest : public ::testing::Test {
  protected:
    // If the context cannot be opened, the assertion returns before the clock is installed, and
    // the test body does not run.
    void SetUp() override {
        ASSERT_TRUE(openRenderContext(CONTEXT_RECORDING));
        changeDisplayHost([](DisplayHost& host) { host.tick = virtualClock; });
    }
    void TearDown() override {
        // Takes the test's clock out of the host again, so nothing after this test reads
        // virtualNow through it.
        changeDisplayHost([](DisplayHost& host) { host.tick = nullptr; });
        closeRenderContext();
    }
};

TEST_F(SkyOverlayTest, SkyWritesTheCubeAndRestoresItsStates) {
    // The bit patterns pin the exact floats: 0x3B000000 is 1/512 and 0x3F7F8000 is 511/512. On a
    // picture 256 texels wide that is half a texel in from either edge. The table entries are
    // compared with these bit for bit further down.
    const float L = std::bit_cast<float>(0x3B000000u), H = std::bit_cast<float>(0x3F7F8000u);
    EXPECT_FLOAT_EQ(L, 0.001953125f);
    EXPECT_FLOAT_EQ(H, 0.998046875f);
    struct V {
        int x, y, z;
        float u, v;
    };
    // Four corners to a face, in the order they are drawn: x = -1, y = -1, x = 1, y = 1, z = -1, z
    // = 1. The order within a face matters as much as the positions, because entry i is compared
    // with the i-th vertex of all draws strung together.
    const V table[24] = {
        {-1, 1, -1, L, L},  {-1, -1, -1, L, H}, {-1, 1, 1, H, L},  {-1, -1, 1, H, H},
        {-1, -1, -1, H, H}, {-1, -1, 1, L, H},  {1, -1, -1, H, L}, {1, -1, 1, L, L},
        {1, 1, 1, L, L},    {1, -1, 1, L, H},   {1, 1, -1, H, L},  {1, -1, -1, H, H},
        {1, 1, -1, L, L},   {1, 1, 1, H, L},    {-1, 1, -1, L, H}, {-1, 1, 1, H, H},
        {1, 1, -1, L, L},   {1, -1, -1, L, H},  {-1, 1, -1, H, L}, {-1, -1, -1, H, H},
        {-1, 1, 1, L, L},   {-1, -1, 1, L, H},  {1, 1, 1, H, L},   {1, -1, 1, H, H},
    };
    FixtureScene f;
    // The camera stands away from the origin, so the zero translation checked in the view matrix
    // below cannot come from the camera's own place.
    f.cameras.push_back(makeCamera(placement(5, 6, 7)));
    Scene* s = f.wire();
    Skybox sky{};  // every picture missing: faces draw untextured
    s->skybox = &sky;
    // Whatever was set before, the sky leaves the standing states.
    testTarget.device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CW);
    // Depth test and lighting start off and culling starts clockwise, each unlike what the sky
    // must leave behind, so states that were merely kept would show up.
    testTarget.device->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_FALSE);
    testTarget.device->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    clearCallLog(testTarget.device);
    drawSkybox(testTarget, s);

    // A reference to the device's own log, not a copy: the last part of this test clears the log
    // and reads the new, empty state through the same name.
    const std::vector<DeviceCall>& log = *callLog(testTarget.device);
    const std::vector<size_t> draws = callsNamed(log, "DrawPrimitiveVB");
    ASSERT_EQ(draws.size(), 6u);
    std::vector<D3DLVERTEX> all;
    for (size_t call : draws) {
        // 0x1E2 is D3DFVF_LVERTEX: position, a reserved field, diffuse, specular and one texture
        // coordinate pair. Together with the size check after it, this justifies reading the
        // logged bytes as D3DLVERTEX.
        EXPECT_EQ(log[call].fvf, 0x1E2u);
        ASSERT_EQ(log[call].vertices.size(), 4 * sizeof(D3DLVERTEX));
        const D3DLVERTEX* v = reinterpret_cast<const D3DLVERTEX*>(log[call].vertices.data());
        all.insert(all.end(), v, v + 4);
    }
    // Half the cube's edge: a table sign of -1 becomes -500.025. Positions are compared with float
    // tolerance, texture coordinates exactly.
    const float a = 500.025f;
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(all[size_t(i)].x, table[i].x * a);
        EXPECT_FLOAT_EQ(all[size_t(i)].y, table[i].y * a);
        EXPECT_FLOAT_EQ(all[size_t(i)].z, table[i].z * a);
        EXPECT_EQ(all[size_t(i)].tu, table[i].u);
        EXPECT_EQ(all[size_t(i)].tv, table[i].v);
        EXPECT_EQ(all[size_t(i)].color, 0xFFFFFFFFu);
    }
    const std::vector<std::pair<int, unsigned>> states = renderStatesSet(log, 0, log.size());
    // State 22 is the cull mode, 7 the depth test and 137 lighting. All three are switched off for
    // the cube, then set to counter-clockwise culling, depth on and lighting on. These are fixed
    // values, not the ones found before the draw.
    const std::vector<std::pair<int, unsigned>> expected = {{22, 1}, {7, 0}, {137, 0},
                                                            {22, 3}, {7, 1}, {137, 1}};
    EXPECT_EQ(states, expected);
    EXPECT_EQ(callsNamed(log, "SetTexture").size(), 12u);
    EXPECT_EQ(boundTexture(0), nullptr);
    // The sky's view keeps the eye at the centre.
    D3DMATRIX view;
    testTarget.device->GetTransform(D3DTRANSFORMSTATE_VIEW, &view);
    EXPECT_FLOAT_EQ(view._41, 0);
    EXPECT_FLOAT_EQ(view._42, 0);
    EXPECT_FLOAT_EQ(view._43, 0);

    // Without a sky nothing is touched.
    s->skybox = nullptr;
    // Clockwise again, because the sky above left counter-clockwise: if the call without a sky
    // still wrote its closing states, the cull mode would change.
    testTarget.device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CW);
    clearCallLog(testTarget.device);
    drawSkybox(testTarget, s);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(renderState(D3DRENDERSTATE_CULLMODE), D3DCULL_CW);
}

// Level and draw count over a pulse that rises for fadeFrames frames of 40 ms and falls for as
// long again. The expected levels fit 256 times the share of the rise or fall, capped at 255: 40
// ms into a 4000 ms fall gives 256 * 3960 / 4000 = 253.44, so 253. Two draws are expected where
// the pulse began no later than the current scene, one where it began within it.
TEST_F(SkyOverlayTest, OverlayLevelsAndForms) {
    const DWORD S = 100000;  // start of the current scene
    // A level of -1 means outside the pulse, with no draws at all; level 0 is still inside it and
    // is drawn here. In the wrapped row the tick passes zero to 488, yet now minus fadeStart in
    // unsigned arithmetic is still 1000, the peak.
    struct Case {
        const char* name;
        int fadeFrames;
        DWORD fadeStart, sceneStart, now;
        int draws;
        int level;
    } cases[] = {
        {"opening logo, first frame", 100, S - 4000, S, S + 40, 2, 253},
        {"opening logo, last level", 100, S - 4000, S, S + 4000, 2, 0},
        {"opening logo, gone", 100, S - 4000, S, S + 4001, 0, -1},
        {"rising, before the pulse", 25, S + 9000, S, S + 8999, 0, -1},
        {"rising, start", 25, S + 9000, S, S + 9000, 1, 0},
        {"rising, halfway", 25, S + 9000, S, S + 9500, 1, 128},
        {"peak - 1", 25, S + 9000, S, S + 9999, 1, 255},
        {"peak", 25, S + 9000, S, S + 10000, 1, 255},
        {"peak + 1", 25, S + 9000, S, S + 10001, 1, 255},
        {"falling in the next scene", 25, S + 9000, S + 10000, S + 10500, 2, 128},
        {"pulse began with the scene", 25, S, S, S + 500, 2, 128},
        {"tick counter wrapped", 25, 0xFFFFFE00u, 0xFFFFFC00u, 0xFFFFFE00u + 1000u, 1, 255},
    };
    // The logo is the texture given, bound for the draws and unbound after.
    DWORD side = 4;
    D3DX_SURFACEFORMAT format = D3DX_SF_R5G6B5;
    IDirectDrawSurface7* logo = nullptr;
    ASSERT_GE(D3DXCreateTexture(testTarget.device, nullptr, &side, &side, &format, nullptr, &logo,
                                nullptr),
              0);
    OverlayPulse pulse{};
    // The literal form: every draw, level 0 too.
    setLiteralDrawOrder(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pulse.fadeFrames = c.fadeFrames;
        pulse.fadeStartTick = c.fadeStart;
        pulse.sceneStartTick = c.sceneStart;
        // drawOverlay is given no time, so the clock must show the same tick that is passed to
        // overlayLevel.
        virtualNow = c.now;
        EXPECT_EQ(overlayLevel(c.now, pulse), c.level);
        clearCallLog(testTarget.device);
        drawOverlay(testTarget, logo, pulse);
        const std::vector<DeviceCall>& log = *callLog(testTarget.device);
        const std::vector<size_t> draws = callsNamed(log, "DrawPrimitive");
        ASSERT_EQ(draws.size(), size_t(c.draws));
        // Outside the pulse even the states and the texture must stay untouched. The continue also
        // keeps draws.front() below from being called on an empty list.
        if (c.draws == 0) {
            EXPECT_TRUE(log.empty());
            continue;
        }
        for (size_t call : draws) {
            EXPECT_EQ(log[call].fvf, 0x1C4u);
            ASSERT_EQ(log[call].vertices.size(), 4 * sizeof(D3DTLVERTEX));
            const D3DTLVERTEX* v = reinterpret_cast<const D3DTLVERTEX*>(log[call].vertices.data());
            // The multiplication copies the level into alpha, red, green and blue alike: 128
            // becomes 0x80808080.
            EXPECT_EQ(v[0].color, DWORD(c.level) * 0x01010101u);
            EXPECT_EQ(v[3].color, DWORD(c.level) * 0x01010101u);
            EXPECT_FLOAT_EQ(v[3].sx, 640);
            EXPECT_FLOAT_EQ(v[3].sy, 480);
            EXPECT_FLOAT_EQ(v[3].tu, 1);
            EXPECT_FLOAT_EQ(v[3].tv, 1);
            EXPECT_FLOAT_EQ(v[0].rhw, 1);
            EXPECT_FLOAT_EQ(v[0].sz, 0);
        }
        // State 19 is the source blend and 20 the destination blend. The single draw uses source
        // alpha against inverse source alpha, an ordinary cross-fade.
        const std::vector<std::pair<int, unsigned>> one = {{137, 0}, {7, 0},   {20, 6},
                                                           {19, 5},  {137, 1}, {7, 1}};
        // The first draw only darkens what is there, by the inverse source colour with a source
        // factor of zero; the second adds the picture, weighted by its alpha. Swapping them would
        // darken the picture just added.
        const std::vector<std::pair<int, unsigned>> two = {{137, 0}, {7, 0},  {20, 4},  {19, 1},
                                                           {20, 2},  {19, 5}, {137, 1}, {7, 1}};
        EXPECT_EQ(renderStatesSet(log, 0, log.size()), c.draws == 1 ? one : two);
        const std::vector<size_t> binds = callsNamed(log, "SetTexture");
        ASSERT_EQ(binds.size(), 2u);
        EXPECT_LT(binds[0], draws.front());
        EXPECT_NE(toText(log[binds[0]]).find("tex#"), std::string::npos) << toText(log[binds[0]]);
        EXPECT_NE(toText(log[binds[1]]).find("null"), std::string::npos) << toText(log[binds[1]]);
        EXPECT_EQ(boundTexture(0), nullptr);
    }
    // Back to the default order, which the next test relies on without setting it.
    setLiteralDrawOrder(0);
    logo->Release();
}

// By default, level 0 leaves out the draws that change no pixel: both of the
// two-draw form, and the one draw when the source alpha is the vertex's.
// The states are set as in the literal form.
TEST_F(SkyOverlayTest, LevelZeroLeavesOutDrawsThatChangeNothing) {
    const DWORD S = 100000;
    // Only the number of calls is compared here. Six states are expected in every row, also for
    // the two-draw pulses, which set eight in the literal order.
    struct Case {
        const char* name;
        int fadeFrames;
        DWORD fadeStart, sceneStart, now;
        bool alphaFromVertex;
        int draws, states;
    } cases[] = {
        {"two-draw form, level 0", 100, S - 4000, S, S + 4000, false, 0, 6},
        {"one-draw form, level 0, alpha from the picture", 25, S + 9000, S, S + 9000, false, 1, 6},
        {"one-draw form, level 0, alpha from the vertex", 25, S + 9000, S, S + 9000, true, 0, 6},
        {"one-draw form, level 128", 25, S + 9000, S, S + 9500, true, 1, 6},
        {"two-draw form as one draw, level 128", 25, S, S, S + 500, true, 1, 6},
    };
    DWORD side = 4;
    D3DX_SURFACEFORMAT format = D3DX_SF_R5G6B5;
    IDirectDrawSurface7* logo = nullptr;
    ASSERT_GE(D3DXCreateTexture(testTarget.device, nullptr, &side, &side, &format, nullptr, &logo,
                                nullptr),
              0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With alpha taken from the vertex, level 0 gives a source alpha of 0, so the blend is
        // source * 0 + destination * 1 and the draw can be left out. Alpha from the picture may be
        // above 0 at any level, so that draw has to stay.
        testTarget.device->SetTextureStageState(0, D3DTSS_ALPHAARG1,
                                                c.alphaFromVertex ? D3DTA_DIFFUSE : D3DTA_TEXTURE);
        const OverlayPulse pulse{c.fadeFrames, c.fadeStart, c.sceneStart};
        virtualNow = c.now;
        clearCallLog(testTarget.device);
        drawOverlay(testTarget, logo, pulse);
        const std::vector<DeviceCall>& log = *callLog(testTarget.device);
        EXPECT_EQ(callsNamed(log, "DrawPrimitive").size(), size_t(c.draws));
        EXPECT_EQ(renderStatesSet(log, 0, log.size()).size(), size_t(c.states));
    }
    // Restores the stage's alpha source after the last row, which took it from the vertex.
    testTarget.device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    logo->Release();
}

// The clock stands exactly on the start tick, the one moment that could count as inside a pulse of
// zero frames. The level must still be -1, as there is no length to divide the elapsed time by,
// and the null logo must not reach the device.
TEST_F(SkyOverlayTest, PulseOfNoLengthDrawsNothing) {
    OverlayPulse pulse{};
    IDirectDrawSurface7* logo = nullptr;
    pulse.fadeFrames = 0;
    pulse.fadeStartTick = 5000;
    virtualNow = 5000;
    EXPECT_EQ(overlayLevel(5000, pulse), -1);
    clearCallLog(testTarget.device);
    drawOverlay(testTarget, logo, pulse);
    EXPECT_TRUE(callLog(testTarget.device)->empty());
}

// Null names leave null faces without making the load fail, which is the untextured case the first
// test draws. The scene gets the same pointer that is returned, and the caller deletes it.
TEST_F(SkyOverlayTest, LoadSkyboxSetsTheSceneAndKeepsMissingPicturesNull) {
    FixtureScene f;
    Scene* s = f.wire();
    const char* names[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    Skybox* sky = loadSkybox(s, 1, names);
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(s->skybox, sky);
    for (IDirectDrawSurface7* face : sky->faces) EXPECT_EQ(face, nullptr);
    delete sky;
}

}  // namespace
