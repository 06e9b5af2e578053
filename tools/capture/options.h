#pragma once
// The capture tool's command line.

#include <cstdint>
#include <string>

enum VideoKind : int { VIDEO_NONE = 0, VIDEO_MP4 = 1, VIDEO_MKV = 2 };

struct CaptureOptions {
    std::string data;  // empty: the demo's own rule
    int fps = 25;
    int scale = 1;
    int width = 0, height = 0;  // --size: the whole frame, the 4:3 picture centred in it
    int msaa = 0;               // samples per pixel (0: none)
    std::int64_t fromMs = 0;
    std::int64_t toMs = -1;  // -1: to the end of the fade
    std::string pngDir;
    std::string video;
    VideoKind videoKind = VIDEO_NONE;
    std::string wav;
    std::string log;
    int smooth = 0;          // --motion smooth: poses between the keys at every frame's time
    int numberFromTime = 0;  // PNG names count frames from the start of the show
    int force = 0;  // --png may replace the frames in its folder, --video and --wav their file
    int bench = 0;
    int help = 0;
    int version = 0;
};

extern const char* const captureUsage;

// 1 on success; 0 with a one-line reason in error.
int parseCaptureOptions(int argc, const char* const* argv, CaptureOptions* options,
                        std::string* error);
