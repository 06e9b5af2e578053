// The demo's own loop in the order its device sees it: cut at every present,
// the call log of a short show has one part per pass, and each part is what
// that pass must do (show_run.h plans the passes from the scenes' lengths
// alone). Nothing reaches the device during the final fade.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "show_run.h"

namespace {

bool isDraw(DeviceOp op) {
    return op == DeviceOp::DrawIndexedPrimitiveVB || op == DeviceOp::DrawPrimitiveVB ||
           op == DeviceOp::DrawPrimitive;
}

TEST(LoopOrder, EveryPassPresentsOnceAfterItsOwnDrawsAndTheFadeDrawsNothing) {
    showfixture::Options fixture;
    fixture.frameCounts = {12, 5, 4, 5, 4, 5};
    showrun::Script script;
    script.keepCallLog = true;
    const showrun::Outcome run = showrun::play(fixture, script);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_TRUE(run.fadeSeen);
    const std::vector<showrun::Planned> planned = showrun::plannedPasses(fixture);
    const std::vector<DeviceCall>& calls = run.calls;
    ASSERT_LE(run.playbackLogAt, calls.size());

    // Start-up presents nothing.
    for (std::size_t i = 0; i < run.playbackLogAt; ++i)
        EXPECT_NE(calls[i].op, DeviceOp::UpdateFrame) << "call " << i << " before playback";

    // One part per pass, each ending in its present.
    std::vector<std::vector<DeviceCall>> parts(1);
    for (std::size_t i = run.playbackLogAt; i < calls.size(); ++i) {
        parts.back().push_back(calls[i]);
        if (calls[i].op == DeviceOp::UpdateFrame) parts.emplace_back();
    }
    EXPECT_TRUE(parts.back().empty()) << "calls after the last present";
    parts.pop_back();
    ASSERT_EQ(parts.size(), planned.size()) << "one present per pass";
    ASSERT_EQ(run.passes.size(), planned.size());
    EXPECT_EQ(run.fadeLogAt, calls.size()) << "the fade draws and presents nothing";

    for (std::size_t k = 0; k < planned.size(); ++k) {
        SCOPED_TRACE("pass " + std::to_string(k) + ": scene " + std::to_string(planned[k].scene) +
                     " frame " + std::to_string(planned[k].frame));
        const PassReport& report = run.passes[k].report;
        EXPECT_EQ(report.scenePosition, planned[k].scene);
        EXPECT_EQ(report.frame, planned[k].frame);
        const std::vector<DeviceCall>& part = parts[k];
        if (planned[k].frame == 0) {
            // The first pass and every scene's first: the present alone.
            ASSERT_EQ(part.size(), 1u) << toText(part.front());
            continue;
        }
        // A composed pass: the depth buffer cleared first, then its draws
        // (the sky, the quad, the logo pulse), then its present.
        ASSERT_GE(part.size(), 3u);
        EXPECT_EQ(part.front().op, DeviceOp::Clear) << toText(part.front());
        EXPECT_EQ(part.front().args[0], DWORD(D3DCLEAR_ZBUFFER));
        int clears = 0, draws = 0;
        for (const DeviceCall& call : part) {
            clears += call.op == DeviceOp::Clear;
            draws += isDraw(call.op);
        }
        EXPECT_EQ(clears, 1);
        EXPECT_GE(draws, 2) << "the sky and the quad at least";
    }
}

}  // namespace
