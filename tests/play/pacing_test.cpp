// The player's pacing and its own layers, on the offscreen device with the
// shipped show at small sizes: the music's audible delay in milliseconds,
// the catch-up after a slow frame up to the last pass, the late-frame count
// after a step down, the moment after a seek in smooth motion, and where the
// logo pulse is drawn while the status line shows and while it does not.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/device/controls.h"
#include "platform/window/win32.h"
#include "play_fixture.h"
#include "runtime/globals.h"
#include "wall_clock.h"

using namespace playtest;

namespace {

PlayerSetup smallSetup(int smooth) {
    PlayerSetup s = offscreenSetup();
    s.options.render = RENDER_SIZE;
    s.options.renderWidth = 64;
    s.options.renderHeight = 48;
    s.options.smooth = smooth;
    return s;
}

const std::vector<std::string> smallCapture = {"--size", "64x48"};

// The target as it stands, before the player's own layers are laid on it.
Picture rawTarget() {
    Picture p;
    contextTargetSize(d3dxContext, &p.w, &p.h);
    p.rgb.resize(static_cast<size_t>(p.w) * p.h * 3);
    if (readFrameRGB(d3dxContext, p.rgb.data(), static_cast<int>(p.rgb.size())) < 0) p = Picture{};
    return p;
}

struct Lag {
    double knownAfter;  // wall seconds from the first pass; < 0: never
    double ms;
    double wallStart;
};

double lagOf(void* user) {
    const Lag& lag = *static_cast<const Lag*>(user);
    if (lag.wallStart < 0 || lag.knownAfter < 0 || wallSeconds() - lag.wallStart < lag.knownAfter)
        return -1;
    return lag.ms;
}

}  // namespace

// Paced, the picture shows show time T when the music mixed at T is heard:
// the host's delay is in milliseconds and counts from the start of playback,
// also when it becomes known a while after; until it is known the picture
// stands at the start.
TEST(PlayerPacing, TheAudibleLagHoldsThePictureBackByItsMilliseconds) {
    const struct Case {
        const char* name;
        double knownAfter, ms;
    } cases[] = {
        {"known at once", 0.0, 500},
        {"known after 200 ms", 0.2, 500},
        {"never known", -1, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Smooth motion presents as soon as it can: a picture held back is
        // seen standing, never slept through.
        PlayerSetup setup = smallSetup(1);
        setup.paced = 1;
        Lag lag{c.knownAfter, c.ms, -1};
        setup.audibleLagMs = lagOf;
        setup.lagUser = &lag;
        std::vector<double> behind;  // wall ms since the first pass minus the picture's show ms
        double lastPicture = -1;
        const int code = runPlayer(setup, [&](const PlayerPass& pass) {
            const double now = wallSeconds();
            if (lag.wallStart < 0) lag.wallStart = now;
            const double since = now - lag.wallStart;
            if (since >= 0.8) behind.push_back(since * 1000.0 - pass.pictureMs);
            lastPicture = pass.pictureMs;
            usleep(2000);
            return since < 1.3 ? 1 : 0;
        });
        ASSERT_EQ(code, 0);
        ASSERT_FALSE(behind.empty());
        if (c.knownAfter < 0) {
            EXPECT_LT(lastPicture, 40.0) << "the picture stands at the start";
            continue;
        }
        std::sort(behind.begin(), behind.end());
        const double median = behind[behind.size() / 2];
        EXPECT_GT(median, c.ms - 60) << "the picture is not held back by the lag";
        EXPECT_LT(median, c.ms + 100) << "the picture is held back by more than the lag";
    }
}

// A frame that takes a second (a hitch of the system) is caught up by
// passes run undrawn; near the end the catch-up stops at the last pass,
// which is drawn (the picture a run from the start shows there) before the
// final fade, in either motion.
TEST(PlayerPacing, ASlowFrameIsCaughtUpAndNeverPastTheLastPass) {
    const std::string dir = tempDir("slowframe");
    const struct Case {
        const char* name;
        int smooth;
        std::int64_t fromEnd;  // the seek, ms before the end of the show
        double stallSeconds;
    } cases[] = {
        {"keyed, mid-show", 0, 60000, 0.5},
        {"keyed, at the end", 0, 400, 1.0},
        {"smooth, at the end", 1, 400, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerSetup setup = smallSetup(c.smooth);
        setup.paced = 1;
        int phase = 0;
        std::int64_t stalledAt = -1, showLength = 0;
        std::vector<PlayerPass> after;  // from the pass after the slow one to the fade
        const std::string raw = dir + "/" + std::to_string(c.smooth) + ".raw";
        const int code = runPlayer(setup, [&](const PlayerPass& pass) {
            if (phase == 0) {
                showLength = playerShowMs();
                playerSeek(showLength - c.fromEnd);
                phase = 1;
                return 1;
            }
            if (phase == 1) {
                // A few passes on time first, then the slow one.
                if (pass.pictureMs < static_cast<double>(showLength - c.fromEnd + 80)) return 1;
                stalledAt = pass.showMs;
                usleep(static_cast<useconds_t>(c.stallSeconds * 1e6));
                phase = 2;
                return 1;
            }
            if (after.empty()) writeRaw(raw, grab());
            after.push_back(pass);
            return c.fromEnd < 1000 && !pass.fading && after.size() < 5 ? 1 : 0;
        });
        ASSERT_EQ(code, 0);
        ASSERT_GE(stalledAt, 0);
        ASSERT_FALSE(after.empty());
        const std::int64_t lastPass = showLength - 40;
        EXPECT_EQ(after[0].composed, 1);
        if (c.fromEnd > 1000) {
            // Caught up to about the wall clock, not one pass on.
            EXPECT_GE(after[0].showMs, stalledAt + 400);
            EXPECT_LE(after[0].showMs, stalledAt + 800);
            continue;
        }
        std::string seen;
        for (const PlayerPass& p : after)
            seen += " " + std::to_string(p.showMs - lastPass) + (p.composed ? "c" : "") +
                    (p.fading ? "f" : "");
        // The last pass drawn, the pass that ends the show, the fade on it.
        EXPECT_EQ(seen, " 0c 40 40f");
        EXPECT_EQ(after[0].pictureMs, static_cast<double>(lastPass));
        const Picture shown = readRaw(raw);
        const Picture captured =
            captureAt(dir + "/capture" + std::to_string(c.smooth), lastPass, smallCapture);
        ASSERT_EQ(captured.w, 64);
        EXPECT_TRUE(shown.rgb == captured.rgb) << "the last pass's picture";
    }
}

// Late frames step the samples down once; the frames that come on time
// after the step are counted afresh, so drawing does not step down again
// and the status line's figures show them on time.
TEST(PlayerPacing, AfterAStepDownTheLateFramesAreCountedAfresh) {
    PlayerSetup setup = offscreenSetup();
    setup.paced = 1;
    setup.options.smooth = 0;
    setup.options.render = RENDER_SIZE;
    setup.options.renderWidth = 160;
    setup.options.renderHeight = 120;
    setup.options.msaa = 4;
    double steppedAt = -1;
    int most = 0, samplesEnd = 0;
    std::string rate;
    int tabbed = 0;
    const int code = runPlayer(setup, [&](const PlayerPass&) {
        most = contextMaxSamples(d3dxContext);
        if (most < 4) return 0;
        if (!tabbed) {
            tabbed = 1;
            playerKey(VK_TAB, 0, 0);  // the measured figures in the status line
        }
        const int samples = contextTargetSamples(d3dxContext);
        if (steppedAt < 0) {
            if (samples < 4) {
                steppedAt = wallSeconds();
            } else {
                usleep(60000);  // every frame late until the first step
                return 1;
            }
        }
        const std::string line = playerStatusLine();
        if (line.find("% LATE") != std::string::npos) rate = line;
        samplesEnd = samples;
        return wallSeconds() - steppedAt < 2.6 ? 1 : 0;
    });
    ASSERT_EQ(code, 0);
    if (most < 4) GTEST_SKIP() << "the driver offers fewer than 4 samples";
    ASSERT_GE(steppedAt, 0) << "late frames never stepped down";
    EXPECT_EQ(samplesEnd, 2) << "frames on time after the step stepped down again";
    int late = -1;
    const size_t at = rate.find("% LATE");
    ASSERT_NE(at, std::string::npos) << "no figures since the step";
    const size_t start = rate.rfind(' ', at);
    late = std::atoi(rate.c_str() + (start == std::string::npos ? 0 : start + 1));
    EXPECT_LE(late, 25) << rate;
}

// Smooth motion at 20 ms steps: a seek made while the picture stands
// between two keys shows the target's key, and the pictures after it move
// on from there: the capture's in-between frame 20 ms past the target.
TEST(PlayerPacing, ASeekInSmoothMotionStartsAtTheKeyOfItsTarget) {
    const std::string dir = tempDir("smoothseek");
    PlayerSetup setup = smallSetup(1);
    setup.stepMs = 20;
    constexpr std::int64_t target = 20000;
    int phase = 0;
    double atSeek = -1, next = -1;
    const int code = runPlayer(setup, [&](const PlayerPass& pass) {
        if (phase == 0) {
            if (pass.pictureMs != 10020.0) return 1;
            playerSeek(target);
            atSeek = playerCurrentPass().pictureMs;
            phase = 1;
            return 1;
        }
        // The seek's picture was presented as the driver handed back.
        next = pass.pictureMs;
        writeRaw(dir + "/next.raw", grab());
        return 0;
    });
    ASSERT_EQ(code, 0);
    EXPECT_EQ(atSeek, static_cast<double>(target));
    EXPECT_EQ(next, static_cast<double>(target + 20));
    std::vector<std::string> args = {CAPTURE_EXE, "--data", SHOW_ARCHIVE, "--size", "64x48",
                                     "--fps",     "50",     "--motion",   "smooth", "--from",
                                     "20.02",     "--to",   "20.04",      "--png",  dir + "/cap"};
    ASSERT_EQ(runProgram(args), 0);
    const Picture captured = readPng(dir + "/cap/frame-000000.png");
    ASSERT_EQ(captured.w, 64);
    EXPECT_TRUE(readRaw(dir + "/next.raw").rgb == captured.rgb);
}

// The logo pulse: while the status line shows, it is drawn into the frame
// (the line then goes over it); otherwise the frame is drawn without it and
// the pulse goes over the picture as it is presented. Either way the
// picture is the capture's, pulse included.
TEST(PlayerPacing, ThePulseGoesIntoTheFrameOnlyWhileTheStatusLineShows) {
    const std::string dir = tempDir("pulseplace");
    PlayerSetup setup = smallSetup(0);
    int phase = 0;
    std::int64_t plainMs = -1, lineMs = -1;
    std::string line;
    const int code = runPlayer(setup, [&](const PlayerPass& pass) {
        if (phase == 0) {
            // Under the opening logo, no status line.
            if (pass.showMs < 1000) return 1;
            plainMs = pass.showMs;
            writeRaw(dir + "/plain-raw.raw", rawTarget());
            writeRaw(dir + "/plain.raw", grab());
            playerKey(VK_TAB, 0, 0);
            phase = 1;
            return 1;
        }
        lineMs = pass.showMs;
        line = playerStatusLine();
        writeRaw(dir + "/line-raw.raw", rawTarget());
        return 0;
    });
    ASSERT_EQ(code, 0);
    ASSERT_FALSE(line.empty()) << "the status line shows";
    const Picture plainRaw = readRaw(dir + "/plain-raw.raw"), plain = readRaw(dir + "/plain.raw");
    const Picture lineRaw = readRaw(dir + "/line-raw.raw");
    const Picture capPlain = captureAt(dir + "/cap-plain", plainMs, smallCapture);
    const Picture capLine = captureAt(dir + "/cap-line", lineMs, smallCapture);
    ASSERT_EQ(capPlain.w, 64);
    ASSERT_EQ(capLine.w, 64);
    EXPECT_TRUE(plain.rgb == capPlain.rgb) << "the picture with its pulse";
    EXPECT_FALSE(plainRaw.rgb == capPlain.rgb) << "the pulse was drawn into the frame";
    EXPECT_TRUE(lineRaw.rgb == capLine.rgb) << "under the status line the pulse is in the frame";
}
