#include "runtime/globals.h"

ID3DXContext* d3dxContext = nullptr;
IDirectDraw7* directDraw = nullptr;
IDirect3D7* direct3D = nullptr;
IDirect3DDevice7* d3dDevice = nullptr;
IDirect3DVertexBuffer7* meshVertexBuffer = nullptr;
IDirect3DVertexBuffer7* skyVertexBuffer = nullptr;

Timeline timeline = {};
OverlayHook overlayHook = nullptr;
IDirectDrawSurface7* logoTexture = nullptr;

RenderTarget renderTarget(void) {
    return RenderTarget{d3dxContext, d3dDevice, meshVertexBuffer, skyVertexBuffer};
}

OverlayPulse timelinePulse(const Timeline& state) {
    return OverlayPulse{state.fadeFrames, state.fadeStartTick, state.sceneStartTick};
}

std::int32_t overlayLevel(std::uint32_t now, const Timeline& state) {
    return overlayLevel(now, timelinePulse(state));
}

void drawTimelineOverlay(const RenderTarget& target, void* user) {
    const Timeline& state = user ? *static_cast<const Timeline*>(user) : timeline;
    drawOverlay(target, logoTexture, timelinePulse(state));
}
