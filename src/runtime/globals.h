#pragma once
// The render context objects and the playback state, owned by the runtime:
// start-up creates and assigns them, and only the show's steps (show.h)
// write the playback state. Drawing receives what it needs as arguments.

#include <cstdint>

#include "render/render.h"
#include "scene/show_timing.h"

struct ID3DXContext;
struct Scene;

extern ID3DXContext* d3dxContext;
extern IDirectDraw7* directDraw;
extern IDirect3D7* direct3D;
extern IDirect3DDevice7* d3dDevice;
// meshVertexBufferSize MeshVertex entries and skyVertexBufferSize sky
// vertices (render/target.h), both in system memory.
extern IDirect3DVertexBuffer7* meshVertexBuffer;
extern IDirect3DVertexBuffer7* skyVertexBuffer;

// The objects above as drawing takes them.
RenderTarget renderTarget(void);

// Playback state of the show.
struct Timeline {
    Scene* scenes[sceneCount];  // in play order
    Scene* currentScene;
    std::uint32_t sceneStartTick;  // tick at which frame 0 of currentScene began
    std::int32_t previousFrame;    // frame of the previous main-loop pass
    std::int32_t fadeFrames;       // half-length of the current overlay pulse, frames
    std::uint32_t fadeStartTick;   // tick at which the current overlay pulse began
};

// The one instance.
extern Timeline timeline;

// The frame's last drawing step (drawOverlay of the timeline's pulse during
// playback), or null.
extern OverlayHook overlayHook;

// The texture of "logo.jpg".
extern IDirectDrawSurface7* logoTexture;

// The overlay's pulse as the timeline holds it, and its level at tick now.
OverlayPulse timelinePulse(const Timeline& state);
std::int32_t overlayLevel(std::uint32_t now, const Timeline& state);

// The hook that playback installs: the pulse of the timeline given as user
// (null: the one instance) at the tick now (GetTickCount).
void drawTimelineOverlay(const RenderTarget& target, void* user);

// Rehearses state's current scene now if it is still pending: before a frame
// of it is composed (drawTimelinePass does it itself).
void rehearseBeforeComposing(const Timeline& state);
// A pass's logo pulse into its frame: drawOverlayAt with logoTexture and
// state's pulse at tick.
void drawTimelineOverlayAt(const RenderTarget& target, const Timeline& state, std::uint32_t tick);

// A pass of the main loop drawn from state: its scene at frame, with the logo
// of state's pulse at tick. smooth 0: the keys of frame (composeFrame's
// picture of that pass). smooth 1: the moment momentMs (0 or more) after
// tick, the nodes posed between the keys of frame and frame + 1 and the logo
// at that moment too; at momentMs 0 on a key's own tick, the same picture.
// pulse 0: without the logo pulse (a host lays it over the picture itself).
void drawTimelinePass(const RenderTarget& target, const Timeline& state, std::int32_t frame,
                      std::uint32_t tick, int smooth, double momentMs, int pulse = 1);

// How far past key frame the moment tick + momentMs lies in state's scene, as
// a fraction of a frame in [0, 1).
float timelineFraction(const Timeline& state, std::int32_t frame, std::uint32_t tick,
                       double momentMs);
