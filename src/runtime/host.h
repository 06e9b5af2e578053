// How a program hosts the show: it fills one description (where frames go,
// the clock, the sound, the archive) and hands it to openShow (show.h), then
// runs the show's steps in a loop of its own; or hands it to runShow, which
// runs the demo's own loop. The description's only hooks are the display's
// two (the clock GetTickCount reads, and a call at every present), for a host
// that watches the demo's own loop run. The demo's entry, demoMain, is
// runShow with the default description: the show as made.
//
//     ShowHost host = defaultShowHost();
//     host.display.mode = CONTEXT_OFFSCREEN;
//     host.display.tick = myClock;  host.display.tickUser = &clock;
//     host.sound.offline = 1;
//     return runShow(host, "");
#pragma once

#include <cstdint>

#include "platform/device/host.h"
#include "platform/sound/sound.h"

// What one pass of the main loop did (showState().pass, advanceShow).
struct PassReport {
    int scenePosition;  // 0..5
    int frame;          // the scene's frame number of this pass
    int composed;       // 1 when composeFrame ran
    int ended;          // 1 on the pass that ends the last scene
};

struct ShowHost {
    DisplayHost display;  // window or offscreen, target, clock, dialogs, the present hook
    SoundHost sound;
    // The archive to mount instead of the demo's own file and "zivi.dat"
    // (null: that rule). Read while the show starts.
    const char* archive;
};

// The show as made: a window, the real clock, sound, the normal archive
// rule, nothing watching.
ShowHost defaultShowHost(void);

// Runs the show from the description in the demo's own loop: the platform
// follows host, then the show starts, plays and ends exactly as demoMain's
// does. commandLine is the
// text after the program's name (two or more characters ask which device).
// Returns the exit code.
int runShow(const ShowHost& host, const char* commandLine);
