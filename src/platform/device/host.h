// What a program that hosts the show asks of the window and display layer,
// as one record handed over once before anything is made: where frames go
// and at what size, the clock GetTickCount reads, how messages are shown,
// and the hook that sees presents. The fields are independent, so
// their order means nothing; a default record gives the show as made.
#pragma once

#include "platform/debug_switches.h"
#include "platform/device/controls.h"
#include "platform/window/win32.h"

struct DisplayHost {
    ContextMode mode;  // CONTEXT_WINDOW: a real window on the display
    // Back-buffer scale K (1..4): the target is K*width x K*height and every
    // screen-space coordinate is scaled with it. Ignored for a target size.
    int backBufferScale;
    // The real target: 0 x 0 the scale rule above; -1 x -1 a window
    // context's target follows its window's drawable size (offscreen: the
    // scale rule); otherwise that size (1..8192) with the 4:3 picture centred
    // between black bars.
    int targetWidth, targetHeight;
    int samples;  // per pixel: 1 (none), 2, 4 or 8; fewer where the driver offers fewer
    PresentScaling presentScaling;  // how a window present fits the picture
    // The window CreateWindowExA makes: this size inside its frame (0 x 0:
    // the size asked for), resizable or not; stayWindowed keeps it a window
    // where full screen is asked for.
    int windowWidth, windowHeight;
    int windowResizable;
    int stayWindowed;
    // 1: message boxes are "CAPTION: TEXT" lines on standard error (and a
    // yes/no answer is read from standard input). 0: dialogs where there is
    // a display (the consoleDialogs debug switch asks for the lines too).
    int consoleDialogs;
    // The clock behind GetTickCount (null: the monotonic clock).
    TickSource tick;
    void* tickUser;
    // Called at the start of every UpdateFrame of any context.
    PresentHook present;
    void* presentUser;
};

// The show as made: a window, 640 x 480, no anti-aliasing, the real clock.
DisplayHost defaultDisplayHost(void);

// Contexts, windows, the clock and the message boxes of this process follow
// host from here on. A program that hosts the show hands its description to
// the show's entry, which calls this once before anything is made.
void useDisplayHost(const DisplayHost& host);
// The description in force.
const DisplayHost& displayHost(void);

// The debug switches this layer follows from here on: console dialogs, the
// state cache (for contexts created after it) and the texture filter's
// narrow kernels. A program's main hands them over once; the default record
// until then. useDisplayHost leaves them as they are.
void useGfxDebugSwitches(const DebugSwitches& switches);
const DebugSwitches& gfxDebugSwitches(void);
