// The show as steps that a program calls from a loop of its own. The demo's
// entry (demoMain) is the show's literal main loop written from them; the
// player, the capture tool and the page write their own loops from the same
// steps, with their own input, actions and layers between them:
//
//     if (!openShow(host, "") || !startPlayback()) return showState().exitCode;
//     for (int ended = 0; !ended;) {
//         const PassReport pass = advanceShow(tick);   // the timeline rule at tick
//         ended = pass.ended;
//         if (pass.frame != 0) composeShowAt(tick, momentMs, 1);
//         ... the host's own layers ...
//         presentShow();
//         ... the host's input ...
//     }
//     beginFadeOut(tick);
//     while (fadeOutAt(tick)) ...;
//     return closeShow();
//
// Ownership: the runtime's state is the shared named globals (timeline,
// overlayHook, logoTexture, the render objects; runtime/globals.h) and the
// one ShowState record below. Only the steps in this header (and the loaders
// they call) write either; hosts read them, and change them only by calling
// a step. Everything runs on the thread that opened the show.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/window/win32.h"
#include "render/render.h"
#include "runtime/demo.h"
#include "runtime/globals.h"
#include "runtime/host.h"

struct FMUSIC_MODULE;

// Where a show is between openShow and closeShow.
enum ShowPhase : int {
    SHOW_CLOSED = 0,   // nothing open (before openShow, after closeShow or a failed open)
    SHOW_OPEN = 1,     // started up and loaded; playback not begun
    SHOW_PLAYING = 2,  // the main loop's passes
    SHOW_FADING = 3,   // the music's final fade
    SHOW_ENDED = 4,    // the fade is over, or a message ended the loop
};

// The run's own state beside the shared named globals.
struct ShowState {
    ShowPhase phase;
    // 0 after a normal end; otherwise the exit code the step that failed or
    // ended the show gives (a failed start-up, WM_QUIT's wParam).
    int exitCode;
    ShowHost host;
    HINSTANCE instance;
    HWND window;
    FMUSIC_MODULE* song;
    // The timeline as playback began: reaching a show time replays from it.
    Timeline playbackStart;
    // The last pass advanceShow ran.
    PassReport pass;
    // The scenes whose first frame the driver has still to be prepared for.
    RehearsalSchedule rehearsals;
    // The final fade: its start tick; the volume it set last.
    std::uint32_t fadeStartTick;
    // The archive mounted, and every mount tried (the show's own messages name
    // no file; these go to standard error beside them).
    char mountedArchive[1024];
    char mountAttempts[2 * 1024 + 256];
    // Frame-time log (VORTIMANCE_FRAME_LOG): one line a present of a pass.
    std::FILE* frameLog;
    double lastPresentMs;
};

// The one show of the process, as the steps leave it.
const ShowState& showState(void);

// --- Opening and closing -------------------------------------------------------

// The platform follows host, then the show starts up as the demo does: the
// sound library's version, the archive, the sound library and the song, the
// graphics library, the window and the render context, then every scene,
// picture and the sky; the opening scene is rehearsed. commandLine is the
// text after the program's name (two or more characters ask which device).
// 1: open (SHOW_OPEN). 0: not; showState().exitCode is the process's code
// (1 after a failure the show reports with a message, 0 where it ends
// quietly) and nothing is left open.
int openShow(const ShowHost& host, const char* commandLine);
// openShow with the instance and show command of a graphical entry.
int openShowFrom(const ShowHost& host, HINSTANCE instance, const char* commandLine,
                 int showCommand);
// The music starts and the timeline is set for playback (SHOW_PLAYING), both
// its ticks read from GetTickCount. 1, or 0 (the song did not start: its box
// was shown, exitCode 1).
int startPlayback(void);
// The show's own end after the fade: the song freed and the sound library
// closed; the render context stays, as the show leaves it. Returns exitCode.
int endShow(void);
// Whatever is still open is released (the song, the sound library, the
// render objects, the window, the archives) and the state is as before
// openShow, so a process can open a show again. Returns showState().exitCode
// as it was.
int closeShow(void);

// --- One pass ------------------------------------------------------------------

// The timeline rule (advanceTimeline) on the show's timeline at this tick:
// the frame to compose (0: none), the fade trigger, the switch to the next
// scene. ended is 1 on the pass that ends the last scene.
PassReport advanceShow(std::uint32_t tick);
// The same, reading the tick through readTick as often as the rule asks
// (the demo's own loop reads GetTickCount there).
PassReport advanceShowWith(TickReader readTick, void* user);
// The demo's own drawing of the pass just advanced: the current scene at its
// frame through composeFrame and overlayHook (whose pulse reads GetTickCount).
void composeShow(void);
// A host's drawing of the pass just advanced, its pulse's level at tick:
// momentMs < 0 the frame's keys; 0 or more the moment that many ms past
// tick (the nodes posed between keys). pulse 0 leaves the logo pulse out
// (the host lays it itself, drawTimelineOverlayAt).
void composeShowAt(std::uint32_t tick, double momentMs, int pulse);
// The picture presented (UpdateFrame), the frame log written, and, one pass
// gone by, a scene's turn of rehearsal taken when it has come.
void presentShow(void);
// The picture presented again with nothing else (a held picture).
void presentShowPicture(void);
// At most one message of the show's window, as the demo takes it: Escape and
// F12 ask the window to close, other keys are swallowed, the rest goes to the
// default handling. -1 to go on, or the exit code a WM_DESTROY or WM_QUIT
// ends the loop with (the render objects are then released).
int takeShowMessage(void);

// --- The end -------------------------------------------------------------------

// The final fade begins at tick (SHOW_FADING).
void beginFadeOut(std::uint32_t tick);
// The fade at tick: the volume it has there, 1 while the fade lasts; 0 once
// it is over (SHOW_ENDED). The demo calls it with GetTickCount, busy.
int fadeOutAt(std::uint32_t tick);

// --- Reaching a show time ------------------------------------------------------

// A composed pass with the state it drew from, to draw it again.
struct ComposedPass {
    int valid;
    Timeline state;
    std::uint32_t tick;
    std::int32_t frame;
    double moment;  // smooth motion: ms past tick; < 0: the keys
};
// Draws a composed pass again as it was drawn, its logo pulse in the frame.
void drawComposedPass(const ComposedPass& pass);

// Passes run without being drawn (a seek, a capture's passes before its
// first frame, a player catching up): the device keeps what a drawn run
// leaves for later frames as long as the last composed pass of every scene
// passed on the way is drawn (its lights last into the next scene). last is
// the last pass that would have composed: the picture a run would show.
struct UndrawnPasses {
    ComposedPass last;
    int lastScene;  // its play-order position
};
// Begins from the pass whose picture shows now (invalid: none).
UndrawnPasses beginUndrawnPasses(const ComposedPass& shown);
// advanceShow at tick without drawing (the pass is reported not composed),
// drawing only what the state that follows needs (see above); moment is kept
// with a pass that would compose.
PassReport advanceUndrawn(UndrawnPasses* passes, std::uint32_t tick, double moment);
// The show's state at the pass at tick target, as a run from the start of
// playback leaves it: the device's states reset, the timeline rebuilt from
// playbackStart by one pass every 40 ms from the start tick up to and
// including target. The picture is not drawn; *last is the composed pass it
// would show (drawComposedPass). Returns the pass at target.
PassReport reachShowTick(std::uint32_t target, ComposedPass* last);

// --- For hosts that edit the show while it plays --------------------------------

// Mounts the archive at path in place of every mounted one and loads its
// scenes, logo, sky and song as start-up does; on success frees the old
// ones, puts the new scenes into the timeline (the current scene by its
// play-order position; the timing is the host's to set) and into
// playbackStart, and starts the new song at its beginning. 1, or 0 with the
// reason in why and the content playing before left as it was.
int reloadContent(const char* path, char* why, int whySize);
