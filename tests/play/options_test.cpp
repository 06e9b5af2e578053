// The player's command line: defaults, every option's values, and the
// messages for bad ones (main turns a refusal into exit code 2).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "play_options.h"

namespace {

// Builds an argc/argv pair the way a shell would and hands it to parsePlayOptions, returning its
// result unchanged: the tests expect 1 for an accepted command line and 0 for a refused one. The
// list is taken by value because the program name is put in front, so the caller's cases stay as
// written.
int parse(std::vector<std::string> args, PlayOptions* o, std::string* error) {
    args.insert(args.begin(), "vortimance-play");
    std::vector<const char*> argv;
    // The loop must bind by reference and run after the insert: the pointers lead into the strings
    // held by args, and a copy or a later reallocation would leave them dangling.
    for (const std::string& a : args) argv.push_back(a.c_str());
    // The count includes the program name, so an empty list gives 1 and the first real option
    // stands at index 1.
    return parsePlayOptions((int)argv.size(), argv.data(), o, error);
}

}  // namespace

TEST(PlayOptions, DefaultsAreTheShowsOwnOnAWindow) {
    PlayOptions o;
    std::string error;
    ASSERT_EQ(parse({}, &o, &error), 1);
    EXPECT_EQ(o.fullScreen, 0);
    EXPECT_EQ(o.windowWidth, 1280);
    EXPECT_EQ(o.windowHeight, 960);
    EXPECT_EQ(o.render, RENDER_NATIVE);
    EXPECT_EQ(o.msaa, 4);
    EXPECT_EQ(o.volume, 100);
    EXPECT_EQ(o.interpolationTaps, 8);
    EXPECT_EQ(o.stereoSeparation, 100);
    EXPECT_EQ(o.startMs, 0);
    EXPECT_EQ(o.smooth, 1);
    EXPECT_EQ(o.msaaGiven, 0);  // so the frame rate is held
    EXPECT_EQ(o.renderGiven, 0);
    EXPECT_EQ(o.screenshotDir, "");
}

TEST(PlayOptions, AcceptedValues) {
    PlayOptions o;
    std::string error;
    // Covers both spellings, a value after a space and one after an equals sign, and a value that
    // itself begins with a dash (-120).
    ASSERT_EQ(parse({"--window", "800x600", "--render", "original", "--scale-filter", "integer",
                     "--msaa=0", "--start", "12.5", "--loop", "--volume", "40", "--av-offset",
                     "-120", "--interpolation", "cubic", "--stereo-separation", "200"},
                    &o, &error),
              1)
        << error;
    EXPECT_EQ(o.windowWidth, 800);
    EXPECT_EQ(o.windowHeight, 600);
    EXPECT_EQ(o.render, RENDER_ORIGINAL);
    EXPECT_EQ(o.scaleFilter, SCALE_INTEGER);
    EXPECT_EQ(o.msaa, 0);
    // Seconds become whole milliseconds: 12.5 * 1000 = 12500.
    EXPECT_EQ(o.startMs, 12500);
    EXPECT_EQ(o.loop, 1);
    EXPECT_EQ(o.volume, 40);
    EXPECT_EQ(o.avOffsetMs, -120);
    // The interpolation name is stored as a number of taps: none is 1, cubic is 4, and the default
    // is 8.
    EXPECT_EQ(o.interpolationTaps, 4);
    EXPECT_EQ(o.stereoSeparation, 200);

    // --window takes its size only when one follows.
    ASSERT_EQ(parse({"--window", "--render", "1920x1440"}, &o, &error), 1) << error;
    // o still holds 800 from the parse before, so 1280 shows that a bare --window brings the
    // default width back.
    EXPECT_EQ(o.windowWidth, 1280);
    EXPECT_EQ(o.render, RENDER_SIZE);
    EXPECT_EQ(o.renderWidth, 1920);
    EXPECT_EQ(o.renderHeight, 1440);
    ASSERT_EQ(parse({"--fullscreen", "--interpolation", "none"}, &o, &error), 1);
    EXPECT_EQ(o.fullScreen, 1);
    EXPECT_EQ(o.interpolationTaps, 1);

    // A capital X separates width and height as well as a small one.
    ASSERT_EQ(parse({"--window", "800X600", "--render", "native", "--motion", "keyed",
                     "--screenshots", "shots"},
                    &o, &error),
              1)
        << error;
    EXPECT_EQ(o.windowWidth, 800);
    EXPECT_EQ(o.windowHeight, 600);
    // Native is also the default, so this flag, not the value of render, tells whether the option
    // was given.
    EXPECT_EQ(o.renderGiven, 1);
    EXPECT_EQ(o.smooth, 0);
    EXPECT_EQ(o.screenshotDir, "shots");
}

TEST(PlayOptions, StartTakesSecondsOrMinutesAndSeconds) {
    struct Case {
        const char* text;
        // Expected value is minutes * 60000 + seconds * 1000, so 1:30.25 gives 60000 + 30250 =
        // 90250.
        long long ms;
    } cases[] = {
        {"90", 90000},    {"1:30", 90000},     {"1:30.25", 90250}, {"0:05", 5000},
        {"2:00", 120000}, {"0:59.999", 59999}, {"12.5", 12500},
    };
    for (const Case& c : cases) {
        PlayOptions o;
        std::string error;
        ASSERT_EQ(parse({"--start", c.text}, &o, &error), 1) << c.text << ": " << error;
        EXPECT_EQ(o.startMs, c.ms) << c.text;
    }
    // Seconds after a colon must stay below 60, although a plain 90 is accepted. 1441:00 is well
    // formed but comes to 86460 s, past the limit of 86400.
    for (const char* bad : {"1:60", "1:", ":30", "-1:30", "1:-5", "1:30:00", "a:30", "1441:00"}) {
        PlayOptions o;
        std::string error;
        EXPECT_EQ(parse({"--start", bad}, &o, &error), 0) << bad;
    }
}

// Each refusal must return 0 and give exactly the listed text. --window and --fullscreen are each
// accepted alone, so that case tests the pair.
TEST(PlayOptions, BadValuesAreRefusedWithAReason) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--msaa", "3"}, "--msaa wants 0, 2, 4 or 8"},
        {{"--msaa"}, "--msaa needs a value"},
        {{"--render", "big"},
         "--render wants native, original or WxH with each side from 1 to 8192 pixels, not big"},
        {{"--render", "0x480"},
         "--render wants native, original or WxH with each side from 1 to 8192 pixels, not 0x480"},
        {{"--render", "9000x9000"},
         "--render wants native, original or WxH with each side from 1 to 8192 pixels, not "
         "9000x9000"},
        {{"--window=640"},
         "--window wants WxH, each side from 1 to 8192 pixels (e.g. 1280x960), not 640"},
        {{"--window", "0x0"},
         "--window wants WxH, each side from 1 to 8192 pixels (e.g. 1280x960), not 0x0"},
        {{"--window", "abc"},
         "--window wants WxH, each side from 1 to 8192 pixels (e.g. 1280x960), not abc"},
        {{"--motion", "fast"}, "--motion wants smooth or keyed, not fast"},
        {{"--scale-filter", "cubic"}, "--scale-filter wants linear, nearest or integer"},
        {{"--volume", "101"}, "--volume wants a whole number from 0 to 100"},
        {{"--volume", "-1"}, "--volume wants a whole number from 0 to 100"},
        {{"--start", "-2"}, "--start wants seconds from 0 to 86400 or mm:ss (e.g. 1:30), not -2"},
        {{"--start", "nan"}, "--start wants seconds from 0 to 86400 or mm:ss (e.g. 1:30), not nan"},
        {{"--start", "100000"},
         "--start wants seconds from 0 to 86400 or mm:ss (e.g. 1:30), not 100000"},
        {{"--av-offset", "2.5"}, "--av-offset wants milliseconds from -10000 to 10000"},
        {{"--interpolation", "sinc8"}, "--interpolation wants none, linear, cubic or sinc"},
        {{"--stereo-separation", "201"}, "--stereo-separation wants a whole number from 0 to 200"},
        {{"--loop=1"}, "--loop takes no value"},
        {{"--window", "--fullscreen"}, "--window and --fullscreen exclude each other"},
        {{"--speed", "2"}, "unknown option --speed"},
        {{"extra"}, "unknown option extra"},
    };
    for (const Case& c : cases) {
        PlayOptions o;
        std::string error;
        EXPECT_EQ(parse(c.args, &o, &error), 0) << c.args[0];
        // The whole message is compared, so a change of wording or of a limit in the parser has to
        // be made in this table too.
        EXPECT_EQ(error, c.message) << c.args[0];
    }
}

TEST(PlayOptions, WatchTakesAShowFileAndExcludesData) {
    PlayOptions o;
    std::string error;
    ASSERT_EQ(parse({"--watch", "shows/my show.toml"}, &o, &error), 1) << error;
    // The space survives because each list entry is one argument and no shell splits it.
    EXPECT_EQ(o.watch, "shows/my show.toml");
    EXPECT_EQ(o.data, "");
    PlayOptions inline_;
    ASSERT_EQ(parse({"--watch=a.toml"}, &inline_, &error), 1) << error;
    EXPECT_EQ(inline_.watch, "a.toml");
    PlayOptions both;
    EXPECT_EQ(parse({"--watch", "a.toml", "--data", "b.dat"}, &both, &error), 0);
    EXPECT_NE(error.find("--data and --watch"), std::string::npos) << error;
    PlayOptions none;
    EXPECT_EQ(parse({"--watch"}, &none, &error), 0);
    // error still holds the text of the refusal before, so equality also shows that a new refusal
    // replaces the old message instead of adding to it.
    EXPECT_EQ(error, "--watch needs a value");
}
