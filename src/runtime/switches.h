// A program's debug switches, handed to every layer at once: its main reads
// them (readDebugSwitches) and calls useDebugSwitches before the show starts.
#pragma once

#include "platform/debug_switches.h"

// The display, sound and drawing layers follow switches from here on, and
// the runtime keeps its own (the frame log) for the runs that follow.
void useDebugSwitches(const DebugSwitches& switches);
// The switches in force: the default record until useDebugSwitches.
const DebugSwitches& debugSwitches(void);
