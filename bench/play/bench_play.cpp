// How fast vortimance-play draws at a 1920 x 1080 display on two cores
// without a GPU (llvmpipe, LP_NUM_THREADS=2, every child pinned with taskset
// to the same two cores: VORTIMANCE_BENCH_CPUS=a,b, default the last two of
// this process's set). Figures in Q, one full-screen textured blended
// 640 x 480 quad by plain GL (bench/plain_quad.h), measured in each child
// before and after its stretch, so the load of a shared machine falls on both.
//
// - offscreen: ms and Q per pass, every pass drawn and nothing paced, at
//   640 x 480 and at the native picture of 1920 x 1080 (1440 x 1080) with 0,
//   2 and 4 samples;
// - live: the player itself in a 1920 x 1080 window under Xvfb, paced to the
//   wall clock: frames per second, the share of frames over 40 ms, the median
//   frame in ms and in Q, and the median of the frames that show the logo
//   pulse, with 0, 2 and 4 samples asked for; with 4 samples once more with
//   the pulse drawn into the frame instead of over the presented picture;
//   by default (4 samples, not asked for: the player steps down while frames
//   are late); and the pulse's two places alternated at every present in
//   one run (twice).
//
// VORTIMANCE_BENCH_PLAY_SECONDS: the stretch of show each child measures
// (default 12, after its first second).
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/device/controls.h"
#include "platform/window/win32.h"
// After the platform's types, which they use.
#include "full_screen_quad.h"
#include "plain_quad.h"
#include "child_runs.h"
#include "player.h"
#include "runtime/globals.h"
#include "wall_clock.h"

namespace {

using bench::num;
using bench::quoted;
using bench::runChild;
using bench::twoCores;

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Q on the probe's own context (made current through the device, then left
// to plain GL), each quad sent on alone as a frame's full-screen pass is.
double quadMs(ID3DXContext* probe) {
    static PlainQuad quad;
    static int made = 0;
    probe->Clear(D3DCLEAR_ZBUFFER);
    if (!made) {
        if (!makePlainQuad(&quad, fullScreenQuadPicture())) return -1;
        made = 1;
    }
    bindPlainQuad(quad);
    std::vector<double> rounds;
    for (int round = 0; round < 3; round++) {
        for (int r = 0; r < 5; r++) {
            drawPlainQuad(quad);
            glFlush();
        }
        glFinish();
        const double t0 = wallSeconds();
        constexpr int reps = 60;
        for (int r = 0; r < reps; r++) {
            drawPlainQuad(quad);
            glFlush();
        }
        glFinish();
        if (round > 0) rounds.push_back((wallSeconds() - t0) * 1000.0 / reps);
    }
    return median(rounds);
}

constexpr double skipMs = 1000;  // the start settles
double stretchMs = 12000;

struct Child {
    int live = 0;
    ID3DXContext* probe = nullptr;
    std::vector<double> q;
    int started = 0;
    double startWall = 0, lastWall = -1;
    int passes = 0;
    std::vector<double> intervals, pulseIntervals;
    // A/B: the pulse over the picture (0) or in the frame (1), switched at
    // every present; what each present set and whether its pass had a pulse.
    int ab = 0;
    std::vector<int> variantSet, pulseShown;
    std::vector<double> abAll[2], abPulse[2];
};
Child child;

void sampleQ() {
    // The probe is made once the player's context exists (a window first).
    if (!child.probe && FAILED(createOffscreenContext(640, 480, &child.probe))) return;
    const double ms = quadMs(child.probe);
    if (ms > 0) child.q.push_back(ms);
}

void finish() {
    sampleQ();
    const double q = median(child.q);
    std::printf("q_ms %.4f\n", q);
    if (child.live) {
        double total = 0;
        int over = 0;
        for (double ms : child.intervals) {
            total += ms;
            over += ms > 40.0;
        }
        const double n = static_cast<double>(child.intervals.size());
        std::printf(
            "fps %.2f\nover40 %.4f\nmedian_ms %.3f\npulse_median_ms %.3f\npulse_frames %zu\n",
            n * 1000.0 / total, over / n, median(child.intervals), median(child.pulseIntervals),
            child.pulseIntervals.size());
        for (int v = 0; v < 2 && child.ab; v++)
            std::printf("ab%d_median_ms %.3f\nab%d_pulse_ms %.3f\nab%d_pulse_frames %zu\n", v,
                        median(child.abAll[v]), v, median(child.abPulse[v]), v,
                        child.abPulse[v].size());
    } else {
        std::printf("ms_per_pass %.4f\n",
                    (wallSeconds() - child.startWall) * 1000.0 / child.passes);
    }
    int w = 0, h = 0;
    contextTargetSize(d3dxContext, &w, &h);
    std::printf("target %dx%d\nsamples %d\n", w, h, contextTargetSamples(d3dxContext));
    std::fflush(stdout);
    _exit(0);
}

void drive(const PlayerPass& pass, void*) {
    if (pass.pictureMs < skipMs) return;
    const double now = wallSeconds();
    if (!child.started) {
        child.started = 1;
        sampleQ();
        child.startWall = child.lastWall = wallSeconds();
        return;
    }
    ++child.passes;
    const double ms = (now - child.lastWall) * 1000.0;
    child.lastWall = now;
    child.intervals.push_back(ms);
    const int pulse = overlayLevel(GetTickCount(), timeline) > 0;
    if (pulse) child.pulseIntervals.push_back(ms);
    if (child.ab) {
        // This present's pass was composed with what the present before the
        // last one set, and the time up to now is the cost of the pass before.
        const size_t k = child.variantSet.size();
        if (k >= 2) {
            const int v = child.variantSet[k - 2];
            child.abAll[v].push_back(ms);
            if (child.pulseShown[k - 1]) child.abPulse[v].push_back(ms);
        }
        const int next = static_cast<int>(k % 2);
        playerSetPulseInFrame(next);
        child.variantSet.push_back(next);
        child.pulseShown.push_back(pulse);
    }
    if (pass.pictureMs < skipMs + stretchMs) return;
    if (!child.live) {
        // The last picture read back, so every pass drawn is finished.
        std::vector<unsigned char> rgb;
        playerReadPicture(&rgb, nullptr, nullptr);
    }
    finish();
}

// args: live (2: live, the pulse's two places alternated) w h samples (-1:
// the default, held) pulseInFrame
int runChild(int live, int w, int h, int samples, int pulseInFrame) {
    child.live = live;
    child.ab = live == 2;
    PlayerSetup setup;
    setup.offscreen = !live;
    setup.offlineSound = 1;
    setup.options.data = SHOW_ARCHIVE;
    setup.options.render = RENDER_NATIVE;
    setup.options.windowWidth = w;
    setup.options.windowHeight = h;
    if (samples >= 0) {
        // Asked for, as on the command line: kept however late frames come.
        setup.options.msaa = samples;
        setup.options.msaaGiven = 1;
        setup.options.renderGiven = 1;
    }
    setup.overlayInFrame = pulseInFrame;
    setup.driver = drive;
    return playerRun(setup);
}

std::string self() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "bench_play";
    path[n] = '\0';
    return path;
}

int driver() {
    const std::string me = quoted(self());
    const std::string cores = twoCores();
    const std::string prefix = "env LP_NUM_THREADS=2 SDL_AUDIODRIVER=dummy taskset -c " + cores;
    std::printf("cores %s (taskset), LP_NUM_THREADS=2; %.0f s of show a run\n", cores.c_str(),
                stretchMs / 1000.0);
    struct Offscreen {
        int w, h, samples;
        const char* what;
    } offscreen[] = {{640, 480, 0, "640x480"},
                     {1920, 1080, 0, "1440x1080 of 1920x1080, 0 samples"},
                     {1920, 1080, 2, "1440x1080 of 1920x1080, 2 samples"},
                     {1920, 1080, 4, "1440x1080 of 1920x1080, 4 samples"}};
    int failed = 0;
    for (const Offscreen& o : offscreen) {
        char command[2048];
        std::snprintf(command, sizeof command,
                      "%s env EGL_PLATFORM=surfaceless %s --child 0 %d %d %d 0 2>/dev/null",
                      prefix.c_str(), me.c_str(), o.w, o.h, o.samples);
        const auto r = runChild(command);
        if (num(r, "ms_per_pass") <= 0) {
            std::printf("offscreen %s: did not run\n", o.what);
            failed = 1;
            continue;
        }
        std::printf("offscreen %s: %.2f ms per pass = %.2f Q (Q %.3f ms)\n", o.what,
                    num(r, "ms_per_pass"), num(r, "ms_per_pass") / num(r, "q_ms"), num(r, "q_ms"));
        std::fflush(stdout);
    }
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) {
        std::printf("live: skipped, Xvfb is not installed\n");
        return failed;
    }
    struct Live {
        int samples, pulseInFrame;
        const char* what;
    } live[] = {{0, 0, "0 samples"},
                {2, 0, "2 samples"},
                {4, 0, "4 samples"},
                {4, 1, "4 samples, pulse in the frame"},
                {-1, 0, "default (held)"}};
    for (const Live& l : live) {
        char command[2048];
        std::snprintf(command, sizeof command,
                      "bash %s 1920x1080x24 %s %s --child 1 1920 1080 %d %d 2>/dev/null",
                      quoted(WITH_XVFB).c_str(), prefix.c_str(), me.c_str(), l.samples,
                      l.pulseInFrame);
        const auto r = runChild(command);
        if (num(r, "fps") <= 0) {
            std::printf("live 1920x1080, %s: did not run\n", l.what);
            failed = 1;
            continue;
        }
        const double q = num(r, "q_ms");
        std::printf(
            "live 1920x1080, %s: %.1f frames/s, %.1f %% over 40 ms, median %.1f ms = %.2f Q, "
            "with the pulse %.1f ms = %.2f Q (%d frames); drawn at %s, %d samples (Q %.3f ms)\n",
            l.what, num(r, "fps"), num(r, "over40") * 100.0, num(r, "median_ms"),
            num(r, "median_ms") / q, num(r, "pulse_median_ms"), num(r, "pulse_median_ms") / q,
            static_cast<int>(num(r, "pulse_frames")),
            r.count("target") ? r.at("target").c_str() : "?", static_cast<int>(num(r, "samples")),
            q);
        std::fflush(stdout);
    }
    // The pulse over the picture (A) against in the frame (B), alternated
    // at every present in one run, so the machine's load falls on both.
    for (int run = 0; run < 2; run++) {
        char command[2048];
        std::snprintf(command, sizeof command,
                      "bash %s 1920x1080x24 %s %s --child 2 1920 1080 4 0 2>/dev/null",
                      quoted(WITH_XVFB).c_str(), prefix.c_str(), me.c_str());
        const auto r = runChild(command);
        if (num(r, "ab0_median_ms") <= 0) {
            std::printf("live A/B of the pulse: did not run\n");
            failed = 1;
            continue;
        }
        const double q = num(r, "q_ms");
        std::printf(
            "live 1920x1080, 4 samples, pulse over the picture (A) / in the frame (B) "
            "alternated: median %.2f / %.2f Q, frames with the pulse %.2f / %.2f Q (%d / %d "
            "frames; Q %.3f ms)\n",
            num(r, "ab0_median_ms") / q, num(r, "ab1_median_ms") / q, num(r, "ab0_pulse_ms") / q,
            num(r, "ab1_pulse_ms") / q, static_cast<int>(num(r, "ab0_pulse_frames")),
            static_cast<int>(num(r, "ab1_pulse_frames")), q);
        std::fflush(stdout);
    }
    return failed;
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* s = std::getenv("VORTIMANCE_BENCH_PLAY_SECONDS"))
        if (std::atof(s) > 0) stretchMs = std::atof(s) * 1000.0;
    if (argc == 7 && std::strcmp(argv[1], "--child") == 0)
        return runChild(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                        std::atoi(argv[5]), std::atoi(argv[6]));
    return driver();
}
