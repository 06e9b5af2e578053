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
void loadContent(void);
// For a host that edits the show while it plays: mounts the archive at path
// in place of every mounted one and loads its scenes, logo, sky and song as
// start-up does; on success frees the old ones, puts the new scenes into the
// timeline (the current scene by its play-order position; the timing is the
// host's to set), and starts the new song at its beginning. 1, or 0 with the
// reason in why and the content playing before left as it was.
int reloadContent(const char* path, char* why, int whySize);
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
