/*
 * Holds the single instances of the render context, the timeline and the run state, and draws a
 * timeline's frames and logo pulse from them. drawTimelinePass readies a pending scene, then
 * composes it with a hook that lays the pulse on top. The playback hook reads the live clock,
 * while passOverlay uses the tick it is handed, so a pass can be drawn for any chosen moment.
 */
#include "runtime/globals.h"

#include "runtime/show_internal.h"

#include <cmath>

ID3DXContext* d3dxContext = nullptr;
IDirectDraw7* directDraw = nullptr;
IDirect3D7* direct3D = nullptr;
IDirect3DDevice7* d3dDevice = nullptr;
IDirect3DVertexBuffer7* meshVertexBuffer = nullptr;
IDirect3DVertexBuffer7* skyVertexBuffer = nullptr;

Timeline timeline = {};
OverlayHook overlayHook = nullptr;
IDirectDrawSurface7* logoTexture = nullptr;
ShowState showRun = {};

RenderTarget renderTarget(void) {
    // The pointers are copied as they stand now, so fetch a new target after closeShow has
    // released and cleared them.
    return RenderTarget{d3dxContext, d3dDevice, meshVertexBuffer, skyVertexBuffer};
}

OverlayPulse timelinePulse(const Timeline& state) {
    return OverlayPulse{state.fadeFrames, state.fadeStartTick, state.sceneStartTick};
}

std::int32_t overlayLevel(std::uint32_t now, const Timeline& state) {
    return overlayLevel(now, timelinePulse(state));
}

void drawTimelineOverlayAt(const RenderTarget& target, const Timeline& state, std::uint32_t tick) {
    drawOverlayAt(target, logoTexture, timelinePulse(state), tick);
}

void drawTimelineOverlay(const RenderTarget& target, void* user) {
    if (!target.device) return;
    const Timeline& state = user ? *static_cast<const Timeline*>(user) : timeline;
    drawTimelineOverlayAt(target, state, GetTickCount());
}

namespace {

struct PassOverlay {
    const Timeline* state;
    std::uint32_t tick;
};

void passOverlay(const RenderTarget& target, void* user) {
    const PassOverlay& o = *static_cast<const PassOverlay*>(user);
    drawTimelineOverlayAt(target, *o.state, o.tick);
}

}  // namespace

float timelineFraction(const Timeline& state, std::int32_t frame, std::uint32_t tick,
                       double momentMs) {
    // Unsigned subtraction stays right when the tick counter wraps past zero between the scene's
    // start and tick.
    const double intoScene =
        static_cast<double>(static_cast<std::uint32_t>(tick - state.sceneStartTick)) + momentMs;
    // With frame 3, a moment 3.25 periods into the scene gives 0.25; one before the key gives 0.
    const double f = intoScene / framePeriodMs - frame;
    if (!(f > 0)) return 0.0f;
    // Just below 1: the next key is the next pass's own picture.
    const float fraction = static_cast<float>(f);
    return fraction < 1.0f ? fraction : std::nextafter(1.0f, 0.0f);
}

void rehearseBeforeComposing(const Timeline& state) {
    if (!showRun.rehearsals.pending) return;
    for (int i = 0; i < sceneCount; ++i)
        if (state.scenes[i] == state.currentScene) {
            // The index found here is the play-order position, which is also the scene's bit in
            // pending.
            rehearseScene(&showRun.rehearsals, renderTarget(), state.scenes, sceneCount, i,
                          logoTexture);
            return;
        }
}

void drawTimelinePass(const RenderTarget& target, const Timeline& state, std::int32_t frame,
                      std::uint32_t tick, int smooth, double momentMs, int pulse) {
    rehearseBeforeComposing(state);
    const OverlayHook hook = pulse ? passOverlay : nullptr;
    if (!smooth) {
        PassOverlay overlay{&state, tick};
        composeFrame(target, state.currentScene, frame, hook, &overlay);
        return;
    }
    const double whole = momentMs > 0 ? std::floor(momentMs) : 0.0;
    // The pulse counts whole ticks: tick 1000 with momentMs 7.9 draws it at 1007, while the node
    // fraction keeps the full 7.9.
    PassOverlay overlay{&state, tick + static_cast<std::uint32_t>(whole)};
    composeFrameBetween(target, state.currentScene, frame,
                        timelineFraction(state, frame, tick, momentMs), hook, &overlay);
}
