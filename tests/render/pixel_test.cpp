// A composed frame on a real GL target shows the mesh.
#include <gtest/gtest.h>

#include "fixture.h"

namespace {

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

    testTarget.context->SetClearColor(0xFF000000u);
    testTarget.context->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    composeFrame(testTarget, s, 1, nullptr);
    int w = 0, h = 0;
    ASSERT_TRUE(contextTargetSize(testTarget.context, &w, &h));
    std::vector<unsigned char> rgb(size_t(w) * size_t(h) * 3);
    ASSERT_GT(readFrameRGB(testTarget.context, rgb.data(), int(rgb.size())), 0);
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
