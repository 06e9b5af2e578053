// Inside the platform layer only: the shared state behind one render context
// (its device, Direct3D and DirectDraw objects) and the texture records.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <vector>

#include "platform/gfx/offscreen.h"

struct TextureLevel {
    int width, height;
    int loaded;
    std::vector<unsigned char> texels;  // 3 bytes RGB (24-bit) or one 5-6-5 word
};

struct TextureData {
    D3DX_SURFACEFORMAT format;  // D3DX_SF_R8G8B8 or D3DX_SF_R5G6B5
    std::vector<TextureLevel> levels;
    int serial;          // names the texture in the call log ("tex#3")
    GLuint glName;       // 0 until first drawn
    unsigned glContext;  // generation of the context that owns glName
    int glDirty;         // a level changed since the upload
};

// What the fragment program depends on: the active stages and their ops.
struct StageKey {
    uint8_t stages;    // 0..2 stages that run
    uint8_t op[2][6];  // colorop, colorarg1, colorarg2, alphaop, alphaarg1, alphaarg2
    bool operator==(const StageKey& o) const;
};

struct Program {
    StageKey key;
    GLuint name;
    GLint tfactor;
};

struct LightSlot {
    D3DLIGHT7 light;
    int set;
    int enabled;
};

struct GLVertex {
    float x, y, z, w;
    uint8_t rgba[4];
    float u0, v0, u1, v1;
};

struct DeviceCore {
    int refs;
    ContextMode mode;
    unsigned generation;  // GL context generation (0: no GL)

    // Objects handed out.
    ID3DXContext context;
    IDirect3DDevice7 device;
    IDirect3D7 d3d;
    IDirectDraw7 dd;

    // Targets.
    int width, height;  // back buffer as the demo sees it
    int scale;          // K
    int targetW, targetH;
    HWND window;
    SDL_Window* sdlWindow;
    SDL_GLContext sdlGL;
    EGLDisplay eglDisplay;
    EGLContext eglContext;
    GLuint fbo, colorRb, depthRb;
    GLuint vao, vbo;
    GLuint samplers[2];
    D3DCOLOR clearColor;
    float clearDepth;

    // Direct3D state.
    DWORD rs[256];
    DWORD tss[2][32];
    D3DMATRIX world, view, proj;
    std::vector<LightSlot> lights;
    D3DMATERIAL7 material;
    IDirectDrawSurface7* textures[2];
    int inScene;

    // GL state as last applied (-1: unknown).
    int glBlend, glSrc, glDst, glDepthTest, glDepthFunc, glDepthWrite, glCull;
    GLuint glProgram;
    GLuint glTex[2];
    int glSampler[2][3];  // min, mag, levels-present flag key
    DWORD glTFactor;
    std::vector<Program> programs;

    // Per-draw scratch, kept to avoid allocations.
    std::vector<TransformedVertex> tl;
    std::vector<unsigned char> staging;

    // Call log.
    int logging;
    std::vector<DeviceCall> log;
};

DeviceCore* newDeviceCore(ContextMode mode, int width, int height, int scale);
void deleteDeviceCore(DeviceCore* core);
// GL objects of the device (program cache, VAO, VBO, samplers, FBO); 1/0.
int initDeviceGL(DeviceCore* core);
void releaseDeviceGL(DeviceCore* core);
void logCall(DeviceCore* core, const char* name, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
// Makes the GL name of a texture current for this context's generation.
GLuint textureForGL(DeviceCore* core, IDirectDrawSurface7* texture);
unsigned nextGLGeneration();
// Makes the context's GL context current (with its target bound) if it is not.
void makeCurrentGL(DeviceCore* core);
int textureSerialOf(IDirectDrawSurface7* texture);
// Frees a texture's GL name in the context that made it, if that still lives.
void releaseTextureGL(TextureData* data);
