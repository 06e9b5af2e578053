/*
 * Turns the command line into a CaptureOptions in two stages. One loop reads the arguments left to
 * right, checks each value by itself and stores it; the first bad one ends the parse with its
 * reason. Checks on combinations wait until the loop is through, because related options may come
 * in either order. The defaults in CaptureOptions double as marks for options not given, such as
 * an empty path, a width of 0 or a toMs of -1, and the later checks rely on them.
 */
#include "options.h"

#include <cstring>

#include "command_line.h"

// The ranges and defaults promised here are also held in the parser's calls, its error messages
// and CaptureOptions, so a change to one, such as the 1 to 1000 of --fps, has to be made in each.
const char* const captureUsage =
    "usage: vortimance-capture [--data ARCHIVE] [--fps N] [--scale K | --size WxH] [--msaa N]\n"
    "                          [--from SECONDS] [--to SECONDS] [--png DIR] [--video FILE]\n"
    "                          [--wav FILE] [--log FILE] [--force] [--bench]\n"
    "                          [--motion keyed|smooth] [--number-from-time]\n"
    "       vortimance-capture --help | --version\n"
    "  --data ARCHIVE  the show's archive (default: this program's own file, else zivi.dat)\n"
    "  --fps N         frames a second of the capture, 1 to 1000 (default 25)\n"
    "  --scale K       back buffer of K x 640 by K x 480, K from 1 to 4 (default 1)\n"
    "  --size WxH      frames of WxH pixels (1 to 8192 each), the 4:3 picture drawn at the\n"
    "                  largest size that fits, centred between black bars\n"
    "  --msaa N        anti-aliasing samples: 0 (default), 2, 4 or 8\n"
    "  --motion M      keyed (default): every frame shows the show's own 25 poses a\n"
    "                  second, as the show draws them; smooth: every frame shows the\n"
    "                  scenes at its own time, between the keys (real in-between frames\n"
    "                  at --fps 50 or 60; at 25 the same frames as keyed)\n"
    "  --from SECONDS  write nothing before this show time (from the start of playback);\n"
    "                  the time is reached without drawing what comes before it\n"
    "  --to SECONDS    end the run at this show time\n"
    "  --png DIR       one PNG per presented frame, DIR/frame-000000.png upward\n"
    "  --number-from-time  name the PNGs by their frame in the whole show (at --fps),\n"
    "                  so --from 10 starts at frame-000250.png at 25 frames a second\n"
    "  --force         let --png replace the frames already in DIR, and --video\n"
    "                  and --wav replace an existing file (refused without it)\n"
    "  --video FILE    video through ffmpeg: .mp4 (H.264 + AAC) or .mkv (FFV1 + FLAC)\n"
    "  --wav FILE      the sound, 44100 Hz 16-bit stereo\n"
    "  --log FILE      one tab-separated line per presented frame: index, ms, scene,\n"
    "                  scene frame, composed, overlay level\n"
    "  --bench         run the whole show as fast as possible and print timings\n"
    "  --help          this text\n"
    "  --version       the program's name and version\n";

namespace {

bool endsWith(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    // Keeps the unsigned subtraction below from wrapping around on a text shorter than the suffix.
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = text[text.size() - n + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

}  // namespace

// A repeated option overrides its earlier value: --fps 25 --fps 50 leaves 50. On failure the
// options hold whatever was read before the error, so they are no usable set. The error returns
// use the comma operator: the reason is stored first, then 0 is returned.
int parseCaptureOptions(int argc, const char* const* argv, CaptureOptions* o, std::string* error) {
    *o = CaptureOptions();
    // fromMs is 0 both by default and after --from 0; this flag tells the two apart for --bench,
    // which refuses even --from 0.
    bool fromGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        const bool inlineValue = splitInlineValue(&arg, &value);
        if (arg == "--help" || arg == "-h") {
            if (inlineValue) return *error = "--help takes no value", 0;
            o->help = 1;
            continue;
        }
        if (arg == "--version") {
            if (inlineValue) return *error = "--version takes no value", 0;
            o->version = 1;
            continue;
        }
        if (arg == "--bench") {
            if (inlineValue) return *error = "--bench takes no value", 0;
            o->bench = 1;
            continue;
        }
        if (arg == "--number-from-time") {
            if (inlineValue) return *error = "--number-from-time takes no value", 0;
            o->numberFromTime = 1;
            continue;
        }
        if (arg == "--force") {
            if (inlineValue) return *error = "--force takes no value", 0;
            o->force = 1;
            continue;
        }
        // A name listed here needs its own branch in the chain below, or its value would be
        // consumed and silently ignored.
        const bool known = arg == "--data" || arg == "--fps" || arg == "--scale" ||
                           arg == "--size" || arg == "--msaa" || arg == "--from" || arg == "--to" ||
                           arg == "--png" || arg == "--video" || arg == "--wav" || arg == "--log" ||
                           arg == "--motion";
        if (!known) return *error = "unknown option " + arg, 0;
        if (!inlineValue) {
            if (i + 1 >= argc) return *error = arg + " needs a value", 0;
            // The next argument is taken whatever it looks like, so --png --bench names a folder
            // "--bench".
            value = argv[++i];
        }
        // Applies to both ways of giving a value. An empty path let through would count as an
        // option not given in the checks after the loop.
        if (value.empty()) return *error = arg + " needs a value", 0;
        if (arg == "--data") {
            o->data = value;
        } else if (arg == "--fps") {
            if (!parseWholeNumber(value.c_str(), 1, 1000, &o->fps))
                return *error = "--fps wants a whole number from 1 to 1000", 0;
        } else if (arg == "--scale") {
            if (!parseWholeNumber(value.c_str(), 1, 4, &o->scale))
                return *error = "--scale wants 1, 2, 3 or 4", 0;
        } else if (arg == "--size") {
            if (!parsePixelSize(value, &o->width, &o->height))
                return *error = "--size wants WxH, each from 1 to 8192", 0;
        } else if (arg == "--msaa") {
            if (!parseSampleCount(value.c_str(), &o->msaa))
                return *error = "--msaa wants 0, 2, 4 or 8", 0;
        } else if (arg == "--from") {
            if (!parseShowSeconds(value.c_str(), &o->fromMs))
                return *error = "--from wants seconds (0 or more)", 0;
            fromGiven = true;
        } else if (arg == "--to") {
            if (!parseShowSeconds(value.c_str(), &o->toMs))
                return *error = "--to wants seconds (0 or more)", 0;
        } else if (arg == "--png") {
            o->pngDir = value;
        } else if (arg == "--video") {
            o->video = value;
            if (endsWith(value, ".mp4"))
                o->videoKind = VIDEO_MP4;
            else if (endsWith(value, ".mkv"))
                o->videoKind = VIDEO_MKV;
            else
                return *error = "--video wants a file ending in .mp4 or .mkv", 0;
        } else if (arg == "--wav") {
            o->wav = value;
        } else if (arg == "--log") {
            o->log = value;
        } else if (arg == "--motion") {
            if (!parseMotion(value, &o->smooth))
                return *error = "--motion wants keyed or smooth, not " + value, 0;
        }
    }
    // Placed after the loop, so a bad argument fails even beside --help, but before the
    // combination checks, which would refuse a lone --help as nothing to do.
    if (o->help || o->version) return 1;
    // An explicit --scale 1 equals the default, so it passes beside --size.
    if (o->width > 0 && o->scale > 1) return *error = "--size and --scale exclude each other", 0;
    // H.264 in 4:2:0 halves both sides.
    if (o->videoKind == VIDEO_MP4 && (o->width % 2 || o->height % 2))
        return *error = "--video .mp4 wants a --size of even width and height", 0;
    const bool writes =
        !o->pngDir.empty() || !o->video.empty() || !o->wav.empty() || !o->log.empty();
    if (!writes && !o->bench)
        return *error =
                   "nothing to do: this run would write nothing (give --png, --video, --wav, "
                   "--log or --bench)",
               0;
    if (o->numberFromTime && o->pngDir.empty())
        return *error = "--number-from-time goes with --png", 0;
    // A log does not count here: --log with --force and no other output is refused.
    if (o->force && o->pngDir.empty() && o->video.empty() && o->wav.empty())
        return *error = "--force goes with --png, --video or --wav", 0;
    // The window includes fromMs but not toMs, so equal times would leave it empty. With no
    // --from, this also refuses --to 0.
    if (o->toMs >= 0 && o->toMs <= o->fromMs) return *error = "--to must be later than --from", 0;
    if (o->bench && (!o->pngDir.empty() || !o->video.empty() || !o->wav.empty() ||
                     !o->log.empty() || fromGiven || o->toMs >= 0))
        return *error = "--bench runs the whole show and writes no files", 0;
    return 1;
}
