/*
 * Plays a whole show inside the test process on a recording device and gathers what happened into
 * an Outcome. play() hands the show two callbacks that share one Watch: readClock supplies virtual
 * time and notes when playback and the fade begin, while presented records each pass, posts the
 * scripted key and moves the clock on. Because the process lives on, play() must close the show
 * and reset the failure switches before the next run. plannedPasses works out the expected passes
 * from the scene lengths, and callTexts makes the logs of different runs comparable.
 */
#include "show_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>

#include "platform/device/testing.h"
#include "support/process_scope.h"
#include "platform/window/win32.h"
#include "platform/sound/sound.h"
#include "runtime/globals.h"

namespace fs = std::filesystem;

namespace showrun {

namespace {

// Generous: the longest show of the tests has under 2000 passes.
constexpr int runawayPasses = 20000;

// Handed to the callbacks as their user pointer. It only borrows the script and the outcome, so
// both must outlive the show; play() keeps them for its whole length. seen is the last phase
// noted, which makes each phase change count once.
struct Watch {
    const Script* script;
    Outcome* out;
    std::uint32_t now = 1000000;
    ShowPhase seen = SHOW_CLOSED;
};

// The number of calls logged so far, which is also the index the next call will get; 0 while there
// is no log.
std::size_t logSize() {
    const std::vector<DeviceCall>* log = callLog(d3dDevice);
    return log ? log->size() : 0;
}

// Playback and the fade begin as phase changes between two readings.
DWORD readClock(void* user) {
    Watch& w = *static_cast<Watch*>(user);
    const ShowState& show = showState();
    if (show.phase == SHOW_PLAYING && w.seen != SHOW_PLAYING) {
        w.seen = SHOW_PLAYING;
        w.out->playbackTick = show.playbackStart.sceneStartTick;
        // Calls below this index belong to start-up, those from it on to playback.
        w.out->playbackLogAt = logSize();
    }
    if (show.phase == SHOW_FADING) {
        if (w.seen != SHOW_FADING) {
            w.seen = SHOW_FADING;
            w.out->fadeSeen = true;
            w.out->fadeLogAt = logSize();
            // Posting reads the clock again: this branch is taken once.
            if (w.script->keyAtFade) PostMessageA(show.window, WM_KEYDOWN, VK_ESCAPE, 0);
        }
        // The fade presents nothing, so presented() cannot move the clock there; each reading adds
        // 1 ms instead.
        ++w.now;
        w.out->volumes.push_back(FMUSIC_GetMasterVolume(show.song));
    }
    return w.now;
}

void presented(void* user) {
    Watch& w = *static_cast<Watch*>(user);
    const ShowState& show = showState();
    if (show.phase == SHOW_PLAYING) {
        // now is raised only at the end of this function, so the pass is stored with the time it
        // ran at. logSize() - 1 is the index of the newest call in the log.
        w.out->passes.push_back(Pass{show.pass, timeline.fadeFrames, timeline.fadeStartTick, w.now,
                                     show.rehearsals.pending, logSize() - 1});
        const int index = static_cast<int>(w.out->passes.size()) - 1;
        if (index == w.script->keyAtPass) PostMessageA(show.window, WM_KEYDOWN, w.script->key, 0);
        // A show that never ends would hang the test program, so it is told to quit at pass 20000,
        // with an exit code that marks the case.
        if (index + 1 == runawayPasses) PostMessageA(show.window, WM_QUIT, runawayExitCode, 0);
    }
    w.now += static_cast<std::uint32_t>(w.script->stepMs);
}

}  // namespace

Outcome play(const showfixture::Options& fixture, const Script& script, const char* commandLine) {
    // No window system: the window layer's offscreen driver (settled at the
    // process's first window, the same for every run).
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    Outcome out;
    char folder[] = "/tmp/vortimance-runtime-XXXXXX";
    if (!mkdtemp(folder)) {
        ADD_FAILURE() << "no temporary folder";
        return out;
    }
    const std::string archive = std::string(folder) + "/show.dat";
    EXPECT_EQ(showfixture::writeShowArchive(archive, fixture), 1);

    Watch watch{&script, &out};
    ShowHost host = defaultShowHost();
    host.display.mode = CONTEXT_RECORDING;
    host.display.consoleDialogs = 1;
    host.display.tick = readClock;
    host.display.tickUser = &watch;
    host.display.present = presented;
    host.display.presentUser = &watch;
    host.sound.offline = 1;
    // The fixture's archive is written in any case; a path in the script takes its place.
    host.archive = script.archive ? script.archive : archive.c_str();
    setInitializeFailure(script.failInitialize);
    setRegisterClassFailure(script.failRegisterClass);
    setContextCreateFailures(script.contextFailures);
    ::testing::internal::CaptureStderr();
    {
        // The inner block ends the life of input as soon as the show returns, before closeShow.
        testprocess::EmptyInput input;
        out.exitCode = runShow(host, commandLine);
    }
    // All of this is read before closeShow, which sets the phase back to SHOW_CLOSED. A volumeLeft
    // of -1 means that no song was left.
    const ShowState& show = showState();
    out.endPhase = show.phase;
    out.songLeft = show.song != nullptr;
    out.volumeLeft = show.song ? FMUSIC_GetMasterVolume(show.song) : -1;
    // Only a show that reached its end leaves the device as it was.
    if (script.keepCallLog && out.fadeSeen && out.endPhase == SHOW_ENDED)
        out.calls = *callLog(d3dDevice);
    EXPECT_EQ(closeShow(), out.exitCode) << "closeShow gives the run's exit code";
    EXPECT_EQ(showState().phase, SHOW_CLOSED);
    out.err = ::testing::internal::GetCapturedStderr();
    // These switches belong to the process, not to the run: left on, they would make the next show
    // fail as well.
    setInitializeFailure(0);
    setRegisterClassFailure(0);
    setContextCreateFailures(0);
    std::error_code e;
    // With an error code passed in, a folder that cannot be removed raises no exception and does
    // not fail the test.
    fs::remove_all(folder, e);
    return out;
}

// One pass per frame holds only if a present lasts one frame period and each scene has at least
// one frame. Lengths of 12, 5, 4, 5, 4 and 5 give 35 passes, and the closing return to scene 0
// makes 36.
std::vector<Planned> plannedPasses(const showfixture::Options& fixture) {
    std::vector<Planned> passes;
    for (int scene = 0; scene < sceneCount; ++scene)
        for (int frame = 0; frame < fixture.frameCounts[scene]; ++frame)
            passes.push_back({scene, frame});
    passes.push_back({0, 0});
    return passes;
}

// Serial numbers can differ between runs, so each is replaced by its order of first appearance
// within its kind: tex#57 vb#9 tex#57 tex#60 becomes tex#1 vb#1 tex#1 tex#2. The map spans the
// whole list, so an object keeps its number from call to call.
std::vector<std::string> callTexts(const std::vector<DeviceCall>& calls) {
    static const std::regex serial("(tex|vb)#([0-9]+)");
    std::map<std::string, int> renumbered;
    std::vector<std::string> out;
    for (const DeviceCall& call : calls) {
        const std::string text = toText(call);
        std::string plain;
        auto at = text.cbegin();
        for (std::sregex_iterator m(text.begin(), text.end(), serial), end; m != end; ++m) {
            plain.append(at, (*m)[0].first);
            const std::string kind = (*m)[1].str();
            const auto found = renumbered.try_emplace((*m)[0].str(), 0);
            if (found.second) {
                // The new entry is already in the map and counts itself, so numbering starts at 1.
                int n = 0;
                for (const auto& r : renumbered)
                    if (r.first.compare(0, kind.size() + 1, kind + "#") == 0) ++n;
                found.first->second = n;
            }
            plain += kind + "#" + std::to_string(found.first->second);
            at = (*m)[0].second;
        }
        plain.append(at, text.cend());
        out.push_back(plain);
    }
    return out;
}

}  // namespace showrun
