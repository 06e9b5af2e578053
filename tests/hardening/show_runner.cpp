// Plays the first second of the show from the archive given, the way the
// capture tool's --to 1 does, on a recording device with a virtual clock
// that moves 40 ms at every present: for the damaged-archive sweep where the
// capture tool is not built. The demo's own loop runs it; a second in, a
// WM_QUIT ends it. Exit codes are the show's own.
#include <cstdio>

#include "platform/device/controls.h"
#include "platform/window/win32.h"
#include "platform/sound/sound.h"
#include "runtime/demo.h"
#include "runtime/show.h"

namespace {

DWORD virtualNow = 1000000;
int quitPosted = 0;

DWORD virtualTick(void*) { return virtualNow; }

void onPresent(void*) {
    const ShowState& show = showState();
    if (show.phase == SHOW_PLAYING && !quitPosted &&
        virtualNow - show.playbackStart.sceneStartTick >= 1000u) {
        quitPosted = 1;  // one second of show played
        PostMessageA(show.window, WM_QUIT, 0, 0);
    }
    virtualNow += framePeriodMs;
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
    const int code = runShow(host, "");
    closeShow();
    return code;
}
