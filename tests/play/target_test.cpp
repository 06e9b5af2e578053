// Targets of any size and multisampled targets on the offscreen device: the
// picture keeps 4:3 inside bars, the demo's 640 x 480 space maps onto it as a
// back-buffer scale does, and multisampling smooths edges only.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/device/controls.h"
#include "support/display_host.h"

namespace {

// An RGB picture read back from a target: rows packed without padding, three bytes a pixel. A
// width of 0 marks a render that failed, so tests assert the width before they touch pixels.
struct Frame {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    // No bounds check: x and y must lie inside the picture. In a frame 1920 wide, (240, 1) starts
    // at byte (1920 + 240) * 3 = 6480.
    const unsigned char* at(int x, int y) const { return &rgb[((size_t)y * w + x) * 3]; }
};

// Makes a context under the given settings, draws with draw(device), reads it back.
template <typename Draw>
Frame render(int scale, int tw, int th, int samples, Draw draw) {
    Frame f;
    // The settings go in before the context is created, as creation is what takes them up. Here a
    // target size of 0 x 0 leaves the size to the scale.
    changeDisplayHost([&](DisplayHost& h) {
        h.backBufferScale = scale;
        h.targetWidth = tw;
        h.targetHeight = th;
        h.samples = samples;
    });
    ID3DXContext* ctx = nullptr;
    const HRESULT hr = createOffscreenContext(640, 480, &ctx);
    // Reset before the result is looked at, so that a failed creation doesn't leave these settings
    // to the next test either.
    resetDisplayHost();
    if (hr < 0 || !ctx) return f;
    IDirect3DDevice7* dev = ctx->GetD3DDevice();
    dev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    // Without culling, the winding of the triangles drawn by the tests doesn't matter.
    dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    dev->BeginScene();
    draw(dev);
    dev->EndScene();
    contextTargetSize(ctx, &f.w, &f.h);
    f.rgb.resize((size_t)f.w * f.h * 3);
    // A short or failed read clears the width, so the caller's size check stops the test instead
    // of comparing a buffer of zeros.
    if (readFrameRGB(ctx, f.rgb.data(), (int)f.rgb.size()) != (int)f.rgb.size()) f.w = 0;
    dev->Release();
    ctx->Release();
    return f;
}

// Fills a rectangle given in the 640 x 480 space. The vertices are already transformed, so no
// matrix applies; their order, top left, top right, bottom left, bottom right, makes the strip's
// two triangles cover it.
void quad(IDirect3DDevice7* dev, float x0, float y0, float x1, float y1, D3DCOLOR colour) {
    D3DTLVERTEX q[4] = {
        {x0, y0, 0, 1, colour, 0, 0, 0},
        {x1, y0, 0, 1, colour, 0, 1, 0},
        {x0, y1, 0, 1, colour, 0, 0, 1},
        {x1, y1, 0, 1, colour, 0, 1, 1},
    };
    dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, q, 4, 0);
}

// A grey screen, a red box and a slanted green triangle: edges at fractional
// and whole pixels.
void scene(IDirect3DDevice7* dev) {
    // Covers the whole picture, so without multisampling each pixel is one of three exact colours.
    // The multisampling test counts on these: a colour changed here must change there too.
    quad(dev, 0, 0, 640, 480, 0xFF808080);
    quad(dev, 100.5f, 60.25f, 300.0f, 200.75f, 0xFFFF0000);
    D3DTLVERTEX tri[3] = {
        {350, 100, 0, 1, 0xFF00FF00, 0, 0, 0},
        {600, 130, 0, 1, 0xFF00FF00, 0, 0, 0},
        {420, 420, 0, 1, 0xFF00FF00, 0, 0, 0},
    };
    dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, tri, 3, 0);
}

}  // namespace

TEST(Target, AnySizeKeepsFourThreeBetweenBlackBars) {
    struct Case {
        // The target's size, then the picture expected in it. For 1920 x 1080 the height limits:
        // 1080 * 4 / 3 = 1440 wide, with (1920 - 1440) / 2 = 240 on each side. For 800 x 800 the
        // width limits: 600 high, with 100 above and below.
        int w, h, x, y, pw, ph;
    } cases[] = {
        {1920, 1080, 240, 0, 1440, 1080},  // wide: pillarboxed
        {3840, 2160, 480, 0, 2880, 2160},
        {800, 800, 0, 100, 800, 600},  // tall: letterboxed
        {1000, 750, 0, 0, 1000, 750},  // 4:3 of no whole scale
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Frame f = render(1, c.w, c.h, 1,
                         [](IDirect3DDevice7* d) { quad(d, 0, 0, 640, 480, 0xFFFFFFFF); });
        ASSERT_EQ(f.w, c.w);
        ASSERT_EQ(f.h, c.h);
        // The full-screen quad covers exactly the picture; the bars stay black.
        for (int y = 0; y < f.h; y += 7)
            for (int x = 0; x < f.w; x += 5) {
                const bool inside = x >= c.x && x < c.x + c.pw && y >= c.y && y < c.y + c.ph;
                ASSERT_EQ(f.at(x, y)[0], inside ? 255 : 0) << x << "," << y;
            }
        // The grid above can step over the picture's border, so its corners and the bar pixels
        // right beside them are looked at exactly.
        for (int y : {c.y, c.y + c.ph - 1}) {
            EXPECT_EQ(f.at(c.x, y)[1], 255);
            EXPECT_EQ(f.at(c.x + c.pw - 1, y)[1], 255);
            // Without a left bar there is no pixel at x - 1: the index would fall into the row
            // before, or before the buffer.
            if (c.x > 0) {
                EXPECT_EQ(f.at(c.x - 1, y)[1], 0);
            }
            if (c.x + c.pw < c.w) {
                EXPECT_EQ(f.at(c.x + c.pw, y)[1], 0);
            }
        }
    }
}

TEST(Target, SizeOfWholeMultipleEqualsTheBackBufferScale) {
    for (int k : {2, 3}) {
        Frame scaled = render(k, 0, 0, 1, scene);
        Frame sized = render(1, 640 * k, 480 * k, 1, scene);
        ASSERT_EQ(scaled.w, 640 * k);
        ASSERT_EQ(sized.w, 640 * k);
        // Comparing the vectors also compares their lengths, which covers the heights not asserted
        // above.
        EXPECT_TRUE(scaled.rgb == sized.rgb) << "scale " << k;
    }
}

TEST(Target, PictureInsideBarsIsThePictureOfItsOwnSize) {
    // 1920 x 1080 holds a 1440 x 1080 picture: the same pixels as a
    // 1440 x 1080 target.
    Frame wide = render(1, 1920, 1080, 1, scene);
    Frame exact = render(1, 1440, 1080, 1, scene);
    ASSERT_EQ(wide.w, 1920);
    ASSERT_EQ(exact.w, 1440);
    for (int y = 0; y < 1080; ++y)
        ASSERT_EQ(0, memcmp(wide.at(240, y), exact.at(0, y), 1440 * 3)) << "row " << y;
}

TEST(Target, MultisamplingSmoothsEdgesAndLeavesFlatAreas) {
    Frame plain = render(1, 0, 0, 1, scene);
    Frame msaa = render(1, 0, 0, 4, scene);
    ASSERT_EQ(plain.w, 640);
    ASSERT_EQ(msaa.w, 640);
    int plainMixed = 0, msaaMixed = 0, flatDiffer = 0;
    // The outermost pixels are left out so that the 3x3 neighbourhood below stays inside the
    // frame.
    for (int y = 1; y < 479; ++y)
        for (int x = 1; x < 639; ++x) {
            const unsigned char* p = plain.at(x, y);
            const unsigned char* m = msaa.at(x, y);
            auto pure = [](const unsigned char* c) {
                const bool grey = c[0] == 128 && c[1] == 128 && c[2] == 128;
                const bool red = c[0] == 255 && c[1] == 0 && c[2] == 0;
                const bool green = c[0] == 0 && c[1] == 255 && c[2] == 0;
                return grey || red || green;
            };
            // Counts pixels that are none of the scene's three colours, that is, blends of two at
            // an edge.
            plainMixed += !pure(p);
            msaaMixed += !pure(m);
            // Where the 3x3 neighbourhood is one colour, the sample count changes nothing.
            bool flat = true;
            for (int dy = -1; dy <= 1 && flat; ++dy)
                for (int dx = -1; dx <= 1 && flat; ++dx)
                    flat = memcmp(plain.at(x + dx, y + dy), p, 3) == 0;
            if (flat && memcmp(p, m, 3) != 0) ++flatDiffer;
        }
    // Checks the reference itself: with one sample a pixel is covered or not, so a blend here
    // would make the next count meaningless.
    EXPECT_EQ(plainMixed, 0);
    EXPECT_GT(msaaMixed, 200);  // the box's fractional edges and the slanted ones
    EXPECT_EQ(flatDiffer, 0);
}

// More samples than the driver offers give the most it offers; the count
// can change later (the player steps down) with the size kept.
TEST(Target, SampleCountsTheDriverLacksGiveTheMostItOffers) {
    changeDisplayHost([](DisplayHost& host) { host.samples = 8; });
    ID3DXContext* ctx = nullptr;
    ASSERT_GE(createOffscreenContext(640, 480, &ctx), 0);
    resetDisplayHost();
    // Expectations follow from what this driver reports, so the test holds whatever its limit is.
    const int max = contextMaxSamples(ctx);
    EXPECT_GE(max, 1);
    const auto most = [max](int asked) {
        // Halves the count until the driver can do it: 8 asked with a limit of 4 gives 4, with a
        // limit of 1 gives 1.
        int s = asked;
        while (s > 1 && s > max) s /= 2;
        return s < 2 ? 1 : s;
    };
    EXPECT_EQ(contextTargetSamples(ctx), most(8));
    // The counts go down and up again on one context. 3 is no power of two and is expected to come
    // out as 2; a count above the limit still reports success.
    for (const int asked : {2, 1, 4, 8, 3}) {
        EXPECT_EQ(setContextTargetSamples(ctx, asked), 1) << asked;
        EXPECT_EQ(contextTargetSamples(ctx), most(asked == 3 ? 2 : asked)) << asked;
        int w = 0, h = 0;
        contextTargetSize(ctx, &w, &h);
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, 480);
    }
    ctx->Release();
}

TEST(Target, ResizeKeepsTexturesAndLaysOutTheNewSize) {
    changeDisplayHost([](DisplayHost& h) {
        h.targetWidth = 1280;
        h.targetHeight = 960;
    });
    ID3DXContext* ctx = nullptr;
    ASSERT_GE(createOffscreenContext(640, 480, &ctx), 0);
    resetDisplayHost();
    IDirect3DDevice7* dev = ctx->GetD3DDevice();
    IDirectDrawSurface7* tex = nullptr;
    DWORD w = 2, h = 2, levels = 1;
    D3DX_SURFACEFORMAT fmt = D3DX_SF_R8G8B8;
    ASSERT_GE(D3DXCreateTexture(dev, nullptr, &w, &h, &fmt, nullptr, &tex, &levels), 0);
    DWORD blue[4] = {0x000000FF, 0x000000FF, 0x000000FF, 0x000000FF};
    ASSERT_GE(D3DXLoadTextureFromMemory(dev, tex, 0, blue, nullptr, D3DX_SF_X8R8G8B8, D3DX_DEFAULT,
                                        nullptr, D3DX_FT_POINT),
              0);
    // Binds the texture without loading it again, so the draw after the resize shows whether its
    // contents survived.
    auto drawTextured = [&] {
        dev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
        dev->SetTexture(0, tex);
        dev->BeginScene();
        quad(dev, 0, 0, 640, 480, 0xFFFFFFFF);
        dev->EndScene();
    };
    drawTextured();
    // From a 4:3 target to a wider one: 600 * 4 / 3 = 800 wide, leaving bars of (1000 - 800) / 2 =
    // 100.
    ASSERT_EQ(resizeContextTarget(ctx, 1000, 600), 1);
    int tw = 0, th = 0, x = 0, y = 0, pw = 0, ph = 0;
    contextTargetSize(ctx, &tw, &th);
    contextPictureRect(ctx, &x, &y, &pw, &ph);
    EXPECT_EQ(tw, 1000);
    EXPECT_EQ(th, 600);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(pw, 800);
    EXPECT_EQ(ph, 600);
    std::vector<unsigned char> rgb((size_t)tw * th * 3);
    ASSERT_EQ(readFrameRGB(ctx, rgb.data(), (int)rgb.size()), (int)rgb.size());
    // The blue byte of the middle pixel (500, 300), which the first draw had covered in blue.
    EXPECT_EQ(rgb[((size_t)300 * tw + 500) * 3 + 2], 0);  // the new target starts black
    drawTextured();
    ASSERT_EQ(readFrameRGB(ctx, rgb.data(), (int)rgb.size()), (int)rgb.size());
    const unsigned char* mid = &rgb[((size_t)300 * tw + 500) * 3];
    // No red but full blue: the white quad took its colour from the texture. Untextured it would
    // be white, with red at 255.
    EXPECT_EQ(mid[0], 0);
    EXPECT_EQ(mid[2], 255);
    EXPECT_EQ(rgb[((size_t)300 * tw + 50) * 3 + 2], 0);  // bar
    tex->Release();
    dev->Release();
    ctx->Release();
}
