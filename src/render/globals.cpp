/*
 * Defines the shared graphics objects and playback state that drawing reads, all null or zero
 * until assigned elsewhere.
 */
#include "render/globals.h"

ID3DXContext* d3dxContext = nullptr;
IDirectDraw7* directDraw = nullptr;
IDirect3D7* direct3D = nullptr;
IDirect3DDevice7* d3dDevice = nullptr;
IDirect3DVertexBuffer7* meshVertexBuffer = nullptr;
IDirect3DVertexBuffer7* skyVertexBuffer = nullptr;

Timeline timeline = {};
OverlayHook overlayHook = nullptr;
IDirectDrawSurface7* logoTexture = nullptr;
