// A long run of the player under a seeded random stream of seeks, pauses,
// steps, scene jumps, screenshots and resizes (in a window, most of them as
// real key events), checking at every present that the show time is what the
// actions imply, and that resident memory stays flat.
//
//   vortimance-soak [--window] [--seconds N] [--seed N] [--warmup N] [--max-growth-mb N]
//
// Offscreen the player runs unpaced, so a seed replays the same run exactly;
// in a window the pacing follows the wall clock, so a seed replays the same
// stream of actions, not the same passes.
#include <SDL.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <string>
#include <vector>

#include "platform/device/controls.h"
#include "platform/window/win32.h"
#include "player.h"
#include "runtime/globals.h"
#include "runtime/switches.h"

#if defined(__SANITIZE_ADDRESS__)
#define SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOAK_ASAN 1
#endif
#endif

#ifdef SOAK_ASAN
// The sanitizer runtime's own count of live bytes (its public interface; the
// header is not installed with every compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
// A bounded quarantine: with the default 256 MB the freed blocks ASan holds
// back would read as growth for most of a run. ASAN_OPTIONS still overrides.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }
#endif

namespace {

constexpr std::int64_t stepMs = 40;
// Paced, passes that drawing fell behind on are run undrawn: the pass after
// S may be as far on as the wall time from the present before S to the one
// after it (S itself may have been drawn late by as much as that present
// took), and a little more.
constexpr double pacingSlackMs = 200;

struct Options {
    int window = 0;
    double seconds = 60;
    std::uint64_t seed = 0;
    double warmup = -1;  // seconds; -1: a quarter of the run, at most 60
    double maxGrowthMb = 50;
};

struct Sample {
    double t;
    double rssMb;
    double heapMb;
};

enum Act : int {
    ACT_SEEK,
    ACT_SEEK_NEAR_END,
    ACT_SCENE,
    ACT_PAUSE,
    ACT_STEP,
    ACT_SHOT,
    ACT_RESIZE,
    ACT_KEY,
    ACT_COUNT
};
const char* const actNames[ACT_COUNT] = {"seek", "seek-near-end", "scene-jump", "pause",
                                         "step", "screenshot",    "resize",     "key"};

// Keys of the window variant.
enum Key : int {
    KEY_SPACE,
    KEY_RIGHT,
    KEY_LEFT,
    KEY_SHIFT_RIGHT,
    KEY_SHIFT_LEFT,
    KEY_CTRL_RIGHT,
    KEY_CTRL_LEFT,
    KEY_HOME,
    KEY_PGUP,
    KEY_PGDN,
    KEY_S,
    KEY_F,  // full screen on or off
    KEY_COUNT
};
const char* const keyNames[KEY_COUNT] = {"Space",      "Right",      "Left",      "Shift+Right",
                                         "Shift+Left", "Ctrl+Right", "Ctrl+Left", "Home",
                                         "PageUp",     "PageDown",   "S",         "F"};

// What the next present must show.
enum ExpectKind : int {
    EXPECT_ANY,   // nothing known (the first present)
    EXPECT_SAME,  // paused: the same pass
    EXPECT_NEXT,  // playing: the pass after (paced: one of the passes after)
    EXPECT_STEP,  // a step asked: exactly one pass on or back, paused
    EXPECT_KEY,   // a key pushed: its effect on the pass it reaches
};

struct Expect {
    ExpectKind kind = EXPECT_ANY;
    std::int64_t ms = 0;  // the pass it starts from
    int paused = 0;
    int direction = 0;  // EXPECT_STEP
    Key key = KEY_SPACE;
};

struct Soak {
    Options o;
    std::uint64_t rng = 0;
    std::string dir;
    double start = 0, prevWall = 0, prevElapsedMs = 0;
    std::int64_t lastPass = 0;
    std::int64_t sceneStart[sceneCount] = {};
    std::int64_t switchMs[sceneCount] = {};
    long long calls = 0, actions = 0, keys = 0, wraps = 0;
    long long actCount[ACT_COUNT] = {};
    long long keyCount[KEY_COUNT] = {};
    int smooth = 0;  // the player presents between passes (its default)
    Expect expect;
    std::int64_t prevMs = -1;
    int quiet = 0;
    // A resize waiting to be followed by the target (window), or to be drawn
    // at (offscreen): the size and the presents left.
    int resizeW = 0, resizeH = 0, resizeWait = 0;
    // A screenshot key waiting for its file.
    int shotWait = 0;
    std::vector<std::string> shotsBefore;
    long long shots = 0;
    std::vector<Sample> samples;
    double nextSample = 0;
    std::string last = "start";
};

Soak soak;

double wall() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// splitmix64: the same stream from the same seed on every machine.
std::uint64_t nextRandom() {
    std::uint64_t z = (soak.rng += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}
// In [lo, hi].
std::int64_t randomIn(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(nextRandom() % static_cast<std::uint64_t>(hi - lo + 1));
}

void replayHint() {
    std::fprintf(stderr, "soak: replay with: vortimance-soak%s --seconds %g --seed %" PRIu64 "\n",
                 soak.o.window ? " --window" : "", soak.o.seconds, soak.o.seed);
}

void removeFolder();

[[noreturn]] void failNow(const char* what, const PlayerPass& pass) {
    std::fprintf(stderr,
                 "soak: FAIL after %.1f s, present %lld, action %lld (%s): %s; the present shows "
                 "%" PRId64 " ms, scene %d, frame %d, composed %d, %s\n",
                 wall() - soak.start, soak.calls, soak.actions, soak.last.c_str(), what,
                 pass.showMs, pass.scenePosition, pass.frame, pass.composed,
                 pass.paused ? "paused" : "playing");
    replayHint();
    removeFolder();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(1);
}

// The residence and the live heap, in MB.
Sample sampleMemory(double t) {
    Sample s{t, 0, 0};
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    long long size = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%lld %lld", &size, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    s.rssMb =
        static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
#ifdef SOAK_ASAN
    s.heapMb = static_cast<double>(__sanitizer_get_current_allocated_bytes()) / 1048576.0;
#else
    const struct mallinfo2 m = mallinfo2();
    s.heapMb = static_cast<double>(m.uordblks + m.hblkhd) / 1048576.0;
#endif
    return s;
}

// --- The show's time ----------------------------------------------------------

int sceneAt(std::int64_t ms) {
    int p = 0;
    for (int i = 1; i < sceneCount; ++i)
        if (ms >= soak.switchMs[i]) p = i;
    return p;
}

// Where a seek to ms lands: clamped to the show, down to its pass.
std::int64_t seekLanding(std::int64_t ms) {
    if (ms < 0) ms = 0;
    if (ms > soak.lastPass) ms = soak.lastPass;
    return ms / stepMs * stepMs;
}

// The pass after ms when playing on (the loop starts the show again).
std::int64_t passAfter(std::int64_t ms) { return ms >= soak.lastPass ? 0 : ms + stepMs; }

// The passes a playing player may present after ms, elapsedMs of wall time
// later: offscreen exactly the next; paced, any up to the wall clock's.
std::vector<std::int64_t> successors(std::int64_t ms, double elapsedMs) {
    if (!soak.o.window) return {passAfter(ms)};
    if (ms >= soak.lastPass)
        return soak.smooth ? std::vector<std::int64_t>{ms, passAfter(ms)}
                           : std::vector<std::int64_t>{passAfter(ms)};
    std::vector<std::int64_t> out;
    const std::int64_t hi = ms + stepMs + static_cast<std::int64_t>(elapsedMs + pacingSlackMs);
    // Smooth motion presents the moments between two passes: the same pass
    // may be presented again.
    const std::int64_t first = soak.smooth ? ms : ms + stepMs;
    for (std::int64_t n = first; n <= hi && n <= soak.lastPass; n += stepMs) out.push_back(n);
    // A present late enough to pass the last pass finds the loop started
    // again (a slow screenshot near the end, say).
    if (hi > soak.lastPass) out.push_back(0);
    return out;
}

// A present's own consistency: on the 40 ms grid, inside the show, and the
// scene and frame that the shipped timeline has at that time.
void checkPass(const PlayerPass& p) {
    char why[160];
    if (p.showMs < 0 || p.showMs > soak.lastPass || p.showMs % stepMs != 0) {
        std::snprintf(why, sizeof why, "show time off the 40 ms grid or outside 0..%" PRId64,
                      soak.lastPass);
        failNow(why, p);
    }
    const int scene = sceneAt(p.showMs);
    const std::int64_t frame = (p.showMs - soak.switchMs[scene]) / stepMs;
    if (p.scenePosition != scene || p.frame != frame || p.composed != (frame != 0)) {
        std::snprintf(why, sizeof why, "expected scene %d frame %" PRId64 " at that time", scene,
                      frame);
        failNow(why, p);
    }
}

// What the present after a key shows: the player takes a key before it
// moves on from the pass n that showed when it was pressed (paused: the
// pass held), so a pause holds n, a seek lands from n, a step goes one pass
// on or back from n, and a key that leaves the time alone lets the show
// play on as ever.
struct KeyOutcome {
    std::int64_t ms;
    int paused;
};
std::vector<KeyOutcome> keyOutcomes(Key key, std::int64_t n, int paused, double elapsedMs) {
    std::vector<KeyOutcome> out;
    const auto playsOn = [&] {
        if (paused) {
            out.push_back({n, 1});
            return;
        }
        for (std::int64_t ms : successors(n, elapsedMs)) out.push_back({ms, 0});
    };
    switch (key) {
        case KEY_SPACE:
            if (paused) {
                for (std::int64_t ms : successors(n, elapsedMs)) out.push_back({ms, 0});
            } else {
                out.push_back({n, 1});
            }
            break;
        case KEY_RIGHT: out.push_back({seekLanding(n + 5000), paused}); break;
        case KEY_LEFT: out.push_back({seekLanding(n - 5000), paused}); break;
        case KEY_SHIFT_RIGHT: out.push_back({seekLanding(n + 1000), paused}); break;
        case KEY_SHIFT_LEFT: out.push_back({seekLanding(n - 1000), paused}); break;
        case KEY_CTRL_RIGHT: out.push_back({passAfter(n), 1}); break;
        case KEY_CTRL_LEFT: out.push_back({seekLanding(n - stepMs), 1}); break;
        case KEY_HOME: out.push_back({0, paused}); break;
        case KEY_PGUP: {
            const int p = sceneAt(n);
            out.push_back({soak.sceneStart[p > 0 ? p - 1 : 0], paused});
            break;
        }
        case KEY_PGDN: {
            // In the last scene there is no next one: the show plays on.
            const int p = sceneAt(n);
            if (p + 1 < sceneCount)
                out.push_back({soak.sceneStart[p + 1], paused});
            else
                playsOn();
            break;
        }
        case KEY_S:
        case KEY_F:  // the picture's size changes, the show time does not
        case KEY_COUNT: playsOn(); break;
    }
    return out;
}

// Checks the present against what the last one left; what follows it.
void checkExpected(const PlayerPass& p, double elapsedMs) {
    const Expect& e = soak.expect;
    char why[200];
    switch (e.kind) {
        case EXPECT_ANY: return;
        case EXPECT_SAME:
            if (p.showMs != e.ms || !p.paused) {
                std::snprintf(why, sizeof why, "paused at %" PRId64 " ms: expected it held", e.ms);
                failNow(why, p);
            }
            return;
        case EXPECT_STEP: {
            const std::int64_t want =
                e.direction > 0 ? passAfter(e.ms) : seekLanding(e.ms - stepMs);
            if (p.showMs != want || !p.paused) {
                std::snprintf(why, sizeof why,
                              "a step %s from %" PRId64 " ms: expected %" PRId64 " ms, paused",
                              e.direction > 0 ? "on" : "back", e.ms, want);
                failNow(why, p);
            }
            return;
        }
        case EXPECT_NEXT: {
            if (p.paused) failNow("playing: expected it still playing", p);
            for (std::int64_t n : successors(e.ms, elapsedMs))
                if (p.showMs == n) {
                    if (n == 0) ++soak.wraps;
                    return;
                }
            std::snprintf(why, sizeof why,
                          "playing from %" PRId64 " ms (%.0f ms of wall time): expected %s", e.ms,
                          elapsedMs,
                          soak.o.window ? "one of the passes after it" : "the pass after it");
            failNow(why, p);
        }
        case EXPECT_KEY: {
            for (const KeyOutcome& k : keyOutcomes(e.key, e.ms, e.paused, elapsedMs))
                if (p.showMs == k.ms && p.paused == k.paused) return;
            std::snprintf(why, sizeof why,
                          "key %s pressed at %" PRId64 " ms (%s): not where it takes the show",
                          keyNames[e.key], e.ms, e.paused ? "paused" : "playing");
            failNow(why, p);
        }
    }
}

// --- Actions ------------------------------------------------------------------

constexpr int baseWidth = 640, baseHeight = 480;

// The target's size decides much of the memory the device holds.
int atBaseSize() {
    int w = 0, h = 0;
    contextTargetSize(d3dxContext, &w, &h);
    return w == baseWidth && h == baseHeight;
}

int pngSize(const std::string& path, int* w, int* h) {
    unsigned char head[24];
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (n != sizeof head || std::memcmp(head + 1, "PNG", 3) != 0 ||
        std::memcmp(head + 12, "IHDR", 4) != 0)
        return 0;
    auto be = [&](int at) {
        return (head[at] << 24) | (head[at + 1] << 16) | (head[at + 2] << 8) | head[at + 3];
    };
    *w = be(16);
    *h = be(20);
    return 1;
}

std::vector<std::string> listShots() {
    std::vector<std::string> names;
    DIR* d = opendir(".");
    if (!d) return names;
    while (dirent* e = readdir(d))
        if (std::strncmp(e->d_name, "vortimance-scene", 16) == 0) names.push_back(e->d_name);
    closedir(d);
    return names;
}

// A screenshot file: the target's size; removed, so the folder stays small.
void checkShot(const std::string& path, const PlayerPass& p) {
    int w = 0, h = 0, tw = 0, th = 0;
    contextTargetSize(d3dxContext, &tw, &th);
    if (!pngSize(path, &w, &h)) failNow(("screenshot " + path + " is no PNG").c_str(), p);
    if (w != tw || h != th) {
        char why[200];
        std::snprintf(why, sizeof why, "screenshot %dx%d, the target is %dx%d", w, h, tw, th);
        failNow(why, p);
    }
    if (unlink(path.c_str()) != 0) failNow("the screenshot could not be removed", p);
    ++soak.shots;
}

void pushKey(Key key) {
    static const SDL_Keycode codes[KEY_COUNT] = {SDLK_SPACE,  SDLK_RIGHT,    SDLK_LEFT, SDLK_RIGHT,
                                                 SDLK_LEFT,   SDLK_RIGHT,    SDLK_LEFT, SDLK_HOME,
                                                 SDLK_PAGEUP, SDLK_PAGEDOWN, SDLK_s,    SDLK_f};
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = window ? SDL_GetWindowID(window) : 0;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = codes[key];
    e.key.keysym.scancode = SDL_GetScancodeFromKey(codes[key]);
    if (key == KEY_SHIFT_RIGHT || key == KEY_SHIFT_LEFT) e.key.keysym.mod = KMOD_LSHIFT;
    if (key == KEY_CTRL_RIGHT || key == KEY_CTRL_LEFT) e.key.keysym.mod = KMOD_LCTRL;
    SDL_PushEvent(&e);
    SDL_Event up = e;
    up.type = SDL_KEYUP;
    up.key.state = SDL_RELEASED;
    SDL_PushEvent(&up);
}

Act pickAction() {
    // Weights: seeks and pauses most, then steps and jumps; screenshots and
    // resizes, which write files and reallocate targets, less often.
    // Full-screen toggles are a key (F) of the window variant.
    static const int apiWeights[ACT_COUNT] = {14, 4, 8, 12, 10, 3, 4, 0};
    int weights[ACT_COUNT];
    std::memcpy(weights, apiWeights, sizeof weights);
    if (soak.o.window) weights[ACT_KEY] = 60;
    int total = 0;
    for (int w : weights) total += w;
    int r = static_cast<int>(randomIn(0, total - 1));
    for (int i = 0; i < ACT_COUNT; ++i) {
        if (r < weights[i]) return static_cast<Act>(i);
        r -= weights[i];
    }
    return ACT_SEEK;
}

void describe(const std::string& what) { soak.last = what; }

// Runs one action; checks what it does at once; sets what the next present
// must show.
void act(const PlayerPass& before) {
    const Act a = pickAction();
    ++soak.actions;
    ++soak.actCount[a];
    PlayerPass now = before;
    char why[200];
    int stepping = 0;
    switch (a) {
        case ACT_SEEK:
        case ACT_SEEK_NEAR_END: {
            // Past either end now and then: the seek clamps.
            const std::int64_t to = a == ACT_SEEK ? randomIn(-2000, soak.lastPass + 2000)
                                                  : soak.lastPass - randomIn(-200, 2000);
            describe("seek to " + std::to_string(to) + " ms");
            playerSeek(to);
            now = playerCurrentPass();
            if (now.showMs != seekLanding(to) || now.paused != before.paused) {
                std::snprintf(why, sizeof why, "a seek to %" PRId64 " ms: expected %" PRId64 " ms",
                              to, seekLanding(to));
                failNow(why, now);
            }
            break;
        }
        case ACT_SCENE: {
            const int to = static_cast<int>(randomIn(0, sceneCount - 1));
            describe("jump to scene " + std::to_string(to));
            playerSeek(playerSceneStartMs(to));
            now = playerCurrentPass();
            if (now.showMs != soak.sceneStart[to] || now.scenePosition != to ||
                now.frame != (to == 0 ? 0 : 1))
                failNow("a scene jump: expected the scene's first frame", now);
            break;
        }
        case ACT_PAUSE:
            describe(before.paused ? "resume" : "pause");
            playerSetPaused(!before.paused);
            now = playerCurrentPass();
            if (now.paused == before.paused || now.showMs != before.showMs)
                failNow("pause: expected the same pass with the other state", now);
            break;
        case ACT_STEP:
            stepping = randomIn(0, 2) == 0 ? -1 : 1;
            describe(stepping > 0 ? "step on" : "step back");
            playerStepFrames(stepping);
            now = playerCurrentPass();
            if (!now.paused || now.showMs != before.showMs)
                failNow("a step: expected it paused on the same pass until the step", now);
            break;
        case ACT_SHOT: {
            describe("screenshot");
            const std::string path = playerScreenshot();
            now = playerCurrentPass();
            if (path.empty()) failNow("the screenshot could not be written", now);
            const std::string prefix = soak.dir + "/";
            if (path.compare(0, prefix.size(), prefix) != 0)
                failNow(("screenshot outside the current folder: " + path).c_str(), now);
            checkShot(path, now);
            break;
        }
        case ACT_RESIZE: {
            // Away from the starting size and back again, so memory can be
            // sampled at one size throughout.
            int w = baseWidth, h = baseHeight;
            if (atBaseSize()) {
                w = static_cast<int>(randomIn(160, 1280));
                h = static_cast<int>(randomIn(120, 960));
            }
            describe("resize to " + std::to_string(w) + "x" + std::to_string(h));
            SDL_Window* shown = soak.o.window ? SDL_GL_GetCurrentWindow() : nullptr;
            if (shown && (SDL_GetWindowFlags(shown) & SDL_WINDOW_FULLSCREEN)) {
                // A window on the whole display keeps its size until F again.
                describe("resize skipped: full screen");
                now = playerCurrentPass();
                break;
            }
            if (soak.o.window) {
                SDL_SetWindowSize(SDL_GL_GetCurrentWindow(), w, h);
            } else if (!resizeContextTarget(d3dxContext, w, h)) {
                failNow("the target could not be resized", before);
            }
            soak.resizeW = w;
            soak.resizeH = h;
            soak.resizeWait = 200;
            now = playerCurrentPass();
            break;
        }
        case ACT_KEY: {
            const Key k = static_cast<Key>(randomIn(0, KEY_COUNT - 1));
            ++soak.keys;
            ++soak.keyCount[k];
            describe(std::string("key ") + keyNames[k]);
            if (k == KEY_S) {
                soak.shotsBefore = listShots();
                soak.shotWait = 200;
            }
            pushKey(k);
            soak.expect = Expect{EXPECT_KEY, before.showMs, before.paused, 0, k};
            return;
        }
        case ACT_COUNT: break;
    }
    checkPass(now);
    if (stepping)
        soak.expect = Expect{EXPECT_STEP, now.showMs, 1, stepping, KEY_SPACE};
    else
        soak.expect =
            Expect{now.paused ? EXPECT_SAME : EXPECT_NEXT, now.showMs, now.paused, 0, KEY_SPACE};
}

// --- The end ------------------------------------------------------------------

// Least squares slope of residence over time after the warm-up, MB a minute.
double slopePerMinute(const std::vector<Sample>& s, double from, int heap) {
    double n = 0, st = 0, sv = 0, stt = 0, stv = 0;
    for (const Sample& x : s) {
        if (x.t < from) continue;
        const double v = heap ? x.heapMb : x.rssMb;
        n += 1;
        st += x.t;
        sv += v;
        stt += x.t * x.t;
        stv += x.t * v;
    }
    const double d = n * stt - st * st;
    return n < 2 || d == 0 ? 0 : (n * stv - st * sv) / d * 60.0;
}

void removeFolder() {
    for (const std::string& name : listShots()) unlink(name.c_str());
    if (chdir("/") == 0) rmdir(soak.dir.c_str());
}

[[noreturn]] void finish(const PlayerPass& p) {
    const double t = wall() - soak.start;
    soak.samples.push_back(sampleMemory(t));
    std::vector<unsigned char> rgb;
    int w = 0, h = 0, tw = 0, th = 0;
    contextTargetSize(d3dxContext, &tw, &th);
    if (!playerReadPicture(&rgb, &w, &h) || w != tw || h != th)
        failNow("the picture cannot be read at the end", p);

    const double warm =
        soak.o.warmup >= 0 ? soak.o.warmup : (soak.o.seconds / 4 < 60 ? soak.o.seconds / 4 : 60);
    const Sample* first = nullptr;
    for (const Sample& s : soak.samples)
        if (s.t >= warm) {
            first = &s;
            break;
        }
    const Sample& lastSample = soak.samples.back();
    if (!first) first = &lastSample;
    const double growth = lastSample.rssMb - first->rssMb;
    double peak = 0;
    for (const Sample& s : soak.samples)
        if (s.t >= warm && s.rssMb - first->rssMb > peak) peak = s.rssMb - first->rssMb;

    std::printf("soak: %s, seed %" PRIu64
                ": %.0f s, %lld presents, %lld actions, %lld loops "
                "through the end\n",
                soak.o.window ? "window" : "offscreen", soak.o.seed, t, soak.calls, soak.actions,
                soak.wraps);
    std::printf("soak: actions:");
    for (int i = 0; i < ACT_COUNT; ++i)
        if (soak.actCount[i]) std::printf(" %s %lld", actNames[i], soak.actCount[i]);
    std::printf("\n");
    if (soak.keys) {
        std::printf("soak: keys:");
        for (int i = 0; i < KEY_COUNT; ++i) std::printf(" %s %lld", keyNames[i], soak.keyCount[i]);
        std::printf("\n");
    }
    std::printf("soak: %lld screenshots checked; full-screen toggles (F): %lld\n", soak.shots,
                soak.keyCount[KEY_F]);
    std::printf(
        "soak: resident %.1f MB after the %.0f s warm-up, %.1f MB at the end: %+.2f MB "
        "over the run (highest %+.2f), %+.3f MB/min\n",
        first->rssMb, warm, lastSample.rssMb, growth, peak, slopePerMinute(soak.samples, warm, 0));
    std::printf("soak: live heap %.1f MB after the warm-up, %.1f MB at the end: %+.3f MB/min\n",
                first->heapMb, lastSample.heapMb, slopePerMinute(soak.samples, warm, 1));
    removeFolder();
    if (growth > soak.o.maxGrowthMb) {
        std::fprintf(stderr,
                     "soak: FAIL resident memory grew %.1f MB after the warm-up (more "
                     "than %.0f MB)\n",
                     growth, soak.o.maxGrowthMb);
        replayHint();
        std::fflush(stdout);
        _exit(1);
    }
    std::printf("soak: passed\n");
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

// --- The driver ---------------------------------------------------------------

void drive(const PlayerPass& pass, void*) {
    const double t = wall();
    if (soak.calls == 0) {
        soak.start = t;
        soak.lastPass = playerShowMs() - stepMs;
        for (int i = 0; i < sceneCount; ++i) {
            soak.sceneStart[i] = playerSceneStartMs(i);
            soak.switchMs[i] = i == 0 ? 0 : soak.sceneStart[i] - stepMs;
        }
        soak.prevWall = t;
    }
    ++soak.calls;
    checkPass(pass);
    const double sinceLast = (t - soak.prevWall) * 1000.0;
    const double elapsedMs = sinceLast + soak.prevElapsedMs;
    soak.prevWall = t;
    soak.prevElapsedMs = sinceLast;
    checkExpected(pass, elapsedMs);

    if (t >= soak.start + soak.nextSample && soak.resizeWait == 0 && atBaseSize()) {
        soak.samples.push_back(sampleMemory(t - soak.start));
        soak.nextSample = static_cast<double>(static_cast<long long>(t - soak.start)) + 1.0;
        // A line a minute, to see the shape of any growth.
        const Sample& s = soak.samples.back();
        if (soak.samples.size() % 60 == 1 && soak.samples.size() > 1) {
            std::printf(
                "soak: %.0f s: %lld presents, %lld actions, resident %.1f MB, live heap "
                "%.1f MB\n",
                s.t, soak.calls, soak.actions, s.rssMb, s.heapMb);
            std::fflush(stdout);
        }
    }

    // What is still on its way: a resize followed by the target, a
    // screenshot key's file.
    if (soak.resizeWait > 0) {
        int tw = 0, th = 0;
        contextTargetSize(d3dxContext, &tw, &th);
        if (tw == soak.resizeW && th == soak.resizeH) {
            soak.resizeWait = 0;
        } else if (--soak.resizeWait == 0) {
            char why[120];
            std::snprintf(why, sizeof why, "the target is %dx%d, not the %dx%d asked", tw, th,
                          soak.resizeW, soak.resizeH);
            failNow(why, pass);
        }
    }
    if (soak.shotWait > 0) {
        for (const std::string& name : listShots()) {
            bool old = false;
            for (const std::string& b : soak.shotsBefore) old = old || b == name;
            if (!old) {
                checkShot(name, pass);
                soak.shotWait = 0;
                break;
            }
        }
        if (soak.shotWait > 0 && --soak.shotWait == 0)
            failNow("the screenshot key wrote no file", pass);
    }

    soak.expect =
        Expect{pass.paused ? EXPECT_SAME : EXPECT_NEXT, pass.showMs, pass.paused, 0, KEY_SPACE};
    const bool busy = soak.resizeWait > 0 || soak.shotWait > 0;
    if (!busy && t - soak.start >= soak.o.seconds) finish(pass);
    if (busy || soak.quiet > 0) {
        if (soak.quiet > 0) --soak.quiet;
        return;
    }
    act(pass);
    // Then a stretch of playing (or holding): now and then long enough to
    // cross scene switches and the end.
    // Paced, a present takes 40 ms of wall time: shorter stretches there.
    const int longRun = static_cast<int>(randomIn(0, 15) == 0);
    soak.quiet = static_cast<int>(soak.o.window ? (longRun ? randomIn(25, 150) : randomIn(0, 6))
                                                : (longRun ? randomIn(100, 400) : randomIn(0, 20)));
}

int parse(int argc, char** argv, Options* o, int* seedGiven) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--window") {
            o->window = 1;
        } else if (a == "--seconds" && v) {
            o->seconds = std::atof(v);
            ++i;
        } else if (a == "--seed" && v) {
            o->seed = std::strtoull(v, nullptr, 10);
            *seedGiven = 1;
            ++i;
        } else if (a == "--warmup" && v) {
            o->warmup = std::atof(v);
            ++i;
        } else if (a == "--max-growth-mb" && v) {
            o->maxGrowthMb = std::atof(v);
            ++i;
        } else {
            std::fprintf(stderr,
                         "usage: vortimance-soak [--window] [--seconds N] [--seed N] "
                         "[--warmup N] [--max-growth-mb N]\n");
            return 0;
        }
    }
    return o->seconds > 0;
}

}  // namespace

int main(int argc, char** argv) {
    int seedGiven = 0;
    if (!parse(argc, argv, &soak.o, &seedGiven)) return 2;
    if (!seedGiven) {
        const char* env = std::getenv("SOAK_SEED");
        if (env && *env) {
            soak.o.seed = std::strtoull(env, nullptr, 10);
        } else {
            timespec t;
            clock_gettime(CLOCK_REALTIME, &t);
            soak.o.seed = static_cast<std::uint64_t>(t.tv_sec) * 1000003u ^
                          static_cast<std::uint64_t>(t.tv_nsec) ^
                          static_cast<std::uint64_t>(getpid());
            soak.o.seed %= 1000000000000ull;
        }
    }
    soak.rng = soak.o.seed;
    // Screenshots land in the current folder: a fresh one of our own.
    char folder[] = "/tmp/vortimance-soak-XXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0) {
        std::fprintf(stderr, "soak: no temporary folder: %s\n", std::strerror(errno));
        return 1;
    }
    char* real = realpath(folder, nullptr);
    soak.dir = real ? real : folder;
    std::free(real);
    // A sound device that needs no card: the music still seeks and pauses.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (!soak.o.window) setenv("EGL_PLATFORM", "surfaceless", 0);
    setenv("VORTIMANCE_DIALOGS", "console", 0);
    useDebugSwitches(readDebugSwitches());

    std::printf("soak: %s for %g s, seed %" PRIu64 "\n", soak.o.window ? "window" : "offscreen",
                soak.o.seconds, soak.o.seed);
    std::fflush(stdout);

    PlayerSetup setup;
    setup.offscreen = soak.o.window ? 0 : 1;
    setup.offlineSound = 0;
    setup.options.data = SHOW_ARCHIVE;
    setup.options.render = RENDER_NATIVE;
    setup.options.windowWidth = baseWidth;
    setup.options.windowHeight = baseHeight;
    setup.options.msaa = 0;
    setup.options.loop = 1;  // the run outlasts the show
    soak.smooth = setup.options.smooth;
    setup.driver = drive;
    const int code = playerRun(setup);
    // The driver ends the run; the player ending first is a failure.
    std::fprintf(stderr,
                 "soak: FAIL the player ended by itself (exit code %d) after %lld presents\n", code,
                 soak.calls);
    replayHint();
    removeFolder();
    return 1;
}
