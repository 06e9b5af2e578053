#pragma once
// The render context objects and the playback state that drawing reads.
// Defined here; start-up (the runtime) creates and assigns them once, and
// only the runtime writes the playback state.

#include <cstdint>

struct ID3DXContext;
struct IDirectDraw7;
struct IDirect3D7;
struct IDirect3DDevice7;
struct IDirect3DVertexBuffer7;
struct IDirectDrawSurface7;
struct Scene;

extern ID3DXContext* d3dxContext;
extern IDirectDraw7* directDraw;
extern IDirect3D7* direct3D;
extern IDirect3DDevice7* d3dDevice;
// 50000 MeshVertex entries (FVF 0x212) and 192 sky vertices (FVF 0x1E2),
// both in system memory.
extern IDirect3DVertexBuffer7* meshVertexBuffer;
extern IDirect3DVertexBuffer7* skyVertexBuffer;

constexpr int meshVertexBufferSize = 50000;
constexpr int skyVertexBufferSize = 192;

constexpr int timelineSceneCount = 6;

// Playback state of the show.
struct Timeline {
    Scene* scenes[timelineSceneCount];  // in play order
    Scene* currentScene;
    std::uint32_t sceneStartTick;  // tick at which frame 0 of currentScene began
    std::int32_t previousFrame;    // frame of the previous main-loop pass
    std::int32_t fadeFrames;       // half-length of the current overlay pulse, frames
    std::uint32_t fadeStartTick;   // tick at which the current overlay pulse began
};

// The one instance.
extern Timeline timeline;

// The frame's last drawing step (drawOverlay during playback), or null.
typedef void (*OverlayHook)(void);
extern OverlayHook overlayHook;

// The texture of "logo.jpg".
extern IDirectDrawSurface7* logoTexture;
