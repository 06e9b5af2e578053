// The Direct3D-7-shaped device the demo draws with: its records, the enum
// values the demo uses, and the device, vertex buffer and Direct3D objects.
// Our own definitions; the device keeps fixed-function state in plain records,
// runs transform and lighting on the CPU and rasterises with OpenGL.
#pragma once

#include "platform/window/win32.h"

// --- Results ---------------------------------------------------------------
enum : HRESULT {
    S_OK = 0,
    D3D_OK = 0,
    DD_OK = 0,
    E_FAIL = (HRESULT)0x80004005,
    E_INVALIDARG = (HRESULT)0x80070057,
    E_OUTOFMEMORY = (HRESULT)0x8007000E,
    DDERR_INVALIDPARAMS = E_INVALIDARG,
    DDERR_GENERIC = E_FAIL,
    DDERR_SURFACEBUSY = (HRESULT)0x887601AE,
    D3DERR_INVALIDCALL = (HRESULT)0x887602C2,
};
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

// --- Records ---------------------------------------------------------------
typedef float D3DVALUE;
typedef DWORD D3DCOLOR;  // 0xAARRGGBB

struct D3DVECTOR {
    float x, y, z;
};

struct D3DCOLORVALUE {
    float r, g, b, a;
};

// 16 floats, row-major, row vectors (v' = v x M), translation in row 3.
struct D3DMATRIX {
    union {
        struct {
            float _11, _12, _13, _14;
            float _21, _22, _23, _24;
            float _31, _32, _33, _34;
            float _41, _42, _43, _44;
        };
        float m[4][4];
    };
};

enum D3DLIGHTTYPE : int32_t {
    D3DLIGHT_POINT = 1,
    D3DLIGHT_SPOT = 2,
    D3DLIGHT_DIRECTIONAL = 3,
};

struct D3DLIGHT7 {
    D3DLIGHTTYPE dltType;
    D3DCOLORVALUE dcvDiffuse;
    D3DCOLORVALUE dcvSpecular;
    D3DCOLORVALUE dcvAmbient;
    D3DVECTOR dvPosition;
    D3DVECTOR dvDirection;
    float dvRange;
    float dvFalloff;
    float dvAttenuation0;
    float dvAttenuation1;
    float dvAttenuation2;
    float dvTheta;  // inner cone, full angle, radians
    float dvPhi;    // outer cone, full angle, radians
};
#define D3DLIGHT_RANGE_MAX 1.8446743e19f

// Only the whole target is a viewport here; of its depth range, (0, 1) and
// (1, 1) (everything drawn lands on the far plane) are supported.
struct D3DVIEWPORT7 {
    DWORD dwX, dwY, dwWidth, dwHeight;
    D3DVALUE dvMinZ, dvMaxZ;
};

struct D3DMATERIAL7 {
    D3DCOLORVALUE dcvDiffuse;
    D3DCOLORVALUE dcvAmbient;
    D3DCOLORVALUE dcvSpecular;
    D3DCOLORVALUE dcvEmissive;
    float dvPower;
};

struct D3DVERTEXBUFFERDESC {
    DWORD dwSize;  // 16
    DWORD dwCaps;
    DWORD dwFVF;
    DWORD dwNumVertices;
};
enum : DWORD { D3DVBCAPS_SYSTEMMEMORY = 0x800, D3DVBCAPS_WRITEONLY = 0x10000 };

// --- Vertex formats --------------------------------------------------------
enum : DWORD {
    D3DFVF_XYZ = 0x002,
    D3DFVF_XYZRHW = 0x004,
    D3DFVF_NORMAL = 0x010,
    D3DFVF_RESERVED1 = 0x020,
    D3DFVF_DIFFUSE = 0x040,
    D3DFVF_SPECULAR = 0x080,
    D3DFVF_TEX1 = 0x100,
    D3DFVF_TEX2 = 0x200,
    D3DFVF_LVERTEX = 0x1E2,
    D3DFVF_TLVERTEX = 0x1C4,
    D3DFVF_POSITION_MASK = 0x00E,
    D3DFVF_TEXCOUNT_MASK = 0xF00,
    D3DFVF_TEXCOUNT_SHIFT = 8,
};
// The mesh vertex (0x212, 40 bytes), the sky vertex (0x1E2, 32 bytes) and the
// screen vertex (0x1C4, 32 bytes) as the device reads them.
struct D3DVERTEX2 {
    float x, y, z;
    float nx, ny, nz;
    float tu0, tv0;
    float tu1, tv1;
};
struct D3DLVERTEX {
    float x, y, z;
    DWORD reserved;
    D3DCOLOR color;
    D3DCOLOR specular;
    float tu, tv;
};
struct D3DTLVERTEX {
    float sx, sy, sz, rhw;
    D3DCOLOR color;
    D3DCOLOR specular;
    float tu, tv;
};
// Size in bytes of one vertex of a format, 0 for a format we do not read.
DWORD fvfVertexSize(DWORD fvf);

// --- Primitives, transforms, locks -------------------------------------------
enum D3DPRIMITIVETYPE : int32_t {
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
};
enum D3DTRANSFORMSTATETYPE : int32_t {
    D3DTRANSFORMSTATE_WORLD = 1,
    D3DTRANSFORMSTATE_VIEW = 2,
    D3DTRANSFORMSTATE_PROJECTION = 3,
};
enum : DWORD { DDLOCK_WAIT = 0x1, DDLOCK_DISCARDCONTENTS = 0x2000 };

// --- Render states -----------------------------------------------------------
enum D3DRENDERSTATETYPE : int32_t {
    D3DRENDERSTATE_ZENABLE = 7,
    D3DRENDERSTATE_ZWRITEENABLE = 14,
    D3DRENDERSTATE_ALPHATESTENABLE = 15,
    D3DRENDERSTATE_SRCBLEND = 19,
    D3DRENDERSTATE_DESTBLEND = 20,
    D3DRENDERSTATE_CULLMODE = 22,
    D3DRENDERSTATE_ZFUNC = 23,
    D3DRENDERSTATE_DITHERENABLE = 26,
    D3DRENDERSTATE_ALPHABLENDENABLE = 27,
    D3DRENDERSTATE_FOGENABLE = 28,
    D3DRENDERSTATE_SPECULARENABLE = 29,
    D3DRENDERSTATE_TEXTUREFACTOR = 60,
    D3DRENDERSTATE_CLIPPING = 136,
    D3DRENDERSTATE_LIGHTING = 137,
    D3DRENDERSTATE_AMBIENT = 139,
    D3DRENDERSTATE_NORMALIZENORMALS = 143,
};
enum : DWORD { D3DZB_FALSE = 0, D3DZB_TRUE = 1 };
enum : DWORD { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
enum : DWORD {
    D3DCMP_NEVER = 1,
    D3DCMP_LESS = 2,
    D3DCMP_EQUAL = 3,
    D3DCMP_LESSEQUAL = 4,
    D3DCMP_GREATER = 5,
    D3DCMP_NOTEQUAL = 6,
    D3DCMP_GREATEREQUAL = 7,
    D3DCMP_ALWAYS = 8,
};
enum : DWORD {
    D3DBLEND_ZERO = 1,
    D3DBLEND_ONE = 2,
    D3DBLEND_SRCCOLOR = 3,
    D3DBLEND_INVSRCCOLOR = 4,
    D3DBLEND_SRCALPHA = 5,
    D3DBLEND_INVSRCALPHA = 6,
    D3DBLEND_DESTALPHA = 7,
    D3DBLEND_INVDESTALPHA = 8,
    D3DBLEND_DESTCOLOR = 9,
    D3DBLEND_INVDESTCOLOR = 10,
};

// --- Texture stage states ----------------------------------------------------
enum D3DTEXTURESTAGESTATETYPE : int32_t {
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1 = 2,
    D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4,
    D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6,
    D3DTSS_TEXCOORDINDEX = 11,
    D3DTSS_ADDRESS = 12,
    D3DTSS_MAGFILTER = 16,
    D3DTSS_MINFILTER = 17,
    D3DTSS_MIPFILTER = 18,
};
enum : DWORD {
    D3DTOP_DISABLE = 1,
    D3DTOP_SELECTARG1 = 2,
    D3DTOP_SELECTARG2 = 3,
    D3DTOP_MODULATE = 4,
    D3DTOP_MODULATE2X = 5,
    D3DTOP_MODULATE4X = 6,
    D3DTOP_ADD = 7,
    D3DTOP_ADDSIGNED = 8,
    D3DTOP_SUBTRACT = 10,
    D3DTOP_BLENDDIFFUSEALPHA = 12,
    D3DTOP_BLENDTEXTUREALPHA = 13,
    D3DTOP_BLENDFACTORALPHA = 14,
    D3DTOP_BLENDCURRENTALPHA = 16,
};
enum : DWORD {
    D3DTA_SELECTMASK = 0x0F,
    D3DTA_DIFFUSE = 0,
    D3DTA_CURRENT = 1,
    D3DTA_TEXTURE = 2,
    D3DTA_TFACTOR = 3,
    D3DTA_COMPLEMENT = 0x10,      // 1 - the argument
    D3DTA_ALPHAREPLICATE = 0x20,  // the argument's alpha in every channel
};
enum : DWORD { D3DTADDRESS_WRAP = 1 };
enum : DWORD { D3DTFG_POINT = 1, D3DTFG_LINEAR = 2 };
enum : DWORD { D3DTFN_POINT = 1, D3DTFN_LINEAR = 2 };
enum : DWORD { D3DTFP_NONE = 1, D3DTFP_POINT = 2, D3DTFP_LINEAR = 3 };

// --- Objects -----------------------------------------------------------------
struct DeviceCore;  // shared state of one context (GL, log); see device.cpp
struct TextureData;
struct IDirect3DVertexBuffer7;

// A texture: the mip-mapped surface D3DX creates. Texels stay on the CPU in
// the texture's own format and go to OpenGL at first use.
struct IDirectDrawSurface7 {
    ULONG AddRef();
    ULONG Release();
    TextureData* data;
    ULONG refs;
};

struct IDirectDraw7 {
    ULONG AddRef();
    ULONG Release();
    DeviceCore* core;
};

struct IDirect3DDevice7 {
    ULONG AddRef();
    ULONG Release();
    HRESULT BeginScene();
    HRESULT EndScene();
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value);
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value);
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix);
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix);
    HRESULT SetLight(DWORD index, const D3DLIGHT7* light);
    HRESULT GetLight(DWORD index, D3DLIGHT7* light);
    HRESULT LightEnable(DWORD index, BOOL enable);
    HRESULT SetViewport(const D3DVIEWPORT7* viewport);
    HRESULT GetViewport(D3DVIEWPORT7* viewport);
    HRESULT SetMaterial(const D3DMATERIAL7* material);
    HRESULT GetMaterial(D3DMATERIAL7* material);
    HRESULT SetTexture(DWORD stage, IDirectDrawSurface7* texture);
    HRESULT GetTexture(DWORD stage, IDirectDrawSurface7** texture);
    HRESULT DrawIndexedPrimitiveVB(D3DPRIMITIVETYPE type, IDirect3DVertexBuffer7* buffer,
                                   DWORD startVertex, DWORD numVertices, WORD* indices,
                                   DWORD indexCount, DWORD flags);
    HRESULT DrawPrimitiveVB(D3DPRIMITIVETYPE type, IDirect3DVertexBuffer7* buffer,
                            DWORD startVertex, DWORD numVertices, DWORD flags);
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, LPVOID vertices, DWORD vertexCount,
                          DWORD flags);
    DeviceCore* core;
};

struct IDirect3DVertexBuffer7 {
    ULONG AddRef();
    ULONG Release();
    // DDLOCK_DISCARDCONTENTS (or 0): a writable pointer to the whole buffer;
    // size (may be null) receives its size in bytes.
    HRESULT Lock(DWORD flags, LPVOID* data, LPDWORD size);
    HRESULT Unlock();
    HRESULT GetVertexBufferDesc(D3DVERTEXBUFFERDESC* desc);
    DeviceCore* core;
    D3DVERTEXBUFFERDESC desc;
    unsigned char* memory;
    int locked;
    int serial;  // names the buffer in the call log ("vb#1")
    ULONG refs;
};

struct IDirect3D7 {
    ULONG AddRef();
    ULONG Release();
    HRESULT CreateVertexBuffer(const D3DVERTEXBUFFERDESC* desc, IDirect3DVertexBuffer7** buffer,
                               DWORD flags);
    DeviceCore* core;
};
