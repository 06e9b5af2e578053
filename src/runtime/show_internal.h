#pragma once
// The one show's state as the runtime's own steps write it (show.h hands
// hosts a read-only view).
#include "runtime/show.h"

extern ShowState showRun;
