// The recording context (no GPU): device choice and creation failures, the
// call log, vertex buffers, state read-back, and CPU transform and lighting
// checked vertex by vertex.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "platform/backends/backend.h"
#include "platform/device/call_log.h"
#include "platform/device/controls.h"
#include "platform/device/testing.h"
#include "support/display_host.h"

namespace {

// Drives the recording context through the D3DX and Direct3D 7 calls and checks what it refuses,
// logs, stores and computes without a GPU. Tests that need a long-lived device call create(), then
// make device calls and read the outcome from callLog(dev), lastTransformedVertices(dev) or the
// Get calls; the others make contexts of their own and release them on the spot. The device list,
// the failure count and the display host are set through free functions and outlive a fixture, so
// each TearDown puts them back for the next test.
class Recording : public ::testing::Test {
  protected:
    // A failed ASSERT here makes GoogleTest skip the test body, but TearDown still runs.
    void SetUp() override {
        changeDisplayHost([&](DisplayHost& host) { host.mode = CONTEXT_RECORDING; });
        ASSERT_EQ(D3DXInitialize(), 0);
    }
    // A pointer is null where a test never called create() or has already released it. The
    // interfaces go before D3DXUninitialize. The device list must be reset because one test ends
    // with it at zero devices, which would leave the next test nothing to create on.
    void TearDown() override {
        if (ctx) ctx->Release();
        if (d3d) d3d->Release();
        if (dev) dev->Release();
        setTestDevices(nullptr, -1);
        setContextCreateFailures(0);
        resetDisplayHost();
        D3DXUninitialize();
    }
    // Leaves dev and d3d holding the only two references to the context, which the last test
    // counts down. The accessor order matters too: the log test expects GetD3DDevice as entry 1
    // and GetD3D as entry 2.
    void create() {
        ASSERT_GE(D3DXCreateContextEx(D3DX_HWLEVEL_RASTER, D3DX_CONTEXT_FULLSCREEN, nullptr,
                                      nullptr, 24, 0, 32, 0, 2, 640, 480, D3DX_DEFAULT, &ctx),
                  0);
        dev = ctx->GetD3DDevice();
        d3d = ctx->GetD3D();
        ctx->Release();  // the accessors' references keep it
        ctx = nullptr;
    }
    ID3DXContext* ctx = nullptr;
    IDirect3DDevice7* dev = nullptr;
    IDirect3D7* d3d = nullptr;
};

TEST_F(Recording, DeviceListDescriptionsAndChoice) {
    const char* names[] = {"first card", "second card", "third card"};
    setTestDevices(names, 3);
    ASSERT_EQ(D3DXGetDeviceCount(), 3u);
    D3DX_DEVICEDESC d;
    ASSERT_EQ(D3DXGetDeviceDescription(2, &d), 0);
    EXPECT_STREQ(d.driverDesc, "third card");
    EXPECT_EQ(d.deviceIndex, 2u);
    // Indices run from 0 to count - 1, so with three devices 3 is the first one refused.
    EXPECT_LT(D3DXGetDeviceDescription(3, &d), 0);
    // Index 0 is valid here, so the refusal can only come from the null description pointer.
    EXPECT_LT(D3DXGetDeviceDescription(0, nullptr), 0);
    ID3DXContext* c = nullptr;
    EXPECT_LT(D3DXCreateContext(3, 1, nullptr, 640, 480, &c), 0);
    EXPECT_EQ(c, nullptr);
    ASSERT_GE(D3DXCreateContext(2, 1, nullptr, 640, 480, &c), 0);
    c->Release();
    // No device at all: even the hardware-rasterising request fails.
    setTestDevices(names, 0);
    EXPECT_LT(D3DXCreateContext(D3DX_HWLEVEL_RASTER, 1, nullptr, 640, 480, &c), 0);
}

// Sets no test devices, so the list comes from the enumeration itself; this relies on earlier
// tests having reset theirs.
TEST_F(Recording, RealEnumerationOffersOneRecordingDevice) {
    ASSERT_EQ(D3DXGetDeviceCount(), 1u);
    D3DX_DEVICEDESC d;
    ASSERT_EQ(D3DXGetDeviceDescription(0, &d), 0);
    EXPECT_GT(strlen(d.driverDesc), 0u);
}

TEST_F(Recording, CreationFailuresAndUnsupportedModes) {
    ID3DXContext* c = nullptr;
    // Arms a single failure: the next creation uses it up, and the one after must succeed, which
    // shows that the count runs down and that the refusal leaves nothing broken.
    setContextCreateFailures(1);
    EXPECT_LT(D3DXCreateContextEx(D3DX_HWLEVEL_RASTER, 1, nullptr, nullptr, 24, 0, 32, 0, 2, 640,
                                  480, D3DX_DEFAULT, &c),
              0);
    ASSERT_GE(D3DXCreateContext(D3DX_HWLEVEL_RASTER, 1, nullptr, 640, 480, &c), 0);
    c->Release();
    // Each row is the accepted set-up 24, 0, 32, 0, 2 with one value changed (colour 12, alpha 3,
    // depth 20, stencil 4, buffers 9), so a refusal can be put down to that value.
    struct Case {
        DWORD colour, alpha, depth, stencil, buffers;
    } bad[] = {{12, 0, 32, 0, 2},
               {24, 3, 32, 0, 2},
               {24, 0, 20, 0, 2},
               {24, 0, 32, 4, 2},
               {24, 0, 32, 0, 9}};
    for (const Case& b : bad) {
        EXPECT_LT(D3DXCreateContextEx(D3DX_HWLEVEL_RASTER, 1, nullptr, nullptr, b.colour, b.alpha,
                                      b.depth, b.stencil, b.buffers, 640, 480, D3DX_DEFAULT, &c),
                  0);
    }
    EXPECT_LT(D3DXCreateContext(D3DX_HWLEVEL_RASTER, 1, nullptr, 640, 480, nullptr), 0);
}

// A value that is no context mode gets no back end at all: every way of
// making a context refuses it and says why, instead of recording quietly on
// the null back end; the modes themselves still work afterwards.
TEST_F(Recording, AModeWithoutABackEndIsRefusedWithAMessage) {
    for (int i = 0; i < CONTEXT_MODE_COUNT; i++)
        EXPECT_NE(backendFor((ContextMode)i), nullptr) << "mode " << i;
    // The first value past the modes, one below them and one far past them, so a check of the
    // upper bound alone would not do.
    const ContextMode unknown[] = {CONTEXT_MODE_COUNT, (ContextMode)-1, (ContextMode)99};
    for (ContextMode mode : unknown) {
        EXPECT_EQ(backendFor(mode), nullptr);
        // Changed after D3DXInitialize has run, so the calls below must look at the mode when they
        // are made, not keep the one from SetUp.
        changeDisplayHost([&](DisplayHost& host) { host.mode = mode; });
        EXPECT_EQ(D3DXGetDeviceCount(), 0u) << "mode " << (int)mode;
        ID3DXContext* c = nullptr;
        ::testing::internal::CaptureStderr();
        // Three routes to a context: the hardware-rasterising request, an explicit device index,
        // and the mode passed directly.
        EXPECT_LT(D3DXCreateContext(D3DX_HWLEVEL_RASTER, 1, nullptr, 640, 480, &c), 0);
        EXPECT_LT(D3DXCreateContext(0, 1, nullptr, 640, 480, &c), 0);
        EXPECT_LT(createContextInMode(mode, 640, 480, &c), 0);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(c, nullptr);
        const std::string line =
            "gfx: no back end for context mode " + std::to_string((int)mode) + "\n";
        // One line per refusal and nothing else on stderr. The device count was asked before the
        // capture began, so output from it would not be seen here.
        EXPECT_EQ(said, line + line + line);
    }
    changeDisplayHost([&](DisplayHost& host) { host.mode = CONTEXT_RECORDING; });
    ID3DXContext* c = nullptr;
    ASSERT_GE(D3DXCreateContext(D3DX_HWLEVEL_RASTER, 1, nullptr, 640, 480, &c), 0);
    c->Release();
}

TEST_F(Recording, CallsAreLoggedInOrderWithTheirArguments) {
    create();
    // A reference to the device's own log, not a copy: clearCallLog empties it in place, so the
    // size of 7 checked later counts only the calls made after the clear.
    std::vector<DeviceCall>& log = *callLog(dev);
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0].op, DeviceOp::D3DXCreateContextEx);
    // Nine of the twelve arguments are recorded; the two null handles and the D3DX_DEFAULT flag
    // are left out.
    EXPECT_EQ(log[0].argCount, 9);
    EXPECT_EQ(log[0].args[0], 0u);  // the device the hardware-rasterising request took
    EXPECT_EQ(log[0].args[2], 24u);
    EXPECT_EQ(log[0].args[4], 32u);
    EXPECT_EQ(toText(log[0]), "D3DXCreateContextEx(0, 0x1, 24, 0, 32, 0, 2, 640, 480)");
    EXPECT_EQ(log[1].op, DeviceOp::GetD3DDevice);
    EXPECT_EQ(toText(log[1]), "GetD3DDevice()");
    EXPECT_EQ(toText(log[2]), "GetD3D()");
    clearCallLog(dev);
    dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CCW);
    dev->SetRenderState(D3DRENDERSTATE_TEXTUREFACTOR, 0x7F7F7F7F);
    dev->SetTextureStageState(1, D3DTSS_MIPFILTER, D3DTFP_POINT);
    dev->SetTexture(0, nullptr);
    dev->LightEnable(2, TRUE);
    dev->BeginScene();
    dev->EndScene();
    const char* want[] = {"SetRenderState(CULLMODE, 3)",
                          "SetRenderState(TEXTUREFACTOR, 0x7F7F7F7F)",
                          "SetTextureStageState(1, MIPFILTER, 2)",
                          "SetTexture(0, null)",
                          "LightEnable(2, 1)",
                          "BeginScene()",
                          "EndScene()"};
    // An ASSERT, because the loop below would index past the end of a shorter log.
    ASSERT_EQ(log.size(), 7u);
    for (int i = 0; i < 7; i++) EXPECT_EQ(toText(log[i]), want[i]);
    EXPECT_EQ(log[1].op, DeviceOp::SetRenderState);
    EXPECT_EQ(log[1].argCount, 2);
    EXPECT_EQ(log[1].args[0], (DWORD)D3DRENDERSTATE_TEXTUREFACTOR);
    EXPECT_EQ(log[1].args[1], 0x7F7F7F7Fu);
    EXPECT_EQ(log[3].args[1], 0u);  // no texture
}

// The text names what each call sets; a value the device has no name for
// (a caller's mistake) stays readable as its number, and the arguments
// recorded stay the numbers passed.
TEST_F(Recording, TextNamesStatesAndTypesAndKeepsUnknownOnesAsNumbers) {
    create();
    D3DMATRIX m{};
    for (int i = 0; i < 4; i++) m.m[i][i] = 1;
    D3DLIGHT7 light{};
    light.dltType = D3DLIGHT_SPOT;
    D3DTLVERTEX quad[4]{};
    clearCallLog(dev);
    // Entries left out of firstArgs are 0, and an entry is compared only if the call recorded that
    // many arguments.
    struct Case {
        std::function<void()> call;
        const char* text;
        DWORD firstArgs[3];
    };
    const Case cases[] = {
        {[&] { dev->SetRenderState(D3DRENDERSTATE_ZENABLE, 1); },
         "SetRenderState(ZENABLE, 1)",
         {7, 1}},
        {[&] { dev->SetRenderState(D3DRENDERSTATE_AMBIENT, 0x00102030); },
         "SetRenderState(AMBIENT, 0x00102030)",
         {139, 0x00102030}},
        {[&] { dev->SetRenderState((D3DRENDERSTATETYPE)9, 2); }, "SetRenderState(9, 2)", {9, 2}},
        {[&] { dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE); },
         "SetTextureStageState(0, COLOROP, 4)",
         {0, 1, 4}},
        {[&] { dev->SetTextureStageState(1, (D3DTEXTURESTAGESTATETYPE)31, 5); },
         "SetTextureStageState(1, 31, 5)",
         {1, 31, 5}},
        {[&] { dev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &m); },
         "SetTransform(PROJECTION, [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1])",
         {3}},
        {[&] { dev->SetTransform((D3DTRANSFORMSTATETYPE)7, &m); },
         "SetTransform(7, [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1])",
         {7}},
        {[&] { dev->GetTransform(D3DTRANSFORMSTATE_WORLD, &m); }, "GetTransform(WORLD)", {1}},
        {[&] { dev->DrawPrimitive(D3DPT_TRIANGLEFAN, D3DFVF_TLVERTEX, quad, 4, 0); },
         "DrawPrimitive(TRIANGLEFAN, 0x1C4, 4, 0)",
         {6, 0x1C4, 4}},
        {[&] { dev->DrawPrimitive((D3DPRIMITIVETYPE)0, D3DFVF_TLVERTEX, quad, 4, 0); },
         "DrawPrimitive(0, 0x1C4, 4, 0)",
         {0, 0x1C4, 4}},
    };
    for (const Case& c : cases) {
        // Each call must add exactly one entry, including those with values the device does not
        // know and those that only read state.
        const size_t before = callLog(dev)->size();
        c.call();
        ASSERT_EQ(callLog(dev)->size(), before + 1) << c.text;
        const DeviceCall& got = callLog(dev)->back();
        EXPECT_EQ(toText(got), c.text);
        for (int i = 0; i < 3 && i < got.argCount; i++)
            EXPECT_EQ(got.args[i], c.firstArgs[i]) << c.text;
    }
    dev->SetLight(1, &light);
    const std::string lightText = toText(callLog(dev)->back());
    // rfind from position 0 is a starts-with test; the rest of the light's text is left open.
    EXPECT_EQ(lightText.rfind("SetLight(1, type=SPOT diffuse=", 0), 0u) << lightText;
    // The entry keeps the whole light structure beside its plain arguments.
    EXPECT_EQ(callLog(dev)->back().light.dltType, D3DLIGHT_SPOT);
}

TEST_F(Recording, VertexBuffersLockWholeAndDrawsKeepTheirData) {
    create();
    IDirect3DVertexBuffer7* vb = nullptr;
    // Format 0x212 is a position, a normal and two texture coordinate sets: 3 + 3 + 4 floats, or
    // 40 bytes a vertex.
    D3DVERTEXBUFFERDESC d{16, D3DVBCAPS_SYSTEMMEMORY, 0x212, 50000};
    ASSERT_EQ(d3d->CreateVertexBuffer(&d, &vb, 0), 0);
    void* p = nullptr;
    DWORD size = 0;
    ASSERT_EQ(vb->Lock(DDLOCK_DISCARDCONTENTS, &p, &size), 0);
    EXPECT_EQ(size, 40u * 50000u);
    void* again = nullptr;
    // A buffer that is already locked cannot be locked again.
    EXPECT_LT(vb->Lock(DDLOCK_DISCARDCONTENTS, &again, nullptr), 0);
    float* f = (float*)p;
    // Thirty floats fill exactly the three vertices drawn below.
    for (int i = 0; i < 30; i++) f[i] = (float)i;
    WORD idx[3] = {0, 1, 2};
    EXPECT_LT(dev->DrawIndexedPrimitiveVB(D3DPT_TRIANGLELIST, vb, 0, 3, idx, 3, 0), 0);  // locked
    vb->Unlock();
    clearCallLog(dev);
    ASSERT_EQ(dev->DrawIndexedPrimitiveVB(D3DPT_TRIANGLELIST, vb, 0, 3, idx, 3, 0), 0);
    // Refers into the log, so it is used up before the next draw, which could move the entries.
    const DeviceCall& call = callLog(dev)->back();
    EXPECT_EQ(call.op, DeviceOp::DrawIndexedPrimitiveVB);
    // The log identifies a buffer by its serial number, which stays readable in the text as vb#n.
    EXPECT_EQ(call.args[1], (DWORD)vb->serial);
    EXPECT_EQ(toText(call), "DrawIndexedPrimitiveVB(TRIANGLELIST, vb#" +
                                std::to_string(vb->serial) + ", 0, 3, 3, 0)");
    // Only the drawn range is kept: 3 vertices x 40 bytes, not the 2,000,000 bytes of the whole
    // buffer.
    ASSERT_EQ(call.vertices.size(), 120u);
    EXPECT_EQ(memcmp(call.vertices.data(), p, 120), 0);
    EXPECT_EQ(call.indices, std::vector<WORD>({0, 1, 2}));
    // An index past the vertex range and a range past the buffer are refused.
    WORD bad[3] = {0, 1, 3};
    EXPECT_LT(dev->DrawIndexedPrimitiveVB(D3DPT_TRIANGLELIST, vb, 0, 3, bad, 3, 0), 0);
    // Vertex 49999 exists, but 49999 + 4 = 50003 passes the 50000 in the buffer.
    EXPECT_LT(dev->DrawPrimitiveVB(D3DPT_TRIANGLESTRIP, vb, 49999, 4, 0), 0);
    // Descriptions the device cannot read are refused.
    D3DVERTEXBUFFERDESC wrong{12, 0x800, 0x212, 10};
    IDirect3DVertexBuffer7* none = nullptr;
    EXPECT_LT(d3d->CreateVertexBuffer(&wrong, &none, 0), 0);
    EXPECT_EQ(none, nullptr);
    vb->Release();
}

TEST_F(Recording, GetTransformReturnsWhatWasLastSetAndDefaultsHold) {
    create();
    D3DMATRIX m{}, out{};
    // Sixteen different values, 0 to 7.5, so a transposed or partial copy would show.
    for (int i = 0; i < 16; i++) (&m.m[0][0])[i] = (float)i * 0.5f;
    dev->SetTransform(D3DTRANSFORMSTATE_VIEW, &m);
    dev->GetTransform(D3DTRANSFORMSTATE_VIEW, &out);
    EXPECT_EQ(memcmp(&m, &out, sizeof m), 0);
    // The world matrix was never set and must still be the identity. out holds the view matrix
    // until now, with _11 = 0 and _41 = 6, so a call that wrote nothing would fail the checks.
    dev->GetTransform(D3DTRANSFORMSTATE_WORLD, &out);
    EXPECT_EQ(out._11, 1.0f);
    EXPECT_EQ(out._41, 0.0f);
    DWORD v = 0;
    struct {
        D3DRENDERSTATETYPE s;
        DWORD want;
    } rs[] = {{D3DRENDERSTATE_ZWRITEENABLE, 1},
              {D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE},
              {D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO},
              {D3DRENDERSTATE_LIGHTING, 1},
              {D3DRENDERSTATE_SPECULARENABLE, 0}};
    for (auto& r : rs) {
        dev->GetRenderState(r.s, &v);
        EXPECT_EQ(v, r.want) << r.s;
    }
    dev->GetTextureStageState(0, D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, (DWORD)D3DTOP_MODULATE);
    dev->GetTextureStageState(1, D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, (DWORD)D3DTOP_DISABLE);
    // By default a stage reads the coordinate set of its own number.
    dev->GetTextureStageState(1, D3DTSS_TEXCOORDINDEX, &v);
    EXPECT_EQ(v, 1u);
}

TEST_F(Recording, TransformAndLightingPerVertex) {
    create();
    D3DMATRIX id;
    D3DXMatrixIdentity(&id);
    D3DMATRIX world;
    D3DXMatrixTranslation(&world, 0, 0, -4);
    dev->SetTransform(D3DTRANSFORMSTATE_WORLD, &world);
    dev->SetTransform(D3DTRANSFORMSTATE_VIEW, &id);
    D3DMATRIX proj;
    D3DXMatrixPerspectiveFov(&proj, 3.14159265f / 2, 1.0f, 1.0f, -100.0f);
    dev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &proj);
    // Zeroed, so there is no ambient or emissive part and the results come from the light's
    // diffuse term alone.
    D3DMATERIAL7 m{};
    m.dcvDiffuse = {1, 1, 1, 0.6f};
    dev->SetMaterial(&m);
    D3DLIGHT7 l{};
    l.dltType = D3DLIGHT_POINT;
    l.dcvDiffuse = {1, 1, 1, 1};
    l.dvPosition = {0, 0, -1};
    l.dvRange = 100;
    l.dvAttenuation1 = 0.4f;
    dev->SetLight(0, &l);
    dev->LightEnable(0, TRUE);
    // Normal +z at (0,0,-4): d = 3, N.L = 1, atten 1/1.2. At (3,0,-4): d = sqrt(18),
    // N.L = 3/sqrt(18).
    D3DVERTEX2 v[2] = {{0, 0, 0, 0, 0, 1, 0.25f, 0.5f, 0.75f, 1}, {3, 0, 0, 0, 0, 1, 0, 0, 0, 0}};
    // Without this stage 1 would read set 1, whose u is 0.75, not 0.25.
    dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    dev->DrawPrimitive(D3DPT_LINELIST, 0x212, v, 2, 0);
    // A reference to the list the device refills on each draw, so the later checks of t[0] see the
    // newest draw.
    const std::vector<TransformedVertex>& t = *lastTransformedVertices(dev);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_NEAR(t[0].r, 1.0f / 1.2f, 1e-5f);
    const float d = sqrtf(18.0f);
    // Works out as 3 / (0.4 x 18), about 0.417.
    EXPECT_NEAR(t[1].g, (3.0f / d) / (0.4f * d), 1e-5f);
    // Alpha is the material's diffuse alpha; the light does not scale it.
    EXPECT_NEAR(t[0].a, 0.6f, 1e-6f);
    EXPECT_NEAR(t[0].w, 4.0f, 1e-5f);
    // The vertex lies 4 in front of the camera, so the depth is 100/101 x 3/4, about 0.743.
    EXPECT_NEAR(t[0].z / t[0].w, (100.0f / 101.0f) * (1 - 1 / 4.0f), 1e-5f);
    EXPECT_EQ(t[0].u0, 0.25f);
    EXPECT_EQ(t[0].u1, 0.25f);  // stage 1 reads set 0 now
    // Lighting off: the vertex's diffuse, or white without one.
    dev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    dev->DrawPrimitive(D3DPT_LINELIST, 0x212, v, 2, 0);
    EXPECT_EQ(t[0].r, 1.0f);
    // The material's 0.6 no longer counts once lighting is off.
    EXPECT_EQ(t[0].a, 1.0f);
    // The colour is ARGB: alpha 0x80 gives about 0.502 and red 0x40 about 0.251.
    D3DLVERTEX sky[1] = {{0, 0, 0, 0, 0x80402010, 0, 0, 0}};
    dev->DrawPrimitive(D3DPT_POINTLIST, D3DFVF_LVERTEX, sky, 1, 0);
    EXPECT_NEAR(t[0].r, 0x40 / 255.0f, 1e-6f);
    EXPECT_NEAR(t[0].a, 0x80 / 255.0f, 1e-6f);
}

TEST_F(Recording, ContextLivesUntilItsLastReference) {
    create();
    IDirectDraw7* dd = nullptr;
    {
        ID3DXContext* c = nullptr;
        ASSERT_GE(D3DXCreateContext(D3DX_HWLEVEL_RASTER, 1, nullptr, 640, 480, &c), 0);
        dd = c->GetDD();
        // The context and the interfaces taken from it share one count, so releasing the context
        // leaves the 1 that dd holds.
        EXPECT_EQ(c->Release(), 1u);  // dd still holds it
    }
    EXPECT_EQ(dd->Release(), 0u);
    // The fixture's own context has a separate count of two, d3d and dev, which falls to 1 and
    // then 0.
    EXPECT_EQ(d3d->Release(), 1u);
    EXPECT_EQ(dev->Release(), 0u);
    // Cleared so that TearDown does not release them a second time.
    d3d = nullptr;
    dev = nullptr;
}

}  // namespace
