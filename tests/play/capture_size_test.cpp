// The capture tool's --size and --msaa: frames of any size with the 4:3
// picture between bars, the same picture the player draws at that size, and
// whole multiples agreeing with --scale.
#include <gtest/gtest.h>

#include <cstring>

#include "options.h"
#include "play_fixture.h"

using namespace playtest;

namespace {

// Puts a program name in front, since the parser reads its arguments as main gets them. The list
// is taken by value, so the insertion leaves the caller's own untouched. The tests below expect 1
// for accepted arguments and 0 for refused ones, with the reason in error.
int parseCapture(std::vector<const char*> args, CaptureOptions* o, std::string* error) {
    args.insert(args.begin(), "vortimance-capture");
    return parseCaptureOptions(static_cast<int>(args.size()), args.data(), o, error);
}

}  // namespace

TEST(CaptureSize, Options) {
    CaptureOptions o;
    std::string error;
    // Covers both ways of giving a value: as the next word and after an equals sign.
    ASSERT_EQ(parseCapture({"--png", "f", "--size", "3840x2160", "--msaa=4"}, &o, &error), 1)
        << error;
    EXPECT_EQ(o.width, 3840);
    EXPECT_EQ(o.height, 2160);
    EXPECT_EQ(o.msaa, 4);
    EXPECT_EQ(o.smooth, 0);  // the show's own frames unless asked
    EXPECT_EQ(o.numberFromTime, 0);
    ASSERT_EQ(parseCapture({"--png", "f", "--motion", "smooth", "--number-from-time"}, &o, &error),
              1)
        << error;
    EXPECT_EQ(o.smooth, 1);
    EXPECT_EQ(o.numberFromTime, 1);
    struct Case {
        std::vector<const char*> args;
        const char* message;
    } cases[] = {
        {{"--png", "f", "--size", "3840"}, "--size wants WxH, each from 1 to 8192"},
        {{"--png", "f", "--size", "0x100"}, "--size wants WxH, each from 1 to 8192"},
        {{"--png", "f", "--size", "9000x100"}, "--size wants WxH, each from 1 to 8192"},
        {{"--png", "f", "--msaa", "16"}, "--msaa wants 0, 2, 4 or 8"},
        {{"--png", "f", "--motion", "fast"}, "--motion wants keyed or smooth, not fast"},
        {{"--log", "f", "--fps", "25", "--number-from-time"}, "--number-from-time goes with --png"},
        {{"--png", "f", "--size", "800x600", "--scale", "2"},
         "--size and --scale exclude each other"},
        {{"--video", "f.mp4", "--size", "801x600"},
         "--video .mp4 wants a --size of even width and height"},
    };
    // The fourth word labels a failure, so a new case needs at least four arguments even if fewer
    // would trigger its message.
    for (const Case& c : cases) {
        EXPECT_EQ(parseCapture(c.args, &o, &error), 0) << c.args[3];
        EXPECT_EQ(error, c.message) << c.args[3];
    }
}

// With 4 samples too: the whole target is resolved, not the 4:3 view alone.
TEST(CaptureSize, UltraHdFramesArePillarboxedAndMatchThePlayer) {
    for (const int samples : {0, 4}) {
        SCOPED_TRACE(samples);
        const std::string dir = tempDir(samples ? "capsize4" : "capsize");
        const std::int64_t at = 2000;
        const Picture captured = captureAt(
            dir + "/capture", at, {"--size", "3840x2160", "--msaa", std::to_string(samples)});
        ASSERT_EQ(captured.w, 3840);
        ASSERT_EQ(captured.h, 2160);
        long long bars = 0, middle = 0;
        for (int y = 0; y < 2160; y += 3)
            for (int x = 0; x < 3840; x += 3) {
                // A 4:3 picture 2160 high is 2160 * 4 / 3 = 2880 wide, which leaves 960 columns,
                // 480 on each side. The picture therefore holds columns 480 to 3359. A bar must be
                // pure black, as one non-zero channel makes the sum non-zero.
                const unsigned char* p = captured.at(x, y);
                (x < 480 || x >= 3360 ? bars : middle) += p[0] + p[1] + p[2];
            }
        EXPECT_EQ(bars, 0);
        EXPECT_GT(middle, 0);
        // Lit from one bar to the other.
        for (const int x : {480, 1200, 1920, 2640, 3359}) {
            int lit = 0;
            // Adds one for each sampled row with some red or green; blue alone does not count. Of
            // the 1080 rows looked at, more than 500 must be lit.
            for (int y = 0; y < 2160; y += 2)
                lit += captured.at(x, y)[0] + captured.at(x, y)[1] > 0;
            EXPECT_GT(lit, 500) << "column " << x;
        }

        PlayerSetup setup = offscreenSetup();
        setup.options.render = RENDER_SIZE;
        setup.options.renderWidth = 3840;
        setup.options.renderHeight = 2160;
        setup.options.msaa = samples;
        ASSERT_EQ(runPlayer(setup,
                            [&](const PlayerPass& pass) {
                                // Returning 1 lets the player go on to another pass. The first
                                // pass at or after the capture's time is saved, and 0 then ends
                                // the run.
                                if (pass.showMs < at) return 1;
                                writeRaw(dir + "/player.raw", grab());
                                return 0;
                            }),
                  0);
        const Picture player = readRaw(dir + "/player.raw");
        EXPECT_TRUE(player.rgb == captured.rgb);
    }
}

TEST(CaptureSize, WholeMultipleEqualsScaleAndMsaaSmoothsOnlyEdges) {
    const std::string dir = tempDir("capscale");
    // This size is exactly 4:3, so it has no bars and can equal the scaled frame byte for byte.
    const Picture sized = captureAt(dir + "/sized", 2000, {"--size", "1280x960"});
    const Picture scaled = captureAt(dir + "/scaled", 2000, {"--scale", "2"});
    ASSERT_EQ(sized.w, 1280);
    EXPECT_TRUE(sized.rgb == scaled.rgb);
    const Picture smooth = captureAt(dir + "/msaa", 2000, {"--scale", "2", "--msaa", "4"});
    ASSERT_EQ(smooth.w, 1280);
    // Without this check the test would also pass if --msaa had no effect.
    EXPECT_FALSE(smooth.rgb == scaled.rgb);
    // Where a pixel and all its neighbours agree, the samples change nothing
    // (a little tolerance: texture sampling at the sample positions).
    int flat = 0, flatDiffer = 0;
    // Leaves out the outermost pixels so that the 3x3 neighbourhood stays inside the 1280x960
    // picture.
    for (int y = 1; y < 959; ++y)
        for (int x = 1; x < 1279; ++x) {
            bool same = true;
            for (int dy = -1; dy <= 1 && same; ++dy)
                for (int dx = -1; dx <= 1 && same; ++dx)
                    same = std::memcmp(scaled.at(x + dx, y + dy), scaled.at(x, y), 3) == 0;
            if (!same) continue;
            ++flat;
            // The break counts a pixel once however many channels differ. A difference of 2 is
            // tolerated, 3 is not.
            for (int c = 0; c < 3; ++c)
                if (std::abs(smooth.at(x, y)[c] - scaled.at(x, y)[c]) > 2) {
                    ++flatDiffer;
                    break;
                }
        }
    EXPECT_GT(flat, 1000);
    // Integer division rounds the limit down: with 1001 flat pixels it is 10, so at most 9 may
    // differ.
    EXPECT_LT(flatDiffer, flat / 100);
}
