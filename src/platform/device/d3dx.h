// The D3DX-shaped utility layer: the render context, textures and the matrix
// and vector math the demo uses. Our own definitions over the device of d3d7.h.
#pragma once

#include "platform/device/d3d7.h"

enum : HRESULT {
    D3DXERR_NOMEMORY = (HRESULT)0x80042000,
    D3DXERR_NULLPOINTER = (HRESULT)0x80042001,
    D3DXERR_INVALIDD3DXDEVICEINDEX = (HRESULT)0x80042002,
    D3DXERR_NODIRECTDRAWAVAILABLE = (HRESULT)0x80042003,
    D3DXERR_NODIRECT3DAVAILABLE = (HRESULT)0x80042004,
    D3DXERR_NODIRECT3DDEVICEAVAILABLE = (HRESULT)0x80042005,
    D3DXERR_INVALIDPARAMETER = (HRESULT)0x80042009,
    D3DXERR_CAPSNOTSUPPORTED = (HRESULT)0x8004200E,
    D3DXERR_INVALIDMIPLEVEL = (HRESULT)0x80042010,
    D3DXERR_STARTUPFAILED = (HRESULT)0x8004201D,
};

#define D3DX_DEFAULT ((DWORD)-1)
// Device handle asking for the hardware-rasterising level instead of an index.
#define D3DX_HWLEVEL_RASTER ((DWORD)-5)

enum : DWORD { D3DX_CONTEXT_FULLSCREEN = 0x1 };
enum : DWORD { D3DCLEAR_TARGET = 0x1, D3DCLEAR_ZBUFFER = 0x2 };

// --- Library and devices -------------------------------------------------------
HRESULT D3DXInitialize(void);
HRESULT D3DXUninitialize(void);
DWORD D3DXGetDeviceCount(void);

// 320 bytes; driverDesc names the OpenGL renderer and its driver version.
struct D3DX_DEVICEDESC {
    DWORD deviceIndex;
    DWORD hwLevel;
    BYTE ddGuid[16];
    BYTE d3dDeviceGuid[16];
    DWORD ddDeviceID;
    char driverDesc[256];
    BOOL onPrimary;
    DWORD reserved[4];
};
static_assert(sizeof(D3DX_DEVICEDESC) == 320, "device description is 320 bytes");
HRESULT D3DXGetDeviceDescription(DWORD deviceIndex, D3DX_DEVICEDESC* desc);

// --- Context -------------------------------------------------------------------
struct ID3DXContext {
    ULONG AddRef();
    ULONG Release();
    // Each adds a reference for the caller.
    IDirectDraw7* GetDD();
    IDirect3D7* GetD3D();
    IDirect3DDevice7* GetD3DDevice();
    // Shows the back buffer (window: scaled to fit, 4:3 kept, waits for the
    // refresh); calls the present hook first.
    HRESULT UpdateFrame(DWORD flags);
    HRESULT Clear(DWORD flags);
    HRESULT SetClearColor(D3DCOLOR color);
    HRESULT SetClearDepth(float z);
    DeviceCore* core;
};

// Full form. deviceIndex: 0..count-1, or D3DX_HWLEVEL_RASTER. Every count
// may be D3DX_DEFAULT.
HRESULT D3DXCreateContextEx(DWORD deviceIndex, DWORD flags, HWND window, HWND focusWindow,
                            DWORD colorBits, DWORD alphaBits, DWORD depthBits, DWORD stencilBits,
                            DWORD backBufferCount, DWORD width, DWORD height, DWORD refreshRate,
                            ID3DXContext** context);
// Short form: everything else at D3DX_DEFAULT.
HRESULT D3DXCreateContext(DWORD deviceIndex, DWORD flags, HWND window, DWORD width, DWORD height,
                          ID3DXContext** context);

// --- Textures --------------------------------------------------------------------
enum D3DX_SURFACEFORMAT : int32_t {
    D3DX_SF_UNKNOWN = 0,
    D3DX_SF_R8G8B8 = 1,    // 24 bits
    D3DX_SF_A8R8G8B8 = 2,  // 32 bits with alpha
    D3DX_SF_X8R8G8B8 = 3,  // 32 bits, top byte unused (0x00RRGGBB words)
    D3DX_SF_R5G6B5 = 4,    // 16 bits
};
enum D3DX_FILTERTYPE : int32_t {
    D3DX_FT_POINT = 1,
    D3DX_FT_LINEAR = 2,
    D3DX_FT_DEFAULT = (int32_t)0xFFFFFFFF,
};

// A mip-mapped texture with levels down to 1 x 1 (numMipMaps 0 or null: the
// whole chain). Any in/out pointer may be null; the device may be null (the
// texels stay on the CPU until a device draws with them).
HRESULT D3DXCreateTexture(IDirect3DDevice7* device, DWORD* flags, DWORD* width, DWORD* height,
                          D3DX_SURFACEFORMAT* format, void* palette, IDirectDrawSurface7** texture,
                          DWORD* numMipMaps);
// Resamples a whole 32-bit picture (destRect in level-0 coordinates gives its
// size; null: the size of level 0) into the whole of one level. srcPitch
// D3DX_DEFAULT: rows packed. A level the texture does not have is a failure.
HRESULT D3DXLoadTextureFromMemory(IDirect3DDevice7* device, IDirectDrawSurface7* texture,
                                  DWORD mipMapLevel, void* memory, void* palette,
                                  D3DX_SURFACEFORMAT srcFormat, DWORD srcPitch,
                                  const RECT* destRect, D3DX_FILTERTYPE filter);

// Inspection (tests, tools): level count, format, a level's size, and a
// level's texels expanded to 0x00RRGGBB words (5-6-5 by bit replication).
// Results 1/0 or a count; readTextureLevel writes w*h words.
int textureLevelCount(IDirectDrawSurface7* texture);
D3DX_SURFACEFORMAT textureFormat(IDirectDrawSurface7* texture);
int textureLevelSize(IDirectDrawSurface7* texture, int level, int* width, int* height);
int textureLevelLoaded(IDirectDrawSurface7* texture, int level);
int readTextureLevel(IDirectDrawSurface7* texture, int level, DWORD* out);

// Rehearsal: between begin and end the device draws into a small scratch
// target of its target's formats, and end puts every state the device had
// at begin back (textures, lights, transforms, material, render and stage
// states). Drawing frames there at loading makes the driver prepare what
// those frames need (programs, its own compiled variants) before the first
// real one, and changes no pixel of the real target. begin returns 1, or 0
// (nothing done, end not needed) where there is nothing to prepare.
int beginDeviceRehearsal(IDirect3DDevice7* device);
void endDeviceRehearsal(IDirect3DDevice7* device);

// --- Math --------------------------------------------------------------------
typedef D3DMATRIX D3DXMATRIX;
struct D3DXVECTOR3 {
    float x, y, z;
};
struct D3DXVECTOR4 {
    float x, y, z, w;
};
struct D3DXQUATERNION {
    float x, y, z, w;
};
struct D3DXPLANE {
    float a, b, c, d;
};

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out);
// out = a x b (a acts first); out may be a or b.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b);
D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m);
// General inverse; a singular matrix leaves out unwritten and returns null.
// determinant may be null.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m);
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z);
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle);
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle);
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q);
// Rows (xFactor*h,0,0,0), (0,h,0,0), (0,0,Q,-1), (0,0,zn*Q,0) with
// h = cot(fovy/2), Q = zf/(zn-zf).
D3DXMATRIX* D3DXMatrixPerspectiveFov(D3DXMATRIX* out, float fovy, float xFactor, float zn,
                                     float zf);
D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m);
// (x, y, z, 1) x m, divided by w unless w is within 0.00001 of 1.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
// (x, y, z) x the upper-left 3x3 of m.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
// A (near) zero-length vector becomes all zeros.
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v);
D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* out, const D3DXVECTOR4* v);
D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* point,
                                    const D3DXVECTOR3* normal);
D3DXPLANE* D3DXPlaneTransform(D3DXPLANE* out, const D3DXPLANE* plane, const D3DXMATRIX* m);
