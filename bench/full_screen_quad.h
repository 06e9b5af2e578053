// The benchmarks' unit of fill: one full-screen, textured, alpha-blended
// 640 x 480 quad through the device (a 256 x 256 picture of hashed colours,
// linear filtering, the nearest mip level). Header only, for the bench
// programs that measure against it.
#pragma once

#include <vector>

#include "platform/device/d3dx.h"

// The quad's picture as 0x00RRGGBB words, 256 x 256.
inline std::vector<DWORD> fullScreenQuadPicture() {
    std::vector<DWORD> pic(256 * 256);
    for (int i = 0; i < 256 * 256; i++) pic[i] = (DWORD)(i * 2654435761u) & 0xFFFFFF;
    return pic;
}

// The picture as a device texture with every level loaded, bound on stage 0,
// and the quad's filtering and blending set; the caller releases the texture.
inline IDirectDrawSurface7* setUpFullScreenQuad(IDirect3DDevice7* dev,
                                                const std::vector<DWORD>& pic) {
    IDirectDrawSurface7* tex = nullptr;
    DWORD tw = 256, th = 256;
    D3DX_SURFACEFORMAT f = D3DX_SF_R8G8B8;
    D3DXCreateTexture(dev, nullptr, &tw, &th, &f, nullptr, &tex, nullptr);
    for (int l = 0; l < textureLevelCount(tex); l++)
        D3DXLoadTextureFromMemory(dev, tex, (DWORD)l, const_cast<DWORD*>(pic.data()), nullptr,
                                  D3DX_SF_X8R8G8B8, D3DX_DEFAULT, nullptr, D3DX_FT_LINEAR);
    dev->SetTexture(0, tex);
    dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
    dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_LINEAR);
    dev->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTFP_POINT);
    dev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    dev->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE);
    dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
    return tex;
}

// The quad itself, half-transparent grey over the whole 640 x 480 screen.
inline void drawFullScreenQuad(IDirect3DDevice7* dev) {
    D3DTLVERTEX q[4] = {{0, 0, 0, 1, 0x80C0C0C0, 0, 0, 0},
                        {640, 0, 0, 1, 0x80C0C0C0, 0, 1, 0},
                        {0, 480, 0, 1, 0x80C0C0C0, 0, 0, 1},
                        {640, 480, 0, 1, 0x80C0C0C0, 0, 1, 1}};
    dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, q, 4, 0);
}
