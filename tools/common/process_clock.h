// Seconds since this process was created, from the kernel's start time (in
// clock ticks, so up to one tick, 10 ms, too long); -1 when unknown. Header
// only: the capture tool, the speed bench and its floor program (which must
// stay free of the show's libraries) share it.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

inline double secondsSinceProcessStart() {
    std::FILE* f = std::fopen("/proc/self/stat", "re");
    if (!f) return -1;
    char buffer[1024];
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    buffer[n] = '\0';
    // Fields after the command name, which is in parentheses and may hold spaces.
    const char* p = std::strrchr(buffer, ')');
    if (!p) return -1;
    unsigned long long start = 0;
    int field = 2;
    for (const char* s = p + 1; *s && field < 22; ++s)
        if (*s == ' ') {
            ++field;
            if (field == 22) start = std::strtoull(s + 1, nullptr, 10);
        }
    if (field != 22) return -1;
    timespec boot;
    clock_gettime(CLOCK_BOOTTIME, &boot);
    const double now = (double)boot.tv_sec + boot.tv_nsec * 1e-9;
    return now - (double)start / (double)sysconf(_SC_CLK_TCK);
}
