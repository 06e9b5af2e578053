#include "play_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

const char* const playUsage =
    "usage: vortimance-play [--window [WxH] | --fullscreen] [--render native|original|WxH]\n"
    "                       [--scale-filter linear|nearest|integer] [--msaa 0|2|4|8]\n"
    "                       [--start SECONDS] [--loop] [--volume 0-100] [--av-offset MS]\n"
    "                       [--interpolation none|linear|cubic|sinc]\n"
    "                       [--stereo-separation 0-200] [--data ARCHIVE]\n"
    "  --window [WxH]      a resizable window, WxH pixels inside (default 1280x960)\n"
    "  --fullscreen        the whole display at its own mode (no mode change)\n"
    "  --render MODE       native: the scenes drawn at the pixel size of the 4:3 area\n"
    "                      (default); original: 640x480 scaled up; WxH: drawn at WxH\n"
    "  --scale-filter F    how original and WxH are scaled: linear (default), nearest,\n"
    "                      integer (the largest whole multiple that fits, centred)\n"
    "  --msaa N            anti-aliasing samples: 0, 2, 4 (default) or 8\n"
    "  --start SECONDS     begin at this show time\n"
    "  --loop              play the show again after its last scene\n"
    "  --volume N          0 to 100 (default 100)\n"
    "  --av-offset MS      show the picture MS milliseconds later than the music\n"
    "                      (negative: earlier), for display or sound latency\n"
    "  --interpolation F   the music's resampling: none, linear, cubic, sinc (default)\n"
    "  --stereo-separation N  0 to 200 percent (default 100)\n"
    "  --data ARCHIVE      the show's archive (default: this program's own file, else zivi.dat)\n"
    "keys: Space pause/resume; Left/Right 5 s back/on (Shift: 1 s; Ctrl: one frame,\n"
    "      pausing); Home restart; PageUp/PageDown previous/next scene; S screenshot;\n"
    "      Escape or F12 end\n";

namespace {

int parseInt(const std::string& text, long low, long high, int* out) {
    if (text.empty()) return 0;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno || *end || value < low || value > high) return 0;
    *out = static_cast<int>(value);
    return 1;
}

// "WxH" with both from 1 to 8192.
int parseSize(const std::string& text, int* w, int* h) {
    const size_t x = text.find('x');
    if (x == std::string::npos) return 0;
    return parseInt(text.substr(0, x), 1, 8192, w) && parseInt(text.substr(x + 1), 1, 8192, h);
}

int looksLikeSize(const char* text) {
    int w, h;
    return text && parseSize(text, &w, &h);
}

}  // namespace

int parsePlayOptions(int argc, const char* const* argv, PlayOptions* o, std::string* error) {
    *o = PlayOptions();
    bool windowGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool inlineValue = false;
        if (arg.rfind("--", 0) == 0) {
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                inlineValue = true;
            }
        }
        if (arg == "--help" || arg == "-h" || arg == "--fullscreen" || arg == "--loop") {
            if (inlineValue) return *error = arg + " takes no value", 0;
            if (arg == "--fullscreen")
                o->fullScreen = 1;
            else if (arg == "--loop")
                o->loop = 1;
            else
                o->help = 1;
            continue;
        }
        if (arg == "--window") {
            windowGiven = true;
            // The size is optional: taken when the next word is one.
            if (!inlineValue && i + 1 < argc && looksLikeSize(argv[i + 1])) {
                value = argv[++i];
                inlineValue = true;
            }
            if (inlineValue && !parseSize(value, &o->windowWidth, &o->windowHeight))
                return *error = "--window wants WxH, e.g. 1280x960", 0;
            continue;
        }
        const bool known = arg == "--render" || arg == "--scale-filter" || arg == "--msaa" ||
                           arg == "--start" || arg == "--volume" || arg == "--av-offset" ||
                           arg == "--interpolation" || arg == "--stereo-separation" ||
                           arg == "--data";
        if (!known) return *error = "unknown option " + arg, 0;
        if (!inlineValue) {
            if (i + 1 >= argc) return *error = arg + " needs a value", 0;
            value = argv[++i];
        }
        if (value.empty()) return *error = arg + " needs a value", 0;
        if (arg == "--render") {
            if (value == "native")
                o->render = RENDER_NATIVE;
            else if (value == "original")
                o->render = RENDER_ORIGINAL;
            else if (parseSize(value, &o->renderWidth, &o->renderHeight))
                o->render = RENDER_SIZE;
            else
                return *error = "--render wants native, original or WxH", 0;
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
            if (!parseInt(value, 0, 8, &o->msaa) ||
                (o->msaa != 0 && o->msaa != 2 && o->msaa != 4 && o->msaa != 8))
                return *error = "--msaa wants 0, 2, 4 or 8", 0;
            o->msaaGiven = 1;
        } else if (arg == "--start") {
            errno = 0;
            char* end = nullptr;
            const double s = std::strtod(value.c_str(), &end);
            if (errno || *end || !std::isfinite(s) || s < 0 || s > 86400)
                return *error = "--start wants seconds (0 or more)", 0;
            o->startMs = std::llround(s * 1000.0);
        } else if (arg == "--volume") {
            if (!parseInt(value, 0, 100, &o->volume))
                return *error = "--volume wants a whole number from 0 to 100", 0;
        } else if (arg == "--av-offset") {
            if (!parseInt(value, -10000, 10000, &o->avOffsetMs))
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
            if (!parseInt(value, 0, 200, &o->stereoSeparation))
                return *error = "--stereo-separation wants a whole number from 0 to 200", 0;
        } else if (arg == "--data") {
            o->data = value;
        }
    }
    if (windowGiven && o->fullScreen)
        return *error = "--window and --fullscreen exclude each other", 0;
    return 1;
}
