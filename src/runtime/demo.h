// The demo's entry point, its start-up, the main loop with the scene timeline,
// and the render context it draws into.
#pragma once

#include <cstdint>

#include "platform/window/win32.h"
#include "runtime/host.h"
#include "scene/show_timing.h"

struct Scene;

// The octree leaf limit every scene is loaded with.
constexpr int sceneLeafFaceLimit = 50;

// The graphical entry: instance, previous instance (unused), the command line
// without the program's own name, the show command. Returns the exit code.
// It is runShow (runtime/host.h) with the default description.
int demoMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);
LRESULT windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Loads every scene, the logo and the sky into the timeline. 1, or 0 after a
// scene that could not be loaded was named in a message box (start-up then
// ends with exit code 1).
int loadContent(void);
// 0 on success, 1 on failure (no device chosen, or no context could be made).
int createRenderContext(int interactive, HWND window);
// 1 when the last createRenderContext failed because the user declined every
// device (not a failure of the display).
int renderDeviceDeclined(void);

// --- For hosts and tests -------------------------------------------------------

// One pass of the main loop over the timeline: the current scene's frame from
// the tick count, the fade trigger, and the switch to the next scene when the
// frame reaches its end (frame 0 then; *ended set after the last scene).
// Returns the frame to compose (0: none). The main loop runs it on the real
// timeline with GetTickCount; a player rebuilds a state for any show time by
// running it on a copy with the ticks that time's passes would read.
struct Timeline;
typedef DWORD (*TickReader)(void* user);
std::int32_t advanceTimeline(Timeline* state, TickReader readTick, void* user, int* ended);
// The same rule with every reading of the clock giving tick.
std::int32_t advanceTimelineTo(Timeline* state, std::uint32_t tick, int* ended);
// The play-order position of the state's current scene.
int timelineScenePosition(const Timeline* state);

// The demo's window (null before it is made, or where none could be made).
HWND demoWindow(void);

// The song handle of the run (null before it is loaded).
struct FMUSIC_MODULE;
FMUSIC_MODULE* demoSong(void);

// The scenes whose first frame the driver has still to be prepared for
// (bit i: scene i in play order; see rehearseInTurn).
std::uint32_t demoPendingRehearsals(void);
