// With every present taking 100 ms of real time, the show still keeps its
// timeline on the real clock: each scene lasts frameCount x 40 ms (ended by
// the first pass at or past that time), and frames are skipped, not slowed.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/device/controls.h"
#include "platform/window/win32.h"
#include "platform/sound/sound.h"
#include "runtime/globals.h"
#include "runtime/demo.h"
#include "support/show_fixture.h"
#include "support/test_jpeg.h"

namespace {

FILE* logFile = nullptr;

void slowPresent(void*) { usleep(100 * 1000); }

void onPass(const PassReport* r, void*) {
    std::fprintf(logFile, "pass %d %d %u %u\n", r->scenePosition, r->frame, GetTickCount(),
                 timeline.sceneStartTick);
}

void onPlayback(int event, DWORD tick, void*) {
    std::fprintf(logFile, "event %d %u\n", event, tick);
}

struct Pass {
    int scene, frame;
    unsigned now, sceneStart;
};

TEST(SlowDrawing, ScenesSwitchOnTheRealClockAndFramesAreSkipped) {
    char dir[] = "/tmp/vortimance-slow-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string archive = std::string(dir) + "/show.dat";
    const std::string log = std::string(dir) + "/log.txt";
    showfixture::Options fixture;
    fixture.frameCounts = {30, 13, 13, 13, 13, 13};  // 3.8 s of scenes
    ASSERT_EQ(showfixture::writeShowArchive(archive, fixture), 1);

    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        freopen((std::string(dir) + "/stderr.txt").c_str(), "w", stderr);
        freopen("/dev/null", "r", stdin);
        logFile = std::fopen(log.c_str(), "w");
        setvbuf(logFile, nullptr, _IOLBF, 0);
        ShowHost host = defaultShowHost();
        host.display.mode = CONTEXT_RECORDING;
        host.display.consoleDialogs = 1;
        host.display.present = slowPresent;
        host.sound.offline = 1;
        host.archive = archive.c_str();
        host.pass = onPass;
        host.playback = onPlayback;
        const int code = runShow(host, "");
        std::fflush(nullptr);
        std::_Exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    std::vector<Pass> passes;
    unsigned playbackStart = 0;
    bool started = false;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        Pass p{};
        int event;
        unsigned tick;
        if (std::sscanf(line.c_str(), "pass %d %d %u %u", &p.scene, &p.frame, &p.now,
                        &p.sceneStart) == 4)
            passes.push_back(p);
        else if (std::sscanf(line.c_str(), "event %d %u", &event, &tick) == 2 &&
                 event == PLAYBACK_STARTED) {
            playbackStart = tick;
            started = true;
        }
    }
    std::system((std::string("rm -rf ") + dir).c_str());
    ASSERT_TRUE(started);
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
