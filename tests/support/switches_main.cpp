// The main of the test programs whose runs set debug switches in their
// environment (VORTIMANCE_DIALOGS=console under Xvfb): it reads them as a
// program's main does and hands them to the display layer, then runs the
// tests.
#include <gtest/gtest.h>

#include "platform/debug_switches.h"
#include "platform/device/host.h"

int main(int argc, char** argv) {
    useGfxDebugSwitches(readDebugSwitches());
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
