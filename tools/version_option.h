#pragma once
// --version for every tool: "NAME VERSION" on standard output.

#include <cstdio>

#include "version.h"

// 0 when written, 1 when standard output could not take it.
inline int printVersion(const char* name) {
    std::printf("%s %s\n", name, VORTIMANCE_VERSION);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
