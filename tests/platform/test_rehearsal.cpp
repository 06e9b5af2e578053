// Rehearsals: what is drawn between beginDeviceRehearsal and its end must
// leave no trace, neither in the target's pixels nor in the state the next
// draws inherit, with the state cache on and off.
#include <cstring>
#include <string>

#include "gfx_fixture.h"
#include "support/display_host.h"

namespace {

// Checks that a rehearsal leaves no trace, by two routes. One test draws the same scene with and
// without a rehearsal in the middle and compares the pictures; others read the states back one by
// one, or the call log. The fixture runs each parameterised test with the state cache default at 1
// and at 0. The helpers rely on order: firstDraws sets the states, rehearsedDraws upsets them
// between begin and end, and laterDraws then draws with what it inherits.
class Rehearsal : public OffscreenDevice, public ::testing::WithParamInterface<int> {
  protected:
    void SetUp() override {
        setStateCacheDefault(GetParam());
        OffscreenDevice::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so without this check
        // the textures would be made on a device that may not exist.
        if (HasFatalFailure()) return;
        red = solidTexture(0xC03020);
        blue = solidTexture(0x2040E0);
    }
    // GoogleTest calls TearDown even after a fatal failure in SetUp, hence the null checks. The
    // textures go before the base takes the device down, and the default returns to 1 for the
    // tests that follow.
    void TearDown() override {
        if (red) red->Release();
        if (blue) blue->Release();
        OffscreenDevice::TearDown();
        setStateCacheDefault(1);
    }

    // Sets every state the later draws rely on, then draws a blended,
    // textured quad and a lit mesh.
    void firstDraws() {
        D3DCOLOR black = 0;
        ctx->SetClearColor(black);
        ctx->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
        dev->SetRenderState(D3DRENDERSTATE_ZENABLE, TRUE);
        dev->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, TRUE);
        dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
        dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
        dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
        dev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        dev->SetTexture(0, red);
        // Alpha 0x80 lays the red texture at about half strength over black: red 0xC0 (192)
        // becomes about 96. The quad also writes depth 0.5, which laterDraws depends on.
        screenQuad(0, 0, 320, 240, 0x80FFFFFF, 0.5f);

        // Nothing is drawn from here on. Camera, light and material are only set, and first used
        // by the mesh in laterDraws, so they have to survive a rehearsal in between.
        dev->SetRenderState(D3DRENDERSTATE_LIGHTING, TRUE);
        standardCamera();
        D3DLIGHT7 light{};
        light.dltType = D3DLIGHT_DIRECTIONAL;
        light.dcvDiffuse = {0.9f, 0.6f, 0.3f, 1.0f};
        light.dvDirection = {0.0f, 0.0f, -1.0f};
        light.dvRange = D3DLIGHT_RANGE_MAX;
        dev->SetLight(0, &light);
        dev->LightEnable(0, TRUE);
        D3DMATERIAL7 material{};
        material.dcvDiffuse = {1.0f, 1.0f, 1.0f, 0.5f};
        dev->SetMaterial(&material);
    }

    // Draws that change nothing: they inherit what firstDraws left.
    void laterDraws() {
        meshQuad(-4.0f);
        dev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
        // Overlaps the first quad at x 200 to 320, y 100 to 240. There 0.9 fails against the
        // stored 0.5, so a depth buffer left cleared by the rehearsal would show in the picture.
        screenQuad(200, 100, 600, 400, 0x60FFFFFF, 0.9f);
    }

    // Every state the rehearsal can reach, changed, and drawn with.
    void rehearsedDraws() {
        D3DCOLOR green = 0xFF00FF00;
        ctx->SetClearColor(green);
        ctx->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
        dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);
        dev->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, FALSE);
        dev->SetRenderState(D3DRENDERSTATE_ZFUNC, D3DCMP_ALWAYS);
        dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
        dev->SetRenderState(D3DRENDERSTATE_TEXTUREFACTOR, 0xFF102030);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
        dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDFACTORALPHA);
        dev->SetTexture(0, blue);
        dev->SetTexture(1, red);
        D3DXMATRIX m;
        D3DXMatrixTranslation(&m, 0.5f, 0.0f, 1.0f);
        dev->SetTransform(D3DTRANSFORMSTATE_WORLD, &m);
        D3DLIGHT7 light{};
        light.dltType = D3DLIGHT_POINT;
        light.dcvDiffuse = {0.1f, 1.0f, 0.1f, 1.0f};
        light.dvRange = 50.0f;
        light.dvAttenuation0 = 1.0f;
        dev->SetLight(0, &light);
        // firstDraws sets up light 0 only. Were light 3 to stay enabled, it would add its green to
        // the later mesh.
        dev->SetLight(3, &light);
        dev->LightEnable(3, TRUE);
        D3DMATERIAL7 material{};
        material.dcvDiffuse = {0.2f, 0.2f, 0.2f, 1.0f};
        dev->SetMaterial(&material);
        dev->SetRenderState(D3DRENDERSTATE_LIGHTING, TRUE);
        meshQuad(-3.0f);
        // Ends with lighting off where firstDraws left it on, so a missing restore is visible in
        // the state check.
        dev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
        screenQuad(0, 0, 640, 480, 0xFFFFFFFF, 0.0f);
    }

    // Returns a copy, because the next grab overwrites frame and the first picture is still needed
    // for the comparison.
    std::vector<unsigned char> picture() {
        grab();
        return frame;
    }

    IDirectDrawSurface7* red = nullptr;
    IDirectDrawSurface7* blue = nullptr;
};

INSTANTIATE_TEST_SUITE_P(CacheOnAndOff, Rehearsal, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return std::string(i.param ? "CacheOn" : "CacheOff");
                         });

TEST_P(Rehearsal, LeavesThePictureAndTheInheritedStateAsWithoutIt) {
    firstDraws();
    laterDraws();
    const std::vector<unsigned char> without = picture();

    // Starts again from the same clear and states, so the rehearsal is the only difference between
    // the two runs.
    firstDraws();
    ASSERT_EQ(beginDeviceRehearsal(dev), 1);
    rehearsedDraws();
    endDeviceRehearsal(dev);
    laterDraws();
    const std::vector<unsigned char> with = picture();

    // Fatal, since the loop below indexes both pictures by the size of one.
    ASSERT_EQ(with.size(), without.size());
    size_t differing = 0;
    for (size_t i = 0; i < with.size(); i++) differing += with[i] != without[i];
    EXPECT_EQ(differing, 0u) << "bytes that differ after a rehearsal";
    // The scene really drew something (the comparison is not of two blanks).
    EXPECT_NE(at(100, 100).r, 0);
}

TEST_P(Rehearsal, PutsEveryStateBack) {
    firstDraws();
    D3DXMATRIX worldBefore;
    dev->GetTransform(D3DTRANSFORMSTATE_WORLD, &worldBefore);
    ASSERT_EQ(beginDeviceRehearsal(dev), 1);
    // Not nested: a second begin does nothing.
    EXPECT_EQ(beginDeviceRehearsal(dev), 0);
    // The refused second begin leaves the first rehearsal open, so a single end closes it.
    rehearsedDraws();
    endDeviceRehearsal(dev);

    // Each value differs from the one rehearsedDraws set last. Depth function, cull mode and
    // texture factor are not set in firstDraws, so the device's defaults are expected for them.
    const struct {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } states[] = {
        {D3DRENDERSTATE_ALPHABLENDENABLE, TRUE},  {D3DRENDERSTATE_ZWRITEENABLE, TRUE},
        {D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL}, {D3DRENDERSTATE_CULLMODE, D3DCULL_CCW},
        {D3DRENDERSTATE_LIGHTING, TRUE},          {D3DRENDERSTATE_TEXTUREFACTOR, 0xFFFFFFFF}};
    for (const auto& s : states) {
        DWORD v = 0;
        dev->GetRenderState(s.state, &v);
        EXPECT_EQ(v, s.value) << "render state " << s.state;
    }
    DWORD op = 0;
    dev->GetTextureStageState(0, D3DTSS_COLOROP, &op);
    EXPECT_EQ(op, (DWORD)D3DTOP_MODULATE);
    dev->GetTextureStageState(1, D3DTSS_COLOROP, &op);
    EXPECT_EQ(op, (DWORD)D3DTOP_DISABLE);
    IDirectDrawSurface7* bound[2] = {nullptr, nullptr};
    dev->GetTexture(0, &bound[0]);
    dev->GetTexture(1, &bound[1]);
    EXPECT_EQ(bound[0], red);
    EXPECT_EQ(bound[1], nullptr);
    // GetTexture adds a reference to the surface it returns.
    for (IDirectDrawSurface7* t : bound)
        if (t) t->Release();
    D3DXMATRIX world;
    dev->GetTransform(D3DTRANSFORMSTATE_WORLD, &world);
    EXPECT_EQ(std::memcmp(&world, &worldBefore, sizeof world), 0);
    D3DLIGHT7 light{};
    ASSERT_EQ(dev->GetLight(0, &light), D3D_OK);
    EXPECT_EQ(light.dltType, D3DLIGHT_DIRECTIONAL);
    D3DMATERIAL7 material{};
    dev->GetMaterial(&material);
    EXPECT_EQ(material.dcvDiffuse.a, 0.5f);
}

TEST_P(Rehearsal, IsNotInTheCallLog) {
    setCallLogging(dev, 1);
    // Drops whatever was logged earlier, so the log holds only calls made from here on.
    clearCallLog(dev);
    ASSERT_EQ(beginDeviceRehearsal(dev), 1);
    rehearsedDraws();
    endDeviceRehearsal(dev);
    EXPECT_TRUE(callLog(dev)->empty());
    // One ordinary call must give exactly one entry, which shows that logging works again after
    // the end and that the empty log was no accident.
    dev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    EXPECT_EQ(callLog(dev)->size(), 1u);
    setCallLogging(dev, 0);
}

TEST(RehearsalWithoutGL, ARecordingContextHasNothingToPrepare) {
    // The mode is chosen before the context is created, so that the context only records.
    changeDisplayHost([&](DisplayHost& host) { host.mode = CONTEXT_RECORDING; });
    ASSERT_EQ(D3DXInitialize(), 0);
    ID3DXContext* ctx = nullptr;
    ASSERT_GE(D3DXCreateContextEx(D3DX_HWLEVEL_RASTER, D3DX_CONTEXT_FULLSCREEN, nullptr, nullptr,
                                  24, 0, 32, 0, 2, 640, 480, D3DX_DEFAULT, &ctx),
              0);
    IDirect3DDevice7* dev = ctx->GetD3DDevice();
    EXPECT_EQ(beginDeviceRehearsal(dev), 0);
    endDeviceRehearsal(dev);  // harmless without a begin
    EXPECT_EQ(beginDeviceRehearsal(nullptr), 0);
    dev->Release();
    ctx->Release();
    resetDisplayHost();
    D3DXUninitialize();
}

}  // namespace
