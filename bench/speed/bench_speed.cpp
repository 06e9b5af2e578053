// The show's speed on Mesa's software rasteriser, as ratios measured in one
// run (absolute times move too much on a shared machine):
// - Q: one full-screen, textured, alpha-blended 640 x 480 quad drawn by plain
//   OpenGL on a context of its own (not through the device, whose savings
//   would shrink Q too);
// - frame / Q in an interleaved A/B: two settings of the draw path
//   alternated frame by frame in one run, so the machine's load falls on
//   both alike;
// - at the native picture of a 1920 x 1080 display (1440 x 1080 in a target
//   that follows the window) with 0, 2 and 4 samples: frame / Q, the
//   window present / Q and the live show's frames per second and late share;
// - frame / Q per scene over the whole show (offscreen, a virtual clock of
//   one frame per present, each frame finished before the next);
// - the window present / Q at 1024 x 768 and 1920 x 1080 (under Xvfb);
// - start-up (process start to the first present, and to the first composed
//   frame) / the floor (a bare EGL program: driver, context, one frame),
//   with the driver's shader cache and with it disabled (a fresh machine);
// - each later scene's first composed frame / the ten after it, the frames
//   that hold a rehearsal turn, and the show's first frames again on an
//   empty shader cache;
// - llvmpipe's variants before the first present and over the show, counted
//   by a library preloaded into the children (driver_variants.cpp);
// - the live show under Xvfb: frames per second and frames over 40 ms.
// Each figure for LP_NUM_THREADS=2 and 0, set in the children's environment
// only, every child pinned to the same two cores.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <SDL.h>
#include <dlfcn.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "platform/device/d3dx.h"
#include "process_clock.h"
#include "child_runs.h"
#include "full_screen_quad.h"
#include "plain_quad.h"
#include "platform/device/controls.h"
#include "platform/device/testing.h"
#include "platform/window/win32.h"
#include "platform/sound/sound.h"
#include "render/render.h"
#include "runtime/demo.h"
#include "runtime/globals.h"
#include "runtime/show.h"
#include "scene/show_timing.h"

namespace {

using bench::num;
using bench::quoted;
using bench::runChild;
using bench::twoCores;

std::string buildPath(const char* rest);

double nowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1000.0 + t.tv_nsec * 1e-6;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// --- Q: the full-screen quad by plain GL, on a context of its own ------------

// The probe's context is made current through the device (a depth clear of
// its own target), then left to plain GL: nothing else draws with it. Each
// quad is sent on by itself, as one full-screen pass of a frame is: quads
// binned together would be filled tile by tile with the tile kept in the
// cache, cheaper than any pass of a real frame (see NOTES.md).
double quadMs(ID3DXContext* probe, int reps = 200, int roundCount = 4) {
    static PlainQuad quad;
    static ID3DXContext* madeOn = nullptr;
    probe->Clear(D3DCLEAR_ZBUFFER);
    if (madeOn != probe) {
        if (!makePlainQuad(&quad, fullScreenQuadPicture())) return -1;
        madeOn = probe;
    }
    bindPlainQuad(quad);
    std::vector<double> rounds;
    for (int round = 0; round < roundCount; round++) {
        for (int r = 0; r < 5; r++) {
            drawPlainQuad(quad);
            glFlush();
        }
        glFinish();
        const double t0 = nowMs();
        for (int r = 0; r < reps; r++) {
            drawPlainQuad(quad);
            glFlush();
        }
        glFinish();
        if (round > 0) rounds.push_back((nowMs() - t0) / reps);
    }
    return median(rounds);
}

// --- Draw-path settings an A/B compares -------------------------------------

// "b200,c1,o1": send after 200 triangles (1: every draw), view culling on,
// the carried-over pulse as one draw. Fields left out keep their defaults
// (b0: sent at the present only).
struct DrawPath {
    int batch = 0, cull = 1, overlayOne = 1;
};

DrawPath parseDrawPath(const char* text) {
    DrawPath p;
    for (const char* c = text; c && *c;) {
        const char key = *c++;
        const int value = std::atoi(c);
        if (key == 'b') p.batch = value;
        if (key == 'c') p.cull = value;
        if (key == 'o') p.overlayOne = value;
        while (*c && *c != ',') c++;
        if (*c == ',') c++;
    }
    return p;
}

void useDrawPath(const DrawPath& p) {
    setDrawBatchTriangles(p.batch);
    setViewCulling(p.cull);
    setOverlayOneDraw(p.overlayOne);
}

// --- Child: the show's frames, offscreen ---------------------------------------

struct ShowRun {
    DWORD now = 1000000;
    double last = 0;
    int firstComposedSeen = 0;
    double firstComposedMs = -1;
    // Q sampled on a context of its own every qEvery composed frames, and
    // each frame with the index of the last sample before it: the load on
    // the machine drifts while the show runs, so each frame is set against
    // the Q of its own stretch of time.
    ID3DXContext* probe = nullptr;
    std::vector<double> q;
    struct Frame {
        int scene;
        double ms;
        size_t window;
        int variant;  // in an A/B: 0 A, 1 B
    };
    std::vector<Frame> frames;
    // The composed frames whose time holds a rehearsal turn (the scenes
    // still to be rehearsed changed since the present before), by index.
    std::vector<size_t> turnFrames;
    std::uint32_t lastPending = 0;
    int composed = 0;
    // Start-up mode: report the first present and the first composed one, then stop.
    int startupOnly = 0;
    int firstPresentSeen = 0;
    // At most this many composed frames are timed (0: the whole show).
    int frameLimit = 0;
    // A/B: the two settings, alternated at each composed frame.
    int ab = 0;
    DrawPath variants[2];
    int variant = 0;
    void (*finished)() = nullptr;  // called when frameLimit is reached
};
ShowRun run;
constexpr int qEvery = 100;

// The variants llvmpipe has built so far, where the counting library is
// preloaded (driver_variants.cpp): "KEY_fs N", "KEY_vs N", "KEY_setup N",
// "KEY_other N"; nothing without it.
int driverVariants(int n[4]) {
    using Counts = void (*)(int*);
    auto counts = reinterpret_cast<Counts>(dlsym(RTLD_DEFAULT, "speedDriverVariants"));
    for (int i = 0; i < 4; i++) n[i] = 0;
    if (!counts) return 0;
    counts(n);
    return 1;
}

// The Q probe's own variants (its context and program), left out of the show's.
int probeVariants[4];

void printDriverVariants(const char* key) {
    int n[4];
    if (!driverVariants(n)) return;
    for (int i = 0; i < 4; i++) n[i] -= probeVariants[i];
    std::printf("%s_fs %d\n%s_vs %d\n%s_setup %d\n%s_other %d\n", key, n[0], key, n[1], key, n[2],
                key, n[3]);
}

void sampleQ() {
    int before[4], after[4];
    const int counting = run.q.empty() && driverVariants(before);
    if (run.probe) run.q.push_back(quadMs(run.probe, 40, 2));
    if (counting && driverVariants(after))
        for (int i = 0; i < 4; i++) probeVariants[i] = after[i] - before[i];
    run.last = nowMs();
}

DWORD runTick(void*) { return run.now; }

// Just before a pass presents: each frame is finished before the next
// begins, so the time between two presents is the whole cost of one frame.
// Ends the child where its figures are complete.
void beforePresent(const PassReport& pass) {
    if (run.startupOnly) {
        if (!run.firstPresentSeen) {
            run.firstPresentSeen = 1;
            std::printf("startup_s %.4f\n", secondsSinceProcessStart());
            printDriverVariants("variants_present");
        }
        if (pass.composed) {
            glFinish();
            std::printf("first_composed_s %.4f\n", secondsSinceProcessStart());
            printDriverVariants("variants_composed");
            std::fflush(stdout);
            _exit(0);
        }
        return;
    }
    glFinish();
    const double t = nowMs();
    if (pass.composed) {
        const double ms = t - run.last;
        if (!run.firstComposedSeen) {
            run.firstComposedSeen = 1;
            run.firstComposedMs = ms;
        } else {
            run.frames.push_back({pass.scenePosition, ms, run.q.size() - 1, run.variant});
            if (demoPendingRehearsals() != run.lastPending)
                run.turnFrames.push_back(run.frames.size() - 1);
        }
        run.lastPending = demoPendingRehearsals();
        ++run.composed;
        if (run.ab) {
            run.variant ^= 1;
            useDrawPath(run.variants[run.variant]);
        }
        if (run.frameLimit && (int)run.frames.size() >= run.frameLimit && run.finished) {
            sampleQ();
            run.finished();
            std::fflush(stdout);
            _exit(0);
        }
        if (run.composed % qEvery == 0) {
            sampleQ();  // it sets the next frame's start
            return;
        }
    }
    run.last = t;
}

// The demo's own loop from the show's steps on the virtual clock, one frame
// period a pass, with the measurements between compose and present.
int startShow(int startupOnly, int width = 0, int height = 0, int samples = 1) {
    run.startupOnly = startupOnly;
    static const std::string data = buildPath(fallbackArchiveName);
    ShowHost host = defaultShowHost();
    host.display.mode = CONTEXT_OFFSCREEN;
    host.display.targetWidth = width;
    host.display.targetHeight = height;
    host.display.samples = samples;
    host.display.consoleDialogs = 1;
    host.display.tick = runTick;
    host.sound.offline = 1;
    host.archive = data.c_str();
    if (!openShow(host, "") || !startPlayback()) return showState().exitCode;
    run.lastPending = demoPendingRehearsals();
    glFinish();
    sampleQ();
    for (int ended = 0; !ended;) {
        SetCursor(nullptr);
        const PassReport pass = advanceShow(run.now);
        ended = pass.ended;
        if (pass.frame != 0) composeShow();
        beforePresent(pass);
        presentShow();
        run.now += DWORD(framePeriodMs);
        const int code = takeShowMessage();
        if (code >= 0) return code;
    }
    beginFadeOut(run.now);
    while (fadeOutAt(run.now)) ++run.now;
    const int code = endShow();
    closeShow();
    return code;
}

double qAround(size_t w) {
    return w + 1 < run.q.size() ? 0.5 * (run.q[w] + run.q[w + 1]) : run.q[w];
}

void printQ() {
    std::printf("q_ms %.4f\n", median(run.q));
    std::printf("q_min_ms %.4f\nq_max_ms %.4f\n", *std::min_element(run.q.begin(), run.q.end()),
                *std::max_element(run.q.begin(), run.q.end()));
}

void reportFrames() {
    std::vector<double> ratios[sceneCount], all, allMs;
    for (const ShowRun::Frame& f : run.frames) {
        const double r = f.ms / qAround(f.window);
        ratios[f.scene].push_back(r);
        all.push_back(r);
        allMs.push_back(f.ms);
    }
    printQ();
    for (int i = 0; i < sceneCount; i++) std::printf("scene%d_q %.4f\n", i, median(ratios[i]));
    // Every frame counts once: the median weighted by each scene's length.
    std::printf("show_q %.4f\n", median(all));
    std::printf("first_over_median %.4f\n", run.firstComposedMs / median(allMs));
    // The first frame shows the opening pulse (two full-screen passes more
    // than most frames); the ten after it show it too, so against them what
    // is left is what the first frame had to prepare.
    std::vector<double> next;
    for (size_t i = 0; i < run.frames.size() && next.size() < 10; i++)
        if (run.frames[i].scene == 0) next.push_back(run.frames[i].ms);
    if (!next.empty()) std::printf("first_over_next %.4f\n", run.firstComposedMs / median(next));
    // Each later scene's first composed frame against the ten after it in
    // that scene: what it still prepared (its rehearsal came passes before).
    std::printf("scene_first_over_next");
    for (int scene = 1; scene < sceneCount; scene++) {
        double first = -1;
        std::vector<double> after;
        for (const ShowRun::Frame& f : run.frames) {
            if (f.scene != scene) continue;
            if (first < 0)
                first = f.ms;
            else if (after.size() < 10)
                after.push_back(f.ms);
        }
        std::printf(" %.2f", after.empty() ? -1.0 : first / median(after));
    }
    std::printf("\n");
    // The frames that held a rehearsal turn, each against the Q of its stretch.
    std::printf("turn_frames_q");
    for (size_t i : run.turnFrames)
        std::printf(" %.2f", run.frames[i].ms / qAround(run.frames[i].window));
    std::printf("\n");
    printDriverVariants("variants_show");
}

// Each frame against the mean of its two neighbours (the other setting, the
// next moment of the show): the median of B / A over the B frames, and of
// A / B over the A frames turned over, so neither side gets the later frame.
void reportAB() {
    std::vector<double> q[2], pair;
    for (size_t i = 0; i < run.frames.size(); i++) {
        const ShowRun::Frame& f = run.frames[i];
        q[f.variant].push_back(f.ms / qAround(f.window));
        if (i == 0 || i + 1 >= run.frames.size()) continue;
        const ShowRun::Frame& a = run.frames[i - 1];
        const ShowRun::Frame& b = run.frames[i + 1];
        if (a.variant == f.variant || b.variant == f.variant || a.scene != f.scene ||
            b.scene != f.scene)
            continue;
        const double around = 0.5 * (a.ms + b.ms);
        pair.push_back(f.variant ? f.ms / around : around / f.ms);
    }
    printQ();
    std::printf("a_q %.4f\nb_q %.4f\nb_over_a %.4f\nframes %zu\n", median(q[0]), median(q[1]),
                median(pair), run.frames.size());
}

// args: width height samples frames (0 0 1 0: the show's own target, the
// whole show).
int childFrames(int width, int height, int samples, int frames) {
    if (FAILED(createOffscreenContext(640, 480, &run.probe))) return 1;
    run.frameLimit = frames;
    run.finished = reportFrames;
    const int code = startShow(0, width, height, samples);
    if (code != 0) return code;
    sampleQ();
    reportFrames();
    return 0;
}

int childAB(int width, int height, int samples, int frames, const char* a, const char* b) {
    if (FAILED(createOffscreenContext(640, 480, &run.probe))) return 1;
    run.ab = 1;
    run.variants[0] = parseDrawPath(a);
    run.variants[1] = parseDrawPath(b);
    useDrawPath(run.variants[0]);
    run.frameLimit = frames;
    run.finished = reportAB;
    const int code = startShow(0, width, height, samples);
    if (code != 0) return code;
    sampleQ();
    reportAB();
    return 0;
}

// --- Child: the window present -------------------------------------------------

// native: the target follows the window (the picture at the display's own
// pixels, as the player draws it), with samples per pixel.
int childPresent(int native, int samples) {
    if (!platformHasDisplay()) {
        std::printf("skip no display\n");
        return 0;
    }
    if (native) {
        DisplayHost host = displayHost();
        host.targetWidth = host.targetHeight = -1;
        host.samples = samples;
        useDisplayHost(host);
    }
    WNDCLASSEXA wc{};
    wc.cbSize = 48;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "bench";
    RegisterClassExA(&wc);
    HWND window = CreateWindowExA(0, "bench", "bench", WS_VISIBLE | WS_CAPTION, 0, 0, 640, 480,
                                  nullptr, nullptr, nullptr, nullptr);
    ID3DXContext* ctx = nullptr;
    if (FAILED(D3DXCreateContextEx(D3DX_HWLEVEL_RASTER, D3DX_CONTEXT_FULLSCREEN, window, nullptr,
                                   24, 0, 32, 0, 2, 640, 480, D3DX_DEFAULT, &ctx))) {
        std::printf("skip no window context\n");
        return 0;
    }
    // Q's context comes after the window: the window system's own context
    // calls while a window is made must not meet a current EGL context.
    ID3DXContext* probe = nullptr;
    if (FAILED(createOffscreenContext(640, 480, &probe))) {
        std::printf("skip no offscreen context for Q\n");
        return 0;
    }
    const double qBefore = quadMs(probe);
    MSG m;
    for (int i = 0; i < 20; i++) {
        while (PeekMessageA(&m, window, 0, 0, PM_REMOVE)) {
        }
        ctx->UpdateFrame(0);
        glFinish();
    }
    std::vector<double> presents;
    for (int i = 0; i < 60; i++) {
        while (PeekMessageA(&m, window, 0, 0, PM_REMOVE)) {
        }
        glFinish();
        const double t0 = nowMs();
        ctx->UpdateFrame(0);
        glFinish();
        presents.push_back(nowMs() - t0);
    }
    // The window system's own share: a swap of the window's buffer with
    // nothing drawn into it, no scaling, no copy of the picture. No present
    // of a picture can cost less than this.
    SDL_Window* sdlWindow = SDL_GL_GetCurrentWindow();
    std::vector<double> swaps;
    if (sdlWindow) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        for (int i = 0; i < 60; i++) {
            glFinish();
            const double t0 = nowMs();
            SDL_GL_SwapWindow(sdlWindow);
            glFinish();
            swaps.push_back(nowMs() - t0);
        }
        ctx->UpdateFrame(0);  // the device's own framebuffer bound again
    }
    // Q again after the presents: their mean stands for the whole run.
    const double q = 0.5 * (qBefore + quadMs(probe));
    std::printf("q_ms %.4f\n", q);
    std::printf("present_ms %.4f\n", median(presents));
    if (!swaps.empty()) std::printf("swap_ms %.4f\n", median(swaps));
    return 0;
}

// --- The driver ----------------------------------------------------------------

std::string self() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "bench_speed";
    path[n] = '\0';
    return path;
}

// The build tree this bench belongs to: it lives in BUILD/bench/speed.
std::string buildPath(const char* rest) {
    std::string dir = self();
    for (int i = 0; i < 3; i++) {
        const size_t slash = dir.rfind('/');
        if (slash == std::string::npos) return rest;
        dir.erase(slash);
    }
    return dir + "/" + rest;
}

bool haveXvfb() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

// Each window run on an X server of its own (scripts/with-xvfb.sh).
std::string withXvfb(int w, int h) {
    char screen[64];
    std::snprintf(screen, sizeof screen, " %dx%dx24", w, h);
    return "bash " + quoted(WITH_XVFB) + screen;
}

// The live show in a window under Xvfb for a while: frame times from the
// demo's own log, the first second left out.
// The show in a w x h window at the display's own pixels (the target follows
// the window) with samples per pixel, on the real clock: the player's way
// of drawing it.
int childLive(int w, int h, int samples) {
    ShowHost host = defaultShowHost();
    static const std::string data = buildPath(fallbackArchiveName);
    host.archive = data.c_str();
    host.display.consoleDialogs = 1;
    host.display.windowWidth = w;
    host.display.windowHeight = h;
    host.display.stayWindowed = 1;
    host.display.targetWidth = host.display.targetHeight = -1;
    host.display.samples = samples;
    return runShow(host, "");
}

// program: what runs under Xvfb (default: the demo itself).
void liveShow(const std::string& prefix, int w, int h, int seconds, const std::string& label,
              const std::string& program = "") {
    char log[] = "/tmp/vortimance-bench-frames-XXXXXX";
    const int fd = mkstemp(log);
    if (fd < 0) return;
    close(fd);
    char command[2048];
    std::snprintf(command, sizeof command,
                  "%s env SDL_AUDIODRIVER=dummy "
                  "VORTIMANCE_FRAME_LOG=%s %s timeout -s TERM %d %s </dev/null >/dev/null 2>&1",
                  withXvfb(w, h).c_str(), log, prefix.c_str(), seconds,
                  program.empty() ? quoted(buildPath("vortimance")).c_str() : program.c_str());
    (void)std::system(command);
    std::FILE* f = std::fopen(log, "re");
    std::vector<double> frames;
    double elapsed = 0;
    if (f) {
        double ms;
        while (std::fscanf(f, "%lf", &ms) == 1) {
            elapsed += ms;
            if (elapsed > 1000.0) frames.push_back(ms);
        }
        std::fclose(f);
    }
    std::remove(log);
    if (frames.size() < 10) {
        std::printf("%s live %dx%d: no frame log (the show did not run)\n", label.c_str(), w, h);
        return;
    }
    double total = 0;
    int over = 0;
    for (double ms : frames) {
        total += ms;
        if (ms > 40.0) over++;
    }
    std::printf("%s live %dx%d: fps %.1f, frames over 40 ms %.2f %% (%d of %zu), median %.1f ms\n",
                label.c_str(), w, h, 1000.0 * (double)frames.size() / total,
                100.0 * over / (double)frames.size(), over, frames.size(), median(frames));
}

int envInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::max(0, std::atoi(v)) : fallback;
}

// The draw path as it was (a send after every draw, every draw sent, the
// carried-over pulse in two draws) against today's, interleaved frame by
// frame: at the show's own 640 x 480 and at the native picture of a
// 1920 x 1080 display with 4 samples.
void abSection(const std::string& me, const std::string& prefix, const std::string& label) {
    struct Case {
        int w, h, samples, frames;
        const char* a;
        const char* b;
        const char* what;
    };
    const int small = envInt("VORTIMANCE_BENCH_AB_FRAMES", 0);
    const int large = envInt("VORTIMANCE_BENCH_NATIVE_FRAMES", 600);
    const Case cases[] = {
        {0, 0, 1, small, "b1,c0,o0", "b0,c1,o1", "640x480"},
        {1920, 1080, 4, large, "b1,c0,o0", "b0,c1,o1", "1440x1080 of 1920x1080, 4 samples"},
        {0, 0, 1, small, "b200", "b0", "640x480, batches of 200 against none"},
        {1920, 1080, 4, large, "b200", "b0", "1440x1080, 4 samples, batches of 200 against none"},
    };
    for (const Case& c : cases) {
        char command[1024];
        std::snprintf(command, sizeof command, "%s %s --child ab %d %d %d %d %s %s 2>/dev/null",
                      prefix.c_str(), me.c_str(), c.w, c.h, c.samples, c.frames, c.a, c.b);
        auto r = runChild(command);
        if (num(r, "b_over_a") <= 0) {
            std::printf("%s A/B %s: did not run\n", label.c_str(), c.what);
            continue;
        }
        std::printf(
            "%s A/B %s, A=%s B=%s, %d frames alternated: frame/Q A %.2f, B %.2f; B/A per "
            "frame (median) %.3f; Q %.3f ms (%.3f to %.3f)\n",
            label.c_str(), c.what, c.a, c.b, (int)num(r, "frames"), num(r, "a_q"), num(r, "b_q"),
            num(r, "b_over_a"), num(r, "q_ms"), num(r, "q_min_ms"), num(r, "q_max_ms"));
    }
}

// The player's way at a 1920 x 1080 display: the picture at 1440 x 1080 in a
// target that follows the window, with 0, 2 and 4 samples.
void nativeSection(const std::string& me, const std::string& prefix, const std::string& label,
                   int liveSeconds) {
    const int frames = envInt("VORTIMANCE_BENCH_NATIVE_FRAMES", 600);
    for (int samples : {1, 2, 4}) {
        char command[1024];
        std::snprintf(command, sizeof command, "%s %s --child frames 1920 1080 %d %d 2>/dev/null",
                      prefix.c_str(), me.c_str(), samples, frames);
        auto fr = runChild(command);
        std::snprintf(command, sizeof command, "%s %s %s --child present 1 %d 2>/dev/null",
                      withXvfb(1920, 1080).c_str(), prefix.c_str(), me.c_str(), samples);
        auto pr = runChild(command);
        const int shown = samples > 1 ? samples : 0;
        std::printf(
            "%s native 1440x1080, %d samples: frame/Q %.2f (first %d frames, offscreen), "
            "present %.2f Q, frame + present %.2f Q\n",
            label.c_str(), shown, num(fr, "show_q"), frames,
            num(pr, "present_ms") / num(pr, "q_ms"),
            num(fr, "show_q") + num(pr, "present_ms") / num(pr, "q_ms"));
        if (liveSeconds > 0) {
            std::snprintf(command, sizeof command, "%s --child live 1920 1080 %d", me.c_str(),
                          samples);
            liveShow(prefix, 1920, 1080, liveSeconds,
                     label + " native " + std::to_string(shown) + " samples", command);
        }
        std::fflush(stdout);
    }
}

int driver() {
    const std::string me = quoted(self());
    const std::string cores = twoCores();
    const char* liveEnv = std::getenv("VORTIMANCE_BENCH_LIVE_SECONDS");
    const int liveSeconds = liveEnv ? std::max(0, std::atoi(liveEnv)) : 15;
    std::printf("cores: %s (taskset)\n", cores.c_str());
    const bool xvfb = haveXvfb();
    for (const char* threads : {"2", "0"}) {
        const std::string label = std::string("LP_NUM_THREADS=") + threads;
        const std::string prefix =
            std::string("env LP_NUM_THREADS=") + threads + " taskset -c " + cores;
        auto frames = runChild(prefix + " " + me + " --child frames 2>/dev/null");
        const double q = num(frames, "q_ms");
        if (q <= 0) {
            std::printf("%s: the offscreen show did not run\n", label.c_str());
            continue;
        }
        std::printf("%s Q %.3f ms (median of its samples during the show, %.3f to %.3f)\n",
                    label.c_str(), q, num(frames, "q_min_ms"), num(frames, "q_max_ms"));
        std::printf("%s frame/Q per scene:", label.c_str());
        for (int i = 0; i < sceneCount; i++) {
            const std::string key = "scene" + std::to_string(i) + "_q";
            std::printf(" %.2f", num(frames, key.c_str()));
        }
        std::printf("\n%s frame/Q over the show (median of all frames): %.2f\n", label.c_str(),
                    num(frames, "show_q"));
        std::printf("%s first composed frame / median frame: %.2f (/ the ten after it: %.2f)\n",
                    label.c_str(), num(frames, "first_over_median"),
                    num(frames, "first_over_next"));
        const std::string preload =
            " env LD_PRELOAD=" + quoted(buildPath("bench/speed/libspeed_driver_variants.so"));
        {
            // The same show on an empty shader cache: every variant compiled
            // in the pass that first needs it (its rehearsal's).
            auto cold = runChild(prefix + preload + " MESA_SHADER_CACHE_DISABLE=true " + me +
                                 " --child frames 2>/dev/null");
            auto at = [&](const std::map<std::string, std::string>& m, const char* key) {
                auto it = m.find(key);
                return it == m.end() ? std::string("?") : it->second;
            };
            std::printf(
                "%s first composed frame of each later scene / the ten after it: %s; "
                "shader cache disabled: %s\n",
                label.c_str(), at(frames, "scene_first_over_next").c_str(),
                at(cold, "scene_first_over_next").c_str());
            std::printf(
                "%s shader cache disabled: first composed frame / the ten after it: "
                "%.2f\n",
                label.c_str(), num(cold, "first_over_next"));
            std::printf(
                "%s frames holding a rehearsal turn, frame/Q: %s; shader cache "
                "disabled: %s (the opening scene's median: %.2f)\n",
                label.c_str(), at(frames, "turn_frames_q").c_str(),
                at(cold, "turn_frames_q").c_str(), num(frames, "scene0_q"));
            if (num(cold, "variants_show_fs") >= 0)
                std::printf(
                    "%s llvmpipe variants over the show: %s fragment, %s vertex, %s setup, "
                    "%s other\n",
                    label.c_str(), at(cold, "variants_show_fs").c_str(),
                    at(cold, "variants_show_vs").c_str(), at(cold, "variants_show_setup").c_str(),
                    at(cold, "variants_show_other").c_str());
        }

        for (int cold = 0; cold < 2; cold++) {
            // Cold: the driver compiles every shader again, as on a fresh machine.
            const std::string env = cold ? prefix + " env MESA_SHADER_CACHE_DISABLE=true" : prefix;
            std::vector<double> floors, starts, composed;
            for (int r = 0; r < 5; r++) {
                auto fl = runChild(env + " " + quoted(buildPath("bench/speed/speed_floor")) +
                                   " 2>/dev/null");
                auto st = runChild(env + preload + " " + me + " --child startup 2>/dev/null");
                if (cold && r == 0 && num(st, "variants_present_fs") >= 0)
                    std::printf(
                        "%s llvmpipe variants before the first present: %.0f fragment, "
                        "%.0f vertex, %.0f setup, %.0f other (by the first composed "
                        "frame: %.0f in all)\n",
                        label.c_str(), num(st, "variants_present_fs"),
                        num(st, "variants_present_vs"), num(st, "variants_present_setup"),
                        num(st, "variants_present_other"),
                        num(st, "variants_composed_fs") + num(st, "variants_composed_vs") +
                            num(st, "variants_composed_setup") +
                            num(st, "variants_composed_other"));
                if (num(fl, "floor_s") > 0) floors.push_back(num(fl, "floor_s"));
                if (num(st, "startup_s") > 0) starts.push_back(num(st, "startup_s"));
                if (num(st, "first_composed_s") > 0)
                    composed.push_back(num(st, "first_composed_s"));
            }
            const double floor = median(floors);
            std::printf(
                "%s start-up, %s: floor %.0f ms, first present %.0f ms (%.2f x floor), first "
                "composed frame %.0f ms (%.2f x floor)\n",
                label.c_str(), cold ? "shader cache disabled" : "shader cache warm", floor * 1000,
                median(starts) * 1000, median(starts) / floor, median(composed) * 1000,
                median(composed) / floor);
        }
        if (threads[0] == '2') {
            abSection(me, prefix, label);
            if (xvfb) nativeSection(me, prefix, label, liveSeconds);
        }

        if (!xvfb) {
            std::printf("%s present and live show: skipped, Xvfb is not installed\n",
                        label.c_str());
            continue;
        }
        for (auto size : {std::pair<int, int>{1024, 768}, std::pair<int, int>{1920, 1080}}) {
            char command[1024];
            std::snprintf(command, sizeof command, "%s %s %s --child present 2>/dev/null",
                          withXvfb(size.first, size.second).c_str(), prefix.c_str(), me.c_str());
            auto pr = runChild(command);
            if (num(pr, "present_ms") < 0) {
                std::printf("%s present %dx%d: skipped (%s)\n", label.c_str(), size.first,
                            size.second,
                            pr.count("skip") ? pr["skip"].c_str() : "no window could be made");
                continue;
            }
            std::printf("%s present %dx%d: %.3f ms = %.2f Q (Q %.3f ms beside the window)\n",
                        label.c_str(), size.first, size.second, num(pr, "present_ms"),
                        num(pr, "present_ms") / num(pr, "q_ms"), num(pr, "q_ms"));
            if (num(pr, "swap_ms") >= 0)
                std::printf(
                    "%s   of which the bare swap of an empty %dx%d window: %.3f ms = %.2f Q\n",
                    label.c_str(), size.first, size.second, num(pr, "swap_ms"),
                    num(pr, "swap_ms") / num(pr, "q_ms"));
        }
        if (liveSeconds > 0)
            for (auto size : {std::pair<int, int>{1024, 768}, std::pair<int, int>{1920, 1080}})
                liveShow(prefix, size.first, size.second, liveSeconds, label);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
        auto arg = [&](int i, int fallback) { return argc > i ? std::atoi(argv[i]) : fallback; };
        if (std::strcmp(argv[2], "frames") == 0)
            return childFrames(arg(3, 0), arg(4, 0), arg(5, 1), arg(6, 0));
        if (std::strcmp(argv[2], "ab") == 0 && argc >= 9)
            return childAB(arg(3, 0), arg(4, 0), arg(5, 1), arg(6, 0), argv[7], argv[8]);
        if (std::strcmp(argv[2], "startup") == 0) return startShow(1);
        if (std::strcmp(argv[2], "present") == 0) return childPresent(arg(3, 0), arg(4, 1));
        if (std::strcmp(argv[2], "live") == 0)
            return childLive(arg(3, 1920), arg(4, 1080), arg(5, 1));
        return 2;
    }
    return driver();
}
