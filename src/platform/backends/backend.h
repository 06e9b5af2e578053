// Inside the platform layer only: what the device asks of the GPU. The device
// keeps every Direct3D state itself, transforms and lights on the CPU and
// hands a back end only targets, packed states, textures and transformed
// vertices. Implementations: the GL one (desktop GL 3.3 core through EGL or
// SDL, gl_backend.cpp), the browser's WebGL 2 one (backends/webgl_backend.cpp)
// and the null one of recording contexts (null_backend.cpp). Nothing here is
// any back end's own: textures' copies (BackendTexture) and targets
// (BackendTarget) are records each back end defines for itself.
#pragma once

#include <string>
#include <vector>

#include "platform/device/core.h"

struct BackendDevice {
    std::string description;  // "llvmpipe (LLVM 15.0.6, 256 bits), OpenGL 4.5 Mesa 22.3.6"
    int software;             // a software rasteriser standing in for a GPU
};

// What createTarget is asked for: core's targetW x targetH (with samples > 1
// multisampled, resolved before read-back and present), presented into
// window (null: offscreen).
struct TargetRequest {
    HWND window;
    int fullScreen;
    int software;      // ask for the software rasteriser
    int samples;       // per pixel (1: none); fewer if the driver offers fewer
    int followWindow;  // window: the target takes the window's drawable size
};

struct Backend {
    const char* name;
    // The devices this back end offers in a mode.
    void (*enumerate)(ContextMode mode, std::vector<BackendDevice>* out);
    // Makes core->target (colour and depth of core's target size, cleared to
    // black and depth 1); negative result codes on failure, core->target null.
    HRESULT (*createTarget)(DeviceCore* core, const TargetRequest& request);
    void (*destroyTarget)(DeviceCore* core);
    // Makes the back end's copy of a texture current for core's target (if it
    // has none or a level changed).
    void (*uploadTexture)(DeviceCore* core, TextureData* texture);
    // Frees the copy of a texture that core's target holds.
    void (*releaseTexture)(DeviceCore* core, TextureData* texture);
    // Sets what differs from the state last applied (everything, with the
    // state cache off); textures are uploaded already.
    void (*applyState)(DeviceCore* core, const PackedState& state);
    // Draws core->tl (Direct3D clip space) as a primitive list, indexed or not.
    void (*draw)(DeviceCore* core, D3DPRIMITIVETYPE type, const WORD* indices, int indexCount);
    // D3DCLEAR_* bits with core's clear colour and depth; depth writes are on
    // for a depth clear whatever the last state said.
    void (*clear)(DeviceCore* core, DWORD flags);
    // The target as RGB bytes, rows top first: the byte count, or -1.
    int (*readPixels)(DeviceCore* core, unsigned char* out, int capacity);
    // Shows the target (window: scaled to fit, 4:3 kept) or sends the frame's
    // commands on (offscreen); negative if the window is gone.
    HRESULT (*present)(DeviceCore* core);
    // Gives core a target of a new size (layoutTarget's rule), black; 1 or 0.
    int (*resizeTarget)(DeviceCore* core, int width, int height);
    // on: draws and clears go to a small scratch target of the target's
    // formats and samples until called with 0; 1, or 0 where the back end has
    // nothing to prepare (null: the same).
    int (*rehearse)(DeviceCore* core, int on);
    // 1: present calls core->presentOverlay itself, where its draws cost
    // least; 0: UpdateFrame calls it before present, into the target.
    int drawsOverPresent;
};

const Backend* desktopGLBackend();  // gl_backend.cpp
const Backend* webGLBackend();      // backends/webgl_backend.cpp
const Backend* nullBackend();       // null_backend.cpp

// Which back end a context of each mode gets (backend_table.cpp): the one
// place that chooses, read when a context is made and when devices are
// enumerated; null for a value that is no mode (such a context is refused,
// never quietly made on another back end). pixels: its targets read back as
// pictures.
struct BackendChoice {
    ContextMode mode;
    const Backend* (*backend)();
    int pixels;
};
const Backend* backendFor(ContextMode mode);
// A context of an offscreen or recording mode on its back end, whatever mode
// D3DXCreateContext would use now (the tests run their tables on each).
HRESULT createContextInMode(ContextMode mode, DWORD width, DWORD height, ID3DXContext** context);
int backendChoiceCount();
const BackendChoice* backendChoiceAt(int index);

// What the last draw of a context on the null back end asked it to apply
// (null: no draw yet, or another back end): the tests' view of the state a
// draw needs where nothing is drawn.
const PackedState* nullBackendLastState(const DeviceCore* core);
int nullBackendDrawCount(const DeviceCore* core);
