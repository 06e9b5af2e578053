// The logo pulse over the whole screen.
#include "platform/device/d3dx.h"
#include "render/render.h"
#include "scene/show_timing.h"

std::int32_t overlayLevel(std::uint32_t now, const OverlayPulse& state) {
    // Tick arithmetic wraps like the 32-bit tick counter does.
    const std::uint32_t halfLength = std::uint32_t(state.fadeFrames) * std::uint32_t(framePeriodMs);
    const std::int32_t b = std::int32_t(halfLength);
    // A pulse of no length has no level (it would divide by zero).
    if (b <= 0) return -1;
    const std::int32_t d = std::int32_t(now - state.fadeStartTick - halfLength);
    const std::uint32_t distance = d < 0 ? 0u - std::uint32_t(d) : std::uint32_t(d);
    const std::int32_t a = std::int32_t(halfLength - distance);
    if (a < 0) return -1;
    const std::int64_t level = std::int64_t(a) * 256 / b;
    return level > maxOverlayLevel ? maxOverlayLevel : std::int32_t(level);
}

namespace {

int overlayOneDraw = 1;

// Stage 0 takes its alpha from the vertex colour (as a see-through material
// leaves it).
bool alphaFromVertex(IDirect3DDevice7* device) {
    DWORD op = 0, arg = 0;
    device->GetTextureStageState(0, D3DTSS_ALPHAOP, &op);
    device->GetTextureStageState(0, D3DTSS_ALPHAARG1, &arg);
    return op == D3DTOP_SELECTARG1 && arg == D3DTA_DIFFUSE;
}

}  // namespace

void setOverlayOneDraw(int on) { overlayOneDraw = on ? 1 : 0; }

void drawOverlay(const RenderTarget& target, IDirectDrawSurface7* logo, const OverlayPulse& pulse) {
    if (!target.device) return;
    drawOverlayAt(target, logo, pulse, GetTickCount());
}

void drawOverlayAt(const RenderTarget& target, IDirectDrawSurface7* logo, const OverlayPulse& pulse,
                   std::uint32_t now) {
    IDirect3DDevice7* device = target.device;
    if (!device) return;
    const std::int32_t level = overlayLevel(now, pulse);
    if (level < 0) return;
    const D3DCOLOR colour = greyColour(std::uint32_t(level));
    // The whole target, the picture stretched over it, no half-pixel offset.
    const float w = float(screenWidth), h = float(screenHeight);
    D3DTLVERTEX quad[4] = {
        {0.0f, 0.0f, 0.0f, 1.0f, colour, 0, 0.0f, 0.0f},
        {w, 0.0f, 0.0f, 1.0f, colour, 0, 1.0f, 0.0f},
        {0.0f, h, 0.0f, 1.0f, colour, 0, 0.0f, 1.0f},
        {w, h, 0.0f, 1.0f, colour, 0, 1.0f, 1.0f},
    };

    // At level 0 the tinted picture is black: the two-draw form (and its
    // merged draw) then leaves every pixel as it is (dest x 1, then dest + 0),
    // and so does plain blending when the source alpha is the (zero) vertex
    // alpha. Those draws are
    // left out unless the literal order is asked for.
    const bool nothingToAdd = level == 0 && !literalDrawOrder();
    device->SetTexture(0, logo);
    device->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    device->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE);
    if (std::int32_t(pulse.fadeStartTick) > std::int32_t(pulse.sceneStartTick)) {
        // The pulse began in this scene: plain alpha blending over the frame.
        device->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
        if (!nothingToAdd || !alphaFromVertex(device))
            device->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, quad, 4, 0);
    } else if (!literalDrawOrder() && overlayOneDraw) {
        // Carried over from before this scene: darkened by the tinted picture
        // and the picture added, as one draw (dest x (1 - src) + src x alpha).
        // The blender rounds each product to the target's 8 bits and adds
        // them, so this is the two draws' result to the bit: their first adds
        // a zero product, their second a product by one.
        device->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCCOLOR);
        device->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
        if (!nothingToAdd) device->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, quad, 4, 0);
    } else {
        // Carried over from before this scene: darken by the tinted picture,
        // then add it.
        device->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCCOLOR);
        device->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ZERO);
        if (!nothingToAdd) device->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, quad, 4, 0);
        device->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE);
        device->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
        if (!nothingToAdd) device->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, quad, 4, 0);
    }
    device->SetRenderState(D3DRENDERSTATE_LIGHTING, TRUE);
    device->SetRenderState(D3DRENDERSTATE_ZENABLE, TRUE);
    device->SetTexture(0, nullptr);
}
