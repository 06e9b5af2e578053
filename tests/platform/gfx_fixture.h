// An offscreen 640 x 480 context per test (or one on another back end of
// the table), with helpers that draw the small scenes the pixel tests
// compare against hand-computed values.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/backends/backend.h"
#include "platform/device/controls.h"
#include "platform/device/testing.h"
#include "support/display_host.h"

// The back ends of the table that can run here (none of the window's: the
// tests have no display); pixels: only those whose targets read back.
inline std::vector<const BackendChoice*> backendsHere(int pixels) {
    std::vector<const BackendChoice*> out;
    for (int i = 0; i < backendChoiceCount(); i++) {
        const BackendChoice* c = backendChoiceAt(i);
        if (c->mode == CONTEXT_WINDOW || (pixels && !c->pixels)) continue;
        out.push_back(c);
    }
    return out;
}
inline std::string backendLabel(const BackendChoice* c) {
    return std::string(c->mode == CONTEXT_OFFSCREEN ? "Offscreen_" : "Recording_") +
           c->backend()->name;
}

struct Rgb {
    int r, g, b;
};

inline ::testing::AssertionResult near2(Rgb got, Rgb want, int tol = 2) {
    if (abs(got.r - want.r) <= tol && abs(got.g - want.g) <= tol && abs(got.b - want.b) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got (" << got.r << "," << got.g << "," << got.b << ") want (" << want.r << ","
           << want.g << "," << want.b << ")";
}

inline int level(float v) {
    v = v < 0 ? 0 : v > 1 ? 1 : v;
    return (int)lrintf(v * 255.0f);
}

class OffscreenDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        changeDisplayHost([&](DisplayHost& host) { host.backBufferScale = scale(); });
        ASSERT_GE(createContextInMode(mode(), 640, 480, &ctx), 0) << "no context on this back end";
        dev = ctx->GetD3DDevice();
        d3d = ctx->GetD3D();
        ASSERT_EQ(contextTargetSize(ctx, &tw, &th), 1);
        frame.resize((size_t)tw * th * 3);
    }
    void TearDown() override {
        if (vb) vb->Release();
        if (d3d) d3d->Release();
        if (dev) dev->Release();
        if (ctx) ctx->Release();
        resetDisplayHost();
    }
    virtual int scale() { return 1; }
    virtual ContextMode mode() { return CONTEXT_OFFSCREEN; }
    // What the last draw asked a null back end to apply (null elsewhere).
    const PackedState* asked() const { return nullBackendLastState(ctx->core); }

    void grab() {
        ASSERT_EQ(readFrameRGB(ctx, frame.data(), (int)frame.size()), (int)frame.size());
    }
    Rgb at(int x, int y) const {
        const unsigned char* p = &frame[((size_t)y * tw + x) * 3];
        return Rgb{p[0], p[1], p[2]};
    }

    // A screen-space strip covering [x0, x1) x [y0, y1).
    void screenQuad(float x0, float y0, float x1, float y1, D3DCOLOR colour, float z = 0.0f,
                    float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1) {
        D3DTLVERTEX q[4] = {
            {x0, y0, z, 1, colour, 0, u0, v0},
            {x1, y0, z, 1, colour, 0, u1, v0},
            {x0, y1, z, 1, colour, 0, u0, v1},
            {x1, y1, z, 1, colour, 0, u1, v1},
        };
        dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, q, 4, 0);
    }

    // Camera at the origin looking down -z; 90 degree field of view.
    void standardCamera() {
        D3DXMATRIX m;
        D3DXMatrixIdentity(&m);
        dev->SetTransform(D3DTRANSFORMSTATE_WORLD, &m);
        dev->SetTransform(D3DTRANSFORMSTATE_VIEW, &m);
        D3DXMatrixPerspectiveFov(&m, 3.14159265f / 2, 0.75f, 1.0f, -100.0f);
        dev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &m);
    }

    // The quad (+-1, +-1, z) facing the camera, clockwise on screen, drawn
    // through a 0x212 vertex buffer and an indexed list.
    void meshQuad(float z = -5.0f) {
        if (!vb) {
            D3DVERTEXBUFFERDESC d{16, D3DVBCAPS_SYSTEMMEMORY, 0x212, 64};
            ASSERT_EQ(d3d->CreateVertexBuffer(&d, &vb, 0), 0);
        }
        void* p = nullptr;
        ASSERT_EQ(vb->Lock(DDLOCK_DISCARDCONTENTS, &p, nullptr), 0);
        D3DVERTEX2* v = (D3DVERTEX2*)p;
        const float xy[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        for (int i = 0; i < 4; i++)
            v[i] = D3DVERTEX2{xy[i][0],
                              xy[i][1],
                              z,
                              0,
                              0,
                              1,
                              (xy[i][0] + 1) / 2,
                              (1 - xy[i][1]) / 2,
                              (xy[i][0] + 1) / 2,
                              (1 - xy[i][1]) / 2};
        vb->Unlock();
        WORD idx[6] = {0, 1, 2, 2, 1, 3};
        dev->DrawIndexedPrimitiveVB(D3DPT_TRIANGLELIST, vb, 0, 4, idx, 6, 0);
    }

    // A texture of one colour (0x00RRGGBB) in every level.
    IDirectDrawSurface7* solidTexture(DWORD rgb, D3DX_SURFACEFORMAT f = D3DX_SF_R8G8B8,
                                      DWORD size = 8) {
        IDirectDrawSurface7* t = nullptr;
        DWORD w = size, h = size;
        EXPECT_EQ(D3DXCreateTexture(dev, nullptr, &w, &h, &f, nullptr, &t, nullptr), 0);
        std::vector<DWORD> pic(size * size, rgb);
        for (int l = 0; l < textureLevelCount(t); l++)
            D3DXLoadTextureFromMemory(dev, t, l, pic.data(), nullptr, D3DX_SF_X8R8G8B8,
                                      D3DX_DEFAULT, nullptr, D3DX_FT_LINEAR);
        return t;
    }

    // 64 x 64 with a colour of its own in each level: red, green, blue,
    // yellow, cyan, magenta, white (down to 1 x 1).
    IDirectDrawSurface7* levelColourTexture() {
        IDirectDrawSurface7* t = nullptr;
        DWORD w = 64, h = 64;
        D3DX_SURFACEFORMAT f = D3DX_SF_R8G8B8;
        EXPECT_EQ(D3DXCreateTexture(dev, nullptr, &w, &h, &f, nullptr, &t, nullptr), 0);
        const DWORD colours[7] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00,
                                  0x00FFFF, 0xFF00FF, 0xFFFFFF};
        for (int l = 0; l < 7; l++) {
            std::vector<DWORD> pic(64 * 64, colours[l]);
            EXPECT_EQ(
                D3DXLoadTextureFromMemory(dev, t, (DWORD)l, pic.data(), nullptr, D3DX_SF_X8R8G8B8,
                                          D3DX_DEFAULT, nullptr, D3DX_FT_LINEAR),
                0);
        }
        return t;
    }

    ID3DXContext* ctx = nullptr;
    IDirect3DDevice7* dev = nullptr;
    IDirect3D7* d3d = nullptr;
    IDirect3DVertexBuffer7* vb = nullptr;
    int tw = 0, th = 0;
    std::vector<unsigned char> frame;
};
