// A composed frame on a real GL target shows the mesh.
#include <gtest/gtest.h>

#include "fixture.h"
#include "support/display_host.h"

namespace {

// Renders to an offscreen GL target and judges the pixels read back, not the calls made. One test
// composes a whole frame around a lit box; the other draws the overlay over a plain background and
// expects no change. Each test opens its own context and closes it at the end, and is skipped
// where none can be opened. The overlay test also changes the draw order setting and the display
// host's clock, which outlive the context and so are put back.
TEST(PixelTest, ComposedFrameShowsTheMesh) {
    if (!openRenderContext(CONTEXT_OFFSCREEN)) {
        closeRenderContext();
        GTEST_SKIP() << "no offscreen GL context here";
    }
    FixtureScene f;
    f.cameras.push_back(makeCamera(placement(0, 10, 0)));
    SceneLight l{};
    l.transform = placement(0, 10, 0);
    l.colour[0] = l.colour[1] = l.colour[2] = 1;
    l.multiplier = 1;
    f.lights.push_back(l);
    Material m = makeMaterial();
    m.twoSided = 1;
    f.materials.push_back(m);
    f.objectDescs.push_back({placement(0, 0, 0), 1, {}, {}});
    addBox(f.objectDescs.back(), 2.0f, 0);
    Scene* s = f.wire();

    // Opaque black, so a pixel that nothing was drawn on adds up to exactly 0.
    testTarget.context->SetClearColor(0xFF000000u);
    testTarget.context->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    composeFrame(testTarget, s, 1, nullptr);
    int w = 0, h = 0;
    ASSERT_TRUE(contextTargetSize(testTarget.context, &w, &h));
    std::vector<unsigned char> rgb(size_t(w) * size_t(h) * 3);
    ASSERT_GT(readFrameRGB(testTarget.context, rgb.data(), int(rgb.size())), 0);
    // Adds the three channels, giving 0 to 765; the limit of 300 used below therefore means an
    // average of 100 per channel.
    auto pixel = [&](int x, int y) {
        const unsigned char* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
        return int(p[0]) + int(p[1]) + int(p[2]);
    };
    // The box fills the middle; its lit face is bright, the corner stays black.
    EXPECT_GT(pixel(w / 2, h / 2), 3 * 100);
    EXPECT_EQ(pixel(2, 2), 0);
    closeRenderContext();
}

}  // namespace

namespace {

// The overlay draws left out at level 0 change no pixel: drawn literally
// over a picture, they leave it as it was.
DWORD overlayNow = 0;
// Stands in for the host's clock, so that the overlay is drawn at the moment the test chooses.
DWORD overlayClock(void*) { return overlayNow; }

TEST(PixelTest, OverlayAtLevelZeroLeavesThePicture) {
    if (!openRenderContext(CONTEXT_OFFSCREEN)) {
        closeRenderContext();
        GTEST_SKIP() << "no offscreen GL context here";
    }
    DWORD side = 256;
    D3DX_SURFACEFORMAT format = D3DX_SF_R5G6B5;
    IDirectDrawSurface7* logo = nullptr;
    ASSERT_GE(D3DXCreateTexture(testTarget.device, nullptr, &side, &side, &format, nullptr, &logo,
                                nullptr),
              0);
    std::vector<DWORD> picture(256 * 256);
    // Scatters the colours so that neighbouring texels differ: texel 0 is black and texel 1 is
    // 0x3779B1. If any of the logo showed through, it would hardly match a flat background.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = DWORD(i * 2654435761u) & 0xFFFFFFu;
    // Fills each mip level, so the logo has content whichever level the draw samples.
    for (int l = 0; l < textureLevelCount(logo); ++l)
        D3DXLoadTextureFromMemory(testTarget.device, logo, DWORD(l), picture.data(), nullptr,
                                  D3DX_SF_X8R8G8B8, D3DX_DEFAULT, nullptr, D3DX_FT_LINEAR);
    int w = 0, h = 0;
    ASSERT_TRUE(contextTargetSize(testTarget.context, &w, &h));
    std::vector<unsigned char> before(size_t(w) * size_t(h) * 3), after(before.size());
    changeDisplayHost([](DisplayHost& host) { host.tick = overlayClock; });
    const DWORD S = 100000;
    struct Case {
        OverlayPulse pulse;
        DWORD now;
        DWORD alphaArg;
    } cases[] = {
        {{100, S - 4000, S}, S + 4000, D3DTA_TEXTURE},  // two draws
        {{25, S + 9000, S}, S + 9000, D3DTA_DIFFUSE},   // one draw, the vertex's alpha
    };
    // Makes the overlay issue the draws it would leave out at level 0; otherwise the two pictures
    // would match without anything having been tested.
    setLiteralDrawOrder(1);
    for (const Case& c : cases)
        for (DWORD background : {0xFF000000u, 0xFF7F3F1Fu, 0xFF010203u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(background);
            // Confirms that this moment of the pulse really gives level 0, the only level at which
            // an unchanged picture is expected.
            ASSERT_EQ(overlayLevel(c.now, c.pulse), 0);
            overlayNow = c.now;
            testTarget.device->SetTextureStageState(0, D3DTSS_ALPHAARG1, c.alphaArg);
            testTarget.context->SetClearColor(background);
            testTarget.context->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
            // Read after the clear and before the overlay, so the comparison is with what the
            // target really stores for this background.
            ASSERT_GT(readFrameRGB(testTarget.context, before.data(), int(before.size())), 0);
            testTarget.device->BeginScene();
            testTarget.device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
            drawOverlay(testTarget, logo, c.pulse);
            testTarget.device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);
            testTarget.device->EndScene();
            ASSERT_GT(readFrameRGB(testTarget.context, after.data(), int(after.size())), 0);
            EXPECT_EQ(before, after);
        }
    // The setting and the clock are put back for later tests, and the logo is released while its
    // context is still open.
    setLiteralDrawOrder(0);
    changeDisplayHost([](DisplayHost& host) { host.tick = nullptr; });
    testTarget.device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    logo->Release();
    closeRenderContext();
}

}  // namespace
