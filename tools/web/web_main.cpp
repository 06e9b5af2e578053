// The show's entry in the browser. The page starts it after a user gesture
// (so that audio may play) and the player runs it: the desktop player's keys,
// seeks, pause, status line and frame-rate stepping, paced by the page's
// animation frames; the page's gestures and control bar reach it through the
// functions exported below. The page may ask for one frame to be held
// instead: then the clock is the capture tool's virtual one (it moves 1/25 s
// at each present), frames on the way are transformed but not rasterised,
// and the held frame is drawn again at every animation frame until the page
// reads it.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "player.h"

#include "runtime/virtual_clock.h"
#include "platform/device/controls.h"
#include "platform/sound/sound.h"
#include "platform/web/web.h"
#include "runtime/globals.h"
#include "runtime/demo.h"
#include "runtime/host.h"
#include "runtime/show.h"
#include "runtime/switches.h"

namespace {

// Where the capture tool's clock starts, so both see the same tick values.
constexpr std::uint32_t clockStartTick = 1000000;

VirtualClock virtualClock;
int holding = 0;  // a frame is held
int unpaced = 0;  // the held frame is drawn as fast as the device can (frame rate figures)
std::int64_t heldFrame = 0;
int playing = 0;
std::vector<unsigned char> frameBytes;

// The page's music is heard later than the mixer makes it (the script
// processor's buffer and the output's latency; NOTES.md): the player holds
// its picture back by that much, so frame 0 is shown when the song's first
// sample is heard. Until the first block of the song tells when that is,
// the delay is unknown; without music there is none.
constexpr double maxMusicLagMs = 500.0;
double playbackAt = 0.0;   // emscripten_get_now() at the start of playback
double musicLagMs = -1.0;  // -1: not known yet

// clang-format off
EM_JS(int, pageHeldFrame, (), {
    var f = Module.showOptions && Module.showOptions.holdFrame;
    return (typeof f === 'number' && f >= 0 && f <= 1e7) ? f : -1;
});

// ?render=original: the show's own 640 x 480, scaled to the canvas (1);
// otherwise the canvas's own pixels (0).
EM_JS(int, pageRenderOriginal, (), {
    return (Module.showOptions && Module.showOptions.renderOriginal) ? 1 : 0;
});

// Samples per pixel the page asks for (?msaa=0|2|4|8, 0 none), -1 for the
// default.
EM_JS(int, pageSamples, (), {
    var n = Module.showOptions && Module.showOptions.msaa;
    return (typeof n === 'number' && n >= 0 && n <= 8) ? n : -1;
});

// ?motion: smooth (1), keyed (0), -1 for the player's default.
EM_JS(int, pageMotion, (), {
    var m = Module.showOptions && Module.showOptions.motion;
    return (m === 0 || m === 1) ? m : -1;
});

EM_JS(int, pageUnpaced, (), {
    return (Module.showOptions && Module.showOptions.unpaced) ? 1 : 0;
});

// When the song's first sample is heard, on the page's clock; -1 unknown.
EM_JS(double, pageMusicAudibleAt, (), {
    var a = Module.webAudioStats;
    return a && a.songAudibleAt >= 0 ? a.songAudibleAt : -1;
});

EM_JS(void, pageEvent, (const char* what, int a, int b), {
    if (Module.onShowEvent) Module.onShowEvent(UTF8ToString(what), a, b);
});
// clang-format on

// A held frame's run reads the capture's virtual clock (the player's run
// has a clock of its own).
DWORD heldTick(void*) { return clockRead(&virtualClock); }

// Every pass of a held frame's run, just before it is presented.
void heldPresent() {
    const std::int64_t k = virtualClock.presents;  // the pass presenting now
    if (k >= heldFrame) {
        if (k == heldFrame) {
            webSetPresentPacing(unpaced ? 0 : 1);
            pageEvent("held", (int)k, 0);
        }
        return;  // the clock stays: every later pass draws this frame again
    }
    clockPresent(&virtualClock);
    // The next pass draws the held frame: rasterise again.
    if (virtualClock.presents == heldFrame) webSetDrawsSkipped(0);
}

// A held frame's run: the show's steps on the capture's virtual clock, which
// stops moving at the held frame, so every later pass draws it again. The
// exit code, should the show end first.
int runHeld(const ShowHost& host) {
    if (!openShow(host, "") || !startPlayback()) return showState().exitCode;
    clockAnchor(&virtualClock);
    playing = 1;
    pageEvent("playback-started", (int)timeline.sceneStartTick, 0);
    for (;;) {
        const std::uint32_t tick = GetTickCount();
        const PassReport pass = advanceShow(tick);
        if (pass.frame != 0) composeShowAt(tick, -1.0, 1);
        pageEvent("pass", pass.scenePosition, pass.composed);
        heldPresent();
        presentShow();
        const int code = takeShowMessage();
        if (code >= 0) return code;
        if (pass.ended) break;
    }
    const DWORD t0 = GetTickCount();
    beginFadeOut(t0);
    clockStartFade(&virtualClock);
    pageEvent("fade-started", (int)t0, 0);
    for (DWORD now = GetTickCount(); fadeOutAt(now); now = GetTickCount()) {
    }
    pageEvent("ended", (int)GetTickCount(), 0);
    return endShow();
}

// --- The player's run ----------------------------------------------------------

// How late the music is heard after it is mixed: measured once, at the
// song's first block, from the start of playback; -1 until then.
double playerMusicLag(void*) {
    if (musicLagMs >= 0) return musicLagMs;
    const double audible = pageMusicAudibleAt();
    if (audible >= 0)
        musicLagMs = std::clamp(audible - playbackAt, 0.0, maxMusicLagMs);
    else if (emscripten_get_now() - playbackAt > maxMusicLagMs)
        musicLagMs = 0.0;  // no music is coming: run unlagged
    else
        return -1;
    pageEvent("clock-lag", (int)(musicLagMs + 0.5), 0);
    return musicLagMs;
}

// Every pass the player presents while playing (not the turns of a pause).
void onPlayerPass(const PlayerPass& pass, void*) {
    if (!pass.paused) pageEvent("pass", pass.scenePosition, pass.composed);
}

void onPlayerPlayback(int event, std::uint32_t tick, void*) {
    if (event == PLAYBACK_STARTED) {
        playbackAt = emscripten_get_now();
        playing = 1;
    } else if (event == PLAYBACK_ENDED) {
        playing = 0;
    }
    pageEvent(event == PLAYBACK_STARTED        ? "playback-started"
              : event == PLAYBACK_FADE_STARTED ? "fade-started"
                                               : "ended",
              (int)tick, 0);
}

int runPlayer() {
    PlayerSetup setup;
    PlayOptions& o = setup.options;
    const int asked = pageSamples();
    if (asked >= 0) {
        o.msaa = asked;
        o.msaaGiven = 1;
    }
    if (pageRenderOriginal()) {
        // The page's original picture: 640 x 480 without samples unless asked.
        o.render = RENDER_ORIGINAL;
        o.renderGiven = 1;
        if (asked < 0) {
            o.msaa = 1;
            o.msaaGiven = 1;
        }
    }
    const int motion = pageMotion();
    if (motion >= 0) o.smooth = motion;
    setup.keptSettings = "?msaa and ?render";
    setup.driver = onPlayerPass;
    setup.audibleLagMs = playerMusicLag;
    setup.playback = onPlayerPlayback;
    return playerRun(setup);
}

std::string statusText;

}  // namespace

// --- What the page's gestures and control bar call ------------------------------
// Every control goes through the player's own key table and seek rules; the
// page only reads the figures back. Nothing is done before playback starts.

// A key as the keyboard would give it (DOM key code = virtual key, modifiers
// 1 Shift, 2 Ctrl); 1 when the player took it.
extern "C" EMSCRIPTEN_KEEPALIVE int webKey(int key, int modifiers) {
    if (holding || !playing) return 0;
    return playerKey(key, modifiers, 0);
}

extern "C" EMSCRIPTEN_KEEPALIVE int webSeekMs(double ms) {
    if (holding || !playing || !(ms >= 0)) return 0;
    playerQueueSeek((std::int64_t)ms);
    return 1;
}

// The show time of the picture showing now (ms), -1 before playback.
extern "C" EMSCRIPTEN_KEEPALIVE double webShowMs() {
    return holding || !playing ? -1.0 : playerCurrentPass().pictureMs;
}

extern "C" EMSCRIPTEN_KEEPALIVE int webPaused() {
    return holding || !playing ? 0 : playerCurrentPass().paused;
}

// The show's length and the time each scene's first frame shows (ms), -1
// before playback or past the last scene.
extern "C" EMSCRIPTEN_KEEPALIVE double webShowLengthMs() {
    return holding || !playing ? -1.0 : (double)playerShowMs();
}

extern "C" EMSCRIPTEN_KEEPALIVE double webSceneStartMs(int position) {
    if (holding || !playing || position < 0 || position >= sceneCount) return -1.0;
    return (double)playerSceneStartMs(position);
}

// The status line as the player draws it ("" when none shows).
extern "C" EMSCRIPTEN_KEEPALIVE const char* webStatusLine() {
    statusText = holding || !playing ? std::string() : playerStatusLine();
    return statusText.c_str();
}

// The finished picture of the last pass as RGB rows, top first (the page's
// test reads it); null before there is one.
extern "C" EMSCRIPTEN_KEEPALIVE unsigned char* webReadFrame() {
    if (!d3dxContext) return nullptr;
    int w = 0, h = 0;
    contextTargetSize(d3dxContext, &w, &h);
    frameBytes.resize((size_t)w * h * 3);
    if (readFrameRGB(d3dxContext, frameBytes.data(), (int)frameBytes.size()) < 0) return nullptr;
    return frameBytes.data();
}

// Anti-aliasing where the page does not say: as much as the player's
// default asks, fewer where the browser offers fewer.
constexpr int defaultSamples = 4;

// The size of the picture webReadFrame gives: width << 16 | height.
extern "C" EMSCRIPTEN_KEEPALIVE int webFrameSize() {
    if (!d3dxContext) return 0;
    int w = 0, h = 0;
    contextTargetSize(d3dxContext, &w, &h);
    return w << 16 | h;
}

int main() {
    useDebugSwitches(readDebugSwitches());
    if (pageHeldFrame() < 0) webEndShow(runPlayer());
    ShowHost host = defaultShowHost();
    if (!pageRenderOriginal()) {
        // The canvas's device pixels, 4:3 between bars, following its size.
        host.display.targetWidth = -1;
        host.display.targetHeight = -1;
        const int asked = pageSamples();
        host.display.samples = asked < 0 ? defaultSamples : asked > 1 ? asked : 1;
    }
    const int held = pageHeldFrame();
    if (held >= 0) {
        holding = 1;
        heldFrame = held;
        unpaced = pageUnpaced();
        clockInit(&virtualClock, clockStartTick, framesPerSecond);
        host.display.tick = heldTick;
        // A held frame is a picture only: no music is played.
        host.sound.offline = 1;
        if (heldFrame > 0) {
            webSetPresentPacing(0);
            webSetDrawsSkipped(1);
        }
    }
    webEndShow(runHeld(host));
}
