/*
 * Starts a program as a child process, waits for it and hands back what it wrote. run goes through
 * spawnIn, which redirects the three standard streams with spawn file actions, then through
 * exitCodeOf, and only then reads the output files, because they are complete only once the child
 * has ended. The working directory of the whole test process changes briefly during a spawn.
 */
#include "support/run_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace testprocess {

namespace {

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

pid_t spawnIn(const std::vector<std::string>& args, const std::filesystem::path& dir,
              const std::vector<std::string>& env, const std::string& outPath,
              const std::string& errPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // posix_spawnp takes writable char pointers, so argv points into these copies, which must stay
    // alive and unresized until the spawn returns.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envCopy;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        // The comparison takes in the '=' sign: for HOME=/tmp five characters are matched, so
        // HOME=/root is dropped and HOMEDIR=/x is kept.
        for (const std::string& n : env)
            replaced = replaced || entry.compare(0, n.find('=') + 1, n, 0, n.find('=') + 1) == 0;
        if (!replaced) envCopy.push_back(entry);
    }
    for (const std::string& n : env) envCopy.push_back(n);
    std::vector<char*> envp;
    for (std::string& e : envCopy) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::filesystem::path previous = std::filesystem::current_path();
    // The child inherits the working directory, so the parent enters dir just for the spawn;
    // relative output paths are opened there too.
    std::filesystem::current_path(dir);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    std::filesystem::current_path(previous);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int exitCodeOf(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Result run(const std::vector<std::string>& args, const std::filesystem::path& dir,
           const std::vector<std::string>& env, const char* stdoutPath) {
    static int serial = 0;
    const std::filesystem::path out = dir / ("out" + std::to_string(serial) + ".txt");
    // Both files share one number, which moves on here, so the next run in this process gets new
    // names.
    const std::filesystem::path err = dir / ("err" + std::to_string(serial++) + ".txt");
    Result r;
    const pid_t pid = spawnIn(args, dir, env, stdoutPath ? stdoutPath : out.string(), err.string());
    if (pid < 0) return r;
    r.code = exitCodeOf(pid);
    r.out = stdoutPath ? "" : readText(out);
    r.err = readText(err);
    return r;
}

}  // namespace testprocess
