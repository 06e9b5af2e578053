#pragma once
// Running a program as a test's child: argv without a shell, in a given
// folder, with its exit code and what it wrote kept.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testprocess {

struct Result {
    int code = -1;  // exit code, 128 + the signal that ended it, -1 not started
    std::string out, err;
};

// Starts argv (no shell) in folder dir with stdin from /dev/null and stdout
// and stderr to these files, NAME=VALUE entries added to (or replacing those
// of) the environment; its pid, or -1.
pid_t spawnIn(const std::vector<std::string>& args, const std::filesystem::path& dir,
              const std::vector<std::string>& env, const std::string& outPath,
              const std::string& errPath);

// Waits for pid: its exit code, or 128 + the signal that ended it.
int exitCodeOf(pid_t pid);

// Runs argv to its end (see spawnIn) with its output read back. Its output
// goes to outN.txt and errN.txt in dir, or stdout to stdoutPath when given
// (out is then empty).
Result run(const std::vector<std::string>& args, const std::filesystem::path& dir,
           const std::vector<std::string>& env = {}, const char* stdoutPath = nullptr);

}  // namespace testprocess
