/*
 * Turns a string into screen-space triangles: each set font pixel becomes a small opaque quad, and
 * one translucent quad forms the band behind them. Both vertex lists are built before the device
 * is touched. The band is then drawn before the dots, because with the depth test off the order of
 * drawing alone decides what ends up on top.
 */
#include "text.h"

#include <vector>

#include "font.h"
#include "platform/device/d3d7.h"

namespace {

// Screen-space pixels per font pixel (the picture scales it with the rest).
constexpr float kDot = 2.0f;
constexpr float kMargin = 8.0f;
constexpr float kBandPad = 4.0f;

// The vertices are already in screen pixels, with z 0 and a reciprocal w of 1, so the device
// applies no transform to them.
void addQuad(std::vector<D3DTLVERTEX>* out, float x0, float y0, float x1, float y1,
             D3DCOLOR colour) {
    // Two triangles, clockwise on the screen.
    const D3DTLVERTEX a{x0, y0, 0, 1, colour, 0, 0, 0}, b{x1, y0, 0, 1, colour, 0, 0, 0},
        c{x0, y1, 0, 1, colour, 0, 0, 0}, d{x1, y1, 0, 1, colour, 0, 0, 0};
    out->insert(out->end(), {a, b, c, b, d, c});
}

}  // namespace

void drawStatusLine(IDirect3DDevice7* device, const char* text) {
    if (!device || !text) return;
    std::vector<D3DTLVERTEX> band, dots;
    int length = 0;
    for (const char* p = text; *p; ++p) ++length;
    // One empty font column separates neighbouring glyphs, hence the + 1.
    const float advance = (kGlyphWidth + 1) * kDot;
    const float top = 480.0f - kMargin - kGlyphHeight * kDot;
    addQuad(&band, kMargin - kBandPad, top - kBandPad, kMargin + length * advance + kBandPad,
            480.0f - kMargin + kBandPad, 0xB0000000);
    for (int i = 0; i < length; ++i) {
        const float x = kMargin + i * advance;
        for (int row = 0; row < kGlyphHeight; ++row)
            for (int column = 0; column < kGlyphWidth; ++column)
                if (glyphPixelAsWritten(text[i], column, row))
                    addQuad(&dots, x + column * kDot, top + row * kDot, x + (column + 1) * kDot,
                            top + (row + 1) * kDot, 0xFFFFFFFF);
    }
    device->BeginScene();
    // With no texture bound, the vertex colours alone give the picture.
    device->SetTexture(0, nullptr);
    device->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    device->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE);
    device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, band.data(), (DWORD)band.size(), 0);
    // Text made of blanks only sets no dots, and then there is nothing to draw over the band.
    if (!dots.empty())
        device->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, dots.data(), (DWORD)dots.size(),
                              0);
    device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRENDERSTATE_LIGHTING, TRUE);
    device->SetRenderState(D3DRENDERSTATE_ZENABLE, TRUE);
    device->EndScene();
}
