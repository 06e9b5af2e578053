#pragma once
// What the benches that measure in child processes share: the two cores the
// children are pinned to, shell-safe paths, and the children's "key value"
// output lines.
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace bench {

// A path as one shell word, whatever it holds.
inline std::string quoted(const std::string& path) {
    std::string out = "'";
    for (char ch : path) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return out + "'";
}

// Two cores of this process's own set (VORTIMANCE_BENCH_CPUS overrides).
inline std::string twoCores() {
    const char* env = std::getenv("VORTIMANCE_BENCH_CPUS");
    if (env && *env) {
        for (const char* c = env; *c; ++c)
            if (!(*c >= '0' && *c <= '9') && *c != ',') return "0,1";
        return env;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::vector<int> cpus;
    for (int i = 0; i < CPU_SETSIZE; i++)
        if (CPU_ISSET(i, &set)) cpus.push_back(i);
    if (cpus.size() < 2) return cpus.empty() ? "0" : std::to_string(cpus[0]);
    // The last two: the first ones are where most other work lands.
    return std::to_string(cpus[cpus.size() - 2]) + "," + std::to_string(cpus.back());
}

// Runs a command line made here (quoted paths and numbers only) and collects
// its "key value" lines.
inline std::map<std::string, std::string> runChild(const std::string& command) {
    std::map<std::string, std::string> out;
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        char* space = std::strchr(line, ' ');
        if (!space) continue;
        *space = '\0';
        std::string value = space + 1;
        while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
        out[line] = value;
    }
    pclose(p);
    return out;
}

// A child's figure, -1 when it gave none.
inline double num(const std::map<std::string, std::string>& m, const char* key) {
    auto it = m.find(key);
    return it == m.end() ? -1 : std::atof(it->second.c_str());
}

}  // namespace bench
