// Frame-exact capture of the show: the show's own steps, in a loop of this
// program's, on the offscreen device with a virtual clock; every presented
// frame, the sound and a per-frame log are written as asked; or the show is
// timed (--bench).
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/virtual_clock.h"
#include "interrupt.h"
#include "options.h"
#include "version_option.h"
#include "outputs.h"
#include "progress.h"
#include "schedule.h"
#include "process_clock.h"
#include "wall_clock.h"
#include "platform/device/controls.h"
#include "platform/window/win32.h"
#include "platform/sound/sound.h"
#include "runtime/globals.h"
#include "render/render.h"
#include "runtime/demo.h"
#include "runtime/host.h"
#include "runtime/show.h"
#include "runtime/switches.h"
#include "scene/scene.h"

namespace {

// Any start works; this one keeps the first readings clear of the wrap.
constexpr std::uint32_t clockStartTick = 1000000;
// Song samples rendered by one call, as they always have been (the sound is a
// contract: the same calls give the same samples).
constexpr int renderChunk = 4096;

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
    CaptureSchedule schedule;

    int playing = 0;
    int fading = 0;
    int ended = 0;
    int finished = 0;
    int stopped = 0;  // --to was reached: nothing after it is drawn or played
    std::uint32_t playStartTick = 0;
    std::int64_t runEndMs = -1;  // the end of the fade; -1: a scene never ends

    PassReport report{};
    int haveReport = 0;

    int width = 0, height = 0;
    std::vector<unsigned char> frame;
    int haveFrame = 0;

    // Outputs, each under a temporary name until it is complete.
    AtomicFile* logOut = nullptr;
    std::FILE* log = nullptr;  // the stream of logOut
    std::int64_t logLines = 0;
    WavWriter wav;
    int wavOn = 0;
    VideoOutput* video = nullptr;
    int videoStarted = 0;
    std::int64_t videoFrames = 0;
    int pngDirMade = 0;
    std::int64_t pngCount = 0;
    std::int64_t pngFirst = 0;         // the name number of the first PNG written
    std::vector<std::string> written;  // what was completed, for the summary

    // --from: the passes before it run undrawn; what the state that follows
    // needs is drawn (a scene ending, the first drawn pass, the final fade).
    int skipping = 0;
    int undrawnActive = 0;
    UndrawnPasses undrawn{};
    int frameStale = 1;  // the back buffer was presented since the last read

    FMUSIC_MODULE* song = nullptr;
    int renderSound = 0;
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
    int progressShown = 0;
    std::int64_t totalFrames = -1;
    double lastProgressWall = 0;
};

Session session;

void say(const std::string& text) {
    std::fprintf(stderr, "vortimance-capture: %s\n", text.c_str());
}

std::int64_t relativeMs(std::uint32_t tick) {
    return static_cast<std::int64_t>(static_cast<std::uint32_t>(tick - session.playStartTick));
}

std::string frameName(std::int64_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06" PRId64 ".png", index);
    return name;
}

std::string pngPath(std::int64_t index) { return session.opt.pngDir + "/" + frameName(index); }

// The name number of the kth PNG of this run, written for present `present`.
std::int64_t pngNumber(std::int64_t k, std::int64_t present) {
    (void)k;
    return session.opt.numberFromTime ? present : k;
}

// Everything not yet complete goes: temporary files, this run's frames, a
// folder made for them, and a running ffmpeg (reaped). Safe to call twice; it
// also runs at exit, so a start-up failure of the demo leaves nothing either.
void discardUnfinished() {
    atomic_abandon(session.logOut);
    session.logOut = nullptr;
    session.log = nullptr;
    if (session.wavOn) wavDiscard(&session.wav);
    session.wavOn = 0;
    if (session.video) videoAbort(session.video);
    session.video = nullptr;
    if (!session.finished) {
        // The names written are consecutive from the first one.
        for (std::int64_t k = 0; k < session.pngCount; ++k)
            unlink(pngPath(session.pngFirst + k).c_str());
        session.pngCount = 0;
        if (session.pngDirMade) rmdir(session.opt.pngDir.c_str());
        session.pngDirMade = 0;
    }
}

void endProgressLine() {
    if (session.progressShown) std::fputs("\n", stderr);
    session.progressShown = 0;
}

// A failure or a stop request: nothing half-made is left, the reason is given
// and the process ends at once (the demo's loop is not returned to).
[[noreturn]] void abortRun(const std::string& reason, int code) {
    endProgressLine();
    discardUnfinished();
    session.finished = 1;
    say(reason);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

void checkStop() {
    if (const int sig = stopSignal())
        abortRun(std::string("stopped by ") + (sig == SIGINT ? "SIGINT" : "SIGTERM") +
                     "; nothing unfinished was left behind",
                 128 + sig);
}

void writeVideoFrame() {
    if (!session.video || !session.haveFrame) return;
    std::string error;
    if (!videoWriteFrame(session.video, session.frame.data(), &error)) {
        checkStop();
        abortRun(error, 1);
    }
    ++session.videoFrames;
}

// Renders the song as the schedule says, with the volume in force now, and
// gives the kept part to the outputs.
void applySound(const ScheduleStep& step) {
    if (!session.renderSound || !session.song) return;
    for (std::int64_t at = step.renderFrom; at < step.renderTo;) {
        const int n = static_cast<int>(std::min<std::int64_t>(step.renderTo - at, renderChunk));
        session.soundBuffer.resize(static_cast<size_t>(n) * 2);
        if (FMUSIC_RenderSong(session.song, session.soundBuffer.data(), n) != n)
            abortRun("the music could not be rendered", 1);
        const std::int64_t from = std::max(at, step.keepFrom);
        const std::int64_t to = std::min(at + n, step.keepTo);
        if (to > from) {
            const short* part = session.soundBuffer.data() + (from - at) * 2;
            const int count = static_cast<int>(to - from);
            if (session.wavOn) wavWrite(&session.wav, part, count);
            std::string error;
            if (session.video && !videoWriteSound(session.video, part, count, &error))
                abortRun(error, 1);
        }
        at += n;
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
    // Drawn over itself and cleared to the end, at the terminal's width now.
    const std::string line =
        progressLine(done, session.totalFrames, fps, terminalColumns(STDERR_FILENO));
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    session.progressShown = 1;
    if (last) endProgressLine();
}

// Closes every output; 0 with the reason said when any was not written whole
// or got nothing (it is then removed).
int finish() {
    if (session.finished) return 1;
    printProgress(true);
    const CaptureOptions& o = session.opt;
    std::vector<std::string> problems;
    auto nothing = [&](const char* option, const std::string& name) {
        problems.push_back("no frame or sound fell between --from and --to, so " +
                           std::string(option) + " " + name + " was not written");
    };
    if (session.logOut) {
        AtomicFile* logOut = session.logOut;
        session.logOut = nullptr;
        session.log = nullptr;
        if (session.logLines == 0) {
            nothing("--log", o.log);
            atomic_abandon(logOut);
        } else if (!atomic_commit(logOut)) {
            problems.push_back("could not write " + o.log + ": " + std::strerror(errno));
        } else {
            session.written.push_back("log");
        }
    }
    if (session.wavOn) {
        session.wavOn = 0;
        if (session.wav.frames == 0) {
            nothing("--wav", o.wav);
            wavDiscard(&session.wav);
        } else if (!wavClose(&session.wav)) {
            problems.push_back("could not write " + o.wav);
        } else {
            session.written.push_back("WAV");
        }
    }
    if (session.video) {
        VideoOutput* video = session.video;
        session.video = nullptr;
        std::string error;
        if (session.videoFrames == 0) {
            nothing("--video", o.video);
            videoAbort(video);
        } else if (!videoFinish(video, &error)) {
            problems.push_back(error);
            session.videoFrames = 0;
        } else {
            session.written.push_back(std::to_string(session.videoFrames) + " video frames");
        }
    }
    if (!o.pngDir.empty()) {
        if (session.pngCount == 0) {
            nothing("--png", o.pngDir);
            if (session.pngDirMade) rmdir(o.pngDir.c_str());
        } else {
            session.written.insert(session.written.begin(),
                                   std::to_string(session.pngCount) + " PNG");
        }
    }
    session.finished = 1;
    // The summary goes to standard error in every mode, --bench too: its
    // figures are on standard output. It names only what was really written.
    {
        const double wall = wallSeconds() - session.playbackWall;
        const double show = static_cast<double>(relativeMs(session.clock.now)) / 1000.0;
        std::string list;
        for (const std::string& w : session.written) list += (list.empty() ? "" : ", ") + w;
        std::fprintf(stderr,
                     "vortimance-capture: %" PRId64
                     " frames, %.2f s of show in %.2f s (%.1f frames/s); written: %s\n",
                     session.framesRun, show, wall,
                     wall > 0 ? static_cast<double>(session.framesRun) / wall : 0.0,
                     list.empty() ? "nothing" : list.c_str());
    }
    for (const std::string& p : problems) say(p);
    return problems.empty();
}

void holdFrames(int count) {
    for (int i = 0; i < count; ++i) {
        writeVideoFrame();
        ++session.framesHeld;
    }
}

// The clock GetTickCount reads (the show's start of playback reads it).
DWORD captureTick(void*) { return clockRead(&session.clock); }

// A reading of the clock during the fade: it moves on by a millisecond, and
// the sound and the held frames follow it; reaching --to stops the run.
std::uint32_t fadeTick() {
    const std::uint32_t before = session.clock.now;
    const std::uint32_t now = clockRead(&session.clock);
    if (now != before && session.fading && !session.stopped) {
        checkStop();
        const ScheduleStep step = scheduleTick(&session.schedule, relativeMs(now));
        applySound(step);
        if (step.stop) {
            session.stopped = 1;
            return now;
        }
        holdFrames(step.heldFrames);
        printProgress(false);
    }
    return now;
}

// The moment of the present being drawn past its whole-millisecond tick:
// frame k is due at k * 1000 / fps ms exactly.
double captureMoment(void*) {
    const VirtualClock& c = session.clock;
    return static_cast<double>((c.presents * 1000) % c.fps) / c.fps;
}

// Before --from a pass draws nothing but what the state that follows needs
// (advanceUndrawn: the last pass of each scene that ends on the way, whose
// lights last into the next scene); the first pass at --from is run the same
// way, so a frame that composes nothing shows what a run from the start
// shows there, and then drawn as ever.
PassReport runPass(std::uint32_t tick) {
    const double moment = session.opt.smooth ? captureMoment(nullptr) : -1.0;
    session.skipping = session.opt.fromMs > 0 && frameStartMs(session.schedule.presents,
                                                              session.opt.fps) < session.opt.fromMs;
    if (session.skipping || session.undrawnActive) {
        const PassReport pass = advanceUndrawn(&session.undrawn, tick, moment);
        if (session.skipping) return pass;
        session.undrawnActive = 0;
        if (pass.frame != 0) composeShowAt(tick, moment, 1);
        PassReport drawn = pass;
        drawn.composed = pass.frame != 0;
        return drawn;
    }
    const PassReport pass = advanceShow(tick);
    if (pass.frame != 0) composeShowAt(tick, moment, 1);
    return pass;
}

// Every pass's picture, just before it is presented.
void capturePresent() {
    checkStop();
    const double now = wallSeconds();
    if (session.startupSeconds < 0) session.startupSeconds = secondsSinceProcessStart();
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

    const ScheduleStep step = schedulePresent(&session.schedule);
    const bool write = step.frame >= 0;
    const bool wantPng = write && !session.opt.pngDir.empty();
    // The video needs every presented picture: the fade holds the last one.
    // Before --from nothing is read: the fade, if it comes first, reads the
    // last picture itself.
    if (wantPng || (session.video && !session.skipping)) {
        session.haveFrame = readFrameRGB(d3dxContext, session.frame.data(),
                                         static_cast<int>(session.frame.size())) > 0;
        if (!session.haveFrame) abortRun("the frame could not be read back", 1);
        session.frameStale = 0;
    } else {
        session.frameStale = 1;
    }
    if (write) {
        if (wantPng) {
            const std::int64_t number = pngNumber(session.pngCount, step.frame);
            if (session.pngCount == 0) session.pngFirst = number;
            const std::string path = pngPath(number);
            if (!writePngInFolder(session.opt.pngDir.c_str(), frameName(number).c_str(),
                                  session.frame.data(), session.width, session.height,
                                  ATOMIC_REPLACE))
                abortRun("could not write " + path + ": " + std::strerror(errno), 1);
            ++session.pngCount;
        }
        writeVideoFrame();
        if (session.log) {
            const PassReport& r = session.report;
            const int level =
                session.haveReport && r.composed ? overlayLevel(session.clock.now, timeline) : -1;
            std::fprintf(session.log, "%" PRId64 "\t%" PRId64 "\t%d\t%d\t%d\t%d\n", step.frame,
                         step.frameMs, session.haveReport ? r.scenePosition : -1,
                         session.haveReport ? r.frame : -1, session.haveReport ? r.composed : 0,
                         level);
            ++session.logLines;
        }
    }
    session.haveReport = 0;

    clockPresent(&session.clock);
    applySound(step);
    if (step.stop) {
        session.stopped = 1;
        return;
    }
    printProgress(false);
}

enum : int { PLAYBACK_STARTED, PLAYBACK_FADE_STARTED, PLAYBACK_ENDED };
// playShow's result when --to was reached.
constexpr int stoppedAtTo = -2;

void onPlayback(int event, DWORD tick) {
    if (event == PLAYBACK_STARTED) {
        session.playing = 1;
        session.playStartTick = tick;
        clockAnchor(&session.clock);
        session.song = demoSong();
        session.renderSound = session.song && (session.opt.bench || session.wavOn || session.video);
        contextTargetSize(d3dxContext, &session.width, &session.height);
        if (session.opt.msaa > 1 && contextTargetSamples(d3dxContext) < session.opt.msaa) {
            const int got = contextTargetSamples(d3dxContext);
            if (got > 1)
                std::fprintf(stderr,
                             "vortimance-capture: this driver offers no %d-sample anti-aliasing "
                             "(at most %d); drawing with %d samples\n",
                             session.opt.msaa, contextMaxSamples(d3dxContext), got);
            else
                std::fprintf(stderr,
                             "vortimance-capture: this driver offers no %d-sample anti-aliasing "
                             "(at most %d); drawing without it\n",
                             session.opt.msaa, contextMaxSamples(d3dxContext));
        }
        session.frame.assign(static_cast<size_t>(session.width) * session.height * 3, 0);
        session.playbackWall = wallSeconds();
        session.lastPresentWall = session.playbackWall;
        // The run's length, when every scene ends: nothing is drawn when what
        // was asked for lies after it.
        int counts[sceneCount];
        for (int i = 0; i < sceneCount; ++i)
            counts[i] = timeline.scenes[i] ? timeline.scenes[i]->frameCount : 0;
        session.runEndMs = scheduleRunEndMs(counts, sceneCount, session.opt.fps);
        if (session.runEndMs >= 0 && session.opt.fromMs >= session.runEndMs) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "--from %.3f s is past the end of the run (%.3f s): nothing to write",
                          static_cast<double>(session.opt.fromMs) / 1000.0,
                          static_cast<double>(session.runEndMs) / 1000.0);
            abortRun(text, 1);
        }
        std::int64_t endMs = session.runEndMs;
        if (session.opt.toMs >= 0 && (endMs < 0 || session.opt.toMs < endMs))
            endMs = session.opt.toMs;
        session.totalFrames = endMs >= 0 ? firstFrameAtOrAfter(endMs, session.opt.fps) : -1;
        if (session.video) {
            std::string error;
            if (!videoStart(session.video, session.width, session.height, session.opt.fps, &error))
                abortRun(error, 1);
        }
    } else if (event == PLAYBACK_FADE_STARTED) {
        session.mainLoopEndWall = wallSeconds();
        session.fading = 1;
        // A run from inside the fade holds the last picture the show drew:
        // the undrawn pass that ended the last scene drew it as its scene
        // changed (advanceUndrawn).
        if (session.video && session.frameStale) {
            session.haveFrame = readFrameRGB(d3dxContext, session.frame.data(),
                                             static_cast<int>(session.frame.size())) > 0;
            if (!session.haveFrame) abortRun("the frame could not be read back", 1);
        }
        const ScheduleStep step = scheduleFadeStarted(&session.schedule, relativeMs(tick));
        holdFrames(step.heldFrames);
        clockStartFade(&session.clock);
    } else if (event == PLAYBACK_ENDED) {
        applySound(scheduleEnded(&session.schedule, relativeMs(tick)));
        session.ended = 1;
        session.fading = 0;
        session.clock.fading = 0;
        // The song is freed next.
        session.song = nullptr;
    }
}

// The show's passes until the last scene ends (-1), or the exit code of a
// message that ended it first (--to reached: stoppedAtTo).
int runPasses() {
    for (;;) {
        const PassReport pass = runPass(GetTickCount());
        session.report = pass;
        session.haveReport = 1;
        capturePresent();
        if (session.stopped) return stoppedAtTo;
        presentShow();
        const int code = takeShowMessage();
        if (code >= 0) return code;
        if (pass.ended) return -1;
    }
}

// The show from start-up to the end of its fade, this program's loop over
// the show's steps; the exit code, or stoppedAtTo.
int playShow(const ShowHost& host) {
    if (!openShow(host, "") || !startPlayback()) return showState().exitCode;
    onPlayback(PLAYBACK_STARTED, timeline.sceneStartTick);
    session.undrawn = beginUndrawnPasses(ComposedPass{});
    session.undrawnActive = session.opt.fromMs > 0;
    const int code = runPasses();
    if (code >= 0) return code;
    // The fade reads the clock as the show's own does: every reading moves it
    // on by a millisecond and renders the sound up to it.
    const DWORD t0 = fadeTick();
    beginFadeOut(t0);
    onPlayback(PLAYBACK_FADE_STARTED, t0);
    for (DWORD now = fadeTick(); !session.stopped && fadeOutAt(now); now = fadeTick()) {
    }
    if (session.stopped) return stoppedAtTo;
    const DWORD end = fadeTick();
    if (session.stopped) return stoppedAtTo;
    onPlayback(PLAYBACK_ENDED, end);
    return endShow();
}

// 1, or 0 with the reason said when standard output could not take it all.
int flushStdout() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 1;
    say(std::string("cannot write to standard output: ") + std::strerror(errno));
    return 0;
}

int printBench() {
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
    const double show = static_cast<double>(session.schedule.fadeEndMs) / 1000.0;
    std::printf("realtime_factor: %.2f\n", whole > 0 ? show / whole : 0.0);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak_rss_mb: %.1f\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return flushStdout();
}

bool isFrameName(const std::string& name) {
    if (name.size() != 16 || name.compare(0, 6, "frame-") != 0 || name.compare(12, 4, ".png") != 0)
        return false;
    for (int i = 6; i < 12; ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

// The --png folder: made if missing, proven writable, and free of frames of an
// earlier run (or, with --force, cleared of them). 1, or 0 with the reason said.
int preparePngDir() {
    const CaptureOptions& o = session.opt;
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::exists(o.pngDir, error)) {
        if (!fs::create_directories(o.pngDir, error)) {
            say("cannot make the folder " + o.pngDir + ": " + error.message());
            return 0;
        }
        session.pngDirMade = 1;
    } else if (!fs::is_directory(o.pngDir, error)) {
        say("--png wants a folder: " + o.pngDir + " is not one");
        return 0;
    }
    std::vector<fs::path> frames;
    for (const fs::directory_entry& entry : fs::directory_iterator(o.pngDir, error))
        if (isFrameName(entry.path().filename().string())) frames.push_back(entry.path());
    if (error) {
        say("cannot read the folder " + o.pngDir + ": " + error.message());
        return 0;
    }
    if (!frames.empty() && !o.force) {
        say("the folder " + o.pngDir + " already holds " + std::to_string(frames.size()) +
            " frames of an earlier run; give --force to replace them, or another folder");
        return 0;
    }
    // A frame written now would fail the same way: find out before the show.
    AtomicFile* probe = beginOutput(o.pngDir + "/frame-probe", ATOMIC_REPLACE);
    if (!probe) {
        say("cannot write into the folder " + o.pngDir + ": " + std::strerror(errno));
        return 0;
    }
    atomic_abandon(probe);
    for (const fs::path& f : frames)
        if (!fs::remove(f, error)) {
            say("cannot remove the old frame " + f.string() + ": " + error.message());
            return 0;
        }
    return 1;
}

// Every output is made (under its temporary name) before the show starts, so
// a target that cannot be written stops the run before anything is drawn.
int openOutputs() {
    const CaptureOptions& o = session.opt;
    if (!o.pngDir.empty() && !preparePngDir()) return 0;
    if (!o.log.empty()) {
        if (!(session.logOut = beginOutput(o.log, ATOMIC_REPLACE))) {
            say("cannot write " + o.log + ": " + std::strerror(errno));
            return 0;
        }
        session.log = atomic_stream(session.logOut);
    }
    if (!o.wav.empty()) {
        if (!wavOpen(&session.wav, o.wav.c_str(), o.force ? ATOMIC_REPLACE : ATOMIC_KEEP)) {
            say(errno == EEXIST ? o.wav + " already exists; give --force to replace it"
                                : "cannot write " + o.wav + ": " + std::strerror(errno));
            return 0;
        }
        session.wavOn = 1;
    }
    if (!o.video.empty()) {
        std::string error;
        session.video = videoPrepare(o.video.c_str(), o.videoKind,
                                     o.force ? ATOMIC_REPLACE : ATOMIC_KEEP, &error);
        if (!session.video) {
            say(error);
            return 0;
        }
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    useDebugSwitches(readDebugSwitches());
    std::string error;
    if (!parseCaptureOptions(argc, argv, &session.opt, &error)) {
        std::fprintf(stderr, "vortimance-capture: %s\n%s", error.c_str(), captureUsage);
        return 2;
    }
    if (session.opt.help) {
        std::fputs(captureUsage, stdout);
        return flushStdout() ? 0 : 1;
    }
    if (session.opt.version) return printVersion("vortimance-capture");
    installStopHandlers();
    std::atexit(discardUnfinished);
    if (!openOutputs()) {
        discardUnfinished();
        return 1;
    }
    session.progressOn = isatty(STDERR_FILENO);

    clockInit(&session.clock, clockStartTick, session.opt.fps);
    scheduleInit(&session.schedule, session.opt.fps, session.opt.fromMs, session.opt.toMs);
    // The show on the offscreen device with the virtual clock, its sound
    // rendered rather than heard.
    ShowHost host = defaultShowHost();
    host.display.mode = CONTEXT_OFFSCREEN;
    host.display.consoleDialogs = 1;
    host.display.backBufferScale = session.opt.scale;
    host.display.targetWidth = session.opt.width;
    host.display.targetHeight = session.opt.height;
    host.display.samples = session.opt.msaa > 1 ? session.opt.msaa : 1;
    host.display.tick = captureTick;
    host.sound.offline = 1;
    host.archive = session.opt.data.empty() ? nullptr : session.opt.data.c_str();
    const int code = playShow(host);
    checkStop();
    if (code == stoppedAtTo) {
        // What was asked is written, and nothing after it was drawn.
        return finish() ? 0 : 1;
    }
    if (!session.ended) {
        // The demo ended before its show did (a failed start-up): its own message
        // has been given; nothing of ours is left.
        discardUnfinished();
        return code;
    }
    const int ok = finish();
    const int benchOk = session.opt.bench ? printBench() : 1;
    if (code != 0) return code;
    return ok && benchOk ? 0 : 1;
}
