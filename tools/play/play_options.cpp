/*
 * Turns the words of the command line into a PlayOptions in one pass from left to right, stopping
 * at the first word it cannot take. Each word is parted from a value attached to it, then tried as
 * a plain switch, as --window with its optional size, and last as an option that must have a
 * value. Sizes and show times go through the two small readers here, which lean on the shared
 * number parsers. Conflicts between options are checked after the last word, so their order on the
 * line does not matter.
 */
#include "play_options.h"

#include "command_line.h"

// Printed to stderr after an error and to stdout for --help. The defaults named here are set by
// the initializers of PlayOptions, so a change to one needs the same change in the other.
const char* const playUsage =
    "usage: vortimance-play [--window [WxH] | --fullscreen] [--render native|original|WxH]\n"
    "                       [--scale-filter linear|nearest|integer] [--msaa 0|2|4|8]\n"
    "                       [--start TIME] [--loop] [--volume 0-100] [--av-offset MS]\n"
    "                       [--interpolation none|linear|cubic|sinc]\n"
    "                       [--stereo-separation 0-200] [--data ARCHIVE | --watch SHOW.toml]\n"
    "                       [--motion smooth|keyed] [--screenshots DIR]\n"
    "       vortimance-play --help | --version\n"
    "  --window [WxH]      a resizable window, WxH pixels inside (default 1280x960)\n"
    "  --fullscreen        the whole display at its own mode (no mode change)\n"
    "  --render MODE       native: the scenes drawn at the pixel size of the 4:3 area\n"
    "                      (default); original: 640x480 scaled up; WxH: drawn at WxH\n"
    "  --scale-filter F    how original and WxH are scaled: linear (default), nearest,\n"
    "                      integer (the largest whole multiple that fits, centred)\n"
    "  --msaa N            anti-aliasing samples: 0, 2, 4 (default) or 8; more than\n"
    "                      the driver offers gives the most it offers\n"
    "                      Without --msaa and --render the player holds its frame\n"
    "                      rate: when frames come late it draws with fewer samples,\n"
    "                      then at a lower size scaled up, and says so\n"
    "  --motion M          smooth (default): the scenes move at every frame the display\n"
    "                      shows, between the show's 25 poses a second; keyed: only\n"
    "                      the show's own poses, as the show itself draws them\n"
    "  --start TIME        begin at this show time: seconds or mm:ss (e.g. 1:30)\n"
    "  --loop              play the show again after its last scene\n"
    "  --volume N          0 to 100 (default 100)\n"
    "  --av-offset MS      show the picture MS milliseconds later than the music\n"
    "                      (negative: earlier), for display or sound latency\n"
    "  --interpolation F   the music's resampling: none, linear, cubic, sinc (default)\n"
    "  --stereo-separation N  0 to 200 percent (default 100)\n"
    "  --data ARCHIVE      the show's archive (default: this program's own file, else zivi.dat)\n"
    "  --watch SHOW.toml   build the show file and play it; on every save of it or of a\n"
    "                      file it names, build it again and go on at the same time\n"
    "                      (a save that does not build keeps the last good show)\n"
    "  --screenshots DIR   where S writes its pictures (default: the pictures folder,\n"
    "                      XDG_PICTURES_DIR, else the current folder)\n"
    "  --help              this text\n"
    "  --version           the program's name and version\n"
    "keys: Space pause/resume; Left/Right 5 s back/on (Shift: 1 s; Ctrl: one frame,\n"
    "      pausing); Home restart; PageUp/PageDown previous/next scene; S screenshot;\n"
    "      F, F11 or Alt+Enter full screen on/off; Tab frame rate and late frames;\n"
    "      Escape, F12 or Q end\n"
    "environment: VORTIMANCE_FRAME_LOG=FILE writes one line per presented frame, the\n"
    "      milliseconds since the one before\n";

namespace {

// A word after --window that is its value rather than the next option.
int isWindowValue(const char* text) { return text && *text && *text != '-'; }

// WxH with x or X between; 1 or 0.
int readSize(std::string text, int* width, int* height) {
    // Works on a copy, so an error message can still quote the size as it was typed; 800X600 is
    // read as 800x600.
    for (char& c : text)
        if (c == 'X') c = 'x';
    return parsePixelSize(text, width, height);
}

// Show time as seconds or minutes:seconds ("1:30", "2:05.5"), 0 to a day; 1 or 0.
int readShowTime(const std::string& text, std::int64_t* ms) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return parseShowSeconds(text.c_str(), ms);
    int minutes = 0;
    std::int64_t secondsMs = 0;
    // Splits at the first colon, so a second one stays in the seconds part.
    const std::string m = text.substr(0, colon), sec = text.substr(colon + 1);
    // A sign after the colon is refused before the number parser sees it: 1:-5 is no time.
    if (m.empty() || sec.empty() || sec[0] == '-' || sec[0] == '+') return 0;
    if (!parseWholeNumber(m.c_str(), 0, 1440, &minutes)) return 0;
    // With a colon the seconds must stay below a minute: 1:75 is refused, though 75 seconds can be
    // written as 1:15.
    if (!parseShowSeconds(sec.c_str(), &secondsMs) || secondsMs >= 60000) return 0;
    // 1:30 gives 1 * 60000 + 30000 = 90000 ms.
    const std::int64_t total = static_cast<std::int64_t>(minutes) * 60000 + secondsMs;
    // Both parts can be in range and still pass a day together: 1440:00 is exactly 86400000 and
    // allowed, 1440:01 is not. The result is stored only after this check.
    if (total > 86400000) return 0;
    *ms = total;
    return 1;
}

}  // namespace

// Starts from the defaults, so nothing from an earlier call survives. When an option is repeated
// the last value wins, and a later --window without a size keeps the size given before. On failure
// the options read so far stay in o, so a caller must look at the result first.
int parsePlayOptions(int argc, const char* const* argv, PlayOptions* o, std::string* error) {
    *o = PlayOptions();
    // Kept apart because a window is the default: PlayOptions alone cannot tell an explicit
    // --window from none.
    bool windowGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        // An attached value moves out of arg, so the comparisons below see the bare option name.
        bool inlineValue = splitInlineValue(&arg, &value);
        // Parsing goes on after --help and --version, so a bad word later on the line is still an
        // error.
        if (arg == "--help" || arg == "-h" || arg == "--version" || arg == "--fullscreen" ||
            arg == "--loop") {
            // The comma stores the message and then yields 0 as the return value; the other
            // failures below do the same.
            if (inlineValue) return *error = arg + " takes no value", 0;
            if (arg == "--version")
                o->version = 1;
            else if (arg == "--fullscreen")
                o->fullScreen = 1;
            else if (arg == "--loop")
                o->loop = 1;
            else
                o->help = 1;
            continue;
        }
        if (arg == "--window") {
            windowGiven = true;
            // The size is optional: the next word is it unless it is an option.
            if (!inlineValue && i + 1 < argc && isWindowValue(argv[i + 1])) {
                // Stepping i past the size keeps the loop from reading it as an option. In
                // --window --loop nothing is taken and --loop gets its own turn.
                value = argv[++i];
                inlineValue = true;
            }
            if (inlineValue && !readSize(value, &o->windowWidth, &o->windowHeight))
                return *error =
                           "--window wants WxH, each side from 1 to 8192 pixels (e.g. "
                           "1280x960), not " +
                           value,
                       0;
            continue;
        }
        // Checked before a value is looked for, so a misspelt last word is called unknown rather
        // than short of a value. An option added to the chain below must be listed here too, or it
        // is refused.
        const bool known = arg == "--render" || arg == "--scale-filter" || arg == "--msaa" ||
                           arg == "--start" || arg == "--volume" || arg == "--av-offset" ||
                           arg == "--interpolation" || arg == "--stereo-separation" ||
                           arg == "--data" || arg == "--motion" || arg == "--screenshots" ||
                           arg == "--watch";
        if (!known) return *error = "unknown option " + arg, 0;
        if (!inlineValue) {
            if (i + 1 >= argc) return *error = arg + " needs a value", 0;
            // Unlike after --window, a leading dash does not matter here, since --av-offset -50 is
            // valid. It also means that --data --loop takes --loop as the archive's name.
            value = argv[++i];
        }
        // An empty data, watch or screenshotDir means that the option was not given, so an empty
        // value must not get through.
        if (value.empty()) return *error = arg + " needs a value", 0;
        if (arg == "--render") {
            if (value == "native")
                o->render = RENDER_NATIVE;
            else if (value == "original")
                o->render = RENDER_ORIGINAL;
            else if (readSize(value, &o->renderWidth, &o->renderHeight))
                o->render = RENDER_SIZE;
            else
                return *error =
                           "--render wants native, original or WxH with each side from 1 "
                           "to 8192 pixels, not " +
                           value,
                       0;
            // Set for native as well, though that is the default: once asked for, the size is no
            // longer lowered when frames come late.
            o->renderGiven = 1;
        } else if (arg == "--scale-filter") {
            if (value == "linear")
                o->scaleFilter = SCALE_LINEAR;
            else if (value == "nearest")
                o->scaleFilter = SCALE_NEAREST;
            else if (value == "integer")
                o->scaleFilter = SCALE_INTEGER;
            else
                return *error = "--scale-filter wants linear, nearest or integer", 0;
        } else if (arg == "--msaa") {
            if (!parseSampleCount(value.c_str(), &o->msaa))
                return *error = "--msaa wants 0, 2, 4 or 8", 0;
            // An explicit --msaa 4 equals the default but differs in effect: the player then does
            // not halve the samples to hold its frame rate.
            o->msaaGiven = 1;
        } else if (arg == "--start") {
            // Only the limit of a day is checked here. The show's length is known once its scenes
            // are loaded, and onPlayback then refuses a start past the end.
            if (!readShowTime(value, &o->startMs))
                return *error =
                           "--start wants seconds from 0 to 86400 or mm:ss (e.g. 1:30), "
                           "not " +
                           value,
                       0;
        } else if (arg == "--volume") {
            if (!parseWholeNumber(value.c_str(), 0, 100, &o->volume))
                return *error = "--volume wants a whole number from 0 to 100", 0;
        } else if (arg == "--av-offset") {
            // The offset is added to show time to place the music. With 200 the music is already
            // at 200 ms when the show is at 0; with -200 it is held until show time 200.
            if (!parseWholeNumber(value.c_str(), -10000, 10000, &o->avOffsetMs))
                return *error = "--av-offset wants milliseconds from -10000 to 10000", 0;
        } else if (arg == "--interpolation") {
            if (value == "none")
                o->interpolationTaps = 1;
            else if (value == "linear")
                o->interpolationTaps = 2;
            else if (value == "cubic")
                o->interpolationTaps = 4;
            else if (value == "sinc")
                o->interpolationTaps = 8;
            else
                return *error = "--interpolation wants none, linear, cubic or sinc", 0;
        } else if (arg == "--stereo-separation") {
            if (!parseWholeNumber(value.c_str(), 0, 200, &o->stereoSeparation))
                return *error = "--stereo-separation wants a whole number from 0 to 200", 0;
        } else if (arg == "--data") {
            o->data = value;
        } else if (arg == "--motion") {
            if (!parseMotion(value, &o->smooth))
                return *error = "--motion wants smooth or keyed, not " + value, 0;
        } else if (arg == "--screenshots") {
            o->screenshotDir = value;
        } else if (arg == "--watch") {
            o->watch = value;
        }
    }
    // Both would name the archive: main puts the watch's own archive into data, which would
    // silently replace the one asked for.
    if (!o->watch.empty() && !o->data.empty())
        return *error = "--data and --watch exclude each other: one show at a time", 0;
    if (windowGiven && o->fullScreen)
        return *error = "--window and --fullscreen exclude each other", 0;
    return 1;
}
