// The capture tool run as a program on a small show written by the test.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "s3m_writer.h"
#include "support/run_process.h"
#include "support/show_fixture.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Scene 0 is long enough for the opening logo and both of its pulses (100 and
// 25 frames before its end); the quad turns, so pictures differ frame to frame.
const std::vector<int> kFrameCounts = {250, 30, 30, 30, 30, 30};

// A looped sine on channel 0, keyed at the top of the one pattern, which the
// song repeats forever: a steady tone under the whole show, so the fade's
// level can be measured against it.
std::vector<unsigned char> steadyTone() {
    S3mModule m;
    m.title = "capture test";
    m.channelCount = 2;
    m.panning = {3, 12};
    S3mSample tone;
    tone.name = "tone";
    tone.fileName = "TONE.RAW";
    for (int i = 0; i < 2000; ++i)
        tone.data.push_back(static_cast<std::int16_t>(12000 * std::sin(i * 2 * 3.14159265 / 100)));
    tone.loopStart = 0;
    tone.loopEnd = 2000;
    m.samples.push_back(tone);
    S3mPattern pattern;
    pattern.cells[0][0].note = s3mNote(4, 0);
    pattern.cells[0][0].instrument = 1;
    m.patterns.push_back(pattern);
    m.orders = {0};
    return writeS3m(m);
}

showfixture::Options captureShow() {
    showfixture::Options o;
    o.frameCounts = kFrameCounts;
    o.turning = true;
    o.music = steadyTone();
    return o;
}

int showMs() { return showfixture::showMs(captureShow()); }

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The names in a folder, sorted, without the run's own out and err files.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code e;
    for (const auto& entry : fs::directory_iterator(folder, e)) {
        const std::string n = entry.path().filename().string();
        if (std::regex_match(n, std::regex("(out|err)[0-9]+\\.txt"))) continue;
        names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Processes whose command line mentions text (the capture's ffmpeg children
// carry the output's name in theirs).
std::vector<pid_t> processesMentioning(const std::string& text) {
    std::vector<pid_t> found;
    std::error_code e;
    for (const auto& entry : fs::directory_iterator("/proc", e)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string cmdline = readText(entry.path() / "cmdline");
        for (char& c : cmdline)
            if (c == '\0') c = ' ';
        if (cmdline.find(text) != std::string::npos) {
            // A zombie is gone in all but name.
            const std::string stat = readText(entry.path() / "stat");
            const size_t close = stat.rfind(')');
            if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z')
                continue;
            found.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return found;
}

using testprocess::spawnIn;

// Starts argv in dir with output to bg-out.txt and bg-err.txt there; no wait.
pid_t startProcess(const std::vector<std::string>& args, const fs::path& dir,
                   const std::vector<std::string>& env = {}) {
    return spawnIn(args, dir, env, (dir / "bg-out.txt").string(), (dir / "bg-err.txt").string());
}

// Waits up to seconds for pred; true when it held.
template <typename Pred>
bool waitFor(double seconds, Pred pred) {
    for (int i = 0; i < static_cast<int>(seconds * 50); ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
}

using testprocess::exitCodeOf;
using testprocess::Result;
using testprocess::run;

struct LogLine {
    long index, ms;
    int scene, frame, composed, level;
};

std::vector<LogLine> readLog(const fs::path& path) {
    std::vector<LogLine> lines;
    std::ifstream in(path);
    std::string text;
    while (std::getline(in, text)) {
        LogLine l{};
        EXPECT_EQ(std::sscanf(text.c_str(), "%ld\t%ld\t%d\t%d\t%d\t%d", &l.index, &l.ms, &l.scene,
                              &l.frame, &l.composed, &l.level),
                  6)
            << text;
        lines.push_back(l);
    }
    return lines;
}

// The 16-bit stereo samples after a 44-byte header.
std::vector<short> wavSamples(const std::string& bytes) {
    std::vector<short> s;
    for (size_t i = 44; i + 1 < bytes.size(); i += 2)
        s.push_back(static_cast<short>(static_cast<unsigned char>(bytes[i]) |
                                       (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return s;
}

double rms(const std::vector<short>& s, size_t fromFrame, size_t frames) {
    double sum = 0;
    for (size_t i = fromFrame * 2; i < (fromFrame + frames) * 2 && i < s.size(); ++i)
        sum += static_cast<double>(s[i]) * s[i];
    return std::sqrt(sum / static_cast<double>(frames * 2));
}

class CaptureRun : public ::testing::Test {
  protected:
    static fs::path dir;
    static fs::path archive;
    static void SetUpTestSuite() {
        dir = fs::temp_directory_path() / ("capture-test-" + std::to_string(getpid()));
        fs::create_directories(dir);
        archive = dir / "show.dat";
        ASSERT_EQ(showfixture::writeShowArchive(archive.string(), captureShow()), 1);
    }
    static void TearDownTestSuite() {
        std::error_code e;
        fs::remove_all(dir, e);
    }
    static Result capture(std::vector<std::string> args, const std::vector<std::string>& env = {},
                          const char* stdoutPath = nullptr) {
        args.insert(args.begin(), {CAPTURE_EXE, "--data", archive.string()});
        return run(args, dir, env, stdoutPath);
    }
};
fs::path CaptureRun::dir;
fs::path CaptureRun::archive;

TEST_F(CaptureRun, LogFollowsTheTimeline) {
    const fs::path log = dir / "full.tsv";
    const Result r = capture({"--log", log.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<LogLine> lines = readLog(log);
    const int show = showMs();
    // One line per present, 40 ms apart, up to the pass that ends the last scene.
    ASSERT_EQ(lines.size(), static_cast<size_t>(show / 40 + 1));
    std::vector<long> sceneStart(6, -1);
    for (size_t i = 0; i < lines.size(); ++i) {
        const LogLine& l = lines[i];
        EXPECT_EQ(l.index, static_cast<long>(i));
        EXPECT_EQ(l.ms, static_cast<long>(i) * 40);
        if (i + 1 < lines.size() && (i == 0 || l.scene != lines[i - 1].scene)) {
            ASSERT_EQ(sceneStart[l.scene], -1) << "scene " << l.scene << " starts twice";
            sceneStart[l.scene] = l.ms;
        }
    }
    long expectedStart = 0;
    for (int p = 0; p < 6; ++p) {
        EXPECT_EQ(sceneStart[p], expectedStart) << "scene " << p;
        expectedStart += kFrameCounts[p] * 40;
    }
    for (const LogLine& l : lines) {
        const long start = l.ms == show ? show : sceneStart[l.scene];
        EXPECT_EQ(l.frame, (l.ms - start) / 40) << "at " << l.ms;
        EXPECT_EQ(l.composed, l.frame != 0 ? 1 : 0) << "at " << l.ms;
        if (!l.composed) {
            EXPECT_EQ(l.level, -1) << "no overlay without a composed frame";
        }
    }
    // The pass that ends the show is the switching pass of the sixth scene.
    EXPECT_EQ(lines.back().ms, show);
    EXPECT_EQ(lines.back().frame, 0);

    std::map<long, int> level;
    for (const LogLine& l : lines) level[l.ms] = l.level;
    // Opening logo: just below full at the first composed frame, 0 at 4 s, then gone.
    EXPECT_EQ(level[40], (4000 - 40) * 256 / 4000);
    EXPECT_EQ(level[4000], 0);
    EXPECT_EQ(level[4040], -1);
    // Scene 0's first pulse: 100 frames before its end, up and down inside the scene.
    EXPECT_EQ(level[5960], -1);
    EXPECT_EQ(level[6000], 0);
    EXPECT_EQ(level[7000], 255);
    EXPECT_EQ(level[8000], 0);
    EXPECT_EQ(level[8040], -1);
    // Its second pulse: 25 frames before its end, peaking at the switch and
    // falling over the first second of scene 1.
    EXPECT_EQ(level[8960], -1);
    EXPECT_EQ(level[9000], 0);
    EXPECT_EQ(level[9960], (1000 - 40) * 256 / 1000);
    EXPECT_EQ(level[10000], -1) << "the switching pass draws nothing";
    EXPECT_EQ(level[10040], (1000 - 40) * 256 / 1000);
    // Scene 1 is only 30 frames long: its own trigger, 25 frames before its end,
    // starts the next pulse.
    EXPECT_EQ(level[10160], (1000 - 160) * 256 / 1000);
    EXPECT_EQ(level[10200], 0);
    // Pulses begun in scene 0: exactly three (the opening logo and two triggers).
    int rises = 0;
    int previous = -1;
    for (const LogLine& l : lines) {
        if (l.scene != 0 || !l.composed) continue;
        if (l.level >= 0 && previous < 0) ++rises;
        previous = l.level;
    }
    EXPECT_EQ(rises, 3);
    EXPECT_NE(r.err.find("vortimance-capture: "), std::string::npos) << "summary line";
}

TEST_F(CaptureRun, FractionalFrameStepsKeepScenesOnTime) {
    const fs::path log = dir / "fps30.tsv";
    const Result r = capture({"--fps", "30", "--to", "12", "--log", log.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<LogLine> lines = readLog(log);
    ASSERT_EQ(lines.size(), 360u) << "frames before 12 s at 30 a second";
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].ms, static_cast<long>(i) * 1000 / 30);
    // Scene 1 starts on the first present at or after 10 s; it then lasts 30 x 40 ms
    // from that pass.
    long start1 = -1, start2 = -1;
    for (const LogLine& l : lines) {
        if (l.scene == 1 && start1 < 0) start1 = l.ms;
        if (l.scene == 2 && start2 < 0) start2 = l.ms;
    }
    EXPECT_EQ(start1, 10000);
    EXPECT_GE(start2, start1 + 1200);
    EXPECT_LT(start2, start1 + 1200 + 34);
}

TEST_F(CaptureRun, SameCommandGivesIdenticalFramesAndSound) {
    std::vector<std::string> pictures[2];
    std::string sounds[2];
    for (int run = 0; run < 2; ++run) {
        const fs::path frames = dir / ("frames" + std::to_string(run));
        const fs::path wav = dir / ("sound" + std::to_string(run) + ".wav");
        const Result r = capture({"--fps", "5", "--from", "3.6", "--to", "10.6", "--png",
                                  frames.string(), "--wav", wav.string()});
        ASSERT_EQ(r.code, 0) << r.err;
        for (int k = 0;; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "frame-%06d.png", k);
            if (!fs::exists(frames / name)) break;
            pictures[run].push_back(readText(frames / name));
        }
        sounds[run] = readText(wav);
    }
    // Frames start at 3.6 s and 5 a second up to (not at) 10.6 s: 35 of them.
    ASSERT_EQ(pictures[0].size(), 35u);
    ASSERT_EQ(pictures[1].size(), pictures[0].size());
    for (size_t k = 0; k < pictures[0].size(); ++k)
        EXPECT_TRUE(pictures[0][k] == pictures[1][k]) << "frame " << k << " differs";
    EXPECT_TRUE(pictures[0][1] != pictures[0][2]) << "the scene moves";
    EXPECT_TRUE(sounds[0] == sounds[1]) << "the WAV differs";
    EXPECT_EQ(sounds[0].size(), 44u + static_cast<size_t>(44100 * 7) * 4);
    EXPECT_EQ(sounds[0].compare(0, 4, "RIFF"), 0);
    EXPECT_GT(rms(wavSamples(sounds[0]), 0, 44100), 500.0) << "the music plays";
}

TEST_F(CaptureRun, SoundRunsToTheEndOfTheFadeWithTheVolumeInStep) {
    const fs::path wav = dir / "whole.wav";
    const Result r = capture({"--fps", "5", "--wav", wav.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<short> s = wavSamples(readText(wav));
    // The fade starts when the clock moves on from the last present, one frame
    // step (200 ms at 5 a second) after the pass that ends the show.
    const size_t showFrames = static_cast<size_t>(showMs() + 200) * 441 / 10;
    const size_t fade = 3000 * 441 / 10;
    ASSERT_EQ(s.size() / 2, showFrames + fade);
    // Full volume up to the fade, then a linear fall: the level in each second of
    // the fade is near the mean of its volume ramp, and silence at the very end.
    const double full = rms(s, showFrames - 44100, 44100);
    ASSERT_GT(full, 500.0);
    for (int second = 0; second < 3; ++second) {
        const double expected = full * (1.0 - (second + 0.5) / 3.0);
        EXPECT_NEAR(rms(s, showFrames + second * 44100, 44100), expected, full * 0.08)
            << "fade second " << second;
    }
    EXPECT_LT(rms(s, showFrames + fade - 441, 441), full * 0.01);
}

TEST_F(CaptureRun, VideoHoldsTheShowAndTheFade) {
    const fs::path video = dir / "show.mp4";
    const Result r = capture({"--fps", "10", "--video", video.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_TRUE(fs::exists(video));
    const fs::path probeOut = dir;
    const Result probe = run({"ffprobe", "-v", "error", "-show_entries",
                              "stream=codec_name,width,height,r_frame_rate,nb_frames,pix_fmt:"
                              "format=duration",
                              "-of", "default=noprint_wrappers=1", video.string()},
                             dir);
    ASSERT_EQ(probe.code, 0) << probe.err;
    EXPECT_NE(probe.out.find("codec_name=h264"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("codec_name=aac"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("width=640"), std::string::npos);
    EXPECT_NE(probe.out.find("height=480"), std::string::npos);
    EXPECT_NE(probe.out.find("pix_fmt=yuv420p"), std::string::npos);
    EXPECT_NE(probe.out.find("r_frame_rate=10/1"), std::string::npos);
    // The show, the last presented frame's step, and the fade holding its picture.
    const double expected = (showMs() + 100 + 3000) / 1000.0;
    const size_t at = probe.out.find("duration=");
    ASSERT_NE(at, std::string::npos);
    const double duration = std::atof(probe.out.c_str() + at + 9);
    EXPECT_NEAR(duration, expected, 0.1) << "within one frame at 10 a second";
    EXPECT_NE(
        probe.out.find("nb_frames=" + std::to_string(static_cast<int>(std::lround(expected * 10)))),
        std::string::npos)
        << probe.out;
}

TEST_F(CaptureRun, LosslessVideoOfAWindowOfTheShow) {
    const fs::path video = dir / "part.mkv";
    const fs::path frames = dir / "part-frames";
    const Result r = capture({"--fps", "10", "--from", "2", "--to", "3", "--scale", "2", "--video",
                              video.string(), "--png", frames.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    const Result probe = run({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                              "stream=codec_name,width,nb_read_frames", "-of",
                              "default=noprint_wrappers=1", video.string()},
                             dir);
    ASSERT_EQ(probe.code, 0) << probe.err;
    EXPECT_NE(probe.out.find("codec_name=ffv1"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("codec_name=flac"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("width=1280"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("nb_read_frames=10"), std::string::npos) << probe.out;
    // The first decoded frame is the first PNG, pixel for pixel.
    const fs::path decoded = dir / "decoded.png";
    const Result extract = run({"ffmpeg", "-v", "error", "-y", "-i", video.string(), "-frames:v",
                                "1", "-pix_fmt", "rgb24", "-f", "rawvideo", decoded.string()},
                               dir);
    ASSERT_EQ(extract.code, 0) << extract.err;
    const Result first =
        run({"ffmpeg", "-v", "error", "-y", "-i", (frames / "frame-000000.png").string(),
             "-pix_fmt", "rgb24", "-f", "rawvideo", (dir / "first.raw").string()},
            dir);
    ASSERT_EQ(first.code, 0) << first.err;
    const std::string a = readText(decoded), b = readText(dir / "first.raw");
    EXPECT_EQ(a.size(), 1280u * 960u * 3u);
    EXPECT_TRUE(a == b) << "the lossless video differs from the frame";
}

TEST_F(CaptureRun, BenchPrintsKeyValueFiguresAndTheSummary) {
    const Result r = capture({"--bench"});
    ASSERT_EQ(r.code, 0) << r.err;
    // One "key: value" line per figure, in this order and with these units.
    std::vector<std::string> patterns = {R"(startup_ms: [0-9]+\.[0-9])"};
    for (int p = 0; p < 6; ++p)
        patterns.push_back("scene " + std::to_string(p) +
                           R"(: frames [0-9]+ median_ms [0-9]+\.[0-9]{2} p95_ms [0-9]+\.[0-9]{2})");
    for (const char* p : {R"(frames: [0-9]+)", R"(fps: [0-9]+\.[0-9])",
                          R"(realtime_factor: [0-9]+\.[0-9]{2})", R"(peak_rss_mb: [0-9]+\.[0-9])"})
        patterns.push_back(p);
    std::istringstream out(r.out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), patterns.size()) << r.out;
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i]))) << lines[i];
    // Every present is counted once: the scenes' frames add up to the total.
    long sum = 0;
    for (int p = 0; p < 6; ++p)
        sum += std::atol(lines[1 + p].c_str() + lines[1 + p].find("frames ") + 7);
    EXPECT_EQ(sum, std::atol(lines[7].c_str() + 8));
    EXPECT_EQ(sum, showMs() / 40 + 1);
    // The one summary line comes in this mode too, on standard error.
    EXPECT_NE(r.err.find("vortimance-capture: "), std::string::npos) << r.err;
}

TEST_F(CaptureRun, BadOptionsAndStartUpFailures) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--fps", "0"}, {"--scale", "9"}, {"--nope"}, {"--video", "out.webm"}, {"--to"}}) {
        std::vector<std::string> full = {CAPTURE_EXE};
        full.insert(full.end(), args.begin(), args.end());
        const Result r = run(full, dir);
        EXPECT_EQ(r.code, 2) << args[0];
        EXPECT_NE(r.err.find("usage: vortimance-capture"), std::string::npos) << r.err;
    }
    // The demo's own start-up failure, in its own words and with its exit code.
    const Result missing =
        run({CAPTURE_EXE, "--data", (dir / "nothing.dat").string(), "--wav", "x.wav"}, dir);
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("Demo Problem Report: Unable to mount data file storage!"),
              std::string::npos)
        << missing.err;
}

TEST_F(CaptureRun, HighestAcceptedRateWithVideoFinishes) {
    // ffmpeg once read one pipe while the capture blocked on the other; at this
    // rate a second of video holds only 23 ms of sound per 23 frames.
    for (const char* name : {"fast.mp4", "fast.mkv"}) {
        const fs::path video = dir / name;
        const Result r = capture({"--fps", "1000", "--to", "0.3", "--video", video.string()});
        ASSERT_EQ(r.code, 0) << name << ": " << r.err;
        const Result probe =
            run({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                 "stream=codec_type,nb_read_frames", "-of", "compact", video.string()},
                dir);
        ASSERT_EQ(probe.code, 0) << probe.err;
        EXPECT_NE(probe.out.find("codec_type=video|nb_read_frames=300"), std::string::npos)
            << name << ": " << probe.out;
        EXPECT_NE(probe.out.find("codec_type=audio"), std::string::npos) << probe.out;
    }
}

TEST_F(CaptureRun, FailuresStopEarlyWithTheReasonAndLeaveNothing) {
    // A stand-in ffmpeg that fails at once, as a broken encoder would.
    const fs::path fakeBin = dir / "fake-bin";
    fs::create_directories(fakeBin);
    {
        std::ofstream script(fakeBin / "ffmpeg");
        script << "#!/bin/sh\necho 'this ffmpeg cannot encode' >&2\nexit 3\n";
    }
    fs::permissions(fakeBin / "ffmpeg", fs::perms::owner_all);
    const fs::path emptyBin = dir / "empty-bin";
    fs::create_directories(emptyBin);

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        const char* stdoutPath;
        int code;
        const char* says;
        std::vector<std::string> before;  // files made first (content "old")
        std::vector<std::string> after;   // the folder afterwards
    };
    const std::string emptyPath = "PATH=" + emptyBin.string();
    const std::string fakePath = "PATH=" + fakeBin.string();
    const std::vector<Case> cases = {
        {"ffmpeg missing from PATH",
         {"--video", "v.mp4", "--wav", "w.wav"},
         {emptyPath},
         nullptr,
         1,
         "ffmpeg was not found on PATH",
         {},
         {}},
        {"ffmpeg fails when it starts",
         {"--video", "v.mp4", "--to", "2", "--force"},
         {fakePath},
         nullptr,
         1,
         "ffmpeg ended with status 3",
         {"v.mp4"},
         {"v.mp4"}},
        {"video into a folder that does not exist",
         {"--video", "nowhere/v.mp4"},
         {},
         nullptr,
         1,
         "cannot write nowhere/v.mp4",
         {},
         {}},
        {"sound under a file",
         {"--wav", "plain/w.wav"},
         {},
         nullptr,
         1,
         "cannot write plain/w.wav",
         {"plain"},
         {"plain"}},
        {"frames into a folder that cannot be written",
         {"--png", "/proc/self", "--wav", "w.wav"},
         {},
         nullptr,
         1,
         "cannot write into the folder /proc/self",
         {},
         {}},
        {"--from past the end",
         {"--from", "100", "--wav", "w.wav", "--log", "l.tsv", "--png", "frames", "--force"},
         {},
         nullptr,
         1,
         "past the end of the run",
         {"w.wav"},
         {"w.wav"}},
        {"a window with no frame",
         {"--fps", "1", "--from", "0.2", "--to", "0.8", "--png", "frames"},
         {},
         nullptr,
         1,
         "--png frames was not written",
         {},
         {}},
        {"frames of an earlier run",
         {"--png", "frames", "--to", "0.2"},
         {},
         nullptr,
         1,
         "already holds 1 frames",
         {"frames/frame-000000.png"},
         {"frames"}},
        {"no output asked for", {"--to", "1"}, {}, nullptr, 2, "would write nothing", {}, {}},
        {"figures to a full device",
         {"--bench"},
         {},
         "/dev/full",
         1,
         "cannot write to standard output",
         {},
         {}},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / ("fail-" + std::to_string(serial++));
        fs::create_directories(folder);
        for (const std::string& f : c.before) {
            fs::create_directories((folder / f).parent_path());
            std::ofstream(folder / f) << "old";
        }
        std::vector<std::string> args = {CAPTURE_EXE, "--data", archive.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = run(args, folder, c.env, c.stdoutPath);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        if (c.code == 2) {
            EXPECT_NE(r.err.find("usage: vortimance-capture"), std::string::npos);
        }
        // Stopped before the show ran to its end: no summary of a finished run.
        const std::string name = c.name;
        if (name != "a window with no frame" && name != "figures to a full device") {
            EXPECT_EQ(r.err.find("; written:"), std::string::npos) << r.err;
        }
        EXPECT_EQ(namesIn(folder), c.after);
        for (const std::string& f : c.before) EXPECT_EQ(readText(folder / f), "old") << f;
    }
    // With --force the old frames go and this run's come in their place.
    const fs::path folder = dir / "forced";
    fs::create_directories(folder / "frames");
    for (const char* f : {"frame-000000.png", "frame-000999.png"})
        std::ofstream(folder / "frames" / f) << "old";
    const Result forced =
        run({CAPTURE_EXE, "--data", archive.string(), "--png", "frames", "--to", "0.2", "--force"},
            folder);
    ASSERT_EQ(forced.code, 0) << forced.err;
    EXPECT_EQ(namesIn(folder / "frames"),
              (std::vector<std::string>{"frame-000000.png", "frame-000001.png", "frame-000002.png",
                                        "frame-000003.png", "frame-000004.png"}));
    EXPECT_NE(readText(folder / "frames" / "frame-000000.png"), "old");
    EXPECT_NE(forced.err.find("written: 5 PNG"), std::string::npos) << forced.err;
}

TEST_F(CaptureRun, OutputsGivenAsLinksLandInTheLinkedFiles) {
    // A link is written through, so it stays a link; the video's picture and
    // sound files still go beside the linked file, apart from it.
    const fs::path folder = dir / "links";
    fs::create_directories(folder);
    for (const char* f : {"real.wav", "real.mp4"}) std::ofstream(folder / f) << "old";
    fs::create_symlink("real.wav", folder / "w.wav");
    fs::create_symlink("real.mp4", folder / "v.mp4");
    const Result r = run({CAPTURE_EXE, "--data", archive.string(), "--fps", "10", "--to", "1",
                          "--wav", "w.wav", "--video", "v.mp4", "--force"},
                         folder);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(folder / "w.wav"));
    EXPECT_TRUE(fs::is_symlink(folder / "v.mp4"));
    EXPECT_EQ(namesIn(folder),
              (std::vector<std::string>{"real.mp4", "real.wav", "v.mp4", "w.wav"}));
    const std::string wav = readText(folder / "real.wav");
    ASSERT_EQ(wav.size(), 44u + 44100u * 4u);
    const auto word = [&](size_t at) {
        return static_cast<unsigned char>(wav[at]) |
               (static_cast<unsigned char>(wav[at + 1]) << 8) |
               (static_cast<unsigned char>(wav[at + 2]) << 16) |
               (static_cast<unsigned>(static_cast<unsigned char>(wav[at + 3])) << 24);
    };
    EXPECT_EQ(word(4), wav.size() - 8) << "the RIFF size is filled in";
    EXPECT_EQ(word(40), wav.size() - 44) << "the data size is filled in";
    const Result probe =
        run({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
             "stream=codec_type,nb_read_frames", "-of", "compact", (folder / "real.mp4").string()},
            folder);
    ASSERT_EQ(probe.code, 0) << probe.err;
    EXPECT_NE(probe.out.find("codec_type=video|nb_read_frames=10"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("codec_type=audio"), std::string::npos) << probe.out;
}

// Typed paths (the --png folder, --wav) follow the links the user gave; the
// frames' own names never do, and an existing video or sound file is kept
// unless --force is given.
TEST_F(CaptureRun, FrameNamesNeverFollowLinksAndFilesNeedForce) {
    const fs::path folder = dir / "planted";
    fs::create_directories(folder / "real-frames");
    fs::create_directories(folder / "outside");
    std::ofstream(folder / "outside" / "victim") << "keep";
    fs::create_directory_symlink("real-frames", folder / "frames");
    fs::create_symlink("../outside/victim", folder / "real-frames" / "frame-000000.png");
    fs::create_symlink("../outside/made.png", folder / "real-frames" / "frame-000001.png");
    std::ofstream(folder / "old.wav") << "old";
    std::ofstream(folder / "old.mp4") << "old";
    fs::create_symlink("made.wav", folder / "dangling.wav");
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* says;
    } cases[] = {
        {{"--png", "frames"}, 1, "already holds 2 frames"},
        {{"--wav", "old.wav"}, 1, "old.wav already exists; give --force to replace it"},
        {{"--video", "old.mp4"}, 1, "old.mp4 already exists; give --force to replace it"},
        {{"--png", "frames", "--wav", "dangling.wav", "--force"}, 0, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {CAPTURE_EXE, "--data", archive.string(), "--fps", "2",
                                         "--to",      "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = run(args, folder);
        EXPECT_EQ(r.code, c.code) << c.says << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_EQ(readText(folder / "old.wav"), "old");
    EXPECT_EQ(readText(folder / "old.mp4"), "old");
    EXPECT_EQ(namesIn(folder / "outside"), std::vector<std::string>{"victim"});
    EXPECT_EQ(readText(folder / "outside" / "victim"), "keep");
    EXPECT_TRUE(fs::is_symlink(folder / "frames"));
    EXPECT_EQ(namesIn(folder / "real-frames"),
              (std::vector<std::string>{"frame-000000.png", "frame-000001.png"}));
    for (const char* f : {"frame-000000.png", "frame-000001.png"})
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "real-frames" / f))) << f;
    EXPECT_TRUE(fs::is_symlink(folder / "dangling.wav"));
    EXPECT_EQ(fs::file_size(folder / "made.wav"), 44u + 44100u * 4u);
}

TEST_F(CaptureRun, HelpGoesToStandardOutput) {
    const Result r = run({CAPTURE_EXE, "--help"}, dir);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("usage: vortimance-capture", 0), 0u) << r.out;
    EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST_F(CaptureRun, StopSignalsLeaveTheOldFilesAndNoChild) {
    struct Case {
        int sig;
        int code;
    };
    for (const Case c : {Case{SIGTERM, 143}, Case{SIGINT, 130}}) {
        SCOPED_TRACE(c.sig);
        const fs::path folder = dir / ("signal-" + std::to_string(c.sig));
        fs::create_directories(folder);
        for (const char* f : {"show.mp4", "show.wav", "show.tsv"})
            std::ofstream(folder / f) << "old";
        // The whole show a thousand frames a second: far longer than the wait.
        const pid_t pid = startProcess(
            {CAPTURE_EXE, "--data", archive.string(), "--fps", "1000", "--video", "show.mp4",
             "--wav", "show.wav", "--log", "show.tsv", "--png", "frames", "--force"},
            folder);
        ASSERT_GT(pid, 0);
        // Once frames are being written, ffmpeg is running too.
        ASSERT_TRUE(waitFor(30, [&] { return fs::exists(folder / "frames/frame-000010.png"); }))
            << readText(folder / "bg-err.txt");
        kill(pid, c.sig);
        EXPECT_EQ(exitCodeOf(pid), c.code) << readText(folder / "bg-err.txt");
        EXPECT_NE(readText(folder / "bg-err.txt").find("stopped by"), std::string::npos);
        for (const char* f : {"show.mp4", "show.wav", "show.tsv"})
            EXPECT_EQ(readText(folder / f), "old") << f;
        EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"bg-err.txt", "bg-out.txt", "show.mp4",
                                                             "show.tsv", "show.wav"}))
            << "the partial frames and every temporary file are gone";
        EXPECT_TRUE(processesMentioning(folder.string()).empty()) << "ffmpeg outlived the capture";
    }
}

TEST_F(CaptureRun, ContactSheetScriptPassesSignalsToTheCapture) {
    // A build folder for the script: the tool and a long show (1000 s), so the
    // capture is still running when the signal comes.
    const fs::path build = dir / "sheet-build";
    fs::create_directories(build);
    fs::create_symlink(CAPTURE_EXE, build / "vortimance-capture");
    showfixture::Options longShow = captureShow();
    longShow.frameCounts = {20000, 1000, 1000, 1000, 1000, 1000};
    ASSERT_EQ(showfixture::writeShowArchive((build / "zivi.dat").string(), longShow), 1);
    struct Case {
        int sig;
        int code;
    };
    for (const Case c : {Case{SIGTERM, 143}, Case{SIGINT, 130}}) {
        SCOPED_TRACE(c.sig);
        const fs::path tmp = dir / ("sheet-tmp-" + std::to_string(c.sig));
        fs::create_directories(tmp);
        const pid_t pid = startProcess(
            {"bash", CONTACT_SHEET_SCRIPT, build.string(), (dir / "sheet.png").string()}, dir,
            {"TMPDIR=" + tmp.string()});
        ASSERT_GT(pid, 0);
        const std::string tool = (build / "vortimance-capture").string();
        ASSERT_TRUE(waitFor(30, [&] {
            std::error_code e;
            for (const auto& entry : fs::recursive_directory_iterator(tmp, e))
                if (entry.path().filename() == "frame-000001.png") return true;
            return false;
        })) << readText(dir / "bg-err.txt");
        ASSERT_FALSE(processesMentioning(tool).empty());
        kill(pid, c.sig);
        EXPECT_EQ(exitCodeOf(pid), c.code) << readText(dir / "bg-err.txt");
        EXPECT_TRUE(processesMentioning(tool).empty()) << "the capture outlived the script";
        EXPECT_TRUE(namesIn(tmp).empty()) << "the script's work folder is left";
        EXPECT_FALSE(fs::exists(dir / "sheet.png"));
    }
}

}  // namespace

// A run from a later time logs its passes as a run from the start does:
// which composed and the pulse's level, from a scene's switching pass (frame
// 0, which composes nothing), the pass after it, and the middle of a scene.
TEST_F(CaptureRun, TheLogOfALaterStartIsThatOfARunFromTheStart) {
    const fs::path whole = dir / "whole-log.tsv";
    const Result all = capture({"--size", "64x48", "--to", "10.2", "--log", whole.string()});
    ASSERT_EQ(all.code, 0) << all.err;
    std::map<long, std::string> expected;
    for (const LogLine& l : readLog(whole))
        expected[l.index] = std::to_string(l.scene) + " " + std::to_string(l.frame) + " " +
                            std::to_string(l.composed) + " " + std::to_string(l.level);
    for (const char* from : {"10", "10.04", "5"}) {
        SCOPED_TRACE(from);
        const fs::path log = dir / (std::string("later-") + from + ".tsv");
        const Result r =
            capture({"--size", "64x48", "--from", from, "--to", "10.2", "--log", log.string()});
        ASSERT_EQ(r.code, 0) << r.err;
        const std::vector<LogLine> lines = readLog(log);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front().ms, std::lround(std::atof(from) * 1000));
        for (const LogLine& l : lines) {
            ASSERT_TRUE(expected.count(l.index)) << l.index;
            EXPECT_EQ(std::to_string(l.scene) + " " + std::to_string(l.frame) + " " +
                          std::to_string(l.composed) + " " + std::to_string(l.level),
                      expected[l.index])
                << "at " << l.ms << " ms";
        }
    }
}
