// What the sky drawn behind everything leaves for the draws after it: the
// viewport's whole depth range again, so their depths are their own.
#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/backends/backend.h"

namespace {

class SkyDepth : public ::testing::TestWithParam<ContextMode> {
  protected:
    void TearDown() override { closeRenderContext(); }
};

// A pre-transformed quad over the middle of the screen at depth z.
void middleQuad(float z, D3DCOLOR colour) {
    D3DTLVERTEX q[4] = {
        {200, 150, z, 1, colour, 0, 0, 0},
        {440, 150, z, 1, colour, 0, 0, 0},
        {200, 330, z, 1, colour, 0, 0, 0},
        {440, 330, z, 1, colour, 0, 0, 0},
    };
    testTarget.device->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, q, 4, 0);
}

// After the sky, a green quad at depth 0.3 and then a red one at 0.6 over
// it: the red one lies behind and must fail the depth test. Left at the
// sky's (1, 1), both would land on the far plane and red would cover green.
TEST_P(SkyDepth, DrawsAfterTheSkyKeepTheirDepth) {
    if (!openRenderContext(GetParam())) GTEST_SKIP() << "no context of this mode here";
    FixtureScene f;
    f.cameras.push_back(makeCamera(placement(0, 0, 0)));
    Scene* s = f.wire();
    Skybox sky{};  // faces without pictures draw white
    s->skybox = &sky;
    testTarget.context->SetClearColor(0xFF000000u);
    testTarget.context->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    ASSERT_EQ(drawSkyboxBehind(testTarget, s), 1);
    D3DVIEWPORT7 v{};
    testTarget.device->GetViewport(&v);
    EXPECT_EQ(v.dvMinZ, 0.0f);
    EXPECT_EQ(v.dvMaxZ, 1.0f);
    middleQuad(0.3f, 0xFF00FF00);
    const PackedState* asked = nullBackendLastState(testTarget.context->core);
    if (asked) {
        EXPECT_FALSE(asked->bits & PACK_DEPTH_AT_FAR) << "the quad drawn on the far plane";
    }
    middleQuad(0.6f, 0xFFFF0000);
    int w = 0, h = 0;
    ASSERT_TRUE(contextTargetSize(testTarget.context, &w, &h));
    std::vector<unsigned char> rgb(size_t(w) * size_t(h) * 3);
    if (readFrameRGB(testTarget.context, rgb.data(), int(rgb.size())) <= 0) {
        EXPECT_NE(asked, nullptr) << "neither a picture nor the state asked for";
        return;
    }
    auto pixel = [&](int x, int y) {
        const unsigned char* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(pixel(w / 2, h / 2), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(pixel(10, 10), (std::vector<int>{255, 255, 255}));  // the sky itself
}

INSTANTIATE_TEST_SUITE_P(Modes, SkyDepth, ::testing::Values(CONTEXT_OFFSCREEN, CONTEXT_RECORDING),
                         [](const ::testing::TestParamInfo<ContextMode>& i) {
                             return std::string(i.param == CONTEXT_OFFSCREEN ? "Offscreen"
                                                                             : "Recording");
                         });

}  // namespace
