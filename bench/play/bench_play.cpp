// Frame time of vortimance-play drawing at the display's size: the show's
// passes on the offscreen device (llvmpipe here) at 640x480 and at
// 1920x1440, the latter without and with 4-sample anti-aliasing, over ten
// seconds of the first scene and ten of the fourth. Prints milliseconds per
// pass and the ratio to 640x480.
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
    return 0;
}
