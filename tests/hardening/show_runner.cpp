// Plays the first second of the show from the archive given, the way the
// capture tool's --to 1 does, on a recording device with a virtual clock
// that moves 40 ms at every present: for the damaged-archive sweep where the
// capture tool is not built. Exit codes are the show's own.
#include <cstdio>
#include <cstdlib>

#include "platform/device/controls.h"
#include "platform/window/win32.h"
#include "platform/sound/sound.h"
#include "runtime/demo.h"

namespace {

DWORD virtualNow = 1000000;
DWORD playbackStart = 0;
int playing = 0;

DWORD virtualTick(void*) { return virtualNow; }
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
    ShowHost host = defaultShowHost();
    host.display.mode = CONTEXT_RECORDING;
    host.display.consoleDialogs = 1;
    host.display.tick = virtualTick;
    host.display.present = onPresent;
    host.sound.offline = 1;
    host.archive = argv[1];
    host.pass = onPass;
    host.playback = onPlayback;
    return runShow(host, "");
}
