// The show's start-up, main loop and timeline, run in a child process on a
// recording device with a virtual clock that moves on at every present.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/device/controls.h"
#include "platform/device/testing.h"
#include "platform/window/win32.h"
#include "platform/sound/sound.h"
#include "runtime/globals.h"
#include "runtime/demo.h"
#include "support/show_fixture.h"

namespace {

// What one child run does differently from a plain show. Passes are counted from 0, so keyAtPass =
// 5 posts the key at the sixth pass, and the default of -1 matches no pass.
struct Script {
    int stepMs = framePeriodMs;  // virtual time per present
    int keyAtPass = -1;          // post WM_KEYDOWN with key at this pass
    WPARAM key = VK_ESCAPE;
    bool keyAtFade = false;   // post Escape when the fade begins
    int stopAfterPasses = 0;  // safety: exit 99 after this many passes (0: never)
    bool failInitialize = false;
    bool failRegisterClass = false;
};

// Child-process state.
Script script;
// Plain globals are enough because each show runs in its own forked child: the child fills in
// script and logFile after the fork and starts from the initial clock and count, so no run
// inherits another's state.
FILE* logFile = nullptr;
DWORD virtualNow = 1000000;
bool fading = false;
int passCount = 0;

// During playback a reading leaves the clock alone and only presents move it. The fade presents
// nothing, so there each reading adds 1 ms itself; without that, time would stand still in the
// fade. Each of these readings also logs the volume, which gives the fade's course in order.
DWORD virtualTick(void*) {
    if (fading) {
        ++virtualNow;
        std::fprintf(logFile, "volume %d %u\n", FMUSIC_GetMasterVolume(demoSong()), virtualNow);
    }
    return virtualNow;
}

// One present is worth stepMs, so at the default of one frame period successive passes fall on
// successive frames.
void onPresent(void*) { virtualNow += script.stepMs; }

// Writes two lines for each pass, which passesOf and pendingRehearsalsOf read back with sscanf: a
// change to either format has to be made on both sides.
void onPass(const PassReport* r, void*) {
    std::fprintf(logFile, "pass %d %d %d %d %d %u %u\n", r->scenePosition, r->frame, r->composed,
                 timeline.fadeFrames, 0, timeline.fadeStartTick, virtualNow);
    std::fprintf(logFile, "rehearsals %u\n", demoPendingRehearsals());
    // Posting only queues the message. The pass that posts it is already in the log, and the loop
    // takes the key up later.
    if (passCount == script.keyAtPass) PostMessageA(demoWindow(), WM_KEYDOWN, script.key, 0);
    ++passCount;
    if (script.stopAfterPasses && passCount >= script.stopAfterPasses) {
        std::fprintf(logFile, "stopped\n");
        // _Exit need not write out stdio buffers, so the log is flushed by hand first.
        std::fflush(logFile);
        std::_Exit(99);
    }
}

// The fade event switches virtualTick over to its own 1 ms steps. The flag is set before the key
// is posted, so a clock reading made from then on already counts as part of the fade.
void onPlayback(int event, DWORD tick, void*) {
    std::fprintf(logFile, "event %d %u\n", event, tick);
    if (event == PLAYBACK_FADE_STARTED) {
        fading = true;
        if (script.keyAtFade) PostMessageA(demoWindow(), WM_KEYDOWN, VK_ESCAPE, 0);
    }
}

struct ShowRun {
    int exitCode = -1;
    std::vector<std::string> lines;
    std::string stderrText;
};

// Plays a whole show in a forked child, because the show can end its process from inside (an exit
// key does) and must not take the test program with it. The parent chooses the paths and writes
// the archive before the fork, so both sides know them; it then waits for the child, reads back
// the log and stderr, and removes the folder.
ShowRun runShow(const showfixture::Options& fixture, const Script& s,
                const char* commandLine = "") {
    char dir[] = "/tmp/vortimance-runtime-XXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    const std::string archive = std::string(dir) + "/show.dat";
    const std::string log = std::string(dir) + "/log.txt";
    const std::string err = std::string(dir) + "/stderr.txt";
    EXPECT_EQ(showfixture::writeShowArchive(archive, fixture), 1);

    // Text still buffered at the fork would be copied into the child and could be written twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // Redirected in the child alone: stderr goes to a file the parent reads afterwards, and
        // stdin is empty, so a question on the console meets end of file instead of waiting for an
        // answer.
        freopen(err.c_str(), "w", stderr);
        freopen("/dev/null", "r", stdin);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        script = s;
        logFile = std::fopen(log.c_str(), "w");
        // Line buffering puts each finished line in the file at once, so the log is kept even if
        // the process ends in the middle of the show.
        setvbuf(logFile, nullptr, _IOLBF, 0);
        // Set after the fork, so a failure asked for here stays in this child and the parent's
        // later tests start without it.
        setInitializeFailure(s.failInitialize);
        setRegisterClassFailure(s.failRegisterClass);
        ShowHost host = defaultShowHost();
        host.display.mode = CONTEXT_RECORDING;
        // The start-up tests look for the problem reports in stderr, which needs dialogs on the
        // console.
        host.display.consoleDialogs = 1;
        host.display.tick = virtualTick;
        host.display.present = onPresent;
        host.sound.offline = 1;
        host.archive = archive.c_str();
        host.pass = onPass;
        host.playback = onPlayback;
        // The ShowHost argument selects the program's own runShow; this is not a recursive call.
        const int code = runShow(host, commandLine);
        std::fprintf(logFile, "returned %d\n", code);
        std::fflush(nullptr);
        // The child is a copy of the test program, so it leaves here without running exit handlers
        // or returning into the remaining tests.
        std::_Exit(code);
    }
    ShowRun run;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit code of its own and gets 128 plus the signal's
    // number, as in a shell: signal 11 gives 139. Such a run therefore fails the checks for 0 or
    // 1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(log);
    for (std::string l; std::getline(in, l);) run.lines.push_back(l);
    std::ifstream e(err);
    std::stringstream ss;
    ss << e.rdbuf();
    run.stderrText = ss.str();
    std::system((std::string("rm -rf ") + dir).c_str());
    return run;
}

// One "pass" line of the log. fadeFrames and fadeStart are the timeline's values as they stood at
// that pass.
struct Pass {
    int scene, frame, composed, fadeFrames;
    unsigned fadeStart, now;
};

// A line counts only if all seven numbers are read, which leaves out the "volume", "event" and
// "rehearsals" lines. The fifth number is a constant 0 in the log; it is read only to reach the
// two behind it.
std::vector<Pass> passesOf(const ShowRun& run) {
    std::vector<Pass> out;
    for (const std::string& l : run.lines) {
        Pass p{};
        int unused;
        if (std::sscanf(l.c_str(), "pass %d %d %d %d %d %u %u", &p.scene, &p.frame, &p.composed,
                        &p.fadeFrames, &unused, &p.fadeStart, &p.now) == 7)
            out.push_back(p);
    }
    return out;
}

// The volumes in the order of the fade's clock readings; empty if the run never reached the fade.
std::vector<int> volumesOf(const ShowRun& run) {
    std::vector<int> out;
    for (const std::string& l : run.lines) {
        int v;
        unsigned t;
        if (std::sscanf(l.c_str(), "volume %d %u", &v, &t) == 2) out.push_back(v);
    }
    return out;
}

// Whole lines are compared, so a text that is merely part of a longer line is not found.
bool hasLine(const ShowRun& run, const std::string& text) {
    for (const std::string& l : run.lines)
        if (l == text) return true;
    return false;
}

TEST(MainLoop, PlaysEverySceneForItsFramesThenFadesAndEnds) {
    const showfixture::Options fixture;
    const ShowRun run = runShow(fixture, Script{});
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_TRUE(hasLine(run, "returned 0"));
    const std::vector<Pass> passes = passesOf(run);
    ASSERT_FALSE(passes.empty());

    // Frame numbers follow the clock: one frame per 40 ms present; frame 0 of
    // every scene (and the switching pass) is presented but not composed.
    std::vector<int> framesSeen(sceneCount, 0);
    int sceneSwitches = 0;
    for (size_t i = 0; i < passes.size(); ++i) {
        const Pass& p = passes[i];
        EXPECT_EQ(p.composed, p.frame != 0 ? 1 : 0) << "pass " << i;
        if (p.composed) ++framesSeen[p.scene];
        if (i > 0 && p.scene != passes[i - 1].scene) {
            ++sceneSwitches;
            EXPECT_EQ(p.frame, 0);
            // The remainder makes the scene after the last one position 0 again.
            EXPECT_EQ(p.scene, (passes[i - 1].scene + 1) % sceneCount);
        }
    }
    EXPECT_EQ(sceneSwitches, sceneCount);  // the last switch wraps to position 0 and ends the loop
    EXPECT_EQ(passes.back().scene, 0);
    EXPECT_EQ(passes.back().frame, 0);
    // Frame 0 is not composed, so a scene of 30 frames counts 29 composed passes, frames 1 to 29.
    for (int s = 0; s < sceneCount; ++s) EXPECT_EQ(framesSeen[s], fixture.frameCounts[s] - 1) << s;

    // Fade trigger: scene 0 twice (100 and 25 frames before its end), the
    // others once, 25 frames before theirs.
    std::vector<std::pair<int, int>> triggers;  // scene, frame
    // A trigger shows as a new fadeStart between two neighbouring passes. The two triggers of
    // scene 0 are told apart because each one sets its own start tick.
    for (size_t i = 1; i < passes.size(); ++i)
        if (passes[i].fadeStart != passes[i - 1].fadeStart)
            triggers.push_back({passes[i].scene, passes[i].frame});
    // Scene 0 has 130 frames: 130 - 100 = 30 and 130 - 25 = 105. The others have 30: 30 - 25 = 5.
    const std::vector<std::pair<int, int>> expected = {{0, 30}, {0, 105}, {1, 5}, {2, 5},
                                                       {3, 5},  {4, 5},   {5, 5}};
    EXPECT_EQ(triggers, expected);

    // The fade: volumes start at 255 or below, never rise, and reach 0 within
    // musicFadeMs of virtual time.
    const std::vector<int> volumes = volumesOf(run);
    ASSERT_FALSE(volumes.empty());
    EXPECT_LE(volumes.front(), 255);
    // Equal neighbours are allowed: the clock moves in steps of 1 ms, and the volume need not
    // change at each of them.
    for (size_t i = 1; i < volumes.size(); ++i) EXPECT_LE(volumes[i], volumes[i - 1]);
    EXPECT_EQ(volumes.back(), 0);
    EXPECT_LE(volumes.size(), std::size_t(musicFadeMs) + 1);
}

struct KeyCase {
    WPARAM key;
    bool ends;
};

class ExitKeys : public ::testing::TestWithParam<KeyCase> {};

// The key is posted at pass 5, well inside the opening scene of 40 frames. Six passes are logged
// by then, so the limit of 8 for an exit key leaves two more for the closing messages to be taken.
TEST_P(ExitKeys, EscapeAndF12EndAtOnceOtherKeysAreSwallowed) {
    showfixture::Options fixture;
    fixture.frameCounts = {40, 10, 10, 10, 10, 10};
    Script s;
    s.keyAtPass = 5;
    s.key = GetParam().key;
    const ShowRun run = runShow(fixture, s);
    EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    const std::vector<Pass> passes = passesOf(run);
    if (GetParam().ends) {
        // WM_CLOSE is posted, taken on a later pass, destroys the window, and the
        // window procedure ends the process with code 0.
        EXPECT_LE(passes.size(), 8u);
        // The process ends inside the show, so the child never reaches the line that logs its
        // return.
        EXPECT_FALSE(hasLine(run, "returned 0"));
        EXPECT_FALSE(hasLine(run, "event 1 " + std::to_string(0)));
    } else {
        EXPECT_TRUE(hasLine(run, "returned 0"));
        // The scenes have 40 + 5 x 10 = 90 frames, one pass each, and the pass that wraps to scene
        // 0 makes 91. A show cut short by the key would stay below that.
        EXPECT_GT(passes.size(), 90u);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, ExitKeys,
                         ::testing::Values(KeyCase{VK_ESCAPE, true}, KeyCase{VK_F12, true},
                                           KeyCase{'A', false}, KeyCase{0x20, false}));

// Had the key been obeyed, the window procedure would have ended the process before "returned 0"
// was logged and before the volume came down to 0.
TEST(MainLoop, ExitKeysDuringTheFadeHaveNoEffect) {
    showfixture::Options fixture;
    fixture.frameCounts = {10, 10, 10, 10, 10, 10};
    Script s;
    s.keyAtFade = true;
    const ShowRun run = runShow(fixture, s);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(hasLine(run, "returned 0"));
    EXPECT_EQ(volumesOf(run).back(), 0);
}

// Each value is a bit mask, with bit n set while scene n still waits to be prepared. onPass logs
// one per pass, so index i here and in passesOf means the same pass.
std::vector<unsigned> pendingRehearsalsOf(const ShowRun& run) {
    std::vector<unsigned> out;
    for (const std::string& l : run.lines) {
        unsigned v;
        if (std::sscanf(l.c_str(), "rehearsals %u", &v) == 1) out.push_back(v);
    }
    return out;
}

// Before the first present only the opening scene is prepared for; every
// other scene is prepared before its first composed frame: in turns, one
// scene at a time and rehearsalPassSpacing passes apart, while the opening
// scene plays long enough, else at once when the scene is reached.
TEST(MainLoop, EachSceneIsPreparedBeforeItsFirstComposedFrame) {
    // In the first case the 130 opening frames leave room for the other five scenes to take their
    // turns. In the second, scenes of 4 frames can be reached before their turn, so only the
    // general rules are checked, not the spacing.
    const struct Case {
        const char* name;
        std::vector<int> frameCounts;
        bool allInTurns;
    } cases[] = {
        {"a long opening scene", {130, 30, 30, 30, 30, 30}, true},
        {"scenes shorter than a turn", {4, 4, 4, 4, 4, 4}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showfixture::Options fixture;
        fixture.frameCounts = c.frameCounts;
        const ShowRun run = runShow(fixture, Script{});
        ASSERT_EQ(run.exitCode, 0) << run.stderrText;
        const std::vector<Pass> passes = passesOf(run);
        const std::vector<unsigned> pending = pendingRehearsalsOf(run);
        ASSERT_EQ(pending.size(), passes.size());
        ASSERT_FALSE(pending.empty());
        // 0x3E is binary 111110: scenes 1 to 5 are waiting and scene 0 is done.
        EXPECT_EQ(pending.front(), 0x3Eu) << "only the opening scene before the show";
        std::vector<size_t> changes;
        for (size_t i = 0; i < passes.size(); ++i) {
            // The mask is logged with the pass itself, so the scene's bit must be gone by the very
            // pass that first composes it.
            if (passes[i].composed) {
                EXPECT_FALSE(pending[i] & (1u << passes[i].scene))
                    << "scene " << passes[i].scene << " composed unprepared at pass " << i;
            }
            if (i > 0) {
                // Bits may only go away: a scene once prepared never waits again.
                EXPECT_EQ(pending[i] & ~pending[i - 1], 0u) << "pass " << i;
                if (pending[i] != pending[i - 1]) {
                    changes.push_back(i);
                    // The bits that went away in this pass. gone & (gone - 1) drops the lowest set
                    // bit, so it is 0 for a single scene (0x02 & 0x01) but not for two (0x06 &
                    // 0x05 = 0x04).
                    const unsigned gone = pending[i - 1] & ~pending[i];
                    EXPECT_EQ(gone & (gone - 1), 0u) << "more than one scene at pass " << i;
                }
            }
        }
        EXPECT_EQ(pending.back(), 0u);
        if (c.allInTurns) {
            ASSERT_EQ(changes.size(), size_t(sceneCount - 1));
            for (size_t k = 1; k < changes.size(); ++k)
                EXPECT_EQ(changes[k] - changes[k - 1], size_t(rehearsalPassSpacing));
            EXPECT_EQ(passes[changes.back()].scene, 0) << "all done within the opening scene";
        }
    }
}

// The Escape at pass 300 is what ends this run, since a scene of length 0 would go on without end.
// Until then each pass must stay in scene 0 and compose nothing.
TEST(MainLoop, SceneWithoutFramesNeverEndsAndComposesNothing) {
    showfixture::Options fixture;
    fixture.frameCounts = {0, 10, 10, 10, 10, 10};
    Script s;
    s.keyAtPass = 300;
    const ShowRun run = runShow(fixture, s);
    EXPECT_EQ(run.exitCode, 0);
    const std::vector<Pass> passes = passesOf(run);
    EXPECT_GE(passes.size(), 300u);
    for (const Pass& p : passes) {
        EXPECT_EQ(p.scene, 0);
        EXPECT_EQ(p.composed, 0);
    }
}

TEST(MainLoop, SlowPresentsSkipFramesButKeepTheSceneLength) {
    showfixture::Options fixture;
    fixture.frameCounts = {130, 30, 30, 30, 30, 30};
    Script s;
    s.stepMs = 130;  // three and a bit frames per pass
    const ShowRun run = runShow(fixture, s);
    ASSERT_EQ(run.exitCode, 0);
    const std::vector<Pass> passes = passesOf(run);
    // Each scene switch happens on the first pass at or past frameCount x 40 ms.
    for (size_t i = 1; i < passes.size(); ++i) {
        // Only the first pass of a new scene is of interest; the pass before it is the last of the
        // scene that ended.
        if (passes[i].scene == passes[i - 1].scene) continue;
        const int ended = passes[i - 1].scene;
        // The previous composed pass was the last one before the scene's length.
        EXPECT_LT(passes[i - 1].frame, fixture.frameCounts[ended]);
        // At 130 ms a pass moves on by 3 or 4 frames, so the last frame seen lies at most 4 short
        // of the length. In scene 0 the pass at 5070 ms shows frame 126, and 126 + 4 reaches 130.
        EXPECT_GE(passes[i - 1].frame + 4, fixture.frameCounts[ended]);
    }
}

// Forks by hand because the runShow helper above always writes an archive and passes its path.
TEST(StartUp, MissingArchiveSaysSoAndExitsWithOne) {
    // A data path that does not exist and no archive on the test binary itself.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        char err[] = "/tmp/vortimance-nodata-XXXXXX";
        int fd = mkstemp(err);
        unlink(err);  // the descriptor is all the child needs
        // The problem report goes to a scratch file and stays out of the test program's own
        // output.
        dup2(fd, 2);
        ShowHost host = defaultShowHost();
        host.display.consoleDialogs = 1;
        host.archive = "/nonexistent/show.dat";
        runShow(host, nullptr);
        // Reached only if runShow returns. The 1 expected below must come from the show ending the
        // process itself, and 42 tells the two apart.
        std::_Exit(42);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The exit status has a meaning only if the child was not killed by a signal, so this is
    // settled first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// Each case either leaves a scene out of the archive or damages it. Both must give the same report
// with that scene's file name.
TEST(StartUp, MissingOrDamagedSceneIsReportedByName) {
    struct Case {
        const char* omit;
        const char* damage;
        const char* message;
    };
    const Case cases[] = {
        {"circles.sol", nullptr, "Demo Problem Report: Unable to load scene circles.sol"},
        {nullptr, "kubto.sol", "Demo Problem Report: Unable to load scene kubto.sol"},
    };
    for (const Case& c : cases) {
        showfixture::Options fixture;
        if (c.omit) fixture.omitScenes.push_back(c.omit);
        if (c.damage) fixture.damageScenes.push_back(c.damage);
        const ShowRun run = runShow(fixture, Script{});
        EXPECT_EQ(run.exitCode, 1) << c.message;
        EXPECT_NE(run.stderrText.find(c.message), std::string::npos) << run.stderrText;
    }
}

TEST(StartUp, MissingMusicIsAnFmodLoadError) {
    showfixture::Options fixture;
    fixture.withMusic = false;
    const ShowRun run = runShow(fixture, Script{});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.stderrText.find("DEMO - FMOD LOAD error: File not found"), std::string::npos)
        << run.stderrText;
}

// Each case makes one step of the display set-up fail, through the switches the child sets before
// its show. The reason must reach stderr, and no pass may have been played.
TEST(StartUp, DisplaySetUpFailuresSayWhyAndExitWithOne) {
    struct Case {
        bool initialize, registerClass;
        const char* reason;
    };
    const Case cases[] = {
        {true, false, "the graphics library could not start"},
        {false, true, "the window class could not be registered"},
    };
    for (const Case& c : cases) {
        Script s;
        s.failInitialize = c.initialize;
        s.failRegisterClass = c.registerClass;
        const ShowRun run = runShow(showfixture::Options{}, s);
        EXPECT_EQ(run.exitCode, 1) << c.reason;
        EXPECT_NE(run.stderrText.find(c.reason), std::string::npos) << run.stderrText;
        EXPECT_TRUE(passesOf(run).empty());
    }
}

TEST(StartUp, InteractiveSelectionDeclinedKeepsExitCodeZero) {
    // Standard input is empty: every device is answered No.
    const ShowRun run = runShow(showfixture::Options{}, Script{}, "-select");
    // Declining is an answer and not an error, so the code stays 0 although no pass is played.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.stderrText.find("Sorry: No device selected"), std::string::npos)
        << run.stderrText;
    EXPECT_TRUE(passesOf(run).empty());
}

}  // namespace
