/*
 * Keeps one process-wide copy of the debug switches, zeroed until a program sets it, and passes
 * each new set to three layers.
 */
#include "runtime/switches.h"

#include "platform/device/host.h"
#include "platform/sound/sound.h"
#include "render/render.h"

namespace {

DebugSwitches& held() {
    static DebugSwitches switches{};
    return switches;
}

}  // namespace

void useDebugSwitches(const DebugSwitches& switches) {
    held() = switches;
    useGfxDebugSwitches(switches);
    useSoundDebugSwitches(switches);
    useRenderDebugSwitches(switches);
}

const DebugSwitches& debugSwitches(void) { return held(); }
