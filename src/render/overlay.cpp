// The logo pulse over the whole screen.
#include "platform/gfx/d3dx.h"
#include "render/render.h"

std::int32_t overlayLevel(std::uint32_t now, const Timeline& state) {
    // Tick arithmetic wraps like the 32-bit tick counter does.
    const std::uint32_t halfLength = std::uint32_t(state.fadeFrames) * 40u;
    const std::int32_t b = std::int32_t(halfLength);
    // A pulse of no length has no level (it would divide by zero).
    if (b <= 0) return -1;
    const std::int32_t d = std::int32_t(now - state.fadeStartTick - halfLength);
    const std::uint32_t distance = d < 0 ? 0u - std::uint32_t(d) : std::uint32_t(d);
    const std::int32_t a = std::int32_t(halfLength - distance);
    if (a < 0) return -1;
    const std::int64_t level = std::int64_t(a) * 256 / b;
    return level > 255 ? 255 : std::int32_t(level);
}

void drawOverlay(void) {
    if (!d3dDevice) return;
    const std::int32_t level = overlayLevel(GetTickCount(), timeline);
    if (level < 0) return;
    const D3DCOLOR colour = std::uint32_t(level) * 0x01010101u;
    D3DTLVERTEX quad[4] = {
        {0.0f, 0.0f, 0.0f, 1.0f, colour, 0, 0.0f, 0.0f},
        {640.0f, 0.0f, 0.0f, 1.0f, colour, 0, 1.0f, 0.0f},
        {0.0f, 480.0f, 0.0f, 1.0f, colour, 0, 0.0f, 1.0f},
        {640.0f, 480.0f, 0.0f, 1.0f, colour, 0, 1.0f, 1.0f},
    };

    d3dDevice->SetTexture(0, logoTexture);
    d3dDevice->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    d3dDevice->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE);
    if (std::int32_t(timeline.fadeStartTick) > std::int32_t(timeline.sceneStartTick)) {
        // The pulse began in this scene: plain alpha blending over the frame.
        d3dDevice->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
        d3dDevice->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
        d3dDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, quad, 4, 0);
    } else {
        // Carried over from before this scene: darken by the tinted picture,
        // then add it.
        d3dDevice->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCCOLOR);
        d3dDevice->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ZERO);
        d3dDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, quad, 4, 0);
        d3dDevice->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE);
        d3dDevice->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
        d3dDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, quad, 4, 0);
    }
    d3dDevice->SetRenderState(D3DRENDERSTATE_LIGHTING, TRUE);
    d3dDevice->SetRenderState(D3DRENDERSTATE_ZENABLE, TRUE);
    d3dDevice->SetTexture(0, nullptr);
}
