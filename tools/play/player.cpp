#include "player.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/device/controls.h"
#include "platform/window/win32.h"
#include "platform/sound/sound.h"
#include "render/render.h"
#include "render/target.h"
#include "runtime/demo.h"
#include "runtime/globals.h"
#include "runtime/show.h"
#include "scene/scene.h"
#include "player_host.h"
#include "text.h"
#include "wall_clock.h"

namespace {

constexpr double statusSeconds = 2.0;
constexpr int fullVolume = 255;
constexpr std::int64_t seekLongMs = 5000;
constexpr std::int64_t seekShortMs = 1000;
constexpr int holdSleepMs = 10;
// A present that comes this long after the one before is late: the show's own
// frame period and a little for the clock's jitter.
constexpr double lateFrameMs = 45.0;
// Frames are measured over at least this long, and at least this many,
// before the player decides: one slow frame (a screenshot, a hitch of the
// system) is not a slow machine.
constexpr double rateWindowMs = 1000.0;
constexpr int rateWindowFrames = 10;
// Late presents above this share of a measured second step the drawing down.
constexpr double lateShareToStep = 0.25;
// After a change (a seek, a new target) its first presents are not measured.
constexpr double settleSeconds = 0.3;
// Lower render sizes tried in turn, as a share of the window's pixels per side.
constexpr double renderScales[] = {1.0, 0.75, 0.5};
constexpr int renderScaleCount = 3;

// The logo pulse of the pass on screen, still to be drawn over its picture
// (the target holds the picture without it).
struct PendingOverlay {
    int valid = 0;
    Timeline state{};
    std::uint32_t tick = 0;
};

enum ActionKind : int {
    ACT_PAUSE,
    ACT_SEEK_BY,
    ACT_STEP,
    ACT_HOME,
    ACT_SCENE,
    ACT_SHOT,
    ACT_QUIT,
    ACT_FULL_SCREEN,
    ACT_RATE,
    ACT_SEEK_TO
};
struct Action {
    ActionKind kind;
    std::int64_t amount;
};

struct Player {
    PlayerSetup setup;
    std::uint32_t now = playClockStartTick;  // what GetTickCount reads
    int playing = 0, fading = 0, ended = 0;
    int firstPass = 1;
    // The pass at now: advanced and drawn (a seek draws its target itself),
    // and presented.
    int passRun = 0;
    int presented = 0;
    PassReport report{};
    ComposedPass last{};  // the pass whose picture shows (its moment < 0: keys)
    int paused = 0;
    int stepping = 0;  // passes to run while paused
    int announce = 0;  // show the position once the stepped pass has run
    int quit = 0;
    int holding = 0;
    int dirty = 0;          // the status line is drawn into the target
    double wallAnchor = 0;  // wall seconds at which show time 0 is due
    double fadeWallStart = 0;
    std::uint32_t fadeTick = 0;
    std::vector<Action> actions;
    std::string status;
    double statusUntil = 0;
    int musicHeld = 0;  // the music waits for a negative A/V offset
    FMUSIC_MODULE* song = nullptr;
    double sub = 0;  // smooth motion: ms past now that the next picture shows
    // Holding the frame rate: presents measured since windowStart.
    double lastPresentWall = -1;
    double settleUntil = 0;
    double measuredMs = 0;
    int measuredFrames = 0, lateFrames = 0;
    double fps = 0, lateShare = 0;  // of the last measured second
    int rateKnown = 0;
    int rateShown = 0;   // Tab: the figures stay in the status line
    int scaleLevel = 0;  // index into renderScales
    int cannotStep = 0;  // said that nothing more can be given up
    int reloads = 0, failedReloads = 0;
    int broken = 0;  // the last change failed: its message stays in the status line
    // The output's delay (setup.audibleLagMs): the picture shows show time T
    // when the music mixed at T is heard. Until the host knows it the
    // picture stands at the start.
    double lagMs = 0;
    int lagPending = 0;
    double lagStartWall = 0;
    PendingOverlay overlay;
    // The passes' pulses go over the presented picture (from the start of
    // playback unless setup.overlayInFrame; playerSetPulseInFrame changes it).
    int pulseOverPicture = 0;
};

Player player;

std::int64_t showMsOf(std::uint32_t tick) {
    return static_cast<std::int64_t>(static_cast<std::uint32_t>(tick - playClockStartTick));
}

DWORD playTick(void*) {
    if (player.fading) {
        // The final fade runs on the wall clock: the music falls over three
        // real seconds while the screen keeps its last picture.
        const double elapsed = wallSeconds() - player.fadeWallStart;
        return player.fadeTick + static_cast<std::uint32_t>(elapsed * 1000.0);
    }
    return player.now;
}

// Passes run as the window shows them: paced to the wall clock.
int paced() { return !player.setup.offscreen || player.setup.paced; }

// The moment a pass's picture shows past its tick: smooth motion's, or the
// keys (< 0).
double passMoment() { return player.setup.options.smooth ? player.sub : -1.0; }

// Draws a composed pass again, as it was drawn (its logo pulse included).
void drawPass(const ComposedPass& pass) {
    player.overlay.valid = 0;
    drawComposedPass(pass);
}

// The pass just advanced, drawn. Its logo pulse is left for the present: a
// window showing the picture at its own size takes it over the resolved
// picture, one sample a pixel, where in a multisampled frame the full-screen
// pulse would blend every sample (tools/play/NOTES.md has the figures). The
// pixels are the frame's own but for rounding; the status line, drawn into
// the target, keeps the pulse in the frame while it shows.
void composePass() {
    const double moment = passMoment();
    const int intoFrame = !player.pulseOverPicture || !player.status.empty();
    composeShowAt(player.now, moment, intoFrame);
    player.overlay.valid = 0;
    if (intoFrame) return;
    // The pulse's level at the picture's moment, as the frame would draw it.
    const std::uint32_t whole = moment > 0 ? static_cast<std::uint32_t>(moment) : 0;
    player.overlay.valid = 1;
    player.overlay.state = timeline;
    player.overlay.tick = player.now + whole;
}

// Whether the logo is drawn at least at its own size over the picture: then
// every pixel samples its first level whatever the mip filter says.
int logoMagnified() {
    int lw = 0, lh = 0, x = 0, y = 0, w = 0, h = 0;
    return textureLevelSize(logoTexture, 0, &lw, &lh) &&
           contextPictureRect(d3dxContext, &x, &y, &w, &h) && w >= lw && h >= lh;
}

void presentOverlay(int overWindow, void*) {
    if (!player.overlay.valid) return;
    // Into the target it stays, as the frame's own would.
    if (!overWindow) player.overlay.valid = 0;
    // Over the window, a magnified logo is sampled without a mip filter: the
    // same texels, and a software rasteriser fills it faster (NOTES.md).
    DWORD mip = D3DTFP_NONE;
    const int plain = overWindow && logoMagnified();
    if (plain) {
        d3dDevice->GetTextureStageState(0, D3DTSS_MIPFILTER, &mip);
        d3dDevice->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTFP_NONE);
    }
    d3dDevice->BeginScene();
    d3dDevice->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
    drawTimelineOverlayAt(renderTarget(), player.overlay.state, player.overlay.tick);
    d3dDevice->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);
    d3dDevice->EndScene();
    if (plain) d3dDevice->SetTextureStageState(0, D3DTSS_MIPFILTER, mip);
}

// The picture of the last composed pass, or the black of the start.
void repaint() {
    if (player.last.valid) {
        drawPass(player.last);
    } else {
        player.overlay.valid = 0;
        d3dxContext->SetClearColor(0);
        d3dxContext->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    }
    player.dirty = 0;
}

// Runs the passes after the one now up to (not including) the tick to
// without drawing them, as drawing fell behind them: the show keeps what a
// drawn run would leave (advanceUndrawn), and the last of them that would
// compose is the picture's pass.
void runUndrawnUntil(std::uint32_t to) {
    UndrawnPasses passes = beginUndrawnPasses(player.last);
    for (std::uint32_t t = player.now + framePeriodMs; static_cast<std::int32_t>(to - t) > 0;
         t += framePeriodMs)
        advanceUndrawn(&passes, t, -1.0);
    player.last = passes.last;
}

std::int64_t showLengthMs() {
    std::int64_t ms = 0;
    for (int i = 0; i < sceneCount; ++i) {
        const Scene* s = timeline.scenes[i];
        // A scene that never ends makes the show endless.
        if (!s || s->frameCount <= 0) return INT64_MAX / 4;
        ms += static_cast<std::int64_t>(s->frameCount) * framePeriodMs;
    }
    return ms;
}

// The last pass before the one that ends the show.
std::int64_t lastPassMs() { return showLengthMs() - framePeriodMs; }

void setStatus(const std::string& text) {
    player.status = text;
    player.statusUntil = wallSeconds() + statusSeconds;
}

// The measured figures of the last second, as the status line shows them.
std::string rateLine() {
    if (!player.rateKnown) return "FRAME RATE: MEASURING";
    char line[96];
    int w = 0, h = 0;
    contextTargetSize(d3dxContext, &w, &h);
    std::snprintf(line, sizeof line, "%.1f FPS  %d%% LATE  %dX%d  %d SAMPLES", player.fps,
                  static_cast<int>(std::lround(player.lateShare * 100.0)), w, h,
                  contextTargetSamples(d3dxContext));
    return line;
}

// The figures stay while Tab has them on.
void showRate() {
    player.status = rateLine();
    player.statusUntil = wallSeconds() + 1e9;
}

void settle() {
    player.settleUntil = wallSeconds() + settleSeconds;
    player.lastPresentWall = -1;
}

void showPosition() {
    char line[96];
    const std::int64_t ms = showMsOf(player.now);
    std::snprintf(line, sizeof line, "%02d:%05.2f  SCENE %d  FRAME %d%s",
                  static_cast<int>(ms / 60000), static_cast<double>(ms % 60000) / 1000.0,
                  timelineScenePosition(&timeline), player.report.frame,
                  player.paused ? "  PAUSED" : "");
    setStatus(line);
}

// The music at show time ms with the volume it would have there (the whole
// show plays at full volume; the fade comes after it).
void seekMusic(std::int64_t ms) {
    if (!player.song) return;
    const std::int64_t at = ms + player.setup.options.avOffsetMs;
    FMUSIC_SetMasterVolume(player.song, fullVolume);
    if (at < 0) {
        FMUSIC_SetTime(player.song, 0);
        player.musicHeld = 1;
        FMUSIC_SetPaused(player.song, 1);
        return;
    }
    player.musicHeld = 0;
    FMUSIC_SetTime(player.song, static_cast<int>(at));
    FMUSIC_SetPaused(player.song, player.paused);
}

void reanchor() {
    player.wallAnchor = wallSeconds() + player.lagMs / 1000.0 -
                        (static_cast<double>(showMsOf(player.now)) + player.sub) / 1000.0;
    settle();
}

// Until the host knows how late the music is heard, the picture stands where
// playback began; then show time runs from that moment plus the delay.
void followLag() {
    if (!player.lagPending || !player.setup.audibleLagMs) return;
    const double lag = player.setup.audibleLagMs(player.setup.lagUser);
    if (lag < 0) {
        reanchor();
        return;
    }
    player.lagPending = 0;
    player.lagMs = lag;
    player.wallAnchor = player.lagStartWall + lag / 1000.0 -
                        (static_cast<double>(showMsOf(player.now)) + player.sub) / 1000.0;
    settle();
}

void seekTo(std::int64_t ms) {
    if (ms < 0) ms = 0;
    if (ms > lastPassMs()) ms = lastPassMs();
    const std::uint32_t target =
        playClockStartTick + static_cast<std::uint32_t>(ms / framePeriodMs * framePeriodMs);
    // Every pass up to and including the target's, as if it had just run.
    ComposedPass last{};
    player.report = reachShowTick(target, &last);
    player.last = last;
    repaint();
    player.now = target;
    player.sub = 0;
    player.passRun = 1;
    player.presented = 0;
    seekMusic(showMsOf(target));
    reanchor();
}

void setPaused(int paused) {
    if (paused == player.paused) return;
    player.paused = paused;
    if (player.song && !player.musicHeld) FMUSIC_SetPaused(player.song, paused);
    if (!paused) reanchor();
}

void takeScreenshot() {
    const std::string path = playerScreenshot();
    if (path.empty()) {
        std::fprintf(stderr, "vortimance-play: the screenshot could not be written\n");
        setStatus("SCREENSHOT FAILED");
    } else {
        std::printf("vortimance-play: screenshot written to %s\n", path.c_str());
        std::fflush(stdout);
        // The name alone: the whole path would not fit the line.
        const size_t slash = path.rfind('/');
        setStatus("SCREENSHOT " + (slash == std::string::npos ? path : path.substr(slash + 1)));
    }
}

void toggleFullScreen() {
    if (player.setup.offscreen) return;
    HWND window = demoWindow();
    if (!setWindowFullScreen(window, !windowFullScreen(window)))
        std::fprintf(stderr, "vortimance-play: the display refused the change of full screen\n");
    settle();
}

void sceneJump(int direction) {
    const int p = timelineScenePosition(&timeline);
    int to = p + direction;
    if (to < 0) to = 0;
    if (to >= sceneCount) return;
    seekTo(playerSceneStartMs(to));
}

void runActions() {
    std::vector<Action> todo;
    todo.swap(player.actions);
    // What an action costs is no frame of the show's.
    if (!todo.empty()) settle();
    for (const Action& a : todo) {
        switch (a.kind) {
            case ACT_PAUSE: setPaused(!player.paused); break;
            case ACT_SEEK_BY: seekTo(showMsOf(player.now) + a.amount); break;
            case ACT_HOME: seekTo(0); break;
            case ACT_SEEK_TO: seekTo(a.amount); break;
            case ACT_SCENE: sceneJump(static_cast<int>(a.amount)); break;
            case ACT_STEP:
                playerStepFrames(static_cast<int>(a.amount));
                player.announce = 1;
                continue;
            case ACT_SHOT: takeScreenshot(); continue;
            case ACT_QUIT: player.quit = 1; continue;
            case ACT_FULL_SCREEN: toggleFullScreen(); continue;
            case ACT_RATE:
                player.rateShown = !player.rateShown;
                if (player.rateShown)
                    showRate();
                else
                    player.statusUntil = 0;
                continue;
        }
        showPosition();
    }
}

int onKey(WPARAM key, int modifiers, int repeat, void*) {
    const std::int64_t step = (modifiers & KEY_SHIFT) ? seekShortMs : seekLongMs;
    switch (key) {
        case VK_ESCAPE:
        case VK_F12:
            // The show's own exit keys.
            player.actions.push_back({ACT_QUIT, 0});
            return 1;
        case VK_SPACE:
            if (!repeat) player.actions.push_back({ACT_PAUSE, 0});
            return 1;
        case VK_LEFT:
        case VK_RIGHT: {
            const int sign = key == VK_LEFT ? -1 : 1;
            if (modifiers & KEY_CONTROL)
                player.actions.push_back({ACT_STEP, sign});
            else
                player.actions.push_back({ACT_SEEK_BY, sign * step});
            return 1;
        }
        case VK_HOME: player.actions.push_back({ACT_HOME, 0}); return 1;
        case VK_PRIOR: player.actions.push_back({ACT_SCENE, -1}); return 1;
        case VK_NEXT: player.actions.push_back({ACT_SCENE, 1}); return 1;
        case 'S':
            if (!repeat) player.actions.push_back({ACT_SHOT, 0});
            return 1;
        case 'Q':
            // As Escape, though the show itself would swallow the key.
            player.actions.push_back({ACT_QUIT, 0});
            return 1;
        case 'F':
        case VK_F11:
            if (!repeat) player.actions.push_back({ACT_FULL_SCREEN, 0});
            return 1;
        case VK_RETURN:
            if (!(modifiers & KEY_ALT)) return 0;
            if (!repeat) player.actions.push_back({ACT_FULL_SCREEN, 0});
            return 1;
        case VK_TAB:
            if (!repeat) player.actions.push_back({ACT_RATE, 0});
            return 1;
        default: return 0;
    }
}

// The target follows the window's drawing area when drawing at native size.
// A lower render size (holding the frame rate) is that share of the window's.
void followWindow() {
    if (player.setup.offscreen || player.setup.options.render != RENDER_NATIVE) return;
    int w = 0, h = 0, tw = 0, th = 0;
    if (!windowDrawableSize(demoWindow(), &w, &h)) return;
    const double k = renderScales[player.scaleLevel];
    if (k < 1) {
        w = static_cast<int>(std::lround(w * k));
        h = static_cast<int>(std::lround(h * k));
        if (w < 1) w = 1;
        if (h < 1) h = 1;
    }
    contextTargetSize(d3dxContext, &tw, &th);
    if (w == tw && h == th) return;
    if (resizeContextTarget(d3dxContext, w, h)) {
        repaint();
        settle();
    }
}

// Frames came late: one step less to draw. An explicit --msaa or --render is
// kept as asked.
void stepDown() {
    const PlayOptions& o = player.setup.options;
    const int samples = contextTargetSamples(d3dxContext);
    char what[96] = "";
    if (!o.msaaGiven && samples > 1) {
        setContextTargetSamples(d3dxContext, samples / 2);
        const int now = contextTargetSamples(d3dxContext);
        if (now > 1)
            std::snprintf(what, sizeof what, "%d samples", now);
        else
            std::snprintf(what, sizeof what, "no anti-aliasing");
        repaint();
    } else if (!o.renderGiven && o.render == RENDER_NATIVE && !player.setup.offscreen &&
               player.scaleLevel + 1 < renderScaleCount) {
        ++player.scaleLevel;
        followWindow();
        int w = 0, h = 0;
        contextTargetSize(d3dxContext, &w, &h);
        std::snprintf(what, sizeof what, "%dx%d scaled up", w, h);
    } else {
        if (player.cannotStep) return;
        player.cannotStep = 1;
        std::string kept;
        if (o.msaaGiven || o.renderGiven) {
            const char* names = player.setup.keptSettings;
            kept =
                std::string(" (") + (names ? names : "--msaa and --render") + " are kept as asked)";
        }
        std::fprintf(stderr,
                     "vortimance-play: frames are late (%.1f frames/s, %d%% late) and nothing "
                     "more is given up%s\n",
                     player.fps, static_cast<int>(std::lround(player.lateShare * 100.0)),
                     kept.c_str());
        return;
    }
    std::fprintf(stderr,
                 "vortimance-play: frames were late (%.1f frames/s, %d%% late); drawing with "
                 "%s now\n",
                 player.fps, static_cast<int>(std::lround(player.lateShare * 100.0)), what);
    std::string line = std::string("FRAMES LATE: NOW ") + what;
    for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    setStatus(line);
    settle();
}

// Every present while playing: the time since the one before, a second's
// figures at a time, and a step down when too many came late.
void measurePresent() {
    const double now = wallSeconds();
    const double last = player.lastPresentWall;
    player.lastPresentWall = now;
    if (last < 0 || now < player.settleUntil) return;
    const double ms = (now - last) * 1000.0;
    player.measuredMs += ms;
    ++player.measuredFrames;
    if (ms > lateFrameMs) ++player.lateFrames;
    if (player.measuredMs < rateWindowMs || player.measuredFrames < rateWindowFrames) return;
    player.fps = player.measuredFrames * 1000.0 / player.measuredMs;
    player.lateShare = static_cast<double>(player.lateFrames) / player.measuredFrames;
    player.rateKnown = 1;
    player.measuredMs = 0;
    player.measuredFrames = player.lateFrames = 0;
    if (player.rateShown) showRate();
    if (player.lateShare > lateShareToStep) stepDown();
}

// The status line over the picture while it lasts; the clean picture back
// once it is gone.
void drawStatus() {
    if (!player.status.empty() && wallSeconds() >= player.statusUntil) {
        player.status.clear();
        player.rateShown = 0;
        if (player.dirty) repaint();
    }
    if (player.status.empty()) return;
    // The line goes over the whole picture, the pulse included.
    if (player.dirty || player.overlay.valid) repaint();
    drawStatusLine(d3dDevice, player.status.c_str());
    player.dirty = 1;
}

// The status line's form of a message: its first line in capitals, short
// enough for the screen.
std::string statusForm(const std::string& message) {
    constexpr size_t longest = 90;
    std::string line = message.substr(0, message.find('\n'));
    if (line.size() > longest) line = line.substr(0, longest - 3) + "...";
    for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return line;
}

// Live preview: new content replaces the old at the same show time (within
// the new show's length), as a seek there would build it.
void pollContent() {
    if (!player.setup.content || !player.playing || player.fading || player.ended) return;
    std::string archive, error;
    const int got = player.setup.content(&archive, &error, player.setup.contentUser);
    if (got == 0) return;
    if (got > 0) {
        char why[512] = "";
        const double start = wallSeconds();
        if (reloadContent(archive.c_str(), why, sizeof why)) {
            player.song = demoSong();
            player.last.valid = 0;
            seekTo(showMsOf(player.now));
            ++player.reloads;
            const std::int64_t ms = showMsOf(player.now);
            std::fprintf(stderr,
                         "vortimance-play: the new show plays from %d:%05.2f (loaded in %.2f s)\n",
                         static_cast<int>(ms / 60000), static_cast<double>(ms % 60000) / 1000.0,
                         wallSeconds() - start);
            if (player.broken) std::fprintf(stderr, "vortimance-play: the show builds again\n");
            player.broken = 0;
            setStatus("RELOADED");
            return;
        }
        error = std::string("the new show could not be loaded: ") + why;
    }
    ++player.failedReloads;
    player.broken = 1;
    std::fprintf(stderr, "vortimance-play: %s\n", error.c_str());
    std::fflush(stderr);
    player.status = statusForm(error);
    player.statusUntil = wallSeconds() + 1e9;
}

void callDriver() {
    if (!player.setup.driver) return;
    player.setup.driver(playerCurrentPass(), player.setup.driverUser);
    runActions();
}

// The window's messages since the last look: keys become the player's
// actions (what it does not take, it swallows, as the show does), a close
// ends the run.
void takeMessages() {
    MSG message;
    while (PeekMessageA(&message, demoWindow(), 0, 0, PM_REMOVE)) {
        switch (message.message) {
            case WM_KEYDOWN: {
                const int modifiers = ((GetKeyState(VK_SHIFT) & 0x8000) ? KEY_SHIFT : 0) |
                                      ((GetKeyState(VK_CONTROL) & 0x8000) ? KEY_CONTROL : 0) |
                                      ((GetKeyState(VK_MENU) & 0x8000) ? KEY_ALT : 0);
                const int repeat = (message.lParam & 0x40000000) ? 1 : 0;
                onKey(message.wParam, modifiers, repeat, nullptr);
                break;
            }
            case WM_CLOSE:
            case WM_DESTROY:
            case WM_QUIT: player.quit = 1; break;
            default: break;
        }
    }
}

// While paused the player waits here: events are taken, the status line
// comes and goes, the window is presented, and nothing moves on.
void hold() {
    player.holding = 1;
    while (player.paused && !player.quit && player.stepping == 0) {
        takeMessages();
        if (player.quit) break;
        runActions();
        followWindow();
        pollContent();
        if (!player.paused || player.quit || player.stepping) break;
        drawStatus();
        presentShowPicture();
        // A seek's target, drawn while paused, is on screen now, and that is
        // what a driver looks at.
        player.presented = 1;
        callDriver();
        if (!player.paused || player.quit || player.stepping) break;
        if (paced()) playerSleep(holdSleepMs / 1000.0);
    }
    player.holding = 0;
}

// Smooth motion: the next pass at show time ms (not before the picture now).
// The timeline moves on its own 40 ms passes as ever, the ones that drawing
// fell behind on run without drawing; the picture's moment lies between the
// key of the pass and the next one.
void advanceTo(double ms) {
    const std::int64_t nowMs = showMsOf(player.now);
    const double current = static_cast<double>(nowMs) + player.sub;
    if (!(ms >= current)) ms = current;
    std::int64_t key = static_cast<std::int64_t>(ms) / framePeriodMs * framePeriodMs;
    double sub = ms - static_cast<double>(key);
    if (key > lastPassMs()) {
        if (player.setup.options.loop) {
            seekTo(0);
            return;
        }
        // The last frame is drawn once before the pass that ends the show.
        key = nowMs < lastPassMs() ? lastPassMs() : nowMs + framePeriodMs;
        sub = 0;
    }
    if (key > nowMs + framePeriodMs)
        runUndrawnUntil(playClockStartTick + static_cast<std::uint32_t>(key));
    if (player.musicHeld && key + player.setup.options.avOffsetMs >= 0) seekMusic(key);
    player.now = playClockStartTick + static_cast<std::uint32_t>(key);
    player.sub = sub < framePeriodMs ? sub : 0;
}

// What was asked since the last present is done before the next pass is
// drawn (a seek draws its target, which is presented next); a pause holds
// the picture on screen here. Returns 1 when the pass after the one shown
// is a step of a pause.
int respond() {
    if (player.firstPass) {
        player.firstPass = 0;
        if (player.setup.options.startMs > 0 || player.setup.options.avOffsetMs != 0)
            seekTo(player.setup.options.startMs);
        else
            reanchor();
        if (player.setup.audibleLagMs) {
            player.lagPending = 1;
            player.lagStartWall = wallSeconds();
        }
    }
    followLag();
    followWindow();
    runActions();
    pollContent();
    for (;;) {
        if (player.quit) return 0;
        if (player.paused && player.stepping == 0) {
            drawStatus();
            hold();
            if (player.quit) return 0;
        }
        if (player.stepping >= 0) break;
        // One pass back: the previous pass as if it had just run, still paused.
        player.stepping = 0;
        seekTo(showMsOf(player.now) - framePeriodMs);
        showPosition();
    }
    const int step = player.stepping > 0;
    if (step) player.stepping = 0;
    return step;
}

// The clock moves on from the pass presented to the next one to draw. In
// smooth motion the next picture shows the moment it is drawn at (the
// display takes it as soon as it is ready); a step goes to the next key.
void moveOn(int step) {
    if (player.setup.options.smooth) {
        double to = static_cast<double>(showMsOf(player.now)) + player.sub;
        if (step)
            to = static_cast<double>(showMsOf(player.now) + framePeriodMs);
        else if (paced() && !player.paused)
            to = (wallSeconds() - player.wallAnchor) * 1000.0;
        else
            to += player.setup.stepMs;
        advanceTo(to);
        return;
    }
    // The next pass, one step on; at the end of the last scene a loop starts
    // the show again.
    const std::int64_t next = showMsOf(player.now) + framePeriodMs;
    if (player.setup.options.loop && next > lastPassMs()) {
        seekTo(0);
        return;
    }
    if (paced() && !step && !player.paused) {
        // Passes that drawing fell behind on are run without drawing, so the
        // show keeps its time.
        const std::int64_t behind =
            static_cast<std::int64_t>((wallSeconds() - player.wallAnchor) * 1000.0) - next;
        if (behind >= framePeriodMs) {
            std::int64_t to = next + behind / framePeriodMs * framePeriodMs;
            if (to > lastPassMs()) to = lastPassMs();
            if (to > next) {
                runUndrawnUntil(playClockStartTick + static_cast<std::uint32_t>(to));
                player.now = playClockStartTick + static_cast<std::uint32_t>(to);
                return;
            }
        }
    }
    // Music held back by a negative A/V offset starts once its time comes.
    if (player.musicHeld && next + player.setup.options.avOffsetMs >= 0) seekMusic(next);
    player.now += framePeriodMs;
}

// The pass just drawn gets the player's layers and waits for its time.
void finishPass(int step) {
    if (player.report.composed) {
        player.last = ComposedPass{1, timeline, player.now, player.report.frame, passMoment()};
        player.dirty = 0;
    }
    if (player.announce && player.stepping == 0) {
        player.announce = 0;
        showPosition();
    }
    callDriver();
    if (player.quit) return;
    if (paced() && !step && !player.paused) measurePresent();
    drawStatus();
    // Presented when due (smooth motion presents as soon as it can).
    if (!player.setup.options.smooth && paced() && !step && !player.paused)
        playerSleep(player.wallAnchor + static_cast<double>(showMsOf(player.now)) / 1000.0 -
                    wallSeconds());
}

void tellPlayback(int event, std::uint32_t tick) {
    if (player.setup.playback) player.setup.playback(event, tick, player.setup.playbackUser);
}

// Playback has begun: 0, or the exit code of a start past the show's end.
int onPlaybackStarted(std::uint32_t tick) {
    {
        player.playing = 1;
        player.song = demoSong();
        setContextPresentOverlay(d3dxContext, presentOverlay, nullptr);
        playerSetPulseInFrame(player.setup.overlayInFrame);
        const PlayOptions& o = player.setup.options;
        if (o.startMs >= showLengthMs()) {
            const std::int64_t length = showLengthMs();
            std::fprintf(stderr,
                         "vortimance-play: --start %.2f s is past the end of the show, which is "
                         "%d:%05.2f (%.2f s) long\n",
                         static_cast<double>(o.startMs) / 1000.0, static_cast<int>(length / 60000),
                         static_cast<double>(length % 60000) / 1000.0,
                         static_cast<double>(length) / 1000.0);
            std::fflush(stderr);
            return 2;
        }
        const int asked = o.msaa > 1 ? o.msaa : 1;
        const int got = contextTargetSamples(d3dxContext);
        if (got < asked) {
            char line[160];
            if (got > 1)
                std::snprintf(line, sizeof line,
                              "this driver offers no %d-sample anti-aliasing (at most %d); "
                              "drawing with %d samples",
                              asked, contextMaxSamples(d3dxContext), got);
            else
                std::snprintf(line, sizeof line,
                              "this driver offers no %d-sample anti-aliasing (at most %d); "
                              "drawing without it",
                              asked, contextMaxSamples(d3dxContext));
            std::fprintf(stderr, "vortimance-play: %s\n", line);
            std::string upper = line;
            for (char& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            setStatus(upper.substr(0, upper.find(';')));
        }
    }
    tellPlayback(PLAYBACK_STARTED, tick);
    return 0;
}

void onFadeStarted(std::uint32_t tick) {
    player.fading = 1;
    // The screen keeps its last picture through the fade: without the line.
    if (!player.status.empty() || player.dirty) {
        player.status.clear();
        player.rateShown = 0;
        repaint();
        presentShowPicture();
    }
    if (player.setup.driver) {
        PlayerPass pass = playerCurrentPass();
        pass.fading = 1;
        player.setup.driver(pass, player.setup.driverUser);
    }
    player.fadeTick = tick;
    player.fadeWallStart = wallSeconds();
    tellPlayback(PLAYBACK_FADE_STARTED, tick);
}

// The show's passes until the last scene ends (-1), or the exit code when
// the player was asked to end first. Each turn: the window's messages and
// what they ask for, the clock on to the next pass, the pass advanced and
// drawn, the player's layers, the present.
int runPasses() {
    for (;;) {
        // The pointer stays hidden over the show, as the show hides it.
        SetCursor(nullptr);
        takeMessages();
        const int step = respond();
        if (player.quit) return 0;
        if (player.presented) {
            player.presented = 0;
            player.passRun = 0;
            moveOn(step);
        }
        int ended = 0;
        // A seek drew its target already: that picture is presented first.
        if (!player.passRun) {
            player.report = advanceShow(player.now);
            player.passRun = 1;
            ended = player.report.ended;
            if (player.report.frame != 0) composePass();
        }
        finishPass(step);
        if (player.quit) return 0;
        presentShow();
        player.presented = 1;
        if (ended) return -1;
    }
}

// The music's final fade over three seconds of the wall clock, the last
// picture kept on the screen; an asked-for end cuts it short.
void fadeOut() {
    const std::uint32_t t0 = playTick(nullptr);
    beginFadeOut(t0);
    onFadeStarted(t0);
    while (fadeOutAt(playTick(nullptr))) {
        // Only an exit is taken now: there is no show left to seek in.
        takeMessages();
        for (const Action& a : player.actions)
            if (a.kind == ACT_QUIT) player.quit = 1;
        player.actions.clear();
        if (player.quit) break;
        playerSleep(holdSleepMs / 1000.0);
    }
    player.ended = 1;
    player.fading = 0;
    tellPlayback(PLAYBACK_ENDED, playTick(nullptr));
}

}  // namespace

void playerSeek(std::int64_t showMs) {
    seekTo(showMs);
    showPosition();
}

void playerSetPaused(int paused) {
    setPaused(paused ? 1 : 0);
    showPosition();
}

void playerSetPulseInFrame(int inFrame) { player.pulseOverPicture = inFrame ? 0 : 1; }

void playerStepFrames(int frames) {
    if (!player.paused) setPaused(1);
    player.stepping = frames > 0 ? 1 : frames < 0 ? -1 : 0;
}

int playerKey(int virtualKey, int modifiers, int repeat) {
    return onKey(static_cast<WPARAM>(virtualKey), modifiers, repeat, nullptr);
}

void playerQueueSeek(std::int64_t showMs) { player.actions.push_back({ACT_SEEK_TO, showMs}); }

void playerRequestQuit() { player.quit = 1; }

int playerQuitAsked() { return player.quit; }

int playerReadPicture(std::vector<unsigned char>* rgb, int* width, int* height) {
    if (!d3dxContext) return 0;
    if (player.dirty || player.overlay.valid) repaint();
    int w = 0, h = 0;
    contextTargetSize(d3dxContext, &w, &h);
    rgb->resize(static_cast<size_t>(w) * h * 3);
    if (readFrameRGB(d3dxContext, rgb->data(), static_cast<int>(rgb->size())) < 0) return 0;
    if (width) *width = w;
    if (height) *height = h;
    return 1;
}

std::string playerScreenshot() {
    std::vector<unsigned char> rgb;
    int w = 0, h = 0;
    if (!playerReadPicture(&rgb, &w, &h)) return "";
    return savePlayerPicture(rgb, w, h, player.report.scenePosition, player.report.frame,
                             player.setup.options.screenshotDir);
}

std::string playerStatusLine() { return player.status; }

PlayerPass playerCurrentPass() {
    const std::int64_t ms = showMsOf(player.now);
    return PlayerPass{ms,
                      player.report.scenePosition,
                      player.report.frame,
                      player.report.composed,
                      player.paused,
                      static_cast<double>(ms) + player.sub,
                      0};
}

int playerReloads() { return player.reloads; }
int playerFailedReloads() { return player.failedReloads; }

int playerMusicMs() { return player.song ? FMUSIC_GetTime(player.song) : -1; }

std::int64_t playerSceneStartMs(int position) {
    std::int64_t ms = 0;
    for (int i = 0; i < position && i < sceneCount; ++i)
        ms += static_cast<std::int64_t>(timeline.scenes[i]->frameCount) * framePeriodMs;
    // The pass that switches draws nothing; frame 1 comes one step later.
    return position == 0 ? 0 : ms + framePeriodMs;
}

std::int64_t playerShowMs() { return showLengthMs(); }

int playerRun(const PlayerSetup& setup) {
    // Every run starts afresh: a host (a test) may run the player again in
    // the same process, and nothing of the last run's may carry into it.
    player = Player{};
    player.setup = setup;
    const PlayOptions& o = setup.options;
    if (player.setup.stepMs < 1) player.setup.stepMs = framePeriodMs;
    if (!setup.offscreen && !platformHasDisplay()) {
        std::fprintf(stderr,
                     "vortimance-play: no display to open a window on. To make a video of the "
                     "show instead, run: make video\n");
        return 1;
    }
    ShowHost host = defaultShowHost();
    host.sound.interpolationTaps = o.interpolationTaps;
    host.sound.stereoSeparation = o.stereoSeparation;
    host.sound.gainPercent = o.volume;
    host.sound.offline = setup.offlineSound;
    if (!host.sound.offline) {
        // The show cannot start without its sound device; this program plays
        // on without one. The probe is of the device itself, whatever an
        // earlier run in this process left the sound layer set to.
        FSOUND_SetOutputOffline(0);
        if (FSOUND_Init(musicMixRate, 32, 0)) {
            FSOUND_Close();
        } else {
            std::fprintf(stderr, "vortimance-play: no sound device (%s); playing without sound\n",
                         fmodErrorText(static_cast<unsigned>(FSOUND_GetError())));
            host.sound.offline = 1;
        }
    }

    DisplayHost& d = host.display;
    d.tick = playTick;
    if (setup.offscreen) {
        d.consoleDialogs = 1;
        d.mode = CONTEXT_OFFSCREEN;
    } else {
        d.mode = CONTEXT_WINDOW;
        if (!o.fullScreen) {
            d.windowWidth = o.windowWidth;
            d.windowHeight = o.windowHeight;
            d.windowResizable = 1;
            d.stayWindowed = 1;
        }
    }
    if (o.render == RENDER_NATIVE) {
        d.targetWidth = setup.offscreen ? o.windowWidth : -1;
        d.targetHeight = setup.offscreen ? o.windowHeight : -1;
    } else if (o.render == RENDER_SIZE) {
        d.targetWidth = o.renderWidth;
        d.targetHeight = o.renderHeight;
    }
    d.samples = o.msaa > 1 ? o.msaa : 1;
    d.presentScaling = o.scaleFilter == SCALE_NEAREST   ? PRESENT_NEAREST
                       : o.scaleFilter == SCALE_INTEGER ? PRESENT_INTEGER
                                                        : PRESENT_LINEAR;
    host.archive = o.data.empty() ? nullptr : o.data.c_str();
    if (!openShow(host, "") || !startPlayback()) return showState().exitCode;
    const int refused = onPlaybackStarted(timeline.sceneStartTick);
    if (refused) {
        closeShow();
        return refused;
    }
    const int code = runPasses();
    if (code >= 0) {
        // Asked to end: everything goes at once, the music unfaded.
        closeShow();
        return code;
    }
    fadeOut();
    return endShow();
}
