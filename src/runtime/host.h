// How a program hosts the show: it fills one description (where frames go,
// the clock, the sound, the archive, and the hooks that watch the run, each
// with a user pointer) and hands it to runShow once. The demo's own entry,
// demoMain, is runShow with the default description: the show as made.
//
//     ShowHost host = defaultShowHost();
//     host.display.mode = CONTEXT_OFFSCREEN;
//     host.display.tick = myClock;  host.display.tickUser = &clock;
//     host.sound.offline = 1;
//     host.pass = onPass;           host.passUser = &session;
//     return runShow(host, "");
#pragma once

#include <cstdint>

#include "platform/device/host.h"
#include "platform/sound/sound.h"

// What one pass of the main loop did; reported just before it presents.
struct PassReport {
    int scenePosition;  // 0..5
    int frame;          // the scene's frame number of this pass
    int composed;       // 1 when composeFrame ran
};
typedef void (*PassObserver)(const PassReport* report, void* user);

// Called once when playback starts (right after the music starts), once when
// the final fade begins and once when it has ended, with the tick count of
// that moment.
enum : int { PLAYBACK_STARTED = 0, PLAYBACK_FADE_STARTED = 1, PLAYBACK_ENDED = 2 };
typedef void (*PlaybackObserver)(int event, DWORD tick, void* user);

// Smooth motion: how many milliseconds after the tick a pass read its
// picture's moment lies (0 or more). The picture shows the nodes and the logo
// at that moment, between the keys of the pass's frame and the next; the
// timeline moves on the ticks as ever.
typedef double (*MomentSource)(void* user);

// Whether a pass that would compose draws (1) or leaves the picture and the
// device as they are (0): for a host that gets to a later time fast and draws
// itself what the state that follows needs.
typedef int (*DrawFilter)(const PassReport* report, void* user);

struct RenderTarget;
struct Timeline;
// Draws a pass's logo pulse, state's at tick, where the host wants it
// instead of into the frame (the player lays it over the presented picture);
// drawTimelineOverlayAt draws it into the frame.
typedef void (*PulseDrawer)(const RenderTarget& target, const Timeline& state, std::uint32_t tick,
                            void* user);

struct ShowHost {
    DisplayHost display;  // window or offscreen, target, clock, dialogs, present and key hooks
    SoundHost sound;
    // The archive to mount instead of the demo's own file and "zivi.dat"
    // (null: that rule). Read while the show starts.
    const char* archive;
    PassObserver pass;
    void* passUser;
    PlaybackObserver playback;
    void* playbackUser;
    // null: every picture shows its frame's keys (the show as made).
    MomentSource moment;
    void* momentUser;
    // null: every pass that composes draws.
    DrawFilter drawFilter;
    void* drawFilterUser;
    // null: every pass draws its logo pulse into its frame (the show as made).
    PulseDrawer pulse;
    void* pulseUser;
};

// The show as made: a window, the real clock, sound, the normal archive
// rule, nothing watching.
ShowHost defaultShowHost(void);

// Runs the show from the description: the platform follows host, then the
// show starts, plays and ends exactly as demoMain's does. commandLine is the
// text after the program's name (two or more characters ask which device).
// Returns the exit code.
int runShow(const ShowHost& host, const char* commandLine);
