// The player on the offscreen device with the shipped show: a seek gives the
// state and the picture of playing there from the start, and the capture
// tool's frame at that time; pause holds the picture and the music; drawing
// at a whole multiple of 640x480 agrees with the capture's --scale.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/device/controls.h"
#include "play_fixture.h"
#include "wall_clock.h"
#include "platform/window/win32.h"
#include "runtime/demo.h"
#include "runtime/globals.h"
#include "runtime/show.h"

using namespace playtest;

namespace {

// What a pass leaves: the timeline (ticks from the start of playback) and
// the picture.
struct PassState {
    int scene = -1, frame = -1;
    std::int64_t sceneStart = 0, fadeStart = 0;
    int previousFrame = 0, fadeFrames = 0;
    int overlayLevelNow = 0;
    std::uint64_t pictureHash = 0;
    bool operator==(const PassState& o) const {
        return scene == o.scene && frame == o.frame && sceneStart == o.sceneStart &&
               fadeStart == o.fadeStart && previousFrame == o.previousFrame &&
               fadeFrames == o.fadeFrames && overlayLevelNow == o.overlayLevelNow &&
               pictureHash == o.pictureHash;
    }
};

std::int64_t rel(std::uint32_t tick) {
    return (std::int64_t)(std::int32_t)(tick - playClockStartTick);
}

PassState stateNow(const PlayerPass& pass) {
    PassState s;
    s.scene = pass.scenePosition;
    s.frame = pass.frame;
    s.sceneStart = rel(timeline.sceneStartTick);
    s.fadeStart = rel(timeline.fadeStartTick);
    s.previousFrame = timeline.previousFrame;
    s.fadeFrames = timeline.fadeFrames;
    s.overlayLevelNow = overlayLevel(playClockStartTick + (std::uint32_t)pass.showMs, timeline);
    Picture p = grab();
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : p.rgb) h = (h ^ c) * 1099511628211ull;
    s.pictureHash = h;
    return s;
}

std::string describe(const PassState& s) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "scene %d frame %d sceneStart %lld fadeStart %lld previous %d fadeFrames %d "
                  "level %d picture %016llx",
                  s.scene, s.frame, (long long)s.sceneStart, (long long)s.fadeStart,
                  s.previousFrame, s.fadeFrames, s.overlayLevelNow,
                  (unsigned long long)s.pictureHash);
    return text;
}

}  // namespace

TEST(Player, SeekGivesTheStateAndPictureOfPlayingThereFromTheStart) {
    const std::string dir = tempDir("seek");
    const std::string results = dir + "/results.txt";
    // The times are chosen in the run from the loaded show: the first pass,
    // the opening pulse, the first scene's early pulse and its last passes,
    // the switch, the first frames of scenes 1 and 3, the middle of scene 3.
    std::vector<std::int64_t> times;
    std::map<std::int64_t, PassState> playedAt;
    size_t seeks = 0;
    std::vector<std::string> lines;
    const int code = runPlayer(offscreenSetup(), [&](const PlayerPass& pass) {
        if (times.empty()) {
            const std::int64_t s1 = playerSceneStartMs(1), s3 = playerSceneStartMs(3);
            const std::int64_t s4 = playerSceneStartMs(4);
            times = {0,
                     40,
                     2000,
                     s1 - 4040,
                     s1 - 1040,
                     s1 - 80,
                     s1 - 40,
                     s1,
                     s1 + 40,
                     s3 - 40,
                     s3,
                     s3 + 40,
                     (s3 + s4) / 2 / 40 * 40};
        }
        if (seeks == 0) {
            if (playedAt.count(pass.showMs) == 0 &&
                std::find(times.begin(), times.end(), pass.showMs) != times.end())
                playedAt[pass.showMs] = stateNow(pass);
            if (pass.showMs < times.back()) return 1;
        }
        // Seek to every time, later ones first (backwards over scene ends).
        while (seeks < times.size()) {
            const std::int64_t t = times[times.size() - 1 - seeks++];
            playerSeek(t);
            const PlayerPass now = playerCurrentPass();
            if (now.showMs != t) return 0;
            const PassState got = stateNow(now);
            char head[64];
            std::snprintf(head, sizeof head, "%lld ", (long long)t);
            lines.push_back(head + describe(playedAt[t]) + " | " + describe(got));
            if (t == times.back()) writeRaw(dir + "/mid3.raw", grab());
        }
        std::FILE* f = std::fopen(results.c_str(), "w");
        for (const std::string& l : lines) std::fprintf(f, "%s\n", l.c_str());
        std::fclose(f);
        return 0;
    });
    ASSERT_EQ(code, 0);
    std::FILE* f = std::fopen(results.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[1024];
    int count = 0;
    std::int64_t mid3 = -1;
    while (std::fgets(line, sizeof line, f)) {
        std::string text = line;
        const size_t bar = text.find(" | ");
        ASSERT_NE(bar, std::string::npos);
        const size_t space = text.find(' ');
        const std::string played = text.substr(space + 1, bar - space - 1);
        std::string seeked = text.substr(bar + 3);
        if (!seeked.empty() && seeked.back() == '\n') seeked.pop_back();
        EXPECT_EQ(played, seeked) << "at " << text.substr(0, space) << " ms";
        if (count == 0) mid3 = std::atoll(text.c_str());
        ++count;
    }
    std::fclose(f);
    EXPECT_EQ(count, 13);

    // The capture tool draws the same picture there.
    ASSERT_GT(mid3, 0);
    const Picture seeked = readRaw(dir + "/mid3.raw");
    const Picture captured = captureAt(dir + "/capture", mid3);
    ASSERT_EQ(captured.w, 640);
    ASSERT_EQ(seeked.w, 640);
    EXPECT_TRUE(seeked.rgb == captured.rgb) << "the seek's picture at " << mid3 << " ms";
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A run that plays to its end leaves the render context as the show leaves
// it; the next run in the same process opens over it and starts afresh: at
// the start of the show, not paused, without the last run's status line,
// drawing what the capture tool draws.
TEST(Player, ARunAfterOneThatPlayedToItsEndStartsAfresh) {
    const std::string dir = tempDir("again");
    int seeked = 0, sawFade = 0;
    const int ended = runPlayer(offscreenSetup(), [&](const PlayerPass& pass) {
        if (!seeked) {
            seeked = 1;
            playerSeek(playerShowMs() - 200);
            playerKey(VK_TAB, 0, 0);  // the frame rate stays in the status line
            playerSetPaused(1);
            playerSetPaused(0);
            return 1;
        }
        sawFade |= pass.fading;
        return 1;
    });
    EXPECT_EQ(ended, 3);
    EXPECT_EQ(sawFade, 1);
    EXPECT_EQ(showState().phase, SHOW_ENDED);
    EXPECT_NE(d3dxContext, nullptr);

    PlayerPass first{};
    first.showMs = -1;
    std::string firstStatus = "unseen";
    int firstPhase = -1;
    const int code = runPlayer(offscreenSetup(), [&](const PlayerPass& pass) {
        if (first.showMs < 0) {
            first = pass;
            firstStatus = playerStatusLine();
            firstPhase = showState().phase;
        }
        if (pass.showMs < 2000) return 1;
        writeRaw(dir + "/again.raw", grab());
        return 0;
    });
    ASSERT_EQ(code, 0);
    EXPECT_EQ(first.showMs, 0);
    EXPECT_EQ(first.paused, 0);
    EXPECT_EQ(first.fading, 0);
    EXPECT_EQ(firstStatus, "");
    EXPECT_EQ(firstPhase, SHOW_PLAYING);
    // Asked to end, the run closes everything it opened.
    EXPECT_EQ(showState().phase, SHOW_CLOSED);
    EXPECT_EQ(d3dxContext, nullptr);
    const Picture again = readRaw(dir + "/again.raw");
    const Picture captured = captureAt(dir + "/capture", 2000);
    ASSERT_EQ(again.w, 640);
    EXPECT_TRUE(again.rgb == captured.rgb);
}

// A screenshot takes the first name where nothing stands: a link there (to a
// file or dangling) is neither written through nor replaced, nor is a file.
TEST(Player, ScreenshotsNeverWriteThroughALinkOrOverAFile) {
    const std::string dir = tempDir("shots");
    const int code = runPlayer(offscreenSetup(), [&](const PlayerPass& pass) {
        if (pass.showMs < 500) return 1;
        if (chdir(dir.c_str()) != 0) return 0;
        char base[64];
        std::snprintf(base, sizeof base, "vortimance-scene%d-frame%04d", pass.scenePosition,
                      pass.frame);
        std::FILE* f = std::fopen("victim", "wb");
        std::fputs("keep", f);
        std::fclose(f);
        f = std::fopen((std::string(base) + "-2.png").c_str(), "wb");
        std::fputs("mine", f);
        std::fclose(f);
        if (symlink("victim", (std::string(base) + ".png").c_str()) != 0 ||
            symlink("made", (std::string(base) + "-1.png").c_str()) != 0)
            return 0;
        const std::string shot = playerScreenshot();
        f = std::fopen("shot.txt", "wb");
        std::fprintf(f, "%s\n%s\n", base, shot.c_str());
        std::fclose(f);
        return 0;
    });
    ASSERT_EQ(code, 0);
    const std::string said = fileText(dir + "/shot.txt");
    const std::string base = said.substr(0, said.find('\n'));
    ASSERT_FALSE(base.empty());
    EXPECT_EQ(said.substr(base.size() + 1), dir + "/" + base + "-3.png\n");
    EXPECT_EQ(fileText(dir + "/victim"), "keep");
    EXPECT_EQ(fileText(dir + "/" + base + "-2.png"), "mine");
    EXPECT_FALSE(std::filesystem::exists(dir + "/made"));
    const Picture shot = readPng(dir + "/" + base + "-3.png");
    EXPECT_EQ(shot.w, 640);
}

TEST(Player, DrawingAtTwiceTheSizeAgreesWithTheCapturesScale) {
    const std::string dir = tempDir("scale");
    PlayerSetup setup = offscreenSetup();
    setup.options.render = RENDER_SIZE;
    setup.options.renderWidth = 1280;
    setup.options.renderHeight = 960;
    const std::int64_t at = 2000;  // scene 0 under the opening logo
    const int code = runPlayer(setup, [&](const PlayerPass& pass) {
        if (pass.showMs < at) return 1;
        writeRaw(dir + "/player.raw", grab());
        return 0;
    });
    ASSERT_EQ(code, 0);
    const Picture player = readRaw(dir + "/player.raw");
    const Picture captured = captureAt(dir + "/capture", at, {"--scale", "2"});
    ASSERT_EQ(player.w, 1280);
    ASSERT_EQ(captured.w, 1280);
    EXPECT_TRUE(player.rgb == captured.rgb);
}

TEST(Player, PauseHoldsThePictureAndTheMusic) {
    PlayerSetup setup = offscreenSetup();
    setup.offlineSound = 0;  // the dummy sound device plays in real time
    const std::string dir = tempDir("pause");
    int phase = 0;
    Picture first;
    int firstMusic = 0;
    std::int64_t firstMs = 0;
    const int code = runPlayer(setup, [&](const PlayerPass& pass) {
        std::FILE* f = nullptr;
        switch (phase) {
            case 0:
                // Unpaced, the show can pass its first second before the
                // sound device has asked for any music: wait for both.
                if (pass.showMs < 1000 || playerMusicMs() <= 0) return 1;
                playerSetPaused(1);
                phase = 1;
                return 1;
            case 1:
                // Read once the music has been held for a moment.
                usleep(100000);
                first = grab();
                firstMusic = playerMusicMs();
                firstMs = pass.showMs;
                usleep(300000);
                phase = 2;
                return 1;
            default: {
                const Picture second = grab();
                const int secondMusic = playerMusicMs();
                f = std::fopen((dir + "/pause.txt").c_str(), "w");
                std::fprintf(f, "%d %d %d %lld %lld %d\n", (int)(first.rgb == second.rgb),
                             firstMusic, secondMusic, (long long)firstMs, (long long)pass.showMs,
                             pass.paused);
                std::fclose(f);
                return 0;
            }
        }
    });
    ASSERT_EQ(code, 0);
    std::FILE* f = std::fopen((dir + "/pause.txt").c_str(), "r");
    ASSERT_NE(f, nullptr);
    int same = 0, music1 = 0, music2 = 0, paused = 0;
    long long ms1 = 0, ms2 = 0;
    ASSERT_EQ(std::fscanf(f, "%d %d %d %lld %lld %d", &same, &music1, &music2, &ms1, &ms2, &paused),
              6);
    std::fclose(f);
    EXPECT_EQ(same, 1);
    EXPECT_EQ(music1, music2);
    EXPECT_GT(music1, 0);
    EXPECT_EQ(ms1, ms2);
    EXPECT_EQ(paused, 1);
}

TEST(Player, StartLoopAndTheMusicAgainstThePicture) {
    const std::string dir = tempDir("loop");
    PlayerSetup setup = offscreenSetup();
    setup.options.startMs = 91040;
    setup.options.loop = 1;
    setup.options.avOffsetMs = 500;
    std::vector<std::string> lines;
    std::int64_t previous = -1;
    int phase = 0;
    const int code = runPlayer(setup, [&](const PlayerPass& pass) {
        char line[96];
        if (phase == 0) {
            // --start: the first pass seen is the start's, the music 500 ms ahead.
            std::snprintf(line, sizeof line, "start %lld music %d", (long long)pass.showMs,
                          playerMusicMs());
            lines.push_back(line);
            playerSeek(playerShowMs() - 120);
            phase = 1;
        } else if (phase == 1 && pass.showMs < previous) {
            // --loop: after the last pass of the last scene, the first pass again.
            std::snprintf(line, sizeof line, "loop %lld -> %lld scene %d music %d",
                          (long long)previous, (long long)pass.showMs, pass.scenePosition,
                          playerMusicMs());
            lines.push_back(line);
            phase = 2;
        } else if (phase == 2) {
            std::FILE* f = std::fopen((dir + "/loop.txt").c_str(), "w");
            for (const std::string& l : lines) std::fprintf(f, "%s\n", l.c_str());
            std::fclose(f);
            return 0;
        }
        previous = pass.showMs;
        return 1;
    });
    ASSERT_EQ(code, 0);
    std::FILE* f = std::fopen((dir + "/loop.txt").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char a[128] = {}, b[128] = {};
    ASSERT_NE(std::fgets(a, sizeof a, f), nullptr);
    ASSERT_NE(std::fgets(b, sizeof b, f), nullptr);
    std::fclose(f);
    EXPECT_STREQ(a, "start 91040 music 91540\n");
    // The shipped show is 132 s: its last pass is at 131960.
    EXPECT_STREQ(b, "loop 131960 -> 0 scene 0 music 500\n");
}

TEST(Player, WithoutASoundDevicePlaysOnAndSaysSoOnce) {
    const std::string dir = tempDir("nosound");
    PlayerSetup setup = offscreenSetup();
    setup.offlineSound = 0;
    const std::string err = dir + "/err.txt";
    int started = 0;
    const int code = runPlayer(
        setup,
        [&](const PlayerPass& pass) {
            if (!started) {
                started = 1;
                return 1;
            }
            return pass.showMs < 1000 ? 1 : 0;  // the show went on for a second
        },
        [&] {
            setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
            std::freopen(err.c_str(), "w", stderr);
        });
    ASSERT_EQ(code, 0);
    std::FILE* f = std::fopen(err.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[256];
    int said = 0, lines = 0;
    while (std::fgets(line, sizeof line, f)) {
        ++lines;
        said += std::strstr(line, "vortimance-play: no sound device (") != nullptr &&
                std::strstr(line, "); playing without sound") != nullptr;
    }
    std::fclose(f);
    EXPECT_EQ(said, 1);
    EXPECT_EQ(lines, 1);
}

// A start past the end says how long the show is and ends with code 2; more
// samples than the driver offers give the most it offers, and say so.
TEST(Player, AStartPastTheEndAndTooManySamplesAreSaid) {
    const std::string dir = tempDir("limits");
    PlayerSetup late = offscreenSetup();
    late.options.startMs = 600000;
    const int code = runPlayer(
        late, [](const PlayerPass&) { return 1; },
        [&] { std::freopen((dir + "/late.txt").c_str(), "w", stderr); });
    EXPECT_EQ(code, 2);
    const std::string said = fileText(dir + "/late.txt");
    EXPECT_NE(said.find("--start 600.00 s is past the end of the show, which is 2:12.00 "
                        "(132.00 s) long"),
              std::string::npos)
        << said;

    PlayerSetup many = offscreenSetup();
    many.options.msaa = 8;
    ASSERT_EQ(runPlayer(
                  many,
                  [&](const PlayerPass&) {
                      std::FILE* f = std::fopen((dir + "/samples.txt").c_str(), "w");
                      std::fprintf(f, "%d %d\n", contextTargetSamples(d3dxContext),
                                   contextMaxSamples(d3dxContext));
                      std::fclose(f);
                      return 0;
                  },
                  [&] { std::freopen((dir + "/many.txt").c_str(), "w", stderr); }),
              0);
    int samples = 0, most = 0;
    ASSERT_EQ(std::sscanf(fileText(dir + "/samples.txt").c_str(), "%d %d", &samples, &most), 2);
    const int expected = most >= 8 ? 8 : most >= 4 ? 4 : most >= 2 ? 2 : 1;
    EXPECT_EQ(samples, expected);
    if (most < 8 && expected > 1) {
        EXPECT_NE(fileText(dir + "/many.txt")
                      .find("drawing with " + std::to_string(expected) + " samples"),
                  std::string::npos);
    }
}

// The status line goes when the final fade begins: the screen keeps the last
// frame of the show through the fade, without the line over it.
TEST(Player, TheStatusLineGoesAtTheFinalFade) {
    const std::string dir = tempDir("fadeline");
    int seeked = 0;
    const int code = runPlayer(offscreenSetup(), [&](const PlayerPass& pass) {
        if (!seeked) {
            seeked = 1;
            playerSeek(playerShowMs() - 200);  // shows the position for two seconds
            std::FILE* f = std::fopen((dir + "/before.txt").c_str(), "w");
            std::fprintf(f, "%s\n", playerStatusLine().c_str());
            std::fclose(f);
            return 1;
        }
        if (!pass.fading) return 1;
        std::FILE* f = std::fopen((dir + "/fade.txt").c_str(), "w");
        std::fprintf(f, "[%s] %lld\n", playerStatusLine().c_str(), (long long)playerShowMs());
        std::fclose(f);
        writeRaw(dir + "/fade.raw", grab());
        return 0;
    });
    ASSERT_EQ(code, 0);
    EXPECT_NE(fileText(dir + "/before.txt"), "\n");  // there was a line to take away
    const std::string fade = fileText(dir + "/fade.txt");
    ASSERT_EQ(fade.rfind("[] ", 0), 0u) << fade;
    const long long showMs = std::atoll(fade.c_str() + 3);
    // The last picture is the capture's last frame, before the pass that ends the show.
    const Picture last = captureAt(dir + "/capture", showMs - 40);
    const Picture shown = readRaw(dir + "/fade.raw");
    ASSERT_EQ(last.w, 640);
    EXPECT_TRUE(last.rgb == shown.rgb);
}

// Paced, with every frame made late (the driver takes 60 ms of each): the
// player gives up samples one step at a time and says so; asked for, the
// samples are kept.
TEST(Player, LateFramesStepTheSamplesDownUnlessTheyWereAskedFor) {
    for (const int asked : {0, 1}) {
        SCOPED_TRACE(asked);
        const std::string dir = tempDir(asked ? "heldasked" : "held");
        PlayerSetup setup = offscreenSetup();
        setup.paced = 1;
        setup.options.msaa = 4;
        setup.options.msaaGiven = asked;
        std::string seenSamples;
        int last = 0;
        double started = -1;
        const int code = runPlayer(
            setup,
            [&](const PlayerPass&) {
                if (started < 0) started = wallSeconds();
                if (contextMaxSamples(d3dxContext) < 4) return 0;
                const int now = contextTargetSamples(d3dxContext);
                if (now != last) {
                    last = now;
                    seenSamples += " " + std::to_string(now);
                    if (playerStatusLine().rfind("FRAMES LATE", 0) == 0) seenSamples += "!";
                }
                usleep(60000);
                if (wallSeconds() - started < 4.5) return 1;
                std::FILE* f = std::fopen((dir + "/seen.txt").c_str(), "w");
                std::fprintf(f, "%s\n", seenSamples.c_str());
                std::fclose(f);
                return 0;
            },
            [&] { std::freopen((dir + "/said.txt").c_str(), "w", stderr); });
        ASSERT_EQ(code, 0);
        const std::string seen = fileText(dir + "/seen.txt");
        if (seen.empty()) GTEST_SKIP() << "the driver offers fewer than 4 samples";
        const std::string said = fileText(dir + "/said.txt");
        if (asked) {
            EXPECT_EQ(seen, " 4\n");
            EXPECT_NE(said.find("--msaa and --render are kept as asked"), std::string::npos)
                << said;
        } else {
            // Each step is shown in the status line as it is taken.
            EXPECT_EQ(seen, " 4 2! 1!\n");
            EXPECT_NE(said.find("drawing with 2 samples now"), std::string::npos) << said;
            EXPECT_NE(said.find("drawing with no anti-aliasing now"), std::string::npos) << said;
        }
    }
}
