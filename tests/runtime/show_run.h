#pragma once
// The show's own loop (runShow) in this process on a recording device,
// watched through the host's two hooks: a virtual clock that moves on at
// every present (and by 1 ms at every reading during the fade), and what
// each pass left in the show's state as it presents. Every run ends with
// closeShow, so runs follow one another in one process.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/device/call_log.h"
#include "platform/device/controls.h"
#include "runtime/show.h"
#include "support/show_fixture.h"

namespace showrun {

struct Script {
    int stepMs = framePeriodMs;  // virtual time per present
    int keyAtPass = -1;          // post WM_KEYDOWN with key at this pass's present
    WPARAM key = VK_ESCAPE;
    bool keyAtFade = false;  // post Escape as the fade begins
    bool failInitialize = false;
    bool failRegisterClass = false;
    int contextFailures = 0;        // context creations made to fail
    const char* archive = nullptr;  // mounted instead of the fixture's
    bool keepCallLog = false;       // keep the device's calls of a show that reached its end
};

// One pass as it presented.
struct Pass {
    PassReport report;
    std::int32_t fadeFrames;
    std::uint32_t fadeStartTick;
    std::uint32_t now;      // the virtual clock
    std::uint32_t pending;  // the scenes still to be rehearsed
    std::size_t logAt;      // its UpdateFrame's place in the call log
    bool operator==(const Pass& o) const {
        const PassReport &a = report, &b = o.report;
        return a.scenePosition == b.scenePosition && a.frame == b.frame &&
               a.composed == b.composed && a.ended == b.ended && fadeFrames == o.fadeFrames &&
               fadeStartTick == o.fadeStartTick && now == o.now && pending == o.pending &&
               logAt == o.logAt;
    }
};

struct Outcome {
    int exitCode = -1;
    std::vector<Pass> passes;
    std::vector<int> volumes;        // the song's volume at every clock reading of the fade
    std::uint32_t playbackTick = 0;  // the tick playback began at
    bool fadeSeen = false;
    // As runShow returned, before closeShow.
    ShowPhase endPhase = SHOW_CLOSED;
    bool songLeft = false;  // the song still loaded
    int volumeLeft = -1;    // and its volume
    std::string err;        // standard error
    // keepCallLog: every call of the device from its creation, and how many
    // came before the first pass and before the fade.
    std::vector<DeviceCall> calls;
    std::size_t playbackLogAt = 0;
    std::size_t fadeLogAt = 0;
};

// The show's exit code when a run passes this many passes (it is then ended
// with WM_QUIT): a loop that no key ends fails instead of hanging.
constexpr int runawayExitCode = 99;

// Writes the fixture's archive into a fresh folder and plays it (standard
// input empty, standard error kept).
Outcome play(const showfixture::Options& fixture, const Script& script = Script(),
             const char* commandLine = "");

// The expected passes of a show played one present every 40 ms: every
// scene's frames 0 to frameCount - 1 in play order (frame 0 is the pass that
// switched to it), then the pass that ends the last scene (position 0, frame 0).
struct Planned {
    int scene, frame;
};
std::vector<Planned> plannedPasses(const showfixture::Options& fixture);

// The call as toText writes it, with texture and vertex buffer serials
// renumbered by first use within the log (serials count across the process).
std::vector<std::string> callTexts(const std::vector<DeviceCall>& calls);

}  // namespace showrun
