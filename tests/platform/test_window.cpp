// The window layer and the windowed context on a real (virtual) display:
// run under scripts/with-xvfb.sh. SDL events become the demo's window
// messages; closing goes WM_CLOSE -> DefWindowProcA -> WM_DESTROY; the
// full-screen context draws, presents and reads back.
#include <unistd.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/device/controls.h"
#include "platform/window/win32.h"
#include "support/display_host.h"

namespace {

std::vector<UINT> procMessages;

LRESULT windowProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    procMessages.push_back(message);
    if (message == WM_DESTROY) return 0;
    return DefWindowProcA(w, message, wParam, lParam);
}

HWND demoWindow() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXA wc{};
        wc.cbSize = 48;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = windowProc;
        wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.hbrBackground = GetSysColorBrush(COLOR_APPWORKSPACE);
        wc.lpszClassName = "VORTIMANCE - Qelm 2000";
        registered = RegisterClassExA(&wc) != 0;
    }
    HWND w = CreateWindowExA(0, "VORTIMANCE - Qelm 2000", "VORTIMANCE - Qelm 2000",
                             WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT,
                             0, 640, 480, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (w) ShowWindow(w, SW_SHOWDEFAULT);
    return w;
}

Uint32 sdlIdOf(const char* title) {
    // The window made last carries the title; find it among SDL's windows.
    for (Uint32 id = 1; id < 64; id++) {
        SDL_Window* s = SDL_GetWindowFromID(id);
        if (s && SDL_strcmp(SDL_GetWindowTitle(s), title) == 0) return id;
    }
    return 0;
}

TEST(Window, DisplayIsThere) { EXPECT_EQ(platformHasDisplay(), 1); }

TEST(Window, KeysAndTheCloseButtonBecomeMessages) {
    HWND w = demoWindow();
    ASSERT_NE(w, nullptr);
    const Uint32 id = sdlIdOf("VORTIMANCE - Qelm 2000");
    ASSERT_NE(id, 0u);
    SetCursor(nullptr);
    MSG m;
    while (PeekMessageA(&m, w, 0, 0, PM_REMOVE)) {
    }
    const SDL_Keycode keys[] = {SDLK_ESCAPE, SDLK_F12, SDLK_a};
    for (SDL_Keycode k : keys) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = id;
        e.key.keysym.sym = k;
        SDL_PushEvent(&e);
    }
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = id;
    SDL_PushEvent(&close);
    const WPARAM wantKeys[] = {VK_ESCAPE, VK_F12, 'A'};
    for (WPARAM k : wantKeys) {
        ASSERT_TRUE(PeekMessageA(&m, w, 0, 0, PM_REMOVE));
        EXPECT_EQ(m.message, (UINT)WM_KEYDOWN);
        EXPECT_EQ(m.wParam, k);
        EXPECT_EQ(m.hwnd, w);
    }
    ASSERT_TRUE(PeekMessageA(&m, w, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, (UINT)WM_CLOSE);
    procMessages.clear();
    DefWindowProcA(w, m.message, m.wParam, m.lParam);
    ASSERT_EQ(procMessages.size(), 1u);
    EXPECT_EQ(procMessages[0], (UINT)WM_DESTROY);
    EXPECT_FALSE(PostMessageA(w, WM_CLOSE, 0, 0));  // gone
}

TEST(Window, PostedCloseDestroysTheWindowThroughTheProcedure) {
    HWND w = demoWindow();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(PostMessageA(w, WM_CLOSE, 0, 0));
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, w, 0, 0, PM_REMOVE));
    ASSERT_EQ(m.message, (UINT)WM_CLOSE);
    procMessages.clear();
    DefWindowProcA(w, m.message, m.wParam, m.lParam);
    ASSERT_EQ(procMessages.size(), 1u);
    EXPECT_EQ(procMessages[0], (UINT)WM_DESTROY);
}

// One scene that covers the whole 640x480 picture in one colour.
void fillPicture(IDirect3DDevice7* dev, DWORD colour) {
    dev->BeginScene();
    D3DTLVERTEX quad[4] = {{0, 0, 0, 1, colour, 0, 0, 0},
                           {640, 0, 0, 1, colour, 0, 0, 0},
                           {0, 480, 0, 1, colour, 0, 0, 0},
                           {640, 480, 0, 1, colour, 0, 0, 0}};
    dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, quad, 4, 0);
    dev->EndScene();
}

TEST(Window, FullScreenContextDrawsAndPresents) {
    HWND w = demoWindow();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(D3DXInitialize(), 0);
    ASSERT_GE(D3DXGetDeviceCount(), 1u);
    D3DX_DEVICEDESC d;
    ASSERT_EQ(D3DXGetDeviceDescription(0, &d), 0);
    EXPECT_NE(std::string(d.driverDesc).find("OpenGL"), std::string::npos) << d.driverDesc;
    ID3DXContext* ctx = nullptr;
    ASSERT_GE(D3DXCreateContextEx(D3DX_HWLEVEL_RASTER, D3DX_CONTEXT_FULLSCREEN, w, nullptr, 24, 0,
                                  32, 0, 2, 640, 480, D3DX_DEFAULT, &ctx),
              0);
    IDirect3DDevice7* dev = ctx->GetD3DDevice();
    int presents = 0;
    changeDisplayHost([&](DisplayHost& h) {
        h.present = [](void* u) { ++*(int*)u; };
        h.presentUser = &presents;
    });
    for (int i = 0; i < 3; i++) {
        ctx->Clear(D3DCLEAR_ZBUFFER);
        fillPicture(dev, 0xFF2050A0);
        EXPECT_EQ(ctx->UpdateFrame(0), 0);
    }
    changeDisplayHost([](DisplayHost& host) { host.present = nullptr; });
    EXPECT_EQ(presents, 3);
    std::vector<unsigned char> rgb(640 * 480 * 3);
    ASSERT_EQ(readFrameRGB(ctx, rgb.data(), (int)rgb.size()), (int)rgb.size());
    EXPECT_NEAR(rgb[0], 0x20, 2);
    EXPECT_NEAR(rgb[1], 0x50, 2);
    EXPECT_NEAR(rgb[2], 0xA0, 2);
    // The window is the desktop's full screen now.
    SDL_Window* s = SDL_GetWindowFromID(sdlIdOf("VORTIMANCE - Qelm 2000"));
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(SDL_GetWindowFlags(s) & SDL_WINDOW_FULLSCREEN_DESKTOP);

    // What the display shows: red over blue, scaled to fit with the 4:3 shape
    // kept and black bars at the sides (grabbed from the X server).
    dev->BeginScene();
    D3DTLVERTEX top[4] = {{0, 0, 0, 1, 0xFFFF0000, 0, 0, 0},
                          {640, 0, 0, 1, 0xFFFF0000, 0, 0, 0},
                          {0, 240, 0, 1, 0xFFFF0000, 0, 0, 0},
                          {640, 240, 0, 1, 0xFFFF0000, 0, 0, 0}};
    dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, top, 4, 0);
    for (D3DTLVERTEX& v : top) {
        v.sy += 240;
        v.color = 0xFF0000FF;
    }
    dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, top, 4, 0);
    dev->EndScene();
    for (int i = 0; i < 3; i++) {
        ctx->UpdateFrame(0);
        SDL_Delay(50);
    }
    SDL_Rect b;
    ASSERT_EQ(SDL_GetDisplayBounds(0, &b), 0);
    const char* display = getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    // One name per process: several test runs may share the temporary folder.
    const std::string raw = ::testing::TempDir() + "screen-" + std::to_string(getpid()) + ".rgb";
    const std::string cmd = "ffmpeg -loglevel error -y -f x11grab -video_size " +
                            std::to_string(b.w) + "x" + std::to_string(b.h) + " -i " + display +
                            " -frames:v 1 -f rawvideo -pix_fmt rgb24 " + raw;
    if (system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg to grab";
    ASSERT_EQ(system(cmd.c_str()), 0);
    std::vector<unsigned char> screen((size_t)b.w * b.h * 3);
    FILE* f = fopen(raw.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    const size_t got = fread(screen.data(), 1, screen.size(), f);
    fclose(f);
    std::remove(raw.c_str());
    ASSERT_EQ(got, screen.size());
    auto px = [&](int x, int y) {
        const unsigned char* p = &screen[((size_t)y * b.w + x) * 3];
        return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    const int picW = std::min(b.w, b.h * 4 / 3), x0 = (b.w - picW) / 2;
    EXPECT_EQ(px(b.w / 2, 4), 0xFF0000);
    EXPECT_EQ(px(b.w / 2, b.h - 4), 0x0000FF);
    EXPECT_EQ(px(x0 + 2, b.h / 4), 0xFF0000);
    if (x0 > 2) {
        EXPECT_EQ(px(x0 - 2, b.h / 4), 0x000000);
        EXPECT_EQ(px(b.w - x0 + 1, b.h * 3 / 4), 0x000000);
    }
    dev->Release();
    ctx->Release();
    D3DXUninitialize();
}

// The screen as RGB rows, top first (empty if it cannot be grabbed).
std::vector<unsigned char> grabScreen(int w, int h) {
    const char* display = getenv("DISPLAY");
    if (!display || system("command -v ffmpeg >/dev/null 2>&1") != 0) return {};
    const std::string raw = ::testing::TempDir() + "screen-" + std::to_string(getpid()) + ".rgb";
    // Without the pointer, which x11grab draws in by default.
    const std::string cmd = "ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size " +
                            std::to_string(w) + "x" + std::to_string(h) + " -i " + display +
                            " -frames:v 1 -f rawvideo -pix_fmt rgb24 " + raw;
    if (system(cmd.c_str()) != 0) return {};
    std::vector<unsigned char> screen((size_t)w * h * 3);
    FILE* f = fopen(raw.c_str(), "rb");
    if (!f) return {};
    const size_t got = fread(screen.data(), 1, screen.size(), f);
    fclose(f);
    std::remove(raw.c_str());
    if (got != screen.size()) return {};
    return screen;
}

// The show's own request: a full-screen 640x480 context over the demo's
// window, as the host's display set-up shapes it; null when either fails.
ID3DXContext* showContext() {
    HWND w = demoWindow();
    if (!w || D3DXInitialize() != 0) return nullptr;
    ID3DXContext* ctx = nullptr;
    if (D3DXCreateContextEx(D3DX_HWLEVEL_RASTER, D3DX_CONTEXT_FULLSCREEN, w, nullptr, 24, 0, 32, 0,
                            2, 640, 480, D3DX_DEFAULT, &ctx) < 0)
        return nullptr;
    return ctx;
}

// A multisampled picture at the window's own pixels is resolved and turned
// over into the window in one step: the screen shows exactly what read-back
// gives, the right way up, edges and all.
TEST(Window, MultisampledNativePictureReachesTheScreenAsReadBack) {
    changeDisplayHost([](DisplayHost& h) {
        h.targetWidth = h.targetHeight = -1;
        h.samples = 4;
    });
    ID3DXContext* ctx = showContext();
    ASSERT_NE(ctx, nullptr);
    IDirect3DDevice7* dev = ctx->GetD3DDevice();
    int tw = 0, th = 0;
    ASSERT_EQ(contextTargetSize(ctx, &tw, &th), 1);
    ASSERT_EQ(contextTargetSamples(ctx), 4);
    // Red over the top third, and a blue triangle whose long edge crosses
    // pixels at every coverage.
    dev->BeginScene();
    D3DTLVERTEX band[4] = {{0, 0, 0, 1, 0xFFFF0000, 0, 0, 0},
                           {640, 0, 0, 1, 0xFFFF0000, 0, 0, 0},
                           {0, 160, 0, 1, 0xFFFF0000, 0, 0, 0},
                           {640, 160, 0, 1, 0xFFFF0000, 0, 0, 0}};
    dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, band, 4, 0);
    D3DTLVERTEX tri[3] = {{20, 60, 0, 1, 0xFF2040FF, 0, 0, 0},
                          {600, 100, 0, 1, 0xFF2040FF, 0, 0, 0},
                          {90, 450, 0, 1, 0xFF2040FF, 0, 0, 0}};
    dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, tri, 3, 0);
    dev->EndScene();
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(ctx->UpdateFrame(0), 0);
        SDL_Delay(50);
    }
    std::vector<unsigned char> rgb((size_t)tw * th * 3);
    ASSERT_EQ(readFrameRGB(ctx, rgb.data(), (int)rgb.size()), (int)rgb.size());
    SDL_Rect b;
    ASSERT_EQ(SDL_GetDisplayBounds(0, &b), 0);
    ASSERT_EQ(tw, b.w);  // the target follows the full-screen window
    ASSERT_EQ(th, b.h);
    const std::vector<unsigned char> screen = grabScreen(b.w, b.h);
    if (screen.empty()) GTEST_SKIP() << "no ffmpeg to grab the screen";
    size_t differ = 0, mixed = 0;
    int worst = 0;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        differ += screen[i] != rgb[i] || screen[i + 1] != rgb[i + 1] || screen[i + 2] != rgb[i + 2];
        for (int k = 0; k < 3; k++) worst = std::max(worst, std::abs(screen[i + k] - rgb[i + k]));
        mixed += rgb[i] > 0 && rgb[i] < 0xFF && rgb[i + 2] > 0 && rgb[i + 2] < 0xFF;
    }
    EXPECT_EQ(differ, 0u) << "largest difference " << worst;
    EXPECT_GT(mixed, 100u) << "the edges should be anti-aliased";
    // The right way up: red at the top of the picture, black below the band
    // away from the triangle.
    const int picW = std::min(b.w, b.h * 4 / 3), x0 = (b.w - picW) / 2;
    auto px = [&](int x, int y) {
        const unsigned char* p = &screen[((size_t)y * b.w + x) * 3];
        return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    EXPECT_EQ(px(x0 + picW - 4, 4), 0xFF0000);
    EXPECT_EQ(px(x0 + picW - 4, b.h - 4), 0x000000);
    dev->Release();
    ctx->Release();
    D3DXUninitialize();
    resetDisplayHost();
}

// A half-transparent green veil over the upper half of the picture (a veil
// turned over lands on the lower half), drawn with counter-clockwise culling
// on, so that a turned-over winding would lose it.
constexpr DWORD veilColour = 0x8000FF00;
int veilCalls = 0, veilsInTarget = 0;
void drawVeil(int overWindow, void* user) {
    IDirect3DDevice7* dev = static_cast<IDirect3DDevice7*>(user);
    ++veilCalls;
    // Drawn into the target it stays there: once is enough.
    if (!overWindow && veilsInTarget++) return;
    dev->BeginScene();
    dev->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE);
    dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CCW);
    dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
    D3DTLVERTEX quad[4] = {{0, 0, 0, 1, veilColour, 0, 0, 0},
                           {640, 0, 0, 1, veilColour, 0, 0, 0},
                           {0, 240, 0, 1, veilColour, 0, 0, 0},
                           {640, 240, 0, 1, veilColour, 0, 0, 0}};
    dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, quad, 4, 0);
    dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);
    dev->SetRenderState(D3DRENDERSTATE_ZENABLE, TRUE);
    dev->EndScene();
}

// The present overlay is drawn over every presented picture: at the
// picture's own size into the window after the resolve (read-back keeps the
// picture without it), scaled into the target before the present (read-back
// has it). Either way the screen shows the picture with the veil blended
// over its upper half, the right way up.
TEST(Window, PresentOverlayShowsOverThePicture) {
    struct Case {
        const char* what;
        int ownSize;
    } cases[] = {{"own size, 4 samples", 1}, {"640x480 scaled up", 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        changeDisplayHost([&](DisplayHost& h) {
            h.targetWidth = h.targetHeight = k.ownSize ? -1 : 0;
            h.samples = k.ownSize ? 4 : 1;
            h.presentScaling = PRESENT_NEAREST;
        });
        ID3DXContext* ctx = showContext();
        ASSERT_NE(ctx, nullptr);
        IDirect3DDevice7* dev = ctx->GetD3DDevice();
        int tw = 0, th = 0;
        ASSERT_EQ(contextTargetSize(ctx, &tw, &th), 1);
        // Red over the top third, blue below it.
        dev->BeginScene();
        D3DTLVERTEX top[4] = {{0, 0, 0, 1, 0xFFFF0000, 0, 0, 0},
                              {640, 0, 0, 1, 0xFFFF0000, 0, 0, 0},
                              {0, 160, 0, 1, 0xFFFF0000, 0, 0, 0},
                              {640, 160, 0, 1, 0xFFFF0000, 0, 0, 0}};
        D3DTLVERTEX rest[4] = {{0, 160, 0, 1, 0xFF0000FF, 0, 0, 0},
                               {640, 160, 0, 1, 0xFF0000FF, 0, 0, 0},
                               {0, 480, 0, 1, 0xFF0000FF, 0, 0, 0},
                               {640, 480, 0, 1, 0xFF0000FF, 0, 0, 0}};
        dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, top, 4, 0);
        dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, rest, 4, 0);
        dev->EndScene();
        veilCalls = veilsInTarget = 0;
        setContextPresentOverlay(ctx, drawVeil, dev);
        for (int i = 0; i < 3; i++) {
            ASSERT_EQ(ctx->UpdateFrame(0), 0);
            SDL_Delay(50);
        }
        EXPECT_EQ(veilCalls, 3);
        EXPECT_EQ(veilsInTarget, k.ownSize ? 0 : 3);
        SDL_Rect b;
        ASSERT_EQ(SDL_GetDisplayBounds(0, &b), 0);
        const std::vector<unsigned char> screen = grabScreen(b.w, b.h);
        std::vector<unsigned char> rgb((size_t)tw * th * 3);
        ASSERT_EQ(readFrameRGB(ctx, rgb.data(), (int)rgb.size()), (int)rgb.size());
        setContextPresentOverlay(ctx, nullptr, nullptr);
        dev->Release();
        ctx->Release();
        D3DXUninitialize();
        resetDisplayHost();
        // Read-back: the veil only where it went into the target.
        const int veiled = rgb[1] > 0;
        EXPECT_EQ(veiled, k.ownSize ? 0 : 1);
        if (screen.empty()) GTEST_SKIP() << "no ffmpeg to grab the screen";
        const int picW = std::min(b.w, b.h * 4 / 3), x0 = (b.w - picW) / 2;
        auto px = [&](int x, int y) {
            const unsigned char* p = &screen[((size_t)y * b.w + x) * 3];
            return std::vector<int>{p[0], p[1], p[2]};
        };
        // source x 128/255 + destination x 127/255, per channel
        auto near = [](std::vector<int> got, std::vector<int> want) {
            for (int i = 0; i < 3; i++)
                if (std::abs(got[i] - want[i]) > 1) return false;
            return true;
        };
        const std::vector<int> redVeiled{127, 128, 0}, blueVeiled{0, 128, 127}, blue{0, 0, 255};
        for (int x : {x0 + 1, x0 + picW / 2, x0 + picW - 2}) {
            EXPECT_TRUE(near(px(x, 1), redVeiled)) << "top row at " << x;
            EXPECT_TRUE(near(px(x, b.h / 6), redVeiled)) << "upper third at " << x;
            EXPECT_TRUE(near(px(x, b.h * 2 / 5), blueVeiled)) << "blue under the veil at " << x;
            EXPECT_TRUE(near(px(x, b.h * 2 / 3), blue)) << "below the veil at " << x;
            EXPECT_TRUE(near(px(x, b.h - 2), blue)) << "bottom row at " << x;
        }
        if (x0 > 0) {
            EXPECT_TRUE(near(px(x0 / 2, b.h / 2), {0, 0, 0})) << "the bars stay black";
        }
    }
}

// Bars are cleared only while a layout is new (a software rasteriser's window
// buffer keeps them): where a larger picture was shown before, a smaller one
// must leave black bars, not the old picture's edge.
TEST(Window, ASmallerPictureLeavesBlackBarsWhereTheLargerOneWas) {
    changeDisplayHost([](DisplayHost& h) {
        h.targetWidth = 320;
        h.targetHeight = 240;
        h.presentScaling = PRESENT_INTEGER;
    });
    ID3DXContext* ctx = showContext();
    ASSERT_NE(ctx, nullptr);
    IDirect3DDevice7* dev = ctx->GetD3DDevice();
    auto drawWhite = [&] { fillPicture(dev, 0xFFFFFFFF); };
    SDL_Rect b;
    ASSERT_EQ(SDL_GetDisplayBounds(0, &b), 0);
    // 320 x 240 at the largest whole multiple, then 640 x 480 at a smaller one.
    const int k = std::min(b.w / 320, b.h / 240);
    ASSERT_GT(k * 320, std::min(b.w / 640, b.h / 480) * 640) << "the display is too small";
    drawWhite();
    for (int i = 0; i < 5; i++) {
        ASSERT_EQ(ctx->UpdateFrame(0), 0);
        SDL_Delay(20);
    }
    ASSERT_EQ(resizeContextTarget(ctx, 640, 480), 1);
    drawWhite();
    for (int i = 0; i < 5; i++) {
        ASSERT_EQ(ctx->UpdateFrame(0), 0);
        SDL_Delay(20);
    }
    const std::vector<unsigned char> screen = grabScreen(b.w, b.h);
    dev->Release();
    ctx->Release();
    D3DXUninitialize();
    resetDisplayHost();
    if (screen.empty()) GTEST_SKIP() << "no ffmpeg to grab the screen";
    auto px = [&](int x, int y) {
        const unsigned char* p = &screen[((size_t)y * b.w + x) * 3];
        return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    const int oldX0 = (b.w - 320 * k) / 2, oldY0 = (b.h - 240 * k) / 2;
    EXPECT_EQ(px(b.w / 2, b.h / 2), 0xFFFFFF) << "the picture";
    EXPECT_EQ(px(oldX0 + 2, b.h / 2), 0x000000) << "where the larger picture's left edge was";
    EXPECT_EQ(px(b.w / 2, oldY0 + 2), 0x000000) << "where its top edge was";
}

TEST(Window, NoWindowNoWindowedContext) {
    ID3DXContext* ctx = nullptr;
    EXPECT_LT(
        D3DXCreateContext(D3DX_HWLEVEL_RASTER, D3DX_CONTEXT_FULLSCREEN, nullptr, 640, 480, &ctx),
        0);
    EXPECT_EQ(ctx, nullptr);
}

}  // namespace
