// The logo pulse of a length of zero or less (or one that wraps the tick
// arithmetic) has no level and draws nothing.
#include <gtest/gtest.h>

#include <climits>

#include "../render/fixture.h"
#include "render/globals.h"

namespace {

// --- The logo pulse with a length of zero or less ----------------------------

DWORD overlayNow = 0;
DWORD overlayClock() { return overlayNow; }

TEST(Overlay, PulseOfNegativeLengthDrawsNothing) {
    ASSERT_TRUE(openRenderContext(CONTEXT_RECORDING));
    setTickSource(overlayClock);
    for (std::int32_t fadeFrames : {0, -1, -25, -100, INT_MIN, 0x40000000, 60000000}) {
        timeline.fadeFrames = fadeFrames;
        timeline.fadeStartTick = 5000;
        for (DWORD now : {0u, 4999u, 5000u, 5040u, 9000u, 0xFFFFFFFFu}) {
            overlayNow = now;
            EXPECT_EQ(overlayLevel(now, timeline), -1) << fadeFrames << " at " << now;
            clearCallLog(d3dDevice);
            drawOverlay();
            EXPECT_TRUE(callLog(d3dDevice)->empty()) << fadeFrames << " at " << now;
        }
    }
    setTickSource(nullptr);
    timeline = Timeline{};
    closeRenderContext();
}

}  // namespace
