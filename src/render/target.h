#pragma once
// What drawing draws into: the render context, its device and the two vertex
// buffers. Start-up makes them once and hands them to every drawing call.

#include "platform/device/d3d7.h"
#include "scene/scene_format.h"

struct ID3DXContext;

struct RenderTarget {
    ID3DXContext* context;  // cleared at the start of every frame
    IDirect3DDevice7* device;
    IDirect3DVertexBuffer7* meshVertexBuffer;  // meshVertexBufferSize MeshVertex entries
    IDirect3DVertexBuffer7* skyVertexBuffer;   // skyVertexBufferSize D3DLVERTEX entries
};

// The render context's size, in pixels.
constexpr int screenWidth = 640;
constexpr int screenHeight = 480;

// Every face group is written from entry 0, so one object's vertices fit.
constexpr int meshVertexBufferSize = maxObjectVertices;
constexpr int skyVertexBufferSize = 192;
constexpr DWORD meshVertexFormat = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2;
constexpr DWORD skyVertexFormat = D3DFVF_LVERTEX;

// The render states that every drawing step assumes and sets back: culling
// of counter-clockwise faces, dithering, depth test, clipping and lighting
// on, and bilinear filtering with point mip selection on stages 0 and 1.
void setStandingStates(IDirect3DDevice7* device);

// Both vertex buffers, in system memory; 1 when both were made.
int createVertexBuffers(IDirect3D7* direct3D, IDirect3DVertexBuffer7** meshVertexBuffer,
                        IDirect3DVertexBuffer7** skyVertexBuffer);
