// The virtual clock and the command line, without running the show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/virtual_clock.h"
#include "options.h"
#include "progress.h"

// Checks the arithmetic and text handling around a capture: clock readings, conversions between
// milliseconds, frames and audio samples, option parsing, and the progress line. The clock tests
// step a VirtualClock by hand: clockInit sets the starting reading, clockPresent moves time on by
// one frame, and after clockStartFade the reads themselves move it. The option tests go through
// one helper that builds an argument vector, and expect 1 for an accepted command line or 0 plus a
// message for a refused one. The progress tests inspect the returned string, so no terminal is
// needed.
TEST(VirtualClock, StandsStillBetweenPresentsAndKeepsTheFraction) {
    struct Case {
        int fps;
        std::vector<std::uint32_t> firstSteps;  // readings after 1, 2, 3 presents
    };
    // Each step is the whole elapsed time rounded down, not a sum of rounded frames: at 7 fps the
    // second present gives 2000 / 7 = 285, where adding 142 twice would give 284.
    const Case cases[] = {{25, {40, 80, 120}},
                          {30, {33, 66, 100}},
                          {60, {16, 33, 50}},
                          {7, {142, 285, 428}},
                          {1000, {1, 2, 3}}};
    for (const Case& c : cases) {
        VirtualClock clock;
        clockInit(&clock, 5000, c.fps);
        EXPECT_EQ(clockRead(&clock), 5000u);
        EXPECT_EQ(clockRead(&clock), 5000u) << "reads between presents see one time";
        for (size_t i = 0; i < c.firstSteps.size(); ++i) {
            clockPresent(&clock);
            EXPECT_EQ(clockRead(&clock), 5000u + c.firstSteps[i]) << "fps " << c.fps;
            EXPECT_EQ(clockRead(&clock), 5000u + c.firstSteps[i]);
        }
        // After a long run no rounding has piled up: N presents are exactly one second.
        VirtualClock longRun;
        clockInit(&longRun, 0, c.fps);
        // 600 seconds' worth of presents. At 7 fps that is 4200; a clock adding a truncated 142 ms
        // each time would read 596400 here instead of 600000.
        for (int i = 0; i < c.fps * 600; ++i) clockPresent(&longRun);
        EXPECT_EQ(clockRead(&longRun), 600000u) << "fps " << c.fps;
    }
}

TEST(VirtualClock, AnchorRestartsTheFrameCountAndFadeReadsAdvance) {
    VirtualClock clock;
    clockInit(&clock, 0xFFFFFF00u, 30);  // across the 32-bit wrap
    clockPresent(&clock);
    clockPresent(&clock);
    const std::uint32_t at = clockRead(&clock);
    // Anchoring keeps the current reading but makes it the new origin, so the fractions start
    // over. The next step is therefore 33 ms; as the third present of the old count it would have
    // been 100 - 66 = 34.
    clockAnchor(&clock);
    EXPECT_EQ(clock.presents, 0);
    clockPresent(&clock);
    EXPECT_EQ(clockRead(&clock), at + 33u);
    // From here on every read counts: each call returns one millisecond more than the last, so an
    // extra clockRead in a test or a caller shifts all later times.
    clockStartFade(&clock);
    EXPECT_EQ(clockRead(&clock), at + 34u);
    EXPECT_EQ(clockRead(&clock), at + 35u);
    // The final fade's busy wait of 3000 ms ends after 3000 readings.
    VirtualClock fade;
    clockInit(&fade, 1000000, 25);
    clockPresent(&fade);
    const std::uint32_t t0 = clockRead(&fade);
    clockStartFade(&fade);
    int reads = 0;
    while (clockRead(&fade) < t0 + 3000u) ++reads;
    // The first read gives t0 + 1 and the 2999th gives t0 + 2999, both still inside the loop. The
    // 3000th returns t0 + 3000 and ends it without being counted, which is why the next read is t0
    // + 3001.
    EXPECT_EQ(reads, 2999);
    EXPECT_EQ(clockRead(&fade), t0 + 3001u);
}

TEST(VirtualClock, FrameAndSampleArithmetic) {
    EXPECT_EQ(frameStartMs(0, 30), 0);
    EXPECT_EQ(frameStartMs(1, 30), 33);
    EXPECT_EQ(frameStartMs(3, 30), 100);
    EXPECT_EQ(firstFrameAtOrAfter(0, 30), 0);
    EXPECT_EQ(firstFrameAtOrAfter(33, 30), 1);
    // Frame 1 starts at 33 ms, so 34 is already past it and the answer rounds up to frame 2, at 66
    // ms.
    EXPECT_EQ(firstFrameAtOrAfter(34, 30), 2);
    EXPECT_EQ(firstFrameAtOrAfter(100, 30), 3);
    EXPECT_EQ(firstFrameAtOrAfter(1000, 25), 25);
    // The two checks together pin k as the smallest frame starting at or after ms. The times begin
    // at 1 because for 0 the answer is frame 0, and k - 1 would be a negative frame.
    for (int fps : {1, 7, 25, 30, 60, 999, 1000})
        for (std::int64_t ms : {1, 17, 999, 1000, 123457}) {
            const std::int64_t k = firstFrameAtOrAfter(ms, fps);
            EXPECT_GE(frameStartMs(k, fps), ms);
            EXPECT_LT(frameStartMs(k - 1, fps), ms);
        }
    EXPECT_EQ(sampleAtMs(0), 0);
    // A millisecond is 44.1 samples, rounded down. Converting the total time keeps the tenths: 10
    // ms gives 441, not ten times 44.
    EXPECT_EQ(sampleAtMs(1), 44);
    EXPECT_EQ(sampleAtMs(10), 441);
    EXPECT_EQ(sampleAtMs(1000), 44100);
    EXPECT_EQ(sampleAtMs(135000), 135 * 44100);
}

namespace {
// Takes args by value, so adding the program name in the argv[0] slot leaves the caller's list
// alone. No null pointer follows the last argument, so the parser has to stop by the count.
int parse(std::vector<const char*> args, CaptureOptions* o, std::string* error) {
    args.insert(args.begin(), "vortimance-capture");
    return parseCaptureOptions(static_cast<int>(args.size()), args.data(), o, error);
}
}  // namespace

TEST(CaptureOptions, ReadsEveryOption) {
    CaptureOptions o;
    std::string error;
    // Mixes "--name value" with "--name=value", and the upper-case extension must still select
    // MKV. Seconds come back as milliseconds, 2.25 as 2250.
    ASSERT_EQ(parse({"--data", "a.dat", "--fps", "30", "--scale=2", "--from", "1.5", "--to", "2.25",
                     "--png", "frames", "--video", "OUT.MKV", "--wav", "s.wav", "--log", "l.tsv"},
                    &o, &error),
              1)
        << error;
    EXPECT_EQ(o.data, "a.dat");
    EXPECT_EQ(o.fps, 30);
    EXPECT_EQ(o.scale, 2);
    EXPECT_EQ(o.fromMs, 1500);
    EXPECT_EQ(o.toMs, 2250);
    EXPECT_EQ(o.pngDir, "frames");
    EXPECT_EQ(o.videoKind, VIDEO_MKV);
    EXPECT_EQ(o.wav, "s.wav");
    EXPECT_EQ(o.log, "l.tsv");
    // Reuses the filled-in o on purpose: fps must return to 25 and toMs to -1, so parsing has to
    // reset earlier values to the defaults.
    ASSERT_EQ(parse({"--wav", "s.wav"}, &o, &error), 1);
    EXPECT_EQ(o.fps, 25);
    EXPECT_EQ(o.scale, 1);
    EXPECT_EQ(o.toMs, -1);
    // A value may start with a dash; it belongs to the option before it.
    ASSERT_EQ(parse({"--video", "-x.mp4"}, &o, &error), 1);
    EXPECT_EQ(o.videoKind, VIDEO_MP4);
}

TEST(CaptureOptions, RefusesBadCommandLines) {
    const std::vector<std::vector<const char*>> bad = {{"--fps", "0"},
                                                       {"--fps", "1001"},
                                                       {"--fps", "25.5"},
                                                       {"--fps", "x"},
                                                       {"--scale", "0"},
                                                       {"--scale", "5"},
                                                       {"--from", "-1"},
                                                       {"--to", "nan"},
                                                       {"--to", "1", "--from", "2"},
                                                       {"--to", "0"},
                                                       {"--video", "a.avi"},
                                                       {"--fps"},
                                                       {"--png", ""},
                                                       {"--bogus"},
                                                       {"stray"},
                                                       {"--bench", "--wav", "a.wav"},
                                                       {"--bench", "--to", "3"},
                                                       {"--bench=1"},
                                                       // Runs that would write nothing.
                                                       {},
                                                       {"--fps", "30", "--to", "2"},
                                                       {"--force"},
                                                       {"--force", "--log", "a.tsv"}};
    for (const auto& args : bad) {
        // Fresh objects for each row, so a message left by an earlier refusal can't satisfy the
        // check that error is not empty.
        CaptureOptions o;
        std::string error;
        std::string shown;
        for (const char* a : args) shown += std::string(a) + " ";
        EXPECT_EQ(parse(args, &o, &error), 0) << shown;
        EXPECT_FALSE(error.empty()) << shown;
    }
}

TEST(CaptureOptions, HelpNeedsNothingElseAndForceGoesWithPng) {
    CaptureOptions o;
    std::string error;
    ASSERT_EQ(parse({"--help"}, &o, &error), 1) << error;
    EXPECT_EQ(o.help, 1);
    ASSERT_EQ(parse({"--png", "f", "--force"}, &o, &error), 1) << error;
    EXPECT_EQ(o.force, 1);
    // A benchmark is accepted without any output option, unlike a plain run.
    ASSERT_EQ(parse({"--bench"}, &o, &error), 1) << error;
}

TEST(ProgressLine, FitsTheTerminalAtEveryWidth) {
    struct Case {
        std::int64_t done, total;
        int columns;
        bool bar;  // room for the bar
    };
    // Includes an unknown total (-1), a count beyond the total, and long numbers that take the
    // bar's room at 50 columns. With 1 column the line must be empty.
    const Case cases[] = {
        {0, 3376, 80, true},     {1688, 3376, 80, true},      {3376, 3376, 80, true},
        {1688, 3376, 50, true},  {123456, 234567, 50, false}, {1688, 3376, 40, false},
        {1688, 3376, 20, false}, {5, -1, 50, false},          {5, -1, 10, false},
        {1, 2, 1, false},        {4000, 3376, 80, true}};
    for (const Case& c : cases) {
        const std::string line = progressLine(c.done, c.total, 234.5, c.columns);
        SCOPED_TRACE(std::to_string(c.columns) + " columns: " + line);
        EXPECT_LE(static_cast<int>(line.size()), c.columns - 1) << "would wrap";
        EXPECT_EQ(line.find_first_of("\r\n\t"), std::string::npos);
        // When there is no '[', find returns npos, which compares unequal to 0; a bar therefore
        // has to open the line.
        EXPECT_EQ(line.find('[') == 0, c.bar);
        if (c.columns >= 50 && c.total > 0) {
            EXPECT_NE(line.find(std::to_string(c.done) + "/"), std::string::npos);
            EXPECT_NE(line.find("s left"), std::string::npos);
        }
    }
    // The bar fills in proportion.
    for (std::int64_t done : {0, 50, 100}) {
        const std::string line = progressLine(done, 100, 1, 80);
        // Takes the text between the brackets: with ']' at index 31, 30 cells remain. At 50 of
        // 100, 15 are '#' and 15 are '.'.
        const std::string bar = line.substr(1, line.find(']') - 1);
        EXPECT_EQ(bar, std::string(done * 30 / 100, '#') + std::string(30 - done * 30 / 100, '.'));
    }
}
