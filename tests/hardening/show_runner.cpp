// Plays the first second of the show from the archive given, the way the
// capture tool's --to 1 does, on a recording device with a virtual clock
// that moves 40 ms at every present: for the damaged-archive sweep where the
// capture tool is not built. Exit codes are the show's own.
#include <cstdio>
#include <cstdlib>

#include "platform/gfx/offscreen.h"
#include "platform/gfx/win32.h"
#include "platform/sound/sound.h"
#include "runtime/demo.h"

namespace {

DWORD virtualNow = 1000000;
DWORD playbackStart = 0;
int playing = 0;

DWORD virtualTick() { return virtualNow; }
void onPresent(void*) { virtualNow += framePeriodMs; }

void onPlayback(int event, DWORD tick, void*) {
    if (event == PLAYBACK_STARTED) {
        playing = 1;
        playbackStart = tick;
    }
}

void onPass(const PassReport*, void*) {
    if (playing && virtualNow - playbackStart >= 1000u) {
        std::fflush(nullptr);
        std::_Exit(0);  // one second of show played
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ARCHIVE\n", argv[0]);
        return 2;
    }
    setContextMode(CONTEXT_RECORDING);
    setConsoleDialogs(1);
    FSOUND_SetOutputOffline(1);
    setDataArchive(argv[1]);
    setTickSource(virtualTick);
    setPresentHook(onPresent, nullptr);
    setPassObserver(onPass, nullptr);
    setPlaybackObserver(onPlayback, nullptr);
    char commandLine[] = "";
    return demoMain(nullptr, nullptr, commandLine, SW_SHOWDEFAULT);
}
