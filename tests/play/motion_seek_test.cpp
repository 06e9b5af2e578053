// Smooth motion and seeking in the capture tool and the player: in-between
// frames at 50 and 60 frames a second that hold the keys where a key falls,
// a --from run whose frames are those of a run from the start, a player at
// 20 ms steps drawing the capture's in-betweens, and a paced player whose
// picture keeps to the music across a pause.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "play_fixture.h"
#include "wall_clock.h"

using namespace playtest;

namespace {

// Runs the capture tool; the PNGs it wrote in dir, by name.
std::map<std::string, Picture> capture(const std::string& dir, std::vector<std::string> args) {
    args.insert(args.begin(), {CAPTURE_EXE, "--data", SHOW_ARCHIVE, "--png", dir});
    std::map<std::string, Picture> frames;
    if (runProgram(args) != 0) return frames;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        frames[entry.path().filename().string()] = readPng(entry.path().string());
    return frames;
}

std::string frameName(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", index);
    return name;
}

}  // namespace

// At 50 frames a second every other frame falls on a key and is the keyed
// run's frame there; the ones between are new pictures, unlike both
// neighbours. At 25 frames a second smooth and keyed are the same frames,
// the opening logo's pulse included.
TEST(CaptureMotion, SmoothFramesFallBetweenTheKeyedOnes) {
    const std::string dir = tempDir("capmotion");
    const auto keyed = capture(dir + "/keyed", {"--from", "10", "--to", "10.4"});
    const auto smooth = capture(
        dir + "/smooth", {"--fps", "50", "--motion", "smooth", "--from", "10", "--to", "10.4"});
    ASSERT_EQ(keyed.size(), 10u);
    ASSERT_EQ(smooth.size(), 20u);
    int between = 0;
    for (int k = 0; k < 10; ++k) {
        EXPECT_TRUE(smooth.at(frameName(2 * k)).rgb == keyed.at(frameName(k)).rgb) << "key " << k;
        if (k == 9) continue;
        const Picture& mid = smooth.at(frameName(2 * k + 1));
        between +=
            mid.rgb != keyed.at(frameName(k)).rgb && mid.rgb != keyed.at(frameName(k + 1)).rgb;
    }
    EXPECT_EQ(between, 9);

    const auto keyed25 = capture(dir + "/keyed25", {"--from", "0", "--to", "0.4"});
    const auto smooth25 = capture(dir + "/smooth25", {"--motion", "smooth", "--to", "0.4"});
    ASSERT_EQ(keyed25.size(), 10u);
    for (const auto& [name, picture] : keyed25)
        EXPECT_TRUE(smooth25.at(name).rgb == picture.rgb) << name;

    // 60 a second: no key to repeat, no two frames alike while things move.
    const auto sixty = capture(
        dir + "/sixty", {"--fps", "60", "--motion", "smooth", "--from", "10", "--to", "10.2"});
    ASSERT_EQ(sixty.size(), 12u);
    int repeats = 0;
    for (int i = 1; i < 12; ++i)
        repeats += sixty.at(frameName(i)).rgb == sixty.at(frameName(i - 1)).rgb;
    EXPECT_EQ(repeats, 0);
}

// A run from a later time reaches it without drawing what comes before, yet
// writes the frames a run from the start writes there: across the end of the
// fifth scene, whose last frame leaves lights on in device slots that the
// sixth does not set, at the show's own rate; and smooth at 50.
TEST(CaptureSeek, FramesFromALaterStartAreThoseOfARunFromTheStart) {
    struct Case {
        const char* name;
        std::vector<std::string> rate;
        const char* from;
        const char* to;
        int firstFrame;  // of the later run, in the whole show
    } cases[] = {
        {"keyed25", {}, "119.8", "120.4", 119 * 25 + 20},
        {"smooth50", {"--fps", "50", "--motion", "smooth"}, "4.4", "5.2", 4 * 50 + 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = tempDir(c.name);
        // Small frames: the whole run from the start stays cheap.
        std::vector<std::string> common = {"--size", "64x48", "--to", c.to};
        common.insert(common.end(), c.rate.begin(), c.rate.end());
        const auto whole = capture(dir + "/whole", common);
        std::vector<std::string> later = common;
        later.insert(later.end(), {"--from", c.from, "--number-from-time"});
        const auto seeked = capture(dir + "/later", later);
        ASSERT_FALSE(whole.empty());
        ASSERT_FALSE(seeked.empty());
        EXPECT_EQ(seeked.begin()->first, frameName(c.firstFrame));
        EXPECT_EQ(seeked.rbegin()->first, whole.rbegin()->first);
        int differ = 0;
        for (const auto& [name, picture] : seeked) {
            ASSERT_TRUE(whole.count(name)) << name;
            differ += whole.at(name).rgb != picture.rgb;
        }
        EXPECT_EQ(differ, 0);
    }
}

// A run that starts exactly on a scene's first frame (the pass that switches
// scenes, which draws nothing) shows there what a run from the start shows:
// the last picture of the scene before, under the pulse, then the new
// scene. At every scene start of the show.
TEST(CaptureSeek, AStartOnASceneStartIsARunFromTheStartThere) {
    const std::string dir = tempDir("scenestarts");
    const std::vector<std::string> common = {"--size", "64x48"};
    std::vector<std::string> all = common;
    all.insert(all.end(), {"--to", "120.2"});
    const auto whole = capture(dir + "/whole", all);
    ASSERT_FALSE(whole.empty());
    for (const int startSeconds : {35, 57, 77, 105, 120}) {
        SCOPED_TRACE(startSeconds);
        const std::string from = std::to_string(startSeconds);
        std::vector<std::string> later = common;
        later.insert(later.end(), {"--from", from, "--to", from + ".2", "--number-from-time"});
        const auto seeked = capture(dir + "/from" + from, later);
        ASSERT_EQ(seeked.size(), 5u);
        EXPECT_EQ(seeked.begin()->first, frameName(startSeconds * 25));
        for (const auto& [name, picture] : seeked) {
            ASSERT_TRUE(whole.count(name)) << name;
            EXPECT_TRUE(whole.at(name).rgb == picture.rgb) << name;
        }
    }
}

// The player at 20 ms steps with smooth motion draws the capture's smooth
// frames at 50 a second: the in-between and the key alike.
TEST(PlayerMotion, InBetweensAreTheCapturesSmoothFrames) {
    const std::string dir = tempDir("playmotion");
    PlayerSetup setup = offscreenSetup();
    setup.stepMs = 20;
    const int code = runPlayer(setup, [&](const PlayerPass& pass) {
        if (pass.pictureMs == 10020.0) writeRaw(dir + "/between.raw", grab());
        if (pass.pictureMs == 10040.0) {
            writeRaw(dir + "/key.raw", grab());
            return 0;
        }
        return 1;
    });
    ASSERT_EQ(code, 0);
    const auto smooth = capture(dir + "/smooth", {"--fps", "50", "--motion", "smooth", "--from",
                                                  "10.02", "--to", "10.06", "--number-from-time"});
    ASSERT_EQ(smooth.size(), 2u);
    EXPECT_TRUE(readRaw(dir + "/between.raw").rgb == smooth.at(frameName(501)).rgb);
    EXPECT_TRUE(readRaw(dir + "/key.raw").rgb == smooth.at(frameName(502)).rgb);
}

// Paced to the wall clock with the music playing (SDL's dummy device plays
// in real time): after a pause of a second the picture's show time is still
// the music's, not a second ahead of it.
TEST(PlayerMotion, APausedAndResumedPictureKeepsToTheMusic) {
    const std::string dir = tempDir("paced");
    PlayerSetup setup = offscreenSetup();
    setup.paced = 1;
    setup.offlineSound = 0;
    int phase = 0;
    double pausedAt = 0;
    const int code = runPlayer(
        setup,
        [&](const PlayerPass& pass) {
            if (phase == 0 && pass.pictureMs >= 1000) {
                playerSetPaused(1);
                pausedAt = wallSeconds();
                phase = 1;
            } else if (phase == 1 && wallSeconds() - pausedAt >= 1.0) {
                playerSetPaused(0);
                phase = 2;
            } else if (phase == 2 && pass.pictureMs >= 2500) {
                std::FILE* f = std::fopen((dir + "/times.txt").c_str(), "w");
                std::fprintf(f, "%.1f %d\n", pass.pictureMs, playerMusicMs());
                std::fclose(f);
                return 0;
            }
            return 1;
        },
        [] { setenv("SDL_AUDIODRIVER", "dummy", 1); });
    ASSERT_EQ(code, 0);
    double picture = 0;
    int music = 0;
    std::ifstream in(dir + "/times.txt");
    ASSERT_TRUE(in >> picture >> music);
    ASSERT_GE(music, 0) << "no music";
    // The sound device takes the song a buffer at a time, and a loaded
    // machine runs it late; a resume that kept the pause would be 1000 off.
    EXPECT_LT(std::fabs(picture - music), 400.0) << "picture " << picture << " music " << music;
}

namespace {

// Every picture of a lossless video, w x h x 3 bytes each, in order.
std::vector<std::string> videoPictures(const std::string& video, int w, int h) {
    const std::string raw = video + ".rgb";
    if (runProgram({"ffmpeg", "-v", "error", "-y", "-i", video, "-pix_fmt", "rgb24", "-f",
                    "rawvideo", raw}) != 0)
        return {};
    std::ifstream in(raw, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t size = static_cast<size_t>(w) * h * 3;
    std::vector<std::string> pictures;
    for (size_t at = 0; at + size <= bytes.size(); at += size)
        pictures.push_back(bytes.substr(at, size));
    return pictures;
}

}  // namespace

// A smooth run that starts where the show draws nothing shows the picture
// a run from the start shows there, the one left pending from the passes it
// ran undrawn, at its moment between two keys (0 ms past its tick at 50 and
// at 10 frames a second, the tick itself between keys): on the pass that
// switches from the first scene to the second, and inside the final fade.
TEST(CaptureSeek, ASmoothStartWhereNothingIsDrawnShowsThePendingInBetween) {
    const std::string dir = tempDir("pending");
    const std::vector<std::string> small = {"--size", "64x48", "--number-from-time"};
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), small.begin(), small.end());
        return more;
    };
    // At 10 a second, 35 s is the switching pass (frame 350) and the
    // picture it keeps, 34.9 s, lies half-way between two keys of the first
    // scene (its very last key, at 50 a second, would have no next one).
    const std::vector<std::string> tenSmooth = {"--fps",  "10",   "--motion",
                                                "smooth", "--to", "35.3"};
    auto tenFrom = [&](const char* from) {
        std::vector<std::string> a = with(tenSmooth);
        a.insert(a.end(), {"--from", from});
        return a;
    };
    const auto before = capture(dir + "/before", tenFrom("34.5"));
    const auto at = capture(dir + "/at", tenFrom("35"));
    const auto keyed =
        capture(dir + "/keyed", with({"--fps", "10", "--from", "34.9", "--to", "35"}));
    ASSERT_TRUE(at.count(frameName(350)));
    ASSERT_TRUE(before.count(frameName(350)));
    ASSERT_TRUE(keyed.count(frameName(349)));
    for (const int k : {350, 351, 352})
        EXPECT_TRUE(at.at(frameName(k)).rgb == before.at(frameName(k)).rgb) << k;
    EXPECT_TRUE(at.at(frameName(350)).rgb != keyed.at(frameName(349)).rgb)
        << "the switching pass shows the key, not the picture between keys";

    // At 10 a second the show's last pass, 131.9 s, lies half-way between
    // two keys of the last scene: the fade holds it, from a run begun before
    // the end and from one begun inside the fade alike.
    const std::vector<std::string> ten = {"--size", "64x48", "--fps", "10"};
    auto tenRun = [&](const std::string& video, const char* from, int smooth) {
        std::vector<std::string> a = {CAPTURE_EXE, "--data",  SHOW_ARCHIVE, "--from",
                                      from,        "--video", video};
        a.insert(a.end(), ten.begin(), ten.end());
        if (smooth) a.insert(a.end(), {"--motion", "smooth"});
        return runProgram(a);
    };
    ASSERT_EQ(tenRun(dir + "/end.mkv", "131.5", 1), 0);
    ASSERT_EQ(tenRun(dir + "/fade.mkv", "133", 1), 0);
    ASSERT_EQ(tenRun(dir + "/fade-keyed.mkv", "133", 0), 0);
    const auto end = videoPictures(dir + "/end.mkv", 64, 48);
    const auto fade = videoPictures(dir + "/fade.mkv", 64, 48);
    const auto fadeKeyed = videoPictures(dir + "/fade-keyed.mkv", 64, 48);
    ASSERT_FALSE(end.empty());
    ASSERT_FALSE(fade.empty());
    ASSERT_FALSE(fadeKeyed.empty());
    EXPECT_TRUE(fade.front() == end.back()) << "the picture the fade holds";
    EXPECT_TRUE(fade.front() != fadeKeyed.front()) << "the fade holds the key";
}
