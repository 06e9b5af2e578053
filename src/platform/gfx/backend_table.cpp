// The one table that says which back end a context of each mode draws on.
#include "platform/gfx/backend.h"

namespace {

// This build's GPU back end: the canvas's WebGL 2 in the browser (which has
// no surfaceless contexts and refuses offscreen ones), desktop GL otherwise.
#ifdef __EMSCRIPTEN__
const Backend* gpuBackend() { return webGLBackend(); }
#else
const Backend* gpuBackend() { return desktopGLBackend(); }
#endif

const BackendChoice choices[] = {
    {CONTEXT_WINDOW, gpuBackend, 1},
    {CONTEXT_OFFSCREEN, gpuBackend, 1},
    {CONTEXT_RECORDING, nullBackend, 0},
};
constexpr int choiceCount = (int)(sizeof choices / sizeof choices[0]);

}  // namespace

const Backend* backendFor(ContextMode mode) {
    for (const BackendChoice& c : choices)
        if (c.mode == mode) return c.backend();
    return nullBackend();
}

int backendChoiceCount() { return choiceCount; }

const BackendChoice* backendChoiceAt(int index) {
    return index >= 0 && index < choiceCount ? &choices[index] : nullptr;
}
