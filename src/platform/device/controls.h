// What a host controls of the D3DX-style context beyond what the demo asks
// of it: the context modes (window, without a display, without any GPU),
// read-back of the finished frame, the target's size and samples, how a
// window present scales, the present hook and overlay, and a device reset.
// The tests' view of the device (its call log) is in call_log.h.
#pragma once

#include "platform/device/d3dx.h"

// What D3DXCreateContext(Ex) makes (the host description's mode, host.h).
enum ContextMode : int32_t {
    CONTEXT_WINDOW = 0,     // SDL window + OpenGL; needs a display
    CONTEXT_OFFSCREEN = 1,  // EGL surfaceless (Mesa) into a framebuffer object
    CONTEXT_RECORDING = 2,  // no GL at all: state, transform/lighting and the log
    CONTEXT_MODE_COUNT      // not a mode: how many there are (the back-end table's size)
};

// Creates an offscreen context directly (ignores the mode). Negative on failure.
HRESULT createOffscreenContext(DWORD width, DWORD height, ID3DXContext** context);

// Size in pixels of the context's real target.
int contextTargetSize(ID3DXContext* context, int* width, int* height);
// The finished frame as RGB bytes, rows top first, target size. Returns the
// byte count written, or -1 (no GL target, or capacity too small).
int readFrameRGB(ID3DXContext* context, unsigned char* out, int capacity);

// --- Targets of any size and multisampling -------------------------------------
// (the size and samples a context gets are the host description's, host.h)

// Samples per pixel of the context's target: what was asked, or 1 where the
// driver offers fewer.
int contextTargetSamples(ID3DXContext* context);
// The most samples the context's driver offers (1 when it offers none).
int contextMaxSamples(ID3DXContext* context);
// Where the 4:3 picture lies in the context's target, in pixels from the top left.
int contextPictureRect(ID3DXContext* context, int* x, int* y, int* width, int* height);
// Gives the context a target of a new size (same rule, same samples; the
// picture is black until drawn again; textures stay). 1, or 0.
int resizeContextTarget(ID3DXContext* context, int width, int height);
// Gives the context's target another number of samples per pixel (1, 2, 4 or
// 8; more than the driver offers: the most it offers), same size and rule;
// the picture is black until drawn again. 1, or 0 (the old target kept).
int setContextTargetSamples(ID3DXContext* context, int samples);

// How a window present fits the picture into the window, 4:3 kept: scaled
// with linear or nearest filtering, or by the largest whole multiple that fits
// (nearest; linear fitting where not even 1 fits): the host description's.
enum PresentScaling : int { PRESENT_LINEAR = 0, PRESENT_NEAREST = 1, PRESENT_INTEGER = 2 };

// Puts the device's render and stage states, transforms, lights, material
// and textures back to those of a new device (a player's seek rebuilds the
// state as a run would have left it).
void resetDeviceState(IDirect3DDevice7* device);

// The host's present hook (host.h): called at the start of every UpdateFrame.
typedef void (*PresentHook)(void* user);

// A host's own layer over the presented picture (the player's logo pulse):
// called at every UpdateFrame after the present hook; the device's draws
// inside it (between BeginScene and EndScene, depth test off) show over the
// picture. overWindow 1: the window shows the picture at its own size and
// the draws go into the window's single-sampled buffer after the resolve, for
// this present only (read-back of the target never sees them, and a
// multisampled target does not pay for every sample they cover). 0: they go
// into the target just before it is presented, and stay there as any draw
// does. null: none.
typedef void (*PresentOverlay)(int overWindow, void* user);
void setContextPresentOverlay(ID3DXContext* context, PresentOverlay overlay, void* user);
