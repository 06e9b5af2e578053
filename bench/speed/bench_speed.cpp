// The show's speed on Mesa's software rasteriser, as ratios measured in one
// run (absolute times move too much on a shared machine):
// - Q: one full-screen, textured, alpha-blended 640 x 480 quad;
// - frame / Q per scene over the whole show (offscreen, a virtual clock of
//   one frame per present, each frame finished before the next);
// - the window present / Q at 1024 x 768 and 1920 x 1080 (under Xvfb);
// - start-up (process start to the first present, and to the first composed
//   frame) / the floor (a bare EGL program: driver, context, one frame);
// - the live show under Xvfb: frames per second and frames over 40 ms.
// Each figure for LP_NUM_THREADS=2 and 0, set in the children's environment
// only, every child pinned to the same two cores.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <SDL.h>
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

#include "platform/gfx/d3dx.h"
#include "process_clock.h"
#include "full_screen_quad.h"
#include "platform/gfx/offscreen.h"
#include "platform/gfx/win32.h"
#include "platform/sound/sound.h"
#include "runtime/demo.h"
#include "runtime/globals.h"
#include "scene/show_timing.h"

namespace {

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

// --- Q: the full-screen quad, on the current device ----------------------------

double quadMs(IDirect3DDevice7* dev, int reps = 200, int roundCount = 4) {
    const std::vector<DWORD> pic = fullScreenQuadPicture();
    IDirectDrawSurface7* tex = setUpFullScreenQuad(dev, pic);
    std::vector<double> rounds;
    for (int round = 0; round < roundCount; round++) {
        for (int r = 0; r < 5; r++) drawFullScreenQuad(dev);
        glFinish();
        const double t0 = nowMs();
        for (int r = 0; r < reps; r++) drawFullScreenQuad(dev);
        glFinish();
        if (round > 0) rounds.push_back((nowMs() - t0) / reps);
    }
    dev->SetTexture(0, nullptr);
    dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);
    dev->SetRenderState(D3DRENDERSTATE_ZENABLE, TRUE);
    dev->SetRenderState(D3DRENDERSTATE_LIGHTING, TRUE);
    tex->Release();
    return median(rounds);
}

// --- Child: the show's frames, offscreen ---------------------------------------

struct ShowRun {
    DWORD now = 1000000;
    int fading = 0;
    int playing = 0;
    PassReport report{};
    int haveReport = 0;
    double last = 0;
    int firstComposedSeen = 0;
    double firstComposedMs = -1;
    // Q sampled on a context of its own every qEvery composed frames, and
    // each frame with the index of the last sample before it: the load on
    // the machine drifts while the show runs, so each frame is set against
    // the Q of its own stretch of time.
    ID3DXContext* probeContext = nullptr;
    IDirect3DDevice7* probe = nullptr;
    std::vector<double> q;
    struct Frame {
        int scene;
        double ms;
        size_t window;
    };
    std::vector<Frame> frames;
    int composed = 0;
    // Start-up mode: report the first present and the first composed one, then stop.
    int startupOnly = 0;
    int firstPresentSeen = 0;
};
ShowRun run;
constexpr int qEvery = 100;

void sampleQ() {
    if (run.probe) run.q.push_back(quadMs(run.probe, 40, 2));
    run.last = nowMs();
}

DWORD runTick(void*) {
    if (run.fading) ++run.now;
    return run.now;
}

void runPass(const PassReport* r, void*) {
    run.report = *r;
    run.haveReport = 1;
}

void runPresent(void*) {
    if (run.startupOnly) {
        if (!run.firstPresentSeen) {
            run.firstPresentSeen = 1;
            std::printf("startup_s %.4f\n", secondsSinceProcessStart());
        }
        if (run.haveReport && run.report.composed) {
            glFinish();
            std::printf("first_composed_s %.4f\n", secondsSinceProcessStart());
            std::fflush(stdout);
            _exit(0);
        }
        run.now += DWORD(framePeriodMs);
        return;
    }
    // Each frame is finished before the next begins, so the time between two
    // presents is the whole cost of one frame.
    glFinish();
    const double t = nowMs();
    if (run.playing && run.haveReport && run.report.composed) {
        const double ms = t - run.last;
        if (!run.firstComposedSeen) {
            run.firstComposedSeen = 1;
            run.firstComposedMs = ms;
        } else {
            run.frames.push_back({run.report.scenePosition, ms, run.q.size() - 1});
        }
        if (++run.composed % qEvery == 0) {
            run.haveReport = 0;
            run.now += DWORD(framePeriodMs);
            sampleQ();
            return;
        }
    }
    run.last = t;
    run.haveReport = 0;
    run.now += DWORD(framePeriodMs);
}

void runPlayback(int event, DWORD, void*) {
    if (event == PLAYBACK_STARTED) {
        run.playing = 1;
        glFinish();
        sampleQ();
    }
    if (event == PLAYBACK_FADE_STARTED) run.fading = 1;
}

int startShow(int startupOnly) {
    run.startupOnly = startupOnly;
    static const std::string data = buildPath(fallbackArchiveName);
    ShowHost host = defaultShowHost();
    host.display.mode = CONTEXT_OFFSCREEN;
    host.display.consoleDialogs = 1;
    host.display.tick = runTick;
    host.display.present = runPresent;
    host.sound.offline = 1;
    host.archive = data.c_str();
    host.pass = runPass;
    host.playback = runPlayback;
    return runShow(host, "");
}

int childFrames() {
    if (FAILED(createOffscreenContext(640, 480, &run.probeContext))) return 1;
    run.probe = run.probeContext->GetD3DDevice();
    const int code = startShow(0);
    if (code != 0) return code;
    sampleQ();
    auto qAround = [](size_t w) {
        return w + 1 < run.q.size() ? 0.5 * (run.q[w] + run.q[w + 1]) : run.q[w];
    };
    std::vector<double> ratios[sceneCount], all, allMs;
    for (const ShowRun::Frame& f : run.frames) {
        const double r = f.ms / qAround(f.window);
        ratios[f.scene].push_back(r);
        all.push_back(r);
        allMs.push_back(f.ms);
    }
    std::printf("q_ms %.4f\n", median(run.q));
    std::printf("q_min_ms %.4f\nq_max_ms %.4f\n", *std::min_element(run.q.begin(), run.q.end()),
                *std::max_element(run.q.begin(), run.q.end()));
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
    return 0;
}

// --- Child: the window present -------------------------------------------------

int childPresent() {
    if (!platformHasDisplay()) {
        std::printf("skip no display\n");
        return 0;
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
    IDirect3DDevice7* dev = ctx->GetD3DDevice();
    MSG m;
    for (int i = 0; i < 20; i++) {
        while (PeekMessageA(&m, window, 0, 0, PM_REMOVE)) {
        }
        ctx->UpdateFrame(0);
        glFinish();
    }
    const double qBefore = quadMs(dev);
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
    const double q = 0.5 * (qBefore + quadMs(dev));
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

// A path as one shell word, whatever it holds.
std::string quoted(const std::string& path) {
    std::string out = "'";
    for (char ch : path) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return out + "'";
}

// Two cores of this process's own set (VORTIMANCE_BENCH_CPUS overrides).
std::string twoCores() {
    const char* env = std::getenv("VORTIMANCE_BENCH_CPUS");
    if (env && *env) {
        std::string s = env;
        for (char c : s)
            if (!(c >= '0' && c <= '9') && c != ',') return "0,1";
        return s;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::vector<int> cpus;
    for (int i = 0; i < CPU_SETSIZE; i++)
        if (CPU_ISSET(i, &set)) cpus.push_back(i);
    if (cpus.size() < 2) return cpus.empty() ? "0" : std::to_string(cpus[0]);
    // The last two: the first ones are where most other work lands.
    return std::to_string(cpus[cpus.size() - 2]) + "," + std::to_string(cpus.back());
}

// Runs a command line made here (quoted paths and numbers only) and collects
// its "key value" lines.
std::map<std::string, std::string> runChild(const std::string& command) {
    std::map<std::string, std::string> out;
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        char* space = std::strchr(line, ' ');
        if (!space) continue;
        *space = '\0';
        std::string value = space + 1;
        while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
        out[line] = value;
    }
    pclose(p);
    return out;
}

double num(const std::map<std::string, std::string>& m, const char* key) {
    auto it = m.find(key);
    return it == m.end() ? -1 : std::atof(it->second.c_str());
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
void liveShow(const std::string& prefix, int w, int h, int seconds, const std::string& label) {
    char log[] = "/tmp/vortimance-bench-frames-XXXXXX";
    const int fd = mkstemp(log);
    if (fd < 0) return;
    close(fd);
    char command[2048];
    std::snprintf(command, sizeof command,
                  "%s env SDL_AUDIODRIVER=dummy "
                  "VORTIMANCE_FRAME_LOG=%s %s timeout -s TERM %d %s </dev/null >/dev/null 2>&1",
                  withXvfb(w, h).c_str(), log, prefix.c_str(), seconds,
                  quoted(buildPath("vortimance")).c_str());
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

        std::vector<double> floors, starts, composed;
        for (int r = 0; r < 5; r++) {
            auto fl = runChild(prefix + " " + quoted(buildPath("bench/speed/speed_floor")) +
                               " 2>/dev/null");
            auto st = runChild(prefix + " " + me + " --child startup 2>/dev/null");
            if (num(fl, "floor_s") > 0) floors.push_back(num(fl, "floor_s"));
            if (num(st, "startup_s") > 0) starts.push_back(num(st, "startup_s"));
            if (num(st, "first_composed_s") > 0) composed.push_back(num(st, "first_composed_s"));
        }
        const double floor = median(floors);
        std::printf(
            "%s start-up: floor %.0f ms, first present %.0f ms (%.2f x floor), first "
            "composed frame %.0f ms (%.2f x floor)\n",
            label.c_str(), floor * 1000, median(starts) * 1000, median(starts) / floor,
            median(composed) * 1000, median(composed) / floor);

        if (!xvfb) {
            std::printf("%s present and live show: skipped, Xvfb is not installed\n",
                        label.c_str());
            continue;
        }
        for (auto size : {std::pair<int, int>{1024, 768}, std::pair<int, int>{1920, 1080}}) {
            char command[1024];
            std::snprintf(command, sizeof command,
                          "%s %s %s --child present 2>/dev/null",
                          withXvfb(size.first, size.second).c_str(), prefix.c_str(), me.c_str());
            auto pr = runChild(command);
            if (num(pr, "present_ms") < 0) {
                std::printf("%s present %dx%d: skipped (%s)\n", label.c_str(), size.first,
                            size.second,
                            pr.count("skip") ? pr["skip"].c_str() : "no window could be made");
                continue;
            }
            std::printf("%s present %dx%d: %.3f ms = %.2f Q (Q %.3f ms in the window's context)\n",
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
        if (std::strcmp(argv[2], "frames") == 0) return childFrames();
        if (std::strcmp(argv[2], "startup") == 0) return startShow(1);
        if (std::strcmp(argv[2], "present") == 0) return childPresent();
        return 2;
    }
    return driver();
}
