// Drawing guards: the logo pulse of a length of zero or less (or one that
// wraps the tick arithmetic) has no level and draws nothing; a scene whose
// camera index names no camera (the loader accepts scenes without cameras)
// draws no meshes.
#include <gtest/gtest.h>

#include <climits>

#include "../render/fixture.h"
#include "support/display_host.h"

namespace {

// --- The logo pulse with a length of zero or less ----------------------------

DWORD overlayNow = 0;
DWORD overlayClock(void*) { return overlayNow; }

TEST(Overlay, PulseOfNegativeLengthDrawsNothing) {
    ASSERT_TRUE(openRenderContext(CONTEXT_RECORDING));
    changeDisplayHost([](DisplayHost& host) { host.tick = overlayClock; });
    OverlayPulse pulse{};
    IDirectDrawSurface7* logo = nullptr;
    for (std::int32_t fadeFrames : {0, -1, -25, -100, INT_MIN, 0x40000000, 60000000}) {
        pulse.fadeFrames = fadeFrames;
        pulse.fadeStartTick = 5000;
        for (DWORD now : {0u, 4999u, 5000u, 5040u, 9000u, 0xFFFFFFFFu}) {
            overlayNow = now;
            EXPECT_EQ(overlayLevel(now, pulse), -1) << fadeFrames << " at " << now;
            clearCallLog(testTarget.device);
            drawOverlay(testTarget, logo, pulse);
            EXPECT_TRUE(callLog(testTarget.device)->empty()) << fadeFrames << " at " << now;
        }
    }
    changeDisplayHost([](DisplayHost& host) { host.tick = nullptr; });
    closeRenderContext();
}

TEST(Compose, SceneWithoutItsCameraDrawsNoMeshes) {
    ASSERT_TRUE(openRenderContext(CONTEXT_RECORDING));
    const OverlayHook hook = nullptr;
    // Variant 3 has its camera: the same scene then draws.
    for (int variant = 0; variant < 4; ++variant) {
        FixtureScene f;
        f.materials.push_back(makeMaterial());
        f.objectDescs.push_back({placement(0, 0, 0), 1, {}, {}});
        addBox(f.objectDescs.back(), 1.0f, 0);
        if (variant > 0) f.cameras.push_back(makeCamera(placement(0, 10, 0)));
        Scene* s = f.wire();
        s->currentCamera = variant == 1 ? 1 : variant == 2 ? -1 : 0;
        setupCamera(testTarget, s, 0);
        for (int frame : {1, 2, 50}) {
            clearCallLog(testTarget.device);
            composeFrame(testTarget, s, frame, hook);
            const std::vector<DeviceCall>& log = *callLog(testTarget.device);
            EXPECT_EQ(callsNamed(log, "DrawIndexedPrimitiveVB").empty(), variant < 3)
                << variant << " " << frame;
        }
    }
    closeRenderContext();
}

}  // namespace
