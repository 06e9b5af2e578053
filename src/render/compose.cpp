// One frame of one scene, in its fixed drawing order.
#include "platform/debug_switches.h"
#include "platform/device/d3dx.h"
#include "render/render.h"
#include "scene/scene.h"
#include "scene/show_timing.h"

namespace {

int literalOrder = 0;

// Everything after posing, in the frame's order, ending the scene.
void drawPosedFrame(const RenderTarget& target, Scene* scene, OverlayHook overlay,
                    void* overlayUser) {
    IDirect3DDevice7* device = target.device;
    // Opaque meshes replace what is behind them (no blending) and nothing
    // covered by one shows, so the sky may as well come after them, behind
    // them; see-through ones blend over it and come after it either way.
    const int literal = literalDrawOrder();
    if (literal) drawSkybox(target, scene);
    setupCamera(target, scene, 0);
    setupLights(target, scene);
    for (std::int32_t i = 0; i < scene->objectCount; ++i) drawObject(target, scene, i, 0);
    if (!literal && drawSkyboxBehind(target, scene)) setupCamera(target, scene, 0);
    for (std::int32_t i = 0; i < scene->objectCount; ++i) drawObject(target, scene, i, 1);

    device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
    if (overlay) overlay(target, overlayUser);
    device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);
    device->EndScene();
}

}  // namespace

void setLiteralDrawOrder(int on) { literalOrder = on ? 1 : 0; }

void useRenderDebugSwitches(const DebugSwitches& switches) {
    setLiteralDrawOrder(switches.literalOrder);
}

int literalDrawOrder(void) { return literalOrder; }

namespace {

// Clears depth (only depth: the sky covers the whole picture) and begins the
// scene; the device, or null when there is nothing to draw.
IDirect3DDevice7* beginComposedFrame(const RenderTarget& target, const Scene* scene) {
    if (!scene) return nullptr;
    if (target.context) target.context->Clear(D3DCLEAR_ZBUFFER);
    IDirect3DDevice7* device = target.device;
    if (!device) return nullptr;
    device->BeginScene();
    return device;
}

}  // namespace

void composeFrame(const RenderTarget& target, Scene* scene, std::int32_t frame, OverlayHook overlay,
                  void* overlayUser) {
    if (!beginComposedFrame(target, scene)) return;

    // Keys are absolute poses; a controller shorter than the scene holds its
    // last key, one without keys or without a target is left out.
    if (scene->controllers) {
        for (std::int32_t i = 0; i < scene->controllerCount; ++i) {
            const Controller& controller = scene->controllers[i];
            if (!controller.target) continue;
            const ControllerKey* key = controllerKey(controller, frame);
            if (!key) continue;
            std::memcpy(controller.target, key, sizeof(Transform));
        }
    }

    drawPosedFrame(target, scene, overlay, overlayUser);
}

void composeFrameBetween(const RenderTarget& target, Scene* scene, std::int32_t frame,
                         float fraction, OverlayHook overlay, void* overlayUser) {
    if (!beginComposedFrame(target, scene)) return;
    if (scene->controllers) {
        for (std::int32_t i = 0; i < scene->controllerCount; ++i) {
            const Controller& controller = scene->controllers[i];
            if (!controller.target) continue;
            Transform pose;
            if (!poseBetweenKeys(controller, scene->frameCount, frame, fraction, &pose)) continue;
            *controller.target = pose;
        }
    }
    drawPosedFrame(target, scene, overlay, overlayUser);
}

namespace {

// The overlay of a rehearsed frame: the logo at the pulse's peak, in each
// form asked for.
struct RehearsalOverlay {
    IDirectDrawSurface7* logo;
    int forms;
};

void rehearsalOverlay(const RenderTarget& target, void* user) {
    const RehearsalOverlay& o = *static_cast<const RehearsalOverlay*>(user);
    // Carried over (it began before the scene did), then begun in the scene.
    constexpr std::uint32_t start = 1000;
    const OverlayPulse pulses[2] = {{1, start, start + 1}, {1, start + 1, start}};
    for (int i = 0; i < o.forms && i < 2; ++i) {
        const OverlayPulse& p = pulses[i];
        drawOverlayAt(target, o.logo, p,
                      p.fadeStartTick + std::uint32_t(p.fadeFrames * framePeriodMs));
    }
}

}  // namespace

int rehearseFrames(const RenderTarget& target, Scene* const* scenes, int count,
                   IDirectDrawSurface7* logo, int pulseForms) {
    if (literalDrawOrder() || !scenes || count <= 0) return 0;
    if (!beginDeviceRehearsal(target.device)) return 0;
    RehearsalOverlay overlay{logo, pulseForms};
    for (int i = 0; i < count; ++i) composeFrame(target, scenes[i], 1, rehearsalOverlay, &overlay);
    endDeviceRehearsal(target.device);
    return 1;
}

RehearsalSchedule scheduleRehearsals(int count) {
    RehearsalSchedule r{};
    if (count > 32) count = 32;
    r.pending = count > 0 ? std::uint32_t((std::uint64_t(1) << count) - 1) : 0;
    r.wait = rehearsalPassSpacing;
    return r;
}

int rehearseScene(RehearsalSchedule* schedule, const RenderTarget& target, Scene* const* scenes,
                  int count, int index, IDirectDrawSurface7* logo) {
    if (!schedule || !scenes || index < 0 || index >= count || index >= 32) return 0;
    const std::uint32_t bit = std::uint32_t(1) << index;
    if (!(schedule->pending & bit)) return 0;
    // The first rehearsal is the opening scene's, before the show: its first
    // frames show only the carried-over pulse. Any later one also draws the
    // pulse begun within a scene, first seen near the opening scene's end.
    const int first = schedule->pending == scheduleRehearsals(count).pending;
    schedule->pending &= ~bit;
    return rehearseFrames(target, scenes + index, 1, logo, first ? 1 : 2);
}

int rehearseInTurn(RehearsalSchedule* schedule, const RenderTarget& target, Scene* const* scenes,
                   int count, int current, IDirectDrawSurface7* logo) {
    if (!schedule || !schedule->pending || count <= 0) return 0;
    if (--schedule->wait > 0) return 0;
    schedule->wait = rehearsalPassSpacing;
    const int n = count < 32 ? count : 32;
    for (int step = 1; step <= n; ++step) {
        const int index = ((current % n + n) % n + step) % n;
        if (schedule->pending & (std::uint32_t(1) << index))
            return rehearseScene(schedule, target, scenes, count, index, logo);
    }
    return 0;
}
