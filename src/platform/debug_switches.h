// The debug switches of a program: one plain record, read from the
// environment once by the program's main (readDebugSwitches) and handed to
// the layers (useDebugSwitches in runtime/switches.h, or a layer's own
// use...DebugSwitches). No library reads the environment for these itself,
// so a test or a host sets them by value. The default record (every field
// zero, the path empty) is the show as made.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

struct DebugSwitches {
    // ALSA's own error lines while SDL probes for a sound device are shown
    // (VORTIMANCE_SOUND_VERBOSE set to anything but empty or "0").
    int soundVerbose;
    // The texture filter's 4-wide kernels even where AVX2 offers 8
    // (VORTIMANCE_TEXTURE_NARROW set, whatever its value).
    int textureNarrow;
    // Message boxes are "CAPTION: TEXT" lines on standard error even on a
    // desktop (VORTIMANCE_DIALOGS=console).
    int consoleDialogs;
    // Contexts set every piece of GPU state at every draw instead of only what
    // changed (VORTIMANCE_GFX_STATE_CACHE=0).
    int stateCacheOff;
    // The literal drawing order by default (VORTIMANCE_LITERAL_ORDER=1).
    int literalOrder;
    // One line per presented frame goes to this file (VORTIMANCE_FRAME_LOG;
    // empty: no log).
    std::string frameLog;
};

// The switches the environment sets. Only a program's main calls this.
inline DebugSwitches readDebugSwitches(void) {
    auto is = [](const char* name, const char* value) {
        const char* v = std::getenv(name);
        return v && std::strcmp(v, value) == 0 ? 1 : 0;
    };
    DebugSwitches s{};
    const char* verbose = std::getenv("VORTIMANCE_SOUND_VERBOSE");
    s.soundVerbose = verbose && *verbose && std::strcmp(verbose, "0") != 0 ? 1 : 0;
    s.textureNarrow = std::getenv("VORTIMANCE_TEXTURE_NARROW") ? 1 : 0;
    s.consoleDialogs = is("VORTIMANCE_DIALOGS", "console");
    s.stateCacheOff = is("VORTIMANCE_GFX_STATE_CACHE", "0");
    s.literalOrder = is("VORTIMANCE_LITERAL_ORDER", "1");
    if (const char* log = std::getenv("VORTIMANCE_FRAME_LOG")) s.frameLog = log;
    return s;
}
