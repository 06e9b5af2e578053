// The one table that says which back end a context of each mode draws on.
#include "platform/backends/backend.h"

namespace {

// This build's GPU back end: the canvas's WebGL 2 in the browser (which has
// no surfaceless contexts and refuses offscreen ones), desktop GL otherwise.
#ifdef __EMSCRIPTEN__
const Backend* gpuBackend() { return webGLBackend(); }
#else
const Backend* gpuBackend() { return desktopGLBackend(); }
#endif

// One entry per mode, at the mode's own index: a mode added without its back
// end, or entries out of order, do not compile.
constexpr BackendChoice choices[] = {
    {CONTEXT_WINDOW, gpuBackend, 1},
    {CONTEXT_OFFSCREEN, gpuBackend, 1},
    {CONTEXT_RECORDING, nullBackend, 0},
};
constexpr int choiceCount = (int)(sizeof choices / sizeof choices[0]);
static_assert(choiceCount == CONTEXT_MODE_COUNT, "a back end for every context mode");

constexpr bool eachAtItsMode() {
    for (int i = 0; i < choiceCount; i++)
        if (choices[i].mode != i) return false;
    return true;
}
static_assert(eachAtItsMode(), "the back-end table is indexed by context mode");

}  // namespace

const Backend* backendFor(ContextMode mode) {
    if (mode < 0 || mode >= choiceCount) return nullptr;
    return choices[mode].backend();
}

int backendChoiceCount() { return choiceCount; }

const BackendChoice* backendChoiceAt(int index) {
    return index >= 0 && index < choiceCount ? &choices[index] : nullptr;
}
