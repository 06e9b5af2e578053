// The draw path's shortcuts must not show: leaving out draws that lie beyond
// the view, and sending a software rasteriser its draws in batches, give the
// same pixels as drawing and sending every draw.
#include <cstdint>
#include <vector>

#include "gfx_fixture.h"
#include "platform/device/d3dx.h"

namespace {

// Deterministic, and the same on every machine.
struct Lcg {
    uint32_t s = 12345;
    float next(float lo, float hi) {
        s = s * 1664525u + 1013904223u;
        return lo + (hi - lo) * (float)(s >> 8) / 16777216.0f;
    }
};

class DrawPath : public OffscreenDevice {
  protected:
    const int batchBefore = drawBatchTriangles();
    void TearDown() override {
        setViewCulling(1);
        setDrawBatchTriangles(batchBefore);
        OffscreenDevice::TearDown();
    }

    // Triangles scattered around the view volume (past each side, behind the
    // eye, beyond the far plane, across the edges), each its own draw, added
    // up: a visible one left out changes the sum.
    std::vector<unsigned char> scatter(int culling, int batch) {
        setViewCulling(culling);
        setDrawBatchTriangles(batch);
        ctx->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
        standardCamera();
        dev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
        dev->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE);
        dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
        dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
        dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
        dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE);
        Lcg rng;
        for (int i = 0; i < 600; i++) {
            // Corners near each other, so that many triangles lie wholly on
            // one side of a plane and many straddle one.
            const float cx = rng.next(-30, 30), cy = rng.next(-25, 25), cz = rng.next(-140, 6);
            D3DLVERTEX v[3];
            for (D3DLVERTEX& p : v) {
                p = {};
                p.x = cx + rng.next(-3, 3);
                p.y = cy + rng.next(-3, 3);
                p.z = cz + rng.next(-3, 3);
                p.color = 0xFF000000u | (uint32_t)(4 + i % 5) * 0x010101u;
            }
            EXPECT_GE(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_LVERTEX, v, 3, 0), 0);
        }
        // Full-screen strips in between: batches that mix large and small.
        for (int k = 0; k < 3; k++) screenQuad(0, 0, 640, 480, 0xFF030201u);
        std::vector<unsigned char> out(frame.size());
        EXPECT_EQ(readFrameRGB(ctx, out.data(), (int)out.size()), (int)out.size());
        return out;
    }
};

size_t differing(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i++) n += a[i] != b[i];
    return n + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

TEST_F(DrawPath, DrawsBeyondTheViewLeftOutChangeNoPixel) {
    const std::vector<unsigned char> every = scatter(0, 1);
    const std::vector<unsigned char> culled = scatter(1, 1);
    size_t lit = 0;
    for (unsigned char b : every) lit += b > 6;
    ASSERT_GT(lit, every.size() / 4) << "the scatter should reach much of the picture";
    EXPECT_EQ(differing(every, culled), 0u);
}

TEST_F(DrawPath, BatchSizeChangesNoPixel) {
    const std::vector<unsigned char> every = scatter(1, 1);
    for (int batch : {0, 2, 200, 100000}) {
        SCOPED_TRACE(batch);
        EXPECT_EQ(differing(every, scatter(1, batch)), 0u);
    }
}

}  // namespace
