#include "player.h"

#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/gfx/offscreen.h"
#include "platform/gfx/win32.h"
#include "platform/sound/sound.h"
#include "render/render.h"
#include "render/target.h"
#include "runtime/demo.h"
#include "runtime/globals.h"
#include "scene/scene.h"
#include "text.h"
#include "tool_files.h"
#include "wall_clock.h"

namespace {

constexpr double statusSeconds = 2.0;
constexpr int fullVolume = 255;
constexpr std::int64_t seekLongMs = 5000;
constexpr std::int64_t seekShortMs = 1000;
constexpr int holdSleepMs = 10;

// A pass that composed a frame, with the state it drew from.
struct ComposedPass {
    int valid = 0;
    Timeline state{};
    std::uint32_t tick = 0;
    std::int32_t frame = 0;
};

enum ActionKind : int { ACT_PAUSE, ACT_SEEK_BY, ACT_STEP, ACT_HOME, ACT_SCENE, ACT_SHOT, ACT_QUIT };
struct Action {
    ActionKind kind;
    std::int64_t amount;
};

struct Player {
    PlayerSetup setup;
    std::uint32_t now = playClockStartTick;  // what GetTickCount reads
    int playing = 0, fading = 0, ended = 0;
    int firstPass = 1;
    Timeline startState{};
    PassReport report{};
    ComposedPass last;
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
};

Player player;

void sleepSeconds(double s) {
    if (s <= 0) return;
    timespec t;
    t.tv_sec = static_cast<time_t>(s);
    t.tv_nsec = static_cast<long>((s - static_cast<double>(t.tv_sec)) * 1e9);
    nanosleep(&t, nullptr);
}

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

DWORD constantTick(void* user) { return *static_cast<std::uint32_t*>(user); }

// The logo of a pass drawn again: its timeline's pulse at its own tick.
void passOverlay(const RenderTarget& target, void* user) {
    const ComposedPass& pass = *static_cast<const ComposedPass*>(user);
    drawOverlayAt(target, logoTexture, timelinePulse(pass.state), pass.tick);
}

// Draws a composed pass again, as it was drawn.
void drawPass(const ComposedPass& pass) {
    composeFrame(renderTarget(), pass.state.currentScene, pass.frame, passOverlay,
                 const_cast<ComposedPass*>(&pass));
}

// The picture of the last composed pass, or the black of the start.
void repaint() {
    if (player.last.valid) {
        drawPass(player.last);
    } else {
        d3dxContext->SetClearColor(0);
        d3dxContext->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    }
    player.dirty = 0;
}

// Runs the passes at ticks from, from + 40, ... before to on state as the main
// loop does, drawing only the last composed frame of each scene that ends on
// the way (what the show leaves in the device's light slots), and keeps the
// last composed pass. Returns the frame of the last pass run.
std::int32_t replayPasses(Timeline* state, std::uint32_t from, std::uint32_t to,
                          ComposedPass* last) {
    std::int32_t frame = 0;
    for (std::uint32_t t = from; static_cast<std::int32_t>(to - t) > 0; t += framePeriodMs) {
        Scene* before = state->currentScene;
        int ended = 0;
        frame = advanceTimeline(state, constantTick, &t, &ended);
        if (state->currentScene != before && last->valid) drawPass(*last);
        if (frame != 0) *last = ComposedPass{1, *state, t, frame};
    }
    return frame;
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
    player.wallAnchor = wallSeconds() - static_cast<double>(showMsOf(player.now)) / 1000.0;
}

void seekTo(std::int64_t ms) {
    if (ms < 0) ms = 0;
    if (ms > lastPassMs()) ms = lastPassMs();
    const std::uint32_t target =
        playClockStartTick + static_cast<std::uint32_t>(ms / framePeriodMs * framePeriodMs);
    resetDeviceState(d3dDevice);
    setStandingStates(d3dDevice);
    // Every pass up to and including the target's, as if it had just run.
    Timeline state = player.startState;
    ComposedPass last;
    const std::int32_t frame =
        replayPasses(&state, playClockStartTick, target + framePeriodMs, &last);
    timeline = state;
    player.last = last;
    repaint();
    player.now = target;
    player.report.scenePosition = timelineScenePosition(&timeline);
    player.report.frame = frame;
    player.report.composed = frame != 0;
    seekMusic(showMsOf(target));
    reanchor();
}

void setPaused(int paused) {
    if (paused == player.paused) return;
    player.paused = paused;
    if (player.song && !player.musicHeld) FMUSIC_SetPaused(player.song, paused);
    if (!paused) reanchor();
}

// The nth name for a screenshot of this frame in the working folder.
std::string screenshotName(int n) {
    char base[64];
    std::snprintf(base, sizeof base, "vortimance-scene%d-frame%04d", player.report.scenePosition,
                  player.report.frame);
    std::string name = base;
    if (n) name += "-" + std::to_string(n);
    return name + ".png";
}

void takeScreenshot() {
    const std::string path = playerScreenshot();
    if (path.empty()) {
        std::fprintf(stderr, "vortimance-play: the screenshot could not be written\n");
        setStatus("SCREENSHOT FAILED");
    } else {
        std::printf("vortimance-play: screenshot written to %s\n", path.c_str());
        std::fflush(stdout);
        setStatus("SCREENSHOT " + path);
    }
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
    for (const Action& a : todo) {
        switch (a.kind) {
            case ACT_PAUSE: setPaused(!player.paused); break;
            case ACT_SEEK_BY: seekTo(showMsOf(player.now) + a.amount); break;
            case ACT_HOME: seekTo(0); break;
            case ACT_SCENE: sceneJump(static_cast<int>(a.amount)); break;
            case ACT_STEP:
                playerStepFrames(static_cast<int>(a.amount));
                player.announce = 1;
                continue;
            case ACT_SHOT: takeScreenshot(); continue;
            case ACT_QUIT: player.quit = 1; continue;
        }
        showPosition();
    }
}

int onKey(WPARAM key, int modifiers, int repeat, void*) {
    const std::int64_t step = (modifiers & KEY_SHIFT) ? seekShortMs : seekLongMs;
    switch (key) {
        case VK_ESCAPE:
        case VK_F12:
            // The show's own exit: the message goes on to the main loop.
            player.actions.push_back({ACT_QUIT, 0});
            return 0;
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
        default: return 0;
    }
}

// The target follows the window's drawing area when drawing at native size.
void followWindow() {
    if (player.setup.offscreen || player.setup.options.render != RENDER_NATIVE) return;
    int w = 0, h = 0, tw = 0, th = 0;
    if (!windowDrawableSize(demoWindow(), &w, &h)) return;
    contextTargetSize(d3dxContext, &tw, &th);
    if (w == tw && h == th) return;
    if (resizeContextTarget(d3dxContext, w, h)) repaint();
}

// The status line over the picture while it lasts; the clean picture back
// once it is gone.
void drawStatus() {
    if (!player.status.empty() && wallSeconds() >= player.statusUntil) {
        player.status.clear();
        if (player.dirty) repaint();
    }
    if (player.status.empty()) return;
    if (player.dirty) repaint();
    drawStatusLine(d3dDevice, player.status.c_str());
    player.dirty = 1;
}

void callDriver() {
    if (!player.setup.driver) return;
    player.setup.driver(playerCurrentPass(), player.setup.driverUser);
    runActions();
}

// While paused the main loop waits here: events are taken, the status line
// comes and goes, the window is presented, and nothing moves on.
void hold() {
    player.holding = 1;
    while (player.paused && !player.quit && player.stepping == 0) {
        MSG message;
        // Also takes the window's events (and so the keys); a close asked of
        // the window ends the pause so the main loop can take it.
        if (PeekMessageA(&message, nullptr, WM_CLOSE, WM_CLOSE, PM_NOREMOVE)) break;
        runActions();
        followWindow();
        callDriver();
        if (!player.paused || player.quit || player.stepping) break;
        drawStatus();
        d3dxContext->UpdateFrame(0);
        if (!player.setup.offscreen) sleepSeconds(holdSleepMs / 1000.0);
    }
    player.holding = 0;
}

void onPass(const PassReport* report, void*) { player.report = *report; }

void onPresent(void*) {
    if (!player.playing || player.ended || player.fading || player.holding) return;
    if (player.report.composed) {
        player.last = ComposedPass{1, timeline, player.now, player.report.frame};
        player.dirty = 0;
    }
    if (player.announce && player.stepping == 0) {
        player.announce = 0;
        showPosition();
    }
    if (player.firstPass) {
        player.firstPass = 0;
        if (player.setup.options.startMs > 0 || player.setup.options.avOffsetMs != 0)
            seekTo(player.setup.options.startMs);
        else
            reanchor();
    }
    followWindow();
    runActions();
    callDriver();
    for (;;) {
        if (player.quit) return;
        if (player.paused && player.stepping == 0) {
            drawStatus();
            hold();
            if (player.quit) return;
        }
        if (player.stepping >= 0) break;
        // One pass back: the previous pass as if it had just run, still paused.
        player.stepping = 0;
        seekTo(showMsOf(player.now) - framePeriodMs);
        showPosition();
    }
    const bool step = player.stepping > 0;
    if (step) player.stepping = 0;
    drawStatus();

    // The next pass, one step on; at the end of the last scene a loop starts
    // the show again.
    const std::int64_t next = showMsOf(player.now) + framePeriodMs;
    if (player.setup.options.loop && next > lastPassMs()) {
        seekTo(0);
        return;
    }
    if (!player.setup.offscreen && !step && !player.paused) {
        // Presented when due; passes that drawing fell behind on are run
        // without drawing, so the show keeps its time.
        const double due = player.wallAnchor + static_cast<double>(showMsOf(player.now)) / 1000.0;
        sleepSeconds(due - wallSeconds());
        const std::int64_t behind =
            static_cast<std::int64_t>((wallSeconds() - player.wallAnchor) * 1000.0) - next;
        if (behind >= framePeriodMs) {
            std::int64_t to = next + behind / framePeriodMs * framePeriodMs;
            if (to > lastPassMs()) to = lastPassMs();
            if (to > next) {
                Timeline state = timeline;
                replayPasses(&state, player.now + framePeriodMs,
                             playClockStartTick + static_cast<std::uint32_t>(to), &player.last);
                timeline = state;
                player.now = playClockStartTick + static_cast<std::uint32_t>(to);
                return;
            }
        }
    }
    // Music held back by a negative A/V offset starts once its time comes.
    if (player.musicHeld && next + player.setup.options.avOffsetMs >= 0) seekMusic(next);
    player.now += framePeriodMs;
}

void onPlayback(int event, DWORD tick, void*) {
    if (event == PLAYBACK_STARTED) {
        player.playing = 1;
        player.startState = timeline;
        player.song = demoSong();
        const PlayOptions& o = player.setup.options;
        const int asked = o.msaa > 1 ? o.msaa : 1;
        if (contextTargetSamples(d3dxContext) < asked)
            std::fprintf(stderr,
                         "vortimance-play: this driver offers no %d-sample anti-aliasing (at most "
                         "%d); drawing without it\n",
                         asked, contextMaxSamples(d3dxContext));
        (void)tick;
    } else if (event == PLAYBACK_FADE_STARTED) {
        player.fading = 1;
        player.fadeTick = tick;
        player.fadeWallStart = wallSeconds();
    } else if (event == PLAYBACK_ENDED) {
        player.ended = 1;
        player.fading = 0;
    }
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

void playerStepFrames(int frames) {
    if (!player.paused) setPaused(1);
    player.stepping = frames > 0 ? 1 : frames < 0 ? -1 : 0;
}

void playerRequestQuit() {
    player.quit = 1;
    PostMessageA(demoWindow(), WM_CLOSE, 0, 0);
}

int playerReadPicture(std::vector<unsigned char>* rgb, int* width, int* height) {
    if (!d3dxContext) return 0;
    if (player.dirty) repaint();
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
    // Never over an existing file, nor through a link standing at the name
    // (a dangling one included): such a name is taken, and the next one tried.
    std::string name;
    for (int n = 0; n < 1000 && name.empty(); ++n) {
        const std::string candidate = screenshotName(n);
        struct stat st;
        if (lstat(candidate.c_str(), &st) == 0) continue;
        if (writePngInFolder(".", candidate.c_str(), rgb.data(), w, h, ATOMIC_KEEP))
            name = candidate;
        else if (errno != EEXIST)
            return "";
    }
    if (name.empty()) return "";
    char* real = realpath(name.c_str(), nullptr);
    std::string path = real ? real : name;
    std::free(real);
    return path;
}

std::string playerStatusLine() { return player.status; }

PlayerPass playerCurrentPass() {
    return PlayerPass{showMsOf(player.now), player.report.scenePosition, player.report.frame,
                      player.report.composed, player.paused};
}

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
    player.setup = setup;
    const PlayOptions& o = setup.options;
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
        // on without one.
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
        d.key = onKey;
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
    d.present = onPresent;
    host.archive = o.data.empty() ? nullptr : o.data.c_str();
    host.pass = onPass;
    host.playback = onPlayback;
    return runShow(host, "");
}
