// Frame-exact capture of the show: the demo's own entry runs on the offscreen
// device with a virtual clock, and every presented frame, the sound and a
// per-frame log are written as asked; or the show is timed (--bench).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "clock.h"
#include "options.h"
#include "outputs.h"
#include "platform/gfx/offscreen.h"
#include "platform/gfx/win32.h"
#include "platform/sound/sound.h"
#include "runtime/globals.h"
#include "render/render.h"
#include "runtime/demo.h"
#include "scene/scene.h"

namespace {

// Any start works; this one keeps the first readings clear of the wrap.
constexpr std::uint32_t clockStartTick = 1000000;
constexpr int fadeMs = musicFadeMs;

double wallSeconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Seconds since this process was created, from the kernel's start time (in
// clock ticks, so the figure may be up to one tick, 10 ms, too long).
double secondsSinceProcessStart() {
    std::FILE* f = std::fopen("/proc/self/stat", "re");
    if (!f) return -1;
    char buffer[1024];
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    buffer[n] = '\0';
    // Fields after the command name, which is in parentheses and may hold spaces.
    const char* p = std::strrchr(buffer, ')');
    if (!p) return -1;
    unsigned long long start = 0;
    int field = 2;
    for (const char* s = p + 1; *s && field < 22; ++s)
        if (*s == ' ') {
            ++field;
            if (field == 22) start = std::strtoull(s + 1, nullptr, 10);
        }
    if (field != 22) return -1;
    timespec boot;
    clock_gettime(CLOCK_BOOTTIME, &boot);
    const double now = static_cast<double>(boot.tv_sec) + boot.tv_nsec * 1e-9;
    return now - static_cast<double>(start) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double percentile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Nearest rank.
    size_t rank = static_cast<size_t>(q * static_cast<double>(values.size()) + 0.999999);
    if (rank < 1) rank = 1;
    if (rank > values.size()) rank = values.size();
    return values[rank - 1];
}

struct Session {
    CaptureOptions opt;
    VirtualClock clock;

    int playing = 0;
    int fading = 0;
    int ended = 0;
    int finished = 0;
    std::uint32_t playStartTick = 0;
    std::int64_t fadeEndMs = -1;  // from the start of playback
    std::int64_t heldNext = 0;    // next frame of the video during the fade

    PassReport report{};
    int haveReport = 0;

    int width = 0, height = 0;
    std::vector<unsigned char> frame;
    int haveFrame = 0;

    std::FILE* log = nullptr;
    WavWriter wav;
    int wavOn = 0;
    VideoPipe* video = nullptr;
    int videoFailed = 0;
    std::int64_t pngCount = 0;
    std::int64_t videoFrames = 0;
    int failed = 0;
    std::string failure;

    FMUSIC_MODULE* song = nullptr;
    int renderSound = 0;
    std::int64_t samplesRendered = 0;
    std::int64_t soundStart = 0;
    std::int64_t soundEnd = INT64_MAX;
    std::vector<short> soundBuffer;

    // Timing.
    double playbackWall = 0;
    double lastPresentWall = 0;
    double startupSeconds = -1;
    double mainLoopEndWall = 0;
    std::vector<double> frameMs[sceneCount];
    std::int64_t framesRun = 0;
    std::int64_t framesHeld = 0;  // video frames of the fade
    int sawLastScene = 0;

    // Progress.
    int progressOn = 0;
    std::int64_t totalFrames = -1;
    double lastProgressWall = 0;
};

Session session;

std::int64_t relativeMs(std::uint32_t tick) {
    return static_cast<std::int64_t>(static_cast<std::uint32_t>(tick - session.playStartTick));
}

bool inWindow(std::int64_t ms) {
    return ms >= session.opt.fromMs && (session.opt.toMs < 0 || ms < session.opt.toMs);
}

void fail(const std::string& what) {
    if (!session.failed) session.failure = what;
    session.failed = 1;
}

void writeVideoFrame() {
    if (session.opt.video.empty() || session.videoFailed || !session.haveFrame) return;
    if (!session.video) {
        session.video = videoOpen(session.opt.video.c_str(), session.opt.videoKind, session.width,
                                  session.height, session.opt.fps);
        if (!session.video) {
            session.videoFailed = 1;
            fail("could not start ffmpeg for " + session.opt.video);
            return;
        }
    }
    if (!videoWriteFrame(session.video, session.frame.data())) {
        session.videoFailed = 1;
        fail("ffmpeg stopped reading frames for " + session.opt.video);
        return;
    }
    ++session.videoFrames;
}

// Renders the song up to ms after the start of playback with the volume in
// force now, so every volume change lands at its virtual time.
void renderSoundTo(std::int64_t ms) {
    if (!session.renderSound || !session.song) return;
    const std::int64_t target = sampleAtMs(ms);
    while (session.samplesRendered < target) {
        const int n =
            static_cast<int>(std::min<std::int64_t>(target - session.samplesRendered, 4096));
        session.soundBuffer.resize(static_cast<size_t>(n) * 2);
        if (FMUSIC_RenderSong(session.song, session.soundBuffer.data(), n) != n) {
            fail("the music could not be rendered");
            session.renderSound = 0;
            return;
        }
        const std::int64_t from = std::max(session.samplesRendered, session.soundStart);
        const std::int64_t to = std::min(session.samplesRendered + n, session.soundEnd);
        if (to > from) {
            const short* part = session.soundBuffer.data() + (from - session.samplesRendered) * 2;
            const int count = static_cast<int>(to - from);
            if (session.wavOn) wavWrite(&session.wav, part, count);
            if (session.video) videoWriteSound(session.video, part, count);
        }
        session.samplesRendered += n;
    }
}

void printProgress(bool last) {
    if (!session.progressOn) return;
    const double now = wallSeconds();
    if (!last && now - session.lastProgressWall < 0.1) return;
    session.lastProgressWall = now;
    const std::int64_t done = session.framesRun + session.framesHeld;
    const double elapsed = now - session.playbackWall;
    const double fps = elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
    char line[160];
    if (session.totalFrames > 0) {
        const std::int64_t total = std::max(session.totalFrames, done);
        const int width = 30;
        const int filled = static_cast<int>(width * done / total);
        char bar[width + 1];
        for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
        bar[width] = '\0';
        const double left = fps > 0 ? static_cast<double>(total - done) / fps : 0;
        std::snprintf(line, sizeof line,
                      "\r[%s] %" PRId64 "/%" PRId64 " frames  %.1f fps  %.0f s left ", bar, done,
                      total, fps, left);
    } else {
        std::snprintf(line, sizeof line, "\r%" PRId64 " frames  %.1f fps ", done, fps);
    }
    std::fputs(line, stderr);
    if (last) std::fputs("\n", stderr);
}

// Closes every output; 1 when all of them were written whole.
int finish() {
    if (session.finished) return !session.failed;
    session.finished = 1;
    printProgress(true);
    if (session.log && std::fclose(session.log) != 0) fail("could not write " + session.opt.log);
    session.log = nullptr;
    if (session.wavOn && !wavClose(&session.wav)) fail("could not write " + session.opt.wav);
    session.wavOn = 0;
    if (session.video && !videoClose(session.video))
        fail("ffmpeg failed to write " + session.opt.video);
    session.video = nullptr;
    // The summary goes to standard error in every mode, --bench too: its
    // figures are on standard output.
    {
        const double wall = wallSeconds() - session.playbackWall;
        const double show = static_cast<double>(relativeMs(session.clock.now)) / 1000.0;
        std::fprintf(stderr,
                     "vortimance-capture: %" PRId64
                     " frames, %.2f s of show in %.2f s (%.1f frames/s)"
                     "; written: %" PRId64 " PNG, %" PRId64 " video frames%s%s\n",
                     session.framesRun, show, wall,
                     wall > 0 ? static_cast<double>(session.framesRun) / wall : 0.0,
                     session.pngCount, session.videoFrames, session.opt.wav.empty() ? "" : ", WAV",
                     session.opt.log.empty() ? "" : ", log");
    }
    if (!session.opt.video.empty() && session.videoFrames == 0 && !session.failed)
        std::fprintf(stderr,
                     "vortimance-capture: no frame fell between --from and --to; %s was not made\n",
                     session.opt.video.c_str());
    if (session.failed) std::fprintf(stderr, "vortimance-capture: %s\n", session.failure.c_str());
    return !session.failed;
}

// --to reached: what was asked is written, and nothing after it is drawn.
[[noreturn]] void endRunHere() {
    const int ok = finish();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(ok ? 0 : 1);
}

DWORD captureTick() {
    const std::uint32_t before = session.clock.now;
    const std::uint32_t now = clockRead(&session.clock);
    if (now != before && session.fading) {
        // Readings after the fade (the end report's) add nothing.
        const std::int64_t ms = std::min(relativeMs(now), session.fadeEndMs);
        const bool stop = session.opt.toMs >= 0 && ms >= session.opt.toMs;
        renderSoundTo(stop ? session.opt.toMs : ms);
        if (stop) endRunHere();
        // The screen keeps its last picture while the music fades: the video
        // holds it for as many frames as the fade lasts.
        while (frameStartMs(session.heldNext, session.opt.fps) <= ms &&
               frameStartMs(session.heldNext, session.opt.fps) < session.fadeEndMs) {
            if (inWindow(frameStartMs(session.heldNext, session.opt.fps))) writeVideoFrame();
            ++session.heldNext;
            ++session.framesHeld;
        }
        printProgress(false);
    }
    return now;
}

void onPass(const PassReport* report, void*) {
    session.report = *report;
    session.haveReport = 1;
}

void onPresent(void*) {
    if (!session.playing || session.ended) {
        clockPresent(&session.clock);
        return;
    }
    const std::int64_t k = session.clock.presents;
    const std::int64_t ms = frameStartMs(k, session.opt.fps);
    const double now = wallSeconds();
    if (session.startupSeconds < 0) {
        const double sinceStart = secondsSinceProcessStart();
        session.startupSeconds = sinceStart;
    }
    if (session.opt.bench && session.haveReport) {
        int p = session.report.scenePosition;
        // The pass that ends the last scene reports the wrapped-round scene 0;
        // its time belongs to the end of the show.
        if (session.sawLastScene && p == 0) p = sceneCount - 1;
        if (p == sceneCount - 1) session.sawLastScene = 1;
        if (p >= 0 && p < sceneCount)
            session.frameMs[p].push_back((now - session.lastPresentWall) * 1000.0);
    }
    session.lastPresentWall = now;
    ++session.framesRun;

    const bool write = inWindow(ms);
    const bool wantPng = write && !session.opt.pngDir.empty();
    if (wantPng || !session.opt.video.empty()) {
        session.haveFrame = readFrameRGB(d3dxContext, session.frame.data(),
                                         static_cast<int>(session.frame.size())) > 0;
        if (!session.haveFrame) fail("the frame could not be read back");
    }
    if (write) {
        if (wantPng && session.haveFrame) {
            char name[32];
            std::snprintf(name, sizeof name, "/frame-%06" PRId64 ".png", session.pngCount);
            const std::string path = session.opt.pngDir + name;
            if (!writePngFile(path.c_str(), session.frame.data(), session.width, session.height))
                fail("could not write " + path);
            ++session.pngCount;
        }
        writeVideoFrame();
        if (session.log) {
            const PassReport& r = session.report;
            const int level =
                session.haveReport && r.composed ? overlayLevel(session.clock.now, timeline) : -1;
            std::fprintf(session.log, "%" PRId64 "\t%" PRId64 "\t%d\t%d\t%d\t%d\n", k, ms,
                         session.haveReport ? r.scenePosition : -1,
                         session.haveReport ? r.frame : -1, session.haveReport ? r.composed : 0,
                         level);
        }
    }
    session.haveReport = 0;

    clockPresent(&session.clock);
    const std::int64_t next = frameStartMs(k + 1, session.opt.fps);
    const bool stop = session.opt.toMs >= 0 && next >= session.opt.toMs;
    renderSoundTo(stop ? session.opt.toMs : next);
    if (stop) endRunHere();
    printProgress(false);
}

void onPlayback(int event, DWORD tick, void*) {
    if (event == PLAYBACK_STARTED) {
        session.playing = 1;
        session.playStartTick = tick;
        clockAnchor(&session.clock);
        session.song = demoSong();
        session.renderSound =
            session.song && (session.opt.bench || session.wavOn || !session.opt.video.empty());
        session.soundStart = sampleAtMs(frameStartMs(
            firstFrameAtOrAfter(session.opt.fromMs, session.opt.fps), session.opt.fps));
        if (session.opt.toMs >= 0) session.soundEnd = sampleAtMs(session.opt.toMs);
        contextTargetSize(d3dxContext, &session.width, &session.height);
        session.frame.assign(static_cast<size_t>(session.width) * session.height * 3, 0);
        session.playbackWall = wallSeconds();
        session.lastPresentWall = session.playbackWall;
        // The run's length, when every scene ends.
        std::int64_t showMs = 0;
        bool ends = true;
        for (int i = 0; i < sceneCount; ++i) {
            const Scene* s = timeline.scenes[i];
            if (!s || s->frameCount <= 0)
                ends = false;
            else
                showMs += static_cast<std::int64_t>(s->frameCount) * framePeriodMs;
        }
        std::int64_t endMs = ends ? showMs + fadeMs : -1;
        if (session.opt.toMs >= 0 && (endMs < 0 || session.opt.toMs < endMs))
            endMs = session.opt.toMs;
        session.totalFrames = endMs >= 0 ? firstFrameAtOrAfter(endMs, session.opt.fps) : -1;
    } else if (event == PLAYBACK_FADE_STARTED) {
        session.mainLoopEndWall = wallSeconds();
        session.fading = 1;
        const std::int64_t ms = relativeMs(tick);
        session.fadeEndMs = ms + fadeMs;
        session.heldNext = session.clock.presents;
        while (frameStartMs(session.heldNext, session.opt.fps) <= ms) {
            if (inWindow(frameStartMs(session.heldNext, session.opt.fps))) writeVideoFrame();
            ++session.heldNext;
            ++session.framesHeld;
        }
        clockStartFade(&session.clock);
    } else if (event == PLAYBACK_ENDED) {
        renderSoundTo(std::min<std::int64_t>(session.fadeEndMs, relativeMs(tick)));
        session.ended = 1;
        session.fading = 0;
        session.clock.fading = 0;
        // The song is freed next.
        session.song = nullptr;
    }
}

void printBench() {
    const double end = wallSeconds();
    std::printf("startup_ms: %.1f\n", session.startupSeconds * 1000.0);
    for (int i = 0; i < sceneCount; ++i)
        std::printf("scene %d: frames %zu median_ms %.2f p95_ms %.2f\n", i,
                    session.frameMs[i].size(), percentile(session.frameMs[i], 0.5),
                    percentile(session.frameMs[i], 0.95));
    const double loop = session.mainLoopEndWall - session.playbackWall;
    const double whole = end - session.playbackWall;
    std::printf("frames: %" PRId64 "\n", session.framesRun);
    std::printf("fps: %.1f\n", loop > 0 ? static_cast<double>(session.framesRun) / loop : 0.0);
    const double show = static_cast<double>(session.fadeEndMs) / 1000.0;
    std::printf("realtime_factor: %.2f\n", whole > 0 ? show / whole : 0.0);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak_rss_mb: %.1f\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    std::fflush(stdout);
}

int openOutputs() {
    const CaptureOptions& o = session.opt;
    if (!o.log.empty()) {
        session.log = std::fopen(o.log.c_str(), "we");
        if (!session.log) {
            std::fprintf(stderr, "vortimance-capture: cannot write %s\n", o.log.c_str());
            return 0;
        }
    }
    if (!o.wav.empty()) {
        if (!wavOpen(&session.wav, o.wav.c_str())) {
            std::fprintf(stderr, "vortimance-capture: cannot write %s\n", o.wav.c_str());
            return 0;
        }
        session.wavOn = 1;
    }
    if (!o.pngDir.empty()) {
        std::error_code error;
        std::filesystem::create_directories(o.pngDir, error);
        if (!std::filesystem::is_directory(o.pngDir, error)) {
            std::fprintf(stderr, "vortimance-capture: cannot make the folder %s\n",
                         o.pngDir.c_str());
            return 0;
        }
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    if (!parseCaptureOptions(argc, argv, &session.opt, &error)) {
        std::fprintf(stderr, "vortimance-capture: %s\n%s", error.c_str(), captureUsage);
        return 2;
    }
    if (session.opt.help) {
        std::fputs(captureUsage, stdout);
        return 0;
    }
    if (!openOutputs()) return 1;
    session.progressOn = isatty(STDERR_FILENO);

    clockInit(&session.clock, clockStartTick, session.opt.fps);
    setTickSource(captureTick);
    setConsoleDialogs(1);
    setContextMode(CONTEXT_OFFSCREEN);
    setBackBufferScale(session.opt.scale);
    FSOUND_SetOutputOffline(1);
    if (!session.opt.data.empty()) setDataArchive(session.opt.data.c_str());
    setPresentHook(onPresent, nullptr);
    setPassObserver(onPass, nullptr);
    setPlaybackObserver(onPlayback, nullptr);

    char commandLine[1] = {'\0'};
    const int code = demoMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
    if (!session.ended) {
        // The demo ended before its show did (a failed start-up): its own message
        // has been given; close what was opened.
        if (session.log) std::fclose(session.log);
        if (session.wavOn) wavClose(&session.wav);
        if (session.video) videoClose(session.video);
        return code;
    }
    const int ok = finish();
    if (session.opt.bench) printBench();
    if (code != 0) return code;
    return ok ? 0 : 1;
}
