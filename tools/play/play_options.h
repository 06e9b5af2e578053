#pragma once
// The player's command line.

#include <cstdint>
#include <string>

enum RenderMode : int { RENDER_NATIVE = 0, RENDER_ORIGINAL = 1, RENDER_SIZE = 2 };
enum ScaleFilter : int { SCALE_LINEAR = 0, SCALE_NEAREST = 1, SCALE_INTEGER = 2 };

struct PlayOptions {
    int fullScreen = 0;  // else a resizable window
    int windowWidth = 1280, windowHeight = 960;
    RenderMode render = RENDER_NATIVE;
    int renderWidth = 0, renderHeight = 0;  // RENDER_SIZE
    ScaleFilter scaleFilter = SCALE_LINEAR;
    int msaa = 4;
    int msaaGiven = 0;
    int renderGiven = 0;
    int smooth = 1;             // --motion smooth (default) or keyed
    std::string screenshotDir;  // empty: the pictures folder, else the current one
    std::int64_t startMs = 0;
    int loop = 0;
    int volume = 100;
    int avOffsetMs = 0;
    int interpolationTaps = 8;  // none 1, linear 2, cubic 4, sinc 8: the show's
    int stereoSeparation = 100;
    std::string data;   // empty: the program's own file, else zivi.dat
    std::string watch;  // a show file to build, play and build again on every save
    int help = 0;
    int version = 0;
};

extern const char* const playUsage;

// 1 on success; 0 with a one-line reason in error.
int parsePlayOptions(int argc, const char* const* argv, PlayOptions* options, std::string* error);
