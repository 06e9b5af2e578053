#pragma once
// The wall clock the capture tool, the player and its bench time themselves
// by: seconds on the monotonic clock (its zero means nothing; only
// differences do).

#include <time.h>

inline double wallSeconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}
