// With every present taking 100 ms of real time, the show still keeps its
// timeline on the real clock: each scene lasts frameCount x 40 ms (ended by
// the first pass at or past that time), and frames are skipped, not slowed.
// The demo's own loop, in this process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/device/controls.h"
#include "platform/window/win32.h"
#include "platform/sound/sound.h"
#include "runtime/globals.h"
#include "runtime/demo.h"
#include "runtime/show.h"
#include "support/show_fixture.h"

namespace {

struct Pass {
    int scene, frame;
    unsigned now, sceneStart;
};

// Every present takes 100 ms; each pass is kept as it presents, with the
// real clock then.
void slowPresent(void* user) {
    const ShowState& show = showState();
    if (show.phase == SHOW_PLAYING)
        static_cast<std::vector<Pass>*>(user)->push_back(
            {show.pass.scenePosition, show.pass.frame, GetTickCount(), timeline.sceneStartTick});
    usleep(100 * 1000);
}

TEST(SlowDrawing, ScenesSwitchOnTheRealClockAndFramesAreSkipped) {
    char dir[] = "/tmp/vortimance-slow-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string archive = std::string(dir) + "/show.dat";
    showfixture::Options fixture;
    fixture.frameCounts = {30, 13, 13, 13, 13, 13};  // 3.8 s of scenes
    ASSERT_EQ(showfixture::writeShowArchive(archive, fixture), 1);

    std::vector<Pass> passes;
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ShowHost host = defaultShowHost();
    host.display.mode = CONTEXT_RECORDING;
    host.display.consoleDialogs = 1;
    host.display.present = slowPresent;
    host.display.presentUser = &passes;
    host.sound.offline = 1;
    host.archive = archive.c_str();
    const int code = runShow(host, "");
    // The show's own start: the tick of its opening scene's frame 0.
    const unsigned playbackStart = showState().playbackStart.sceneStartTick;
    closeShow();
    std::filesystem::remove_all(dir);
    ASSERT_EQ(code, 0);
    ASSERT_FALSE(passes.empty());

    // Where each scene began on the real clock: the tick its first pass saw.
    std::vector<unsigned> sceneStart{playbackStart};
    std::vector<int> passesInScene(1, 0);
    for (std::size_t i = 0; i < passes.size(); ++i) {
        const Pass& p = passes[i];
        // The frame is the scene's elapsed real time / framePeriodMs, read just before this
        // pass composed (the slack is for a loaded machine).
        if (p.frame > 0) {
            const int elapsedFrames = static_cast<int>((p.now - p.sceneStart) / framePeriodMs);
            EXPECT_LE(p.frame, elapsedFrames) << "pass " << i;
            EXPECT_GE(p.frame + 6, elapsedFrames) << "pass " << i;
        }
        if (i > 0 && p.scene != passes[i - 1].scene) {
            // In order; after the last scene the ending pass reports position 0.
            ASSERT_EQ(p.scene, (passes[i - 1].scene + 1) % sceneCount) << "scenes play in order";
            EXPECT_EQ(p.frame, 0);
            const unsigned length = p.sceneStart - sceneStart.back();
            const unsigned wanted =
                unsigned(framePeriodMs) * unsigned(fixture.frameCounts[passes[i - 1].scene]);
            // Switched on the first pass at or past the scene's length: never
            // early, and late by at most one slow pass (100 ms, and slack for a
            // loaded machine; a show that slowed down would be late by seconds).
            EXPECT_GE(length, wanted) << "scene " << passes[i - 1].scene;
            EXPECT_LE(length, wanted + 400u) << "scene " << passes[i - 1].scene;
            sceneStart.push_back(p.sceneStart);
            passesInScene.push_back(0);
        }
        ++passesInScene.back();
    }
    ASSERT_EQ(sceneStart.size(), std::size_t(sceneCount) + 1)
        << "every scene played, then the show ended";
    for (int s = 0; s < sceneCount; ++s) {
        // About one pass per 100 ms, so fewer passes than frames: frames were
        // skipped rather than the scene being drawn slower.
        EXPECT_LT(passesInScene[s], fixture.frameCounts[s] * framePeriodMs / 100 + 3)
            << "scene " << s;
        EXPECT_LT(passesInScene[s], fixture.frameCounts[s]) << "scene " << s;
    }
    EXPECT_EQ(passesInScene[sceneCount], 1) << "the show ends on the pass that ends its last scene";
}

}  // namespace
