#pragma once
// Runs a tool as a real program through the shell and keeps what it said
// (for a setup such as a file size limit, or standard output to a device;
// run_process.h runs one without a shell).

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

struct ToolRun {
    int code;  // exit code, or 128 + the signal that ended it
    std::string out, err;
};

inline std::string shellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string slurp(const std::string& path) {
    std::string data;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return data;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, n);
    std::fclose(f);
    return data;
}

// Standard output and error go to files in folder, unless stdoutTo names
// another target (such as /dev/full). setup runs first in the same shell
// ("ulimit -f 8"), and the tool is exec'd so a signal that ends it shows.
inline ToolRun runTool(const std::string& binary, const std::vector<std::string>& args,
                       const std::string& folder, const std::string& setup = "",
                       const std::string& stdoutTo = "") {
    const std::string out = folder + "/tool-out.txt", err = folder + "/tool-err.txt";
    std::string command = setup.empty() ? "exec " : setup + "; exec ";
    command += shellQuote(binary);
    for (const std::string& a : args) command += " " + shellQuote(a);
    command += " >" + shellQuote(stdoutTo.empty() ? out : stdoutTo) + " 2>" + shellQuote(err);
    std::remove(out.c_str());
    const int status = std::system(command.c_str());
    ToolRun r{-1, slurp(out), slurp(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    if (WIFEXITED(status))
        r.code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.code = 128 + WTERMSIG(status);
    return r;
}
