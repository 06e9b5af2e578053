// Frame time of vortimance-play drawing at the display's size: the show's
// passes on the offscreen device (llvmpipe here) at 640x480 and at
// 1920x1440, the latter without and with 4-sample anti-aliasing, over ten
// seconds of the first scene and ten of the fourth. Prints milliseconds per
// pass and the ratio to 640x480. Then the player as it plays, paced to the
// wall clock on two cores at 1920x1080: frames a second and the share of
// late frames (more than 45 ms after the one before) with and without
// anti-aliasing as asked, and by default (holding its frame rate).
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "player.h"
#include "wall_clock.h"

namespace {

constexpr std::int64_t stretchMs = 10000;

struct Timing {
    int phase = 0;
    std::int64_t from = 0;
    int passes = 0;
    double started = 0, seconds = 0;
    std::string out;
};

void drive(const PlayerPass& pass, void* user) {
    Timing* t = static_cast<Timing*>(user);
    if (t->phase == 0 || t->phase == 2) {
        // Each stretch starts from a seek, timed from its first pass on.
        t->from = t->phase == 0 ? 0 : playerSceneStartMs(3);
        if (t->phase == 2) playerSeek(t->from);
        t->started = wallSeconds();
        ++t->phase;
        return;
    }
    ++t->passes;
    if (pass.showMs < t->from + stretchMs) return;
    // The last picture read back, so every pass drawn is finished.
    std::vector<unsigned char> rgb;
    playerReadPicture(&rgb, nullptr, nullptr);
    t->seconds += wallSeconds() - t->started;
    if (++t->phase < 4) return;
    std::FILE* f = std::fopen(t->out.c_str(), "w");
    if (f) {
        std::fprintf(f, "%.4f\n", t->seconds * 1000.0 / t->passes);
        std::fclose(f);
    }
    _exit(0);
}

// Milliseconds per pass at a target of w x h with samples, or -1.
double measure(int w, int h, int samples) {
    const std::string out = "/tmp/vortimance-bench-play-" + std::to_string(getpid()) + ".txt";
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        static Timing timing;
        timing.out = out;
        PlayerSetup setup;
        setup.offscreen = 1;
        setup.offlineSound = 1;
        setup.options.data = SHOW_ARCHIVE;
        setup.options.render = RENDER_NATIVE;
        setup.options.windowWidth = w;
        setup.options.windowHeight = h;
        setup.options.msaa = samples;
        setup.driver = drive;
        setup.driverUser = &timing;
        playerRun(setup);
        _exit(1);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    double ms = -1;
    if (std::FILE* f = std::fopen(out.c_str(), "r")) {
        if (std::fscanf(f, "%lf", &ms) != 1) ms = -1;
        std::fclose(f);
    }
    std::remove(out.c_str());
    return ms;
}

// The paced player: presents seen over a stretch of show time.
struct Paced {
    double last = -1;
    int frames = 0, late = 0;
    double seconds = 0;
    std::string out;
};

constexpr double pacedSkipMs = 2000;  // the start settles (and the default steps down)
constexpr double pacedStretchMs = 10000;

void drivePaced(const PlayerPass& pass, void* user) {
    Paced* p = static_cast<Paced*>(user);
    const double now = wallSeconds();
    if (pass.pictureMs < pacedSkipMs) return;
    if (p->last >= 0) {
        const double ms = (now - p->last) * 1000.0;
        ++p->frames;
        p->late += ms > 45.0;
        p->seconds += now - p->last;
    }
    p->last = now;
    if (pass.pictureMs < pacedSkipMs + pacedStretchMs) return;
    std::vector<unsigned char> rgb;
    int w = 0, h = 0;
    playerReadPicture(&rgb, &w, &h);
    if (std::FILE* f = std::fopen(p->out.c_str(), "w")) {
        std::fprintf(f, "%.2f %.4f %d %d\n", p->frames / p->seconds,
                     static_cast<double>(p->late) / p->frames, w, h);
        std::fclose(f);
    }
    _exit(0);
}

// Frames a second and late share of the player paced at w x h on two cores;
// samples < 0: the default (4, not asked for, so the rate is held).
int measurePaced(int w, int h, int samples, double* fps, double* late, int* tw, int* th) {
    const std::string out = "/tmp/vortimance-bench-paced-" + std::to_string(getpid()) + ".txt";
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        cpu_set_t two;
        CPU_ZERO(&two);
        CPU_SET(0, &two);
        CPU_SET(1, &two);
        sched_setaffinity(0, sizeof two, &two);
        setenv("LP_NUM_THREADS", "2", 1);
        static Paced paced;
        paced.out = out;
        PlayerSetup setup;
        setup.offscreen = 1;
        setup.paced = 1;
        setup.offlineSound = 1;
        setup.options.data = SHOW_ARCHIVE;
        setup.options.render = RENDER_NATIVE;
        setup.options.windowWidth = w;
        setup.options.windowHeight = h;
        if (samples >= 0) {
            setup.options.msaa = samples;
            setup.options.msaaGiven = 1;
        }
        setup.driver = drivePaced;
        setup.driverUser = &paced;
        // The player's own notes (a step down) belong to the figures.
        playerRun(setup);
        _exit(1);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return 0;
    int ok = 0;
    if (std::FILE* f = std::fopen(out.c_str(), "r")) {
        ok = std::fscanf(f, "%lf %lf %d %d", fps, late, tw, th) == 4;
        std::fclose(f);
    }
    std::remove(out.c_str());
    return ok;
}

}  // namespace

int main() {
    setenv("EGL_PLATFORM", "surfaceless", 0);
    const double base = measure(640, 480, 0);
    const double big = measure(1920, 1440, 0);
    const double bigMsaa = measure(1920, 1440, 4);
    if (base <= 0 || big <= 0 || bigMsaa <= 0) {
        std::fprintf(stderr, "bench_play: a run failed\n");
        return 1;
    }
    std::printf("native 640x480: %.2f ms per pass\n", base);
    std::printf("native 1920x1440: %.2f ms per pass (%.2fx)\n", big, big / base);
    std::printf("native 1920x1440 msaa 4: %.2f ms per pass (%.2fx)\n", bigMsaa, bigMsaa / base);
    struct Run {
        const char* name;
        int samples;
    } runs[] = {{"msaa 0 (asked)", 0}, {"msaa 4 (asked)", 4}, {"default (held)", -1}};
    for (const Run& r : runs) {
        double fps = 0, late = 0;
        int w = 0, h = 0;
        if (!measurePaced(1920, 1080, r.samples, &fps, &late, &w, &h)) {
            std::fprintf(stderr, "bench_play: the paced run %s failed\n", r.name);
            return 1;
        }
        std::printf(
            "paced 1920x1080 native, 2 cores, %s: %.1f frames/s, %.0f%% late (drawn at "
            "%dx%d)\n",
            r.name, fps, late * 100.0, w, h);
    }
    return 0;
}
