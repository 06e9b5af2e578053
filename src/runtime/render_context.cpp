// The display device, the full-screen 640 x 480 context, the standing render
// states and the two vertex buffers, made once at start-up.
#include "platform/device/d3dx.h"
#include "render/target.h"
#include "runtime/globals.h"
#include "runtime/demo.h"

namespace {

// The context asked for first: 24-bit colour without alpha, a 32-bit depth
// buffer without stencil, two back buffers; else the library's defaults.
constexpr DWORD colorBits = 24;
constexpr DWORD depthBits = 32;
constexpr DWORD backBufferCount = 2;

int declined = 0;

}  // namespace

int renderDeviceDeclined(void) { return declined; }

int createRenderContext(int interactive, HWND window) {
    declined = 0;
    DWORD device = D3DX_HWLEVEL_RASTER;
    if (interactive) {
        const DWORD count = D3DXGetDeviceCount();
        bool chosen = false;
        for (DWORD i = 0; i < count; ++i) {
            D3DX_DEVICEDESC description{};
            D3DXGetDeviceDescription(i, &description);
            description.driverDesc[sizeof description.driverDesc - 1] = '\0';
            if (MessageBoxA(nullptr, description.driverDesc, "Use this device?", MB_YESNO) ==
                IDYES) {
                device = i;
                chosen = true;
                break;
            }
        }
        if (!chosen) {
            MessageBoxA(nullptr, "No device selected", "Sorry", MB_OK);
            declined = 1;
            return 1;
        }
    }

    if (D3DXCreateContextEx(device, D3DX_CONTEXT_FULLSCREEN, window, nullptr, colorBits, 0,
                            depthBits, 0, backBufferCount, screenWidth, screenHeight, D3DX_DEFAULT,
                            &d3dxContext) < 0 &&
        D3DXCreateContext(device, D3DX_CONTEXT_FULLSCREEN, window, screenWidth, screenHeight,
                          &d3dxContext) < 0)
        return 1;

    d3dDevice = d3dxContext->GetD3DDevice();
    direct3D = d3dxContext->GetD3D();
    directDraw = d3dxContext->GetDD();

    setStandingStates(d3dDevice);
    // Drawing checks for each buffer; a missing one leaves its part undrawn.
    createVertexBuffers(direct3D, &meshVertexBuffer, &skyVertexBuffer);
    return 0;
}
